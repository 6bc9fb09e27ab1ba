// The patch browser's window side: the patch selector and the Browser page's buttons mirror the
// browser model (EditorBrowser.h); loads go through the patch commands, so a failed one keeps
// patch, name, flags and the browser's position. The page's hooks are EditorHooksBrowser.cpp's.
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/XButton.h"
#include "gui/XCombo.h"
#include "gui/XLabel.h"
#include "gui/XParamCombo.h"
#include "gui/XScrollBox.h"

#include "platform/ui/Application.h"
#include "platform/ui/PopupMenu.h"

namespace mv {

namespace {

// Busy while a browser load runs: the timer and the ring drain wait, a second load is refused.
struct BusyScope {
    explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }
    bool& flag_;
};

// Grid position p (column by column, 27 rows, 25 in the last column) of a button, or -1.
int32_t gridPosition(const TEditorForm& f, const XButton* b) {
    for (int32_t c = 0; c < 8; ++c)
        for (int32_t r = 0; r < (c == 7 ? 25 : 27); ++r)
            if (f.BrowserButtons[size_t(r)][size_t(c)] == b) return c * 27 + r;
    return -1;
}

// Loads a file into the shown part as the patch commands do; true when it was read.
bool loadShown(TEditorForm& f, const std::string& name, bool loadRandomizer) {
    f.ConnectCommands();
    f.Editor.IdleSkip = 10;
    const bool ok = f.Commands.LoadPartPatch(f.ShownPart, name, loadRandomizer);
    if (ok) f.RefreshPages(true, f.CurrentPatch(), TEditorForm::kAllPages, TEditorForm::kAllPages);
    return ok;
}

} // namespace

bool TEditorForm::AltHeld() {
    return (application().shiftState() & ui::shift::Alt) != 0 || ResetHeld || AltKey;
}

bool TEditorForm::BrowserShown() const {
    const XScrollBox* box = PageContainers[BrowserPage];
    return box && box->visible();
}

void TEditorForm::FillBrowser(const std::string& folder, bool refreshPage) {
    const XPatch* p = CurrentPatch();
    Browser.BrowseDirs = EditorSettings().BrowseDirs;
    BrowserListed = Browser.Fill(folder, p ? std::string(p->PatchFileName.View()) : std::string());
    if (PatchSelector && PatchSelector->Combo) {
        std::vector<XComboItem> items;
        for (const XPatchBrowser::Item& it : Browser.Items) items.push_back({it.Title, it.File});
        if (items.empty()) items.push_back({"?", 0});
        PatchSelector->Combo->Items = std::move(items);
        PatchSelector->ReadFromData(); // its read hook shows the browser index
        // Shown while the folder holds patches: a pick loads one, and program changes load
        // listed files only while it shows.
        PatchSelector->SetVisible(BrowserListed, false);
    }
    if (refreshPage && BrowserShown()) RefreshBrowserPage(true);
}

void TEditorForm::RefreshBrowserPage(bool positionOnLoaded) {
    if (RandomView) {
        RandomizePatch(false); // "Browser" reads "Randomize" in the randomize mode
        return;
    }
    Browser.BrowseDirs = EditorSettings().BrowseDirs;
    Browser.ListEntries();
    for (int32_t b = 0; b <= PatchPage; ++b)
        if (XPageButton* button = PageButtons[size_t(b)]) {
            button->Down = false;
            button->invalidate();
        }
    ShowContainer(BrowserPage);
    if (positionOnLoaded) Browser.ShowLoadedPage();
    SelectedBrowserButton = nullptr;
    for (int32_t c = 0; c < 8; ++c)
        for (int32_t r = 0; r < (c == 7 ? 25 : 27); ++r) {
            XButton* b = BrowserButtons[size_t(r)][size_t(c)];
            if (b == nullptr) continue;
            const int32_t e = Browser.FirstIndex + c * 27 + r;
            const bool there = e >= 0 && e < int32_t(Browser.Entries.size());
            const XPatchBrowser::Entry* entry = there ? &Browser.Entries[size_t(e)] : nullptr;
            b->Caption = entry ? entry->Text : std::string();
            b->setVisible(entry != nullptr);
            b->Down = entry && Browser.IsLoadedEntry(*entry);
            if (b->Down) SelectedBrowserButton = b;
            b->invalidate();
        }
}

