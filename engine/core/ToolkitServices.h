#pragma once
// What the plug-in uses of the GUI toolkit and of the editor object. Neither exists yet: these
// keep the engine's calls in their places and do the least that is sound until they arrive.
#include <cstdint>
#include <string>

namespace mv {

class XIniFile;
class XInterface; // the editor object with its parameter registry; none is created yet

// The modal error box captioned "Error". Without windows the text goes to the error sink,
// which writes it to standard error unless replaced.
void ShowError(const std::string& text);
using ErrorSink = void (*)(const std::string& text);
ErrorSink SetErrorSink(ErrorSink sink); // returns the previous sink

// The editor settings the engine reads.
struct EditorSettingsValues {
    bool Automation = false;      // 7003 VST parameters in place of 129
    int32_t ModMatrix = 10;       // interval of the editor's event timer in ms; below 1: none
    bool ExternalControl = false; // a control surface sends the editor controllers
    int32_t ExternalChannel = 16; // on this channel (1..16)
};
const EditorSettingsValues& EditorSettings();
// Reads the editor settings once per process from [Editor.DAW] (outside the own host, when that
// section exists) or [Editor]; "Automation" only outside the own host.
void LoadEditorSettings(const XIniFile& ini, bool ownHost);

// The splash window's factory; no splash window exists yet, so it makes none.
void* CreateSplash();

// The editor object's parameter registry and command queue.
float InterfaceGetParameter(XInterface* editor, int32_t entry);
std::string InterfaceGetParameterDisplay(XInterface* editor, int32_t entry);
std::string InterfaceGetParameterLabel(XInterface* editor, int32_t entry);
std::string InterfaceGetParameterName(XInterface* editor, int32_t entry);
void EditorQueueCommand(XInterface* editor, int32_t code);
void EditorQueueParameter(XInterface* editor, int32_t code, float value);

} // namespace mv
