#pragma once
// What the plug-in uses of the editor object and of the toolkit's dialogs.
// The editor settings are the toolkit's own (gui/EditorSettings.h).
#include <cstdint>
#include <string>

namespace mv {

class XInterface; // the editor object with its parameter registry

// The modal error box captioned "Error" on a thread with a display; elsewhere, or when an
// embedding program replaced the sink, the text goes to the error sink (standard error unless
// replaced).
void ShowError(const std::string& text);
// For an error the caller has already written to the log: the box where a window can show it, or
// the sink an embedding program set; never a second copy on standard error.
void ShowLoggedError(const std::string& text);
// ShowError, with the text as one line of the engine log first: for refusals a program may never
// show anyone (the embedding interface's part operations).
void ShowAndLogError(const std::string& text);
using ErrorSink = void (*)(const std::string& text);
ErrorSink SetErrorSink(ErrorSink sink); // returns the previous sink
// The library's handler of the wave and sample builders' errors: a line in the engine log always,
// and the newest open editor window's error box (posted through its event ring). Installed at the
// first open unless a handler is already there.
void ReportDspError(const std::string& text);
void InstallDspErrorReport();

// The splash window's factory; no splash window exists yet, so it makes none.
void* CreateSplash();

// The editor object's parameter registry and command queue.
float InterfaceGetParameter(XInterface* editor, int32_t entry);
std::string InterfaceGetParameterDisplay(XInterface* editor, int32_t entry);
std::string InterfaceGetParameterLabel(XInterface* editor, int32_t entry);
std::string InterfaceGetParameterName(XInterface* editor, int32_t entry);
void EditorQueueCommand(XInterface* editor, int32_t code);
void EditorQueueParameter(XInterface* editor, int32_t code, float value);
// Audio thread, before a block renders: the editor applies what its queue holds.
void EditorApplyQueued(XInterface* editor, bool offline);
// Audio thread: a control surface's message for the editor window (dropped without a window).
void EditorPostControllerMessage(XInterface* editor, const uint8_t bytes[4]);

} // namespace mv
