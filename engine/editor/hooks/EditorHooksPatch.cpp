// The patch commands' buttons on Patch/FX (and the control surface's Load, Save and Init, which
// click them): each runs its command in the window.
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "gui/XButton.h"
#include "gui/XScrollBox.h"

namespace mv {

namespace {

// The right button asks for a command's alternative, as Alt does.
bool rightClicked(const XHookCall& call) {
    return call.Button && call.Button->RightClicked();
}

} // namespace

void LoadPatchClick(XHookCall& call) {
    TEditorForm& f = call.Form;
    // The browser page's Load leaves its right click to the page: the category menu.
    if (rightClicked(call) && call.Button->parent() == f.PageContainers[BrowserPage]) {
        f.ShowCategoryMenu(call.Button->toScreen({0, call.Button->height()}));
        return;
    }
    f.LoadPatchDialog(rightClicked(call));
}
void SavePatchClick(XHookCall& call) {
    call.Form.SaveClick(rightClicked(call));
}
void InitPatchClick(XHookCall& call) {
    call.Form.InitClick(rightClicked(call));
}

} // namespace mv
