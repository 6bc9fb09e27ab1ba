// Page, view and part switching through the page bar.
#include "engine/core/PartNumbers.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XPageButton.h"
#include "gui/EditorSettings.h"
#include "gui/XScrollBox.h"

#include "platform/ui/Application.h"

#include <string>

namespace mv {

namespace {

// Pages a Shift-click swaps between (the Custom pair only when that page has controls).
bool swappable(int32_t page) {
    return page == PhilterPage || page == MixerPage || page == EnvModPage || page == AuxEnvPage ||
           page == EditModPage || page == MidiModPage || page == ChorusPage || page == SpecModPage ||
           page == ReverbPage || page == PatchPage || page == StepSeqPage || page == NoteModPage;
}

// A nested page click (from a hook of the page being shown) returns at once.
struct ClickGuard {
    // entered_ takes the flag's earlier value before the body sets it. Only the outermost guard
    // therefore clears the flag, and a nested one leaves it set for the click still running.
    explicit ClickGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~ClickGuard() {
        if (entered_) flag_ = false;
    }
    bool Entered() const { return entered_; }

private:
    bool& flag_;
    bool entered_;
};

} // namespace

// A click ends in one of three ways: a swap of paired pages, a change of view, or a plain
// ShowPage. The swap is tested first, so Shift wins over Alt.
void XPageButton::PageClick() {
    ClickGuard guard(Form.PageClickRunning);
    if (!guard.Entered()) return;
    TEditorForm& f = Form;
    // Joins the modifiers kept with the click and those held now; either source is enough.
    const ui::ShiftState keys = ClickShift | f.application().shiftState();
    const bool shiftKey = (keys & ui::shift::Shift) != 0;
    const bool altKey = (keys & ui::shift::Alt) != 0;

    // SelectPage clears InteractiveClick, so a page chosen by a remote command does not swap.
    if (f.InteractiveClick && (ReleasedOutside || shiftKey || f.ControllerShift() || f.ShiftHeld)) {
        if (this == f.PageButtons[OscPage] || this == f.PageButtons[AuxOscPage]) {
            // One flag serves both oscillator buttons, so a click on either changes both captions.
            // Their Page values stay; ShowPage turns to AltPage while the flag is set.
            f.OscillatorSwap = !f.OscillatorSwap;
            f.PageButtons[OscPage]->SetCaption(f.OscillatorSwap ? EditorPageNames[OperatorPage1]
                                                                : EditorPageNames[OscPage]);
            f.PageButtons[AuxOscPage]->SetCaption(f.OscillatorSwap ? EditorPageNames[OperatorPage2]
                                                                   : EditorPageNames[AuxOscPage]);
        } else if (swappable(Page) ||
                   ((Page == CustomPage || Page == ModPage2) && !f.PageControls[CustomPage].empty())) {
            // Exchanging the two values lets the next swap click restore the first page. AltPage
            // has to follow, because ShowPage reads it in place of Page while OscillatorSwap is
            // on.
            std::swap(Page, PairedPage);
            AltPage = Page;
            SetCaption(EditorPageNames[Page]);
        }
        ShowPage(false);
        return;
    }

    const bool alternateClick = f.InteractiveClick && (RightButton || altKey || f.ResetHeld);
    const bool wavetableClick = f.WavetableMode && Page >= Part1Page;
    f.CurrentWavetable = wavetableClick ? SelectorNumber(Page) : 1;

    // A button that is already down changes the view on a further click, and an alternate click
    // does so at once. Part selectors outside the wavetable mode are left out and go to ShowPage.
    if ((Down || alternateClick) && (Page < Part1Page || wavetableClick)) {
        // The page has to be shown first, since ApplyView below works on ShownPage.
        if (!Down) ShowPage(false);
        const bool toExtra = alternateClick && !wavetableClick;
        // Plain clicks go from view 0 to 1 and back to 0. An alternate click leads from 0 or 1 to
        // 2, and from 2 either kind returns to 0. On a wavetable selector the alternate click
        // counts as plain.
        f.PageView = f.PageView == 0 ? (toExtra ? 2 : 1) : f.PageView == 1 ? (toExtra ? 2 : 0) : 0;
        f.ApplyView(f.ShownPage);
        const auto mark = TVisibility(f.PageView);
        // The view is common to the pages, so the mark goes on the whole run of page buttons and
        // not just on the one clicked.
        for (int32_t b = OscPage; b <= PatchPage; ++b)
            if (XPageButton* button = f.PageButtons[size_t(b)]) {
                button->Visibility = mark;
                button->invalidate();
            }
        if (wavetableClick)
            for (int32_t b = Part1Page; b <= Part4Page; ++b)
                if (XPageButton* button = f.PageButtons[size_t(b)]) {
                    button->Visibility = mark;
                    button->invalidate();
                }
        // The knob rows follow the controls the new view shows.
        f.ClearAllKnobRows();
        f.AssignAllKnobRows(true);
        return;
    }
    ShowPage(false);
}

void XPageButton::ShowPage(bool) {
    TEditorForm& f = Form;
    // In the wavetable mode the part selectors act as page buttons and take this branch as well.
    if (Page < Part1Page || f.WavetableMode) {
        const int32_t page = Page >= Part1Page  ? WavetablePageOfSelector(Page)
                             : f.OscillatorSwap ? AltPage
                                                : Page;
        // Builds the wavetable page if needed and fills its controls before the container is made
        // visible.
        if (Page >= Part1Page) f.ShowWavetablePage(SelectorNumber(Page));
        for (int32_t b = 0; b < kPageSlots; ++b) {
            XPageButton* button = f.PageButtons[size_t(b)];
            // Outside the wavetable mode the selectors show the chosen part, so a page change must
            // leave their Down state alone.
            if (button == nullptr || (b >= Part1Page && !f.WavetableMode)) continue;
            button->Down = button == this;
            if (b >= Part1Page)
                button->Visibility =
                    button == this && f.PageView != 0 ? TVisibility::Hidden : TVisibility::Primary;
            button->invalidate();
        }
        f.ShowContainer(page);
        return;
    }
    // A part selector: the first click selects its part, a re-click toggles its offset by 4.
    for (int32_t b = Part1Page; b <= Part4Page; ++b)
        if (XPageButton* button = f.PageButtons[size_t(b)]; button && button != this) {
            button->Down = false;
            button->invalidate();
        }
    const int32_t s = SelectorNumber(Page);
    int32_t part = s;
    if (f.CurrentSelector != s) {
        f.CurrentSelector = s;
    } else if (f.Synth.PartCount > 4) {
        int32_t& offset = f.PartOffsets[size_t(s)];
        // With more than four parts and an offset of 0, a re-click on selector 2 shows part 6 and
        // the next one returns to part 2.
        offset = offset == 0 ? 4 : 0;
        part = s + offset;
    }
    // Set before RefreshPages, whose CurrentPatch argument depends on the shown part.
    f.SetShownPart(part);
    SetCaption(PartLabel(part));
    Down = true;
    invalidate();
    f.RefreshPages(false, f.CurrentPatch(), TEditorForm::kAllPages, TEditorForm::kAllPages);
    f.ModifiedChanged(false);
    if (f.ShownPage < kEditorPages && f.PageContainers[f.ShownPage])
        f.PageContainers[f.ShownPage]->invalidate();
}

// ---- The window's side ------------------------------------------------------------------------

void TEditorForm::ShowContainer(int32_t page) {
    if (page < 0 || page >= kEditorPages) return;
    // The page may not exist yet; it is built before the loop looks up its container.
    EnsurePageBuilt(page);
    ShownPage = uint8_t(page);
    for (int32_t p = 0; p < kEditorPages; ++p) {
        XScrollBox* box = PageContainers[size_t(p)];
        if (box == nullptr) continue;
        XScrollBox* companion = box->CompanionPage;
        const bool shown = p == page;
        // In the randomize mode the companion takes the place of the page, but a page without a
        // companion stays visible.
        box->setVisible(shown && !(RandomView && companion));
        if (companion) companion->setVisible(shown && RandomView);
    }
    BuildParent = PageContainers[size_t(page)];
    // The view is a setting of the window, so it is applied again to the page that has just
    // appeared.
    ApplyView(page);
}

void TEditorForm::SelectPage(int32_t n) {
    if (n < 0 || n >= kPageSlots || PageButtons[size_t(n)] == nullptr) return;
    // Rules out the swap and the alternate click. Selecting the page whose button is already down
    // still changes its view.
    InteractiveClick = false;
    PageButtons[size_t(n)]->PageClick();
}

void TEditorForm::SwitchPart(int32_t part) {
    // The same part or one out of range changes nothing, so ParameterMessage can call this for
    // each message without a needless refresh.
    if (part == ShownPart || part < 1 || part > Synth.PartCount) return;
    SetShownPart(part);
    const int32_t e = EditorEngineButton(part);
    // Records the offset that a selector re-click toggles. If part 6 belongs to button 2, this
    // gives (6 - 2) / 4 * 4 = 4.
    PartOffsets[size_t(e)] = (part - e) / 4 * 4;
    // In the wavetable mode the selectors carry the wavetable pages' captions, which must not be
    // replaced by part labels.
    if (!WavetableMode) {
        for (int32_t b = Part1Page; b <= Part4Page; ++b) {
            XPageButton* button = PageButtons[size_t(b)];
            if (button == nullptr) continue;
            button->Down = b == SelectorSlot(e);
            if (button->Down) button->SetCaption(PartLabel(part));
            button->invalidate();
        }
    }
    RefreshPages(false, CurrentPatch(), kAllPages, kAllPages);
    ModifiedChanged(false);
    if (ShownPage < kEditorPages && PageContainers[ShownPage]) PageContainers[ShownPage]->invalidate();
}

// Brings the star before the patch name into line with the part's Modified flag, so it is called
// after the flag or the shown part changes.
void TEditorForm::ModifiedChanged(bool) {
    XMulti* part = CurrentPart();
    if (part == nullptr || PatchNameHeader == nullptr) return;
    std::string t = PatchNameHeader->Caption;
    const size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
    // Outer spaces are cut so that the star is found in first place: "  *Lead " becomes "*Lead". A
    // caption of spaces alone becomes empty.
    t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    const bool starred = !t.empty() && t[0] == '*';
    // The star is added only when missing and removed only when present, so repeated calls do not
    // pile up stars.
    if (part->Modified && !starred)
        PatchNameHeader->SetCaption("*" + t);
    else if (!part->Modified && starred)
        PatchNameHeader->SetCaption(t.substr(1));
}

} // namespace mv
