// The library's engines make the sound editor's editor object and reach the toolkit through its
// services. Installed while the library loads, before any engine exists; only addresses are stored.
#include "engine/editor/form/XEditor.h"
#include "engine/editor/hooks/EditorAuxOpeners.h"
#include "engine/editor/hooks/EditorAuxWindows.h"
#include "engine/editor/hooks/EditorOpeners.h"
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
