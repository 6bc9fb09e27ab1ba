// The patch commands' window side: the modifiers, the questions and the dialogs; the commands
// themselves work without a window (EditorPatchCommands.h). Randomize draws every control's value
// within its randomizer range.
#include "engine/core/PartNumbers.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XEditor.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/XButton.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"

#include "platform/os/Paths.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdControls.h"

#include <string>

namespace mv {

namespace {

// Puts the patch commands behind the window's buttons. InitClick, LoadPatchDialog and SaveClick
// first call ConnectCommands, which gives Commands the dialogs it asks its questions through, then
// read the modifiers, run the command on ShownPart and refresh the window if it succeeded.
// RandomView decides whether the Init button initializes the patch or leaves the randomize mode,
// and RandomizePatch either stores the randomizer rows or draws values from them. The welcome
// panel is separate: it is timed by MonotonicMs and has to be polled to disappear.
const char* const kPatchFilter =
    "Ostrobelkin Patch Files (*.zq)|*.zq|Mervalunda Patch Files (*.mv)|*.mv|All Files (*.*)|*.*";

// The keyboard mode of the control surface is on while a dialog shows.
struct KeyboardModeScope {
    // Entering in the constructor and leaving in the destructor covers the early return of a
    // cancelled dialog as well.
    explicit KeyboardModeScope(TInterfaceForm& f) : form(f) { form.EnterKeyboardMode(); }
    ~KeyboardModeScope() { form.LeaveKeyboardMode(); }
    TInterfaceForm& form;
};

} // namespace

// The window answers the commands' questions; set up at the first command, when the window runs.
void TEditorForm::ConnectCommands() {
    TEditorForm& f = *this;
    XPatchCommands& c = f.Commands;
    // Copied on each call, ahead of the return below, so a changed setting reaches the commands
    // although the callbacks are installed only once. A filled ShowError marks them as installed.
    c.AutoPatchSave = EditorSettings().AutoPatchSave;
    if (c.Ui.ShowError) return;
    // The callbacks hold a reference to this form, so Commands must not call them once the form is
    // gone.
    c.Ui.ShowError = [&f](const std::string& text) {
        ui::messageDialog(f.application(), text, ui::MessageType::Error, ui::buttons::Ok);
    };
    c.Ui.AskYesNoCancel = [&f](const std::string& question) {
        KeyboardModeScope keys(f);
        const int r = ui::messageDialog(f.application(), question, ui::MessageType::Confirmation,
                                        ui::buttons::Yes | ui::buttons::No | ui::buttons::Cancel);
        // Yes gives 1, No gives 0, and any other result, Cancel included, gives -1.
        return r == ui::modal::Yes ? 1 : r == ui::modal::No ? 0 : -1;
    };
    // The name goes both ways: it is the proposal shown in the dialog and is overwritten only
    // after a confirmed choice, so a cancel leaves the caller's text as it was.
    c.Ui.SaveDialog = [&f](const std::string& title, std::string& name) {
        KeyboardModeScope keys(f);
        const XPatch* p = f.CurrentPatch();
        ui::FileDialogOptions o;
        o.title = title;
        o.fileName = name;
        o.initialDir = p ? os::folderOf(p->PatchFileName.View()) : std::string();
        o.defaultExt = "zq";
        o.filter = kPatchFilter;
        o.overwritePrompt = true;
        if (!ui::saveFileDialog(f.application(), o)) return false;
        name = o.fileName;
        return true;
    };
}

void TEditorForm::SetRandomizeMode(bool on) {
    // Set before ShowContainer, which reads RandomView to choose between a page and its companion.
    RandomView = on ? 1 : 0;
    ShowContainer(ShownPage);
    XScrollBox* page = PageContainers[PatchPage];
    // The buttons move to the companion when the mode goes on and back to the page when it goes
    // off. Without a target both the buttons and their captions stay as they are.
    ui::Control* to = page && on ? page->CompanionPage : page;
    if (to == nullptr) return;
    // The same places on the other page: both fill the page area.
    for (XButton* b : PatchCommandButtons) b->setParent(to);
    if (BrowserCommandButton) BrowserCommandButton->SetCaption(on ? "Randomize" : "Browser");
    if (InitButton) InitButton->SetCaption(on ? "Back" : "Init");
}

// The tests run in a fixed order: Alt or an active randomize mode first, then Ctrl or Shift, then
// the plain init. Alt with Ctrl therefore switches the mode, and in the randomize mode even a
// plain click leaves it.
void TEditorForm::InitClick(bool altClick) {
    ConnectCommands();
    const ui::ShiftState keys = application().shiftState();
    XPatch* p = CurrentPatch();
    if (p == nullptr) return;
    const bool alt = altClick || (keys & ui::shift::Alt) != 0 || ResetHeld || AltKey;
    const bool ctrl = (keys & (ui::shift::Ctrl | ui::shift::Shift)) != 0 || FineHeld || ShiftHeld;
    const bool randomizer = EditorSettings().Randomizer;
    if (alt || RandomView) {
        // The randomize mode: the pages show their randomizer rows; leaving it keeps the rows in
        // the patch without drawing values.
        if (!randomizer) return;
        // The rows are stored while the mode is still on; only then does the next line switch to
        // the opposite state.
        if (RandomView) RandomizePatch(true);
        SetRandomizeMode(RandomView == 0);
        return;
    }
    if (ctrl) {
        if (randomizer) RandomizePatch(false);
        return;
    }
    if (ui::messageDialog(application(), PartLabel(ShownPart) + ": Do you really want to initialize patch?",
                          ui::MessageType::Confirmation,
                          ui::buttons::Yes | ui::buttons::No) != ui::modal::Yes)
        return;
    // Asked after the confirmation and before InitPart, so a false answer leaves the patch
    // untouched.
    if (!Commands.QuerySavePatch(ShownPart)) return;
    // Ctrl held while answering: an init without a name.
    const bool unnamed = (application().shiftState() & ui::shift::Ctrl) != 0;
    // The name is joined without a separator, so the folder text has to bring its own: "Bank/"
    // gives "Bank/Init.zq".
    const std::string name = unnamed ? std::string() : os::folderOf(p->PatchFileName.View()) + "Init.zq";
    Editor.IdleSkip = 10;
    if (Commands.InitPart(ShownPart, name)) RefreshPages(true, p, kAllPages, kAllPages);
}

void TEditorForm::LoadPatchDialog(bool altClick) {
    ConnectCommands();
    XPatch* p = CurrentPatch();
    // Unsaved changes are settled before the file dialog opens; a false answer ends the command
    // here.
    if (p == nullptr || !Commands.QuerySavePatch(ShownPart)) return;
    const bool alt = altClick || (application().shiftState() & ui::shift::Alt) != 0 || ResetHeld || AltKey;
    ui::FileDialogOptions o;
    o.title = PartLabel(ShownPart) + ": Load Patch";
    o.fileName = std::string(p->PatchFileName.View());
    o.initialDir = os::folderOf(o.fileName);
    o.defaultExt = "zq";
    o.filter = kPatchFilter;
    o.mustExist = true;
    bool chosen = false;
    {
        // The inner block ends the keyboard mode as soon as the dialog closes, before the patch is
        // loaded.
        KeyboardModeScope keys(*this);
        chosen = ui::openFileDialog(application(), o);
    }
    if (!chosen) return;
    Editor.IdleSkip = 10;
    if (Commands.LoadPartPatch(ShownPart, o.fileName, !alt)) {
        RefreshPages(true, p, kAllPages, kAllPages);
        FillBrowser({}, true);
    }
}

void TEditorForm::SaveClick(bool altClick) {
    ConnectCommands();
    const ui::ShiftState keys = application().shiftState();
    const bool alt = altClick || (keys & ui::shift::Alt) != 0 || ResetHeld || AltKey;
    const bool ctrl = (keys & (ui::shift::Ctrl | ui::shift::Shift)) != 0;
    if (Commands.SavePatch(ShownPart, alt, !ctrl)) {
        ShowPatchName();
        FillBrowser({}, true); // a new name may be a new entry
    }
}

int64_t TEditorForm::MonotonicMs() {
    const uint32_t now = application().clock();
    // The first call only sets the reference point, so the difference below is 0 whatever the
    // clock shows.
    if (!clockStarted_) {
        clockStarted_ = true;
        lastClock_ = now;
    }
    // With lastClock_ at 0xFFFFFFF0 and now at 0x10 the unsigned difference is 0x20, so 32 is
    // added.
    clockMs_ += int64_t(uint32_t(now - lastClock_)); // modulo 2^32: a wrap is a small step forward
    lastClock_ = now;
    return clockMs_;
}

void TEditorForm::ShowWelcomeOverlay() {
    const EngineProcessValues& boot = ProcessValues();
    if (Synth.Values.PerformanceMode || boot.BootTimer == 0 || PagesPanel == nullptr) return;
    const XEditorSettings& s = EditorSettings();
    // The panel is built once and reused; its text and deadline are set anew on each call.
    if (WelcomePanel == nullptr) {
        int w = ScaleMetric(660), h = 2 * ScaleHeight(16) + ScaleHeight(14) + 1;
        // Multiplying before dividing keeps the integer precision: at 144 ppi a width of 660
        // becomes 990. The comma puts both assignments under the condition.
        if (s.DPIScaling) w = w * ppi() / 96, h = h * ppi() / 96;
        WelcomePanel = new ui::Panel(PagesPanel);
        WelcomePanel->setBounds((PagesPanel->width() - w) / 2, (PagesPanel->height() - h) / 2, w, h);
        WelcomePanel->setColor(s.WindowColor);
        WelcomeLabel = new XLabel(WelcomePanel, 0, 0);
        WelcomeLabel->setAlign(ui::Align::Client);
        WelcomeLabel->Alignment = 2;
        WelcomeLabel->setColor(s.WindowColor);
        WelcomeLabel->font.color = s.EditColor;
        WelcomeLabel->font.size = ScaleFontSize(9);
        WelcomeLabel->font.bold = true;
    }
    WelcomeLabel->Caption = boot.BootMessage.empty() ? "Welcome to Mervalunda ..." : boot.BootMessage;
    WelcomePanel->bringToFront();
    WelcomePanel->setVisible(true);
    // Shown at 5000 with a BootTimer of 3000, the panel goes at the first check after 8000.
    WelcomeDeadline = MonotonicMs() + boot.BootTimer;
}

void TEditorForm::HideWelcomeOverlayWhenDue() {
    if (WelcomePanel && WelcomePanel->visible() && MonotonicMs() > WelcomeDeadline)
        WelcomePanel->setVisible(false);
}

void TEditorForm::RandomizePatch(bool onlyStore) {
    if (!EditorSettings().Randomizer || CurrentPart() == nullptr) return;
    // Kept in a local so that the unlock names the same part as the lock, even if ShownPart
    // changes meanwhile.
    const int32_t part = ShownPart;
    // Every control draws its value: the pages not shown yet are built first. A page not built
    // holds no row to store: its rows are in the patch as they were.
    if (!onlyStore) BuildAllPages();
    // Taken after the pages are built, which keeps that work outside the lock. A failed lock
    // returns before anything is marked as modified.
    if (!onlyStore && !LockPart(part)) return;
    struct Unlock {
        TEditorForm& f;
        int32_t part;
        bool locked;
        // Runs on each way out of the method; with onlyStore no lock was taken, so none is
        // released.
        ~Unlock() {
            if (locked) f.UnlockPart(part);
        }
    } unlock{*this, part, !onlyStore};
    // Storing rows counts as a change to the part too, so this is set in both modes;
    // ModifiedChanged at the end shows it in the patch name.
    if (XMulti* shown = CurrentPart()) shown->Modified = true;
    Synth.SetModified();
    if (!onlyStore) Commands.SetEditedAfterInit(part, true);
    // Entries without a view hold a null pointer, for which each cast yields null, so they are
    // passed over.
    for (int32_t page = 0; page < kEditorPages; ++page)
        for (const ViewMember& m : PageControls[size_t(page)]) {
            if (auto* b = dynamic_cast<XParamButton*>(m.View))
                b->ApplyRandomFlag(onlyStore);
            else if (auto* c = dynamic_cast<XParamCombo*>(m.View))
                c->ApplyRandomRange(onlyStore);
            else if (auto* s = dynamic_cast<XParamSlider*>(m.View))
                s->ApplyRandomRange(onlyStore);
        }
    ModifiedChanged(false);
}

} // namespace mv
