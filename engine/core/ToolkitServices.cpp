#include "engine/core/ToolkitServices.h"

#include <atomic>
#include <cstdio>

namespace mv {

namespace {

void writeToStandardError(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\r') c = '\n';
    std::fprintf(stderr, "Error: %s\n", shown.c_str());
}

std::atomic<ErrorSink> errorSink{&writeToStandardError};

} // namespace

void ShowError(const std::string& text) {
    ErrorSink sink = errorSink.load();
    if (sink != nullptr) sink(text);
}

ErrorSink SetErrorSink(ErrorSink sink) {
    return errorSink.exchange(sink);
}

void* CreateSplash() {
    return nullptr;
}

float InterfaceGetParameter(XInterface*, int32_t) {
    return 0.0f;
}

std::string InterfaceGetParameterDisplay(XInterface*, int32_t) {
    return {};
}

std::string InterfaceGetParameterLabel(XInterface*, int32_t) {
    return {};
}

std::string InterfaceGetParameterName(XInterface*, int32_t) {
    return {};
}

void EditorQueueCommand(XInterface*, int32_t) {}

void EditorQueueParameter(XInterface*, int32_t, float) {}

} // namespace mv
