#include "engine/core/ToolkitServices.h"

#include "common/CommonUnit.h"
#include "common/IniFiles.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace mv {

namespace {

void writeToStandardError(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\r') c = '\n';
    std::fprintf(stderr, "Error: %s\n", shown.c_str());
}

std::atomic<ErrorSink> errorSink{&writeToStandardError};
EditorSettingsValues editorSettings;
std::once_flag editorSettingsOnce;

} // namespace

void ShowError(const std::string& text) {
    ErrorSink sink = errorSink.load();
    if (sink != nullptr) sink(text);
}

ErrorSink SetErrorSink(ErrorSink sink) {
    return errorSink.exchange(sink);
}

const EditorSettingsValues& EditorSettings() {
    return editorSettings;
}

void LoadEditorSettings(const XIniFile& ini, bool ownHost) {
    std::call_once(editorSettingsOnce, [&] {
        InitNoteFrequencies(); // the base note and pitch are known by now
        const char* section = (!ownHost && ini.SectionExists("Editor.DAW")) ? "Editor.DAW" : "Editor";
        editorSettings.ModMatrix = ini.ReadInteger(section, "ModMatrix", editorSettings.ModMatrix);
        editorSettings.ExternalControl =
            ini.ReadBool(section, "ExternalControl", editorSettings.ExternalControl);
        const int32_t channel = ini.ReadInteger(section, "ExternalChannel", editorSettings.ExternalChannel);
        if (channel >= 1 && channel <= 16) editorSettings.ExternalChannel = channel;
        if (!ownHost)
            editorSettings.Automation = ini.ReadBool(section, "Automation", editorSettings.Automation);
    });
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
