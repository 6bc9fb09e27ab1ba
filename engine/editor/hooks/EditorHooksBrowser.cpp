// The Browser page's hooks: its command buttons, the grid's entries and the patch selector reach the
// form's browser (TEditorFormBrowser.cpp).
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorOpeners.h"
#include "gui/XButton.h"
#include "gui/XParamCombo.h"

namespace mv {

namespace {

constexpr int32_t kNoValue = 0x0FFFFFFF; // the selector's "no item"

// The page buttons: the right button (or Alt) goes to the first or the last page.
bool toEnd(XHookCall& call) {
    return (call.Button && call.Button->RightClicked()) || call.Form.AltHeld();
}

} // namespace

void BrowserClick(XHookCall& call) {
    TEditorForm& f = call.Form;
    if (!f.RandomView && f.AltHeld()) {
        OpenTouchPad(f);
        return;
    }
    f.RefreshBrowserPage(true);
}

void BrowserItemClick(XHookCall& call) {
    if (call.Button == nullptr) return;
    if (call.Button->RightClicked())
        call.Form.ShowCategoryMenu(call.Button->toScreen({0, call.Button->height()}));
    else
        call.Form.BrowserEntryClick(*call.Button);
}

void BrowserPriorClick(XHookCall& call) {
    TEditorForm& f = call.Form;
    if (f.Browser.Entries.empty()) return;
    if (toEnd(call))
        f.Browser.FirstPage();
    else
        f.Browser.PriorPage();
    f.RefreshBrowserPage(false);
}

void BrowserNextClick(XHookCall& call) {
    TEditorForm& f = call.Form;
    if (f.Browser.Entries.empty()) return;
    if (toEnd(call))
        f.Browser.LastPage();
    else
        f.Browser.NextPage();
    f.RefreshBrowserPage(false);
}

void PriorPatchClick(XHookCall& call) {
    call.Form.PriorPatch();
}

void NextPatchClick(XHookCall& call) {
    call.Form.NextPatch();
}

void ReadPatchSelector(XHookCall& call) {
    if (auto* c = static_cast<XParamCombo*>(call.Binding)) c->Value = call.Form.Browser.Index;
}

void PatchSelectorChanged(XHookCall& call) {
    auto* c = static_cast<XParamCombo*>(call.Binding);
    if (c == nullptr || c->Value == kNoValue) return;
    const auto& items = call.Form.Browser.Items;
    for (int32_t i = 0; i < int32_t(items.size()); ++i)
        if (items[size_t(i)].File == c->Value) {
            call.Form.PatchSelectorChange(i);
            return;
        }
}

} // namespace mv
