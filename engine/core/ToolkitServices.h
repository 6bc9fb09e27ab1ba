#pragma once
// What the plug-in uses of the editor object and of the toolkit's dialogs. The dialogs are not
// wired yet: ShowError does the least that is sound until they arrive.
// The editor settings are the toolkit's own (engine/gui/EditorSettings.h).
#include <cstdint>
#include <string>

namespace mv {

class XInterface; // the editor object with its parameter registry

// The modal error box captioned "Error". Without windows the text goes to the error sink,
// which writes it to standard error unless replaced.
void ShowError(const std::string& text);
using ErrorSink = void (*)(const std::string& text);
ErrorSink SetErrorSink(ErrorSink sink); // returns the previous sink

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
