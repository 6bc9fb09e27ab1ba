// The library's engines make the sound editor's editor object. Installed while the library loads,
// before any engine exists; only a function address is stored.
#include "engine/core/XSynthesizer.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/hooks/EditorAuxOpeners.h"
#include "engine/editor/hooks/EditorAuxWindows.h"
#include "engine/editor/hooks/EditorOpeners.h"

namespace {

const bool installed = [] {
    mv::SoundEditorMaker.store(&mv::XEditor::Make, std::memory_order_relaxed);
    mv::InstallAuxEditor(mv::XAuxEditor::Contours, &mv::ShowContoursWindow);
    mv::InstallAuxWindows();
    return true;
}();

} // namespace