void TEditorForm::BrowserEntryClick(XButton& button) {
    // The right button is the page's: the category menu.
    if (button.RightClicked() || BrowserBusy || !button.visible() ||
        (&button == SelectedBrowserButton && DrainBusy))
        return;
    const int32_t p = gridPosition(*this, &button);
    const int32_t e = p < 0 ? -1 : Browser.FirstIndex + p;
    if (e < 0 || e >= int32_t(Browser.Entries.size())) return;
    const XPatchBrowser::Entry entry = Browser.Entries[size_t(e)];
    if (entry.IsFolder()) {
        Browser.FirstIndex = 0;
        FillBrowser(Browser.FolderPath(-1 - entry.Index), true);
        return;
    }
    BusyScope busy(BrowserBusy);
    const bool loadRandomizer = !AltHeld();
    ConnectCommands();
    if (!Commands.QuerySavePatch(ShownPart)) return;
    if (!loadShown(*this, Browser.FilePath(entry.Index), loadRandomizer)) return;
    Browser.Index = entry.Index;
    Browser.LoadedFolder = Browser.Folder;
    FillBrowser({}, true);
}

void TEditorForm::PatchSelectorChange(int32_t item) {
    if (BrowserBusy || item < 0 || item >= int32_t(Browser.Items.size())) return;
    BusyScope busy(BrowserBusy);
    const bool loadRandomizer = !AltHeld();
    ConnectCommands();
    if (!Commands.QuerySavePatch(ShownPart)) return;
    const int32_t file = Browser.Items[size_t(item)].File;
    if (!loadShown(*this, Browser.FilePath(file), loadRandomizer)) return;
    Browser.Index = file;
    Browser.LoadedFolder = Browser.Folder;
    if (PatchSelector) PatchSelector->ReadFromData();
}

// The selector's value shows the item without running its hooks; the load follows.
static void selectAndLoad(TEditorForm& f, int32_t item) {
    if (item < 0) return;
    if (f.PatchSelector && f.PatchSelector->Combo && item < int32_t(f.PatchSelector->Combo->Items.size())) {
        f.PatchSelector->Combo->ItemIndex = item;
        f.PatchSelector->Value = f.Browser.Items[size_t(item)].File;
    }
    f.PatchSelectorChange(item);
}

void TEditorForm::PriorPatch() {
    selectAndLoad(*this, Browser.PriorItem(Browser.SelectedItem()));
}

void TEditorForm::NextPatch() {
    selectAndLoad(*this, Browser.NextItem(Browser.SelectedItem()));
}

void TEditorForm::StepPatch(bool forward, bool byColumn) {
    const int32_t item =
        Browser.StepItem(Browser.SelectedItem(), forward, byColumn ? XPatchBrowser::kColumnSize : 1);
    if (item < 0) return;
    selectAndLoad(*this, item);
    FillBrowser({}, true);
}

bool TEditorForm::LoadBrowserEntry(XMulti* part, int32_t index) {
    int32_t n = 0;
    for (int32_t i = 1; i <= Synth.PartCount; ++i)
        if (Synth.Parts[size_t(i - 1)] == part) n = i;
    const bool selectorShown =
        PatchSelector ? PatchSelector->Combo && PatchSelector->Combo->visible() : BrowserListed;
    if (n == 0 || BrowserBusy || part->Modified || !selectorShown) return false;
    const std::string path = Browser.ProgramPath(index);
    if (path.empty()) return false;
    BusyScope busy(BrowserBusy);
    ConnectCommands();
    Editor.IdleSkip = 10;
    if (!Commands.LoadPartPatch(n, path, true)) return false;
    if (n == ShownPart) {
        Browser.Index = index;
        Browser.LoadedFolder = Browser.Folder;
        RefreshPages(true, CurrentPatch(), kAllPages, kAllPages);
        if (PatchSelector) PatchSelector->ReadFromData();
    }
    return true;
}

void TEditorForm::BuildCategoryMenu() {
    CategoryPopup.items.clear();
    CategoryPopup.items.add("Off", [this] { CategoryClick(-1); }).tag = -1;
    if (CategoryCombo && CategoryCombo->Combo)
        for (const XComboItem& it : CategoryCombo->Combo->Items) {
            const int32_t code = it.Value;
            CategoryPopup.items.add(it.Caption, [this, code] { CategoryClick(code); }).tag = code;
        }
    auto rightUp = [this](const ui::MouseEvent& e) {
        if (e.button == ui::MouseButton::Right) ShowCategoryMenu(e.screen);
    };
    if (XScrollBox* page = PageContainers[BrowserPage]) page->onMouseUp = rightUp;
    if (PatchSelector) {
        PatchSelector->NoReset = true; // its right button opens the menu instead
        if (PatchSelector->Combo) PatchSelector->Combo->onMouseUp = rightUp;
        if (PatchSelector->Label) PatchSelector->Label->onMouseUp = rightUp;
    }
}

void TEditorForm::ShowCategoryMenu(ui::Point screen) {
    if (CategoryPopup.window()) return; // open already
    for (const auto& item : CategoryPopup.items.items()) item->checked = item->tag == Browser.CategoryFilter;
    CategoryPopup.popup(application(), screen);
}

void TEditorForm::CategoryClick(int32_t category) {
    Browser.CategoryFilter = category;
    Browser.FirstIndex = 0;
    FillBrowser(Browser.Folder, true);
}

} // namespace mv
