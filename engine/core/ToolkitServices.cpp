/*
 * Sends error texts to a message box, a replaceable sink or the engine log, and forwards the
 * plug-in's calls to the editor object. The sink is one atomic pointer, and its default value also
 * decides whether the box may be used. Without an editor the forwarding calls return zero or empty
 * text, or do nothing.
 */
#include "engine/core/ToolkitServices.h"

#include "engine/core/XPlugin.h"
#include "engine/dsp/tables/DspMessages.h"
#include "gui/MsgBoxUnit.h"
#include "gui/TInterfaceForm.h"
#include "gui/XInterface.h"

#include "platform/ui/Application.h"

#include <atomic>
#include <bit>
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
    // Loaded once, so that the sink compared below is also the one called, even if another thread
    // swaps it meanwhile.
    ErrorSink sink = errorSink.load();
    // On a thread with a display the box shows it, unless an embedding program took the sink.
    if (sink == &writeToStandardError && ui::Application::current() != nullptr) {
        ShowErrorBox(text);
        return;
    }
    if (sink != nullptr) sink(text);
}

void ShowLoggedError(const std::string& text) {
    if (errorSink.load() == &writeToStandardError && ui::Application::current() == nullptr) return;
    ShowError(text);
}

void ShowAndLogError(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' '; // the box's line breaks: one log line
    AppendToLog("Error: " + PrintableText(line) + "\r\n");
    ShowError(text);
}

// A null sink silences ShowError entirely, the box included, because the box appears only while
// the default sink is in place.
ErrorSink SetErrorSink(ErrorSink sink) {
    return errorSink.exchange(sink);
}

void ReportDspError(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' '; // the box's line breaks: one log line
    AppendToLog("Error: " + PrintableText(line) + "\r\n");
    TInterfaceForm::PostDspMessage(text);
}

void InstallDspErrorReport() {
    // The earlier handler is known only from the swap itself, so this one goes in first and gives
    // way again if there was one.
    DspErrorHandler previous = SetDspErrorHandler(&ReportDspError);
    if (previous) SetDspErrorHandler(std::move(previous)); // a handler of the embedding program stays
}

void* CreateSplash() {
    return nullptr;
}

float InterfaceGetParameter(XInterface* editor, int32_t entry) {
    return editor ? editor->GetParameter(entry) : 0.0f;
}

std::string InterfaceGetParameterDisplay(XInterface* editor, int32_t entry) {
    return editor ? editor->GetParameterDisplay(entry) : std::string();
}

std::string InterfaceGetParameterLabel(XInterface* editor, int32_t entry) {
    return editor ? editor->GetParameterLabel(entry) : std::string();
}

std::string InterfaceGetParameterName(XInterface* editor, int32_t entry) {
    return editor ? editor->GetParameterName(entry) : std::string();
}

void EditorQueueCommand(XInterface* editor, int32_t code) {
    if (editor) editor->QueueCommand(code);
}

void EditorQueueParameter(XInterface* editor, int32_t code, float value) {
    // The queue entry carries the float's bit pattern, not a rounded number: 1.0f travels as
    // 0x3F800000.
    if (editor) editor->QueueParameter(code, std::bit_cast<uint32_t>(value));
}

void EditorApplyQueued(XInterface* editor, bool offline) {
    if (editor) editor->ApplyQueued(offline);
}

void EditorPostControllerMessage(XInterface* editor, const uint8_t bytes[4]) {
    if (editor) editor->PostControllerMessage(bytes);
}

} // namespace mv
