// The patch commands' buttons on Patch/FX (and the control surface's Load, Save and Init, which
// click them): each runs its command in the window.
#include "engine/editor/EditorHooks.h"
#include "engine/editor/TEditorForm.h"

namespace mv {

void LoadPatchClick(XHookCall& call) {
    call.Form.LoadPatchDialog();
}
void SavePatchClick(XHookCall& call) {
    call.Form.SaveClick();
}
void InitPatchClick(XHookCall& call) {
    call.Form.InitClick();
}

} // namespace mv
