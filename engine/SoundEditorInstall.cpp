// The library's engines make the sound editor's editor object and reach the toolkit through its
// services. Installed while the library loads, before any engine exists; only addresses are stored.
#include "engine/editor/EditorAuxOpeners.h"
#include "engine/editor/EditorAuxWindows.h"
#include "engine/editor/EditorOpeners.h"
#include "engine/editor/XEditor.h"
#include "engine/plugin/ToolkitServices.h"

namespace {

const bool installed = [] {
    mv::InstallToolkitServices();
    mv::SoundEditorMaker.store(&mv::XEditor::Make, std::memory_order_relaxed);
    mv::InstallAuxEditor(mv::XAuxEditor::Contours, &mv::ShowContoursWindow);
    mv::InstallAuxWindows();
    return true;
}();

} // namespace
