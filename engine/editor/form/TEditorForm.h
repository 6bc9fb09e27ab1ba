#pragma once
// TEditorForm: the sound editor's window. It holds the page set the page builder fills (27 pages
// in containers under a bar of page buttons), the part whose patch the pages edit, the edit lock
// through which every recomputing edit runs, and the editor's event timer: the drain of the shown
// part's control event queue and of the window's GUI event ring, the control surface's editor
// commands and the keys.
#include "engine/editor/form/EditorBrowser.h"
#include "engine/editor/form/EditorHookTable.h"
#include "engine/editor/form/EditorOptionTexts.h"
#include "engine/editor/form/EditorPartLock.h"
#include "engine/editor/form/EditorPatchCommands.h"
#include "engine/editor/pages/EditorOptionLists.h"
#include "engine/editor/pages/EditorPages.h"
#include "gui/TInterfaceForm.h"
#include "platform/ui/PopupMenu.h"

#include "platform/ui/PopupMenu.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Edit;
}

namespace mv {

class XButton;
class XLabel;
class XEditor;
class XMulti;
class TPageBuilder;
struct ParamPagePlan;
class XParamButton;
class XParamCombo;
class XParamSlider;
class XPageButton;
class XScrollBox;
class XSynthCore;
struct XPatch;

class TEditorForm : public TInterfaceForm {
public:
    static constexpr int32_t kAllPages = kEditorPages; // RefreshPages(.., kAllPages, kAllPages): every page
    static constexpr int32_t kQueueCapacity = 1024;

    TEditorForm(ui::Application* app, XEditor& editor, XSynthCore& synth, IToolkitEngine* link);
    ~TEditorForm() override;

    XSynthCore& Synth;
    XEditor& Editor;
    const XEditorHooks& Hooks;             // the editor's, kept for the form's own end
    std::array<XPatch*, 33> PartPatches{}; // 1..32
    std::array<XPageButton*, kPageSlots> PageButtons{};
    std::array<XScrollBox*, kEditorPages> PageContainers{};
    std::array<std::vector<ViewMember>, kEditorPages> PageControls;
    EditorOptionTexts Options;
    EditorOptionLists OptionLists; // the option-list builder's texts, built once with the pages

    uint8_t ShownPage = PatchPage;
    int32_t ShownPart = 1;
    int32_t CurrentSelector = 1;
    std::array<int32_t, 5> PartOffsets{}; // per part selector 1..4
    bool OscillatorSwap = false;
    bool WavetableMode = false;
    int32_t CurrentWavetable = 1;
    bool InteractiveClick = false;
    bool PageClickRunning = false; // a nested page click returns at once
    bool EditModPageBuilt = false;
    bool FocusedOnce = false;
    bool BrowserBusy = false;
    bool DrainBusy = false;
    bool Closing = false;
    int32_t LastKey = 0;
    XButton* PatchNameHeader = nullptr; // the page that shows it is not built yet
    XButton* LoadButton = nullptr;
    XButton* SaveButton = nullptr;
    XButton* BrowserCommandButton = nullptr; // Patch/FX's "Browser" ("Randomize")
    XButton* InitButton = nullptr;           // "Init" ("Back")
    // The patch-name header and the six command buttons, in their order on Patch/FX: the
    // randomize mode moves them onto the page's randomizer companion and back.
    std::vector<XButton*> PatchCommandButtons;
    std::array<XSection*, 5> OscHeaders{}; // "Osc #1".."Osc #4" of the Osc/Main page
    XSection* ModulesHeader = nullptr;     // "Modules" of the Osc/Main page: the load meter
    // Controls of the effect and patch pages other code reaches.
    XParamSlider* ChorusWetSlider = nullptr;      // Chorus/FX "Wet"
    XParamSlider* PatchChorusWetSlider = nullptr; // Patch/FX "Chorus": follows the other, and back
    XParamCombo* PatchSelector = nullptr;         // unbound, invisible: the browser's patch list
    XParamButton* MonoModeButton = nullptr;
    XParamSlider* PolyphonySlider = nullptr;
    XParamSlider* RandomizatorSlider = nullptr;
    XParamCombo* CategoryCombo = nullptr;
    // The browser page's buttons by row and column (column 8: rows 1..25).
    std::array<std::array<XButton*, 8>, 27> BrowserButtons{};

    // ---- Build (TEditorFormBuild.cpp) ----
    // The frame and the page the window shows first; with LazyPages every other page is built when
    // it is first shown (with the pages built in passes around it), its controls bound to the
    // registry entries the whole build gives them. Under the embedding interface or with a custom
    // page (whose lines copy controls of any page) every page is built at once.
    void BuildPages();
    bool LazyPages = false;
    std::array<bool, kEditorPages> PageBuilt{};
    void EnsurePageBuilt(int32_t page);
    // What reaches every page's controls (the randomizer) builds them all first.
    void BuildAllPages();
    const std::string& PlannedDestinationText() const;
    void EnterParam(int32_t view, const std::string& full, const ParamBinding& entry) override;
    int32_t PageBarHeight() const;
    // The page bar's height the metrics in force give, before the window exists.
    static int32_t ScaledPageBarHeight();

    // ---- Parts and the edit lock ----
    // The part the pages edit (also what the editor object's queue calls take).
    void SetShownPart(int32_t part);
    XMulti* CurrentPart() const;
    XPatch* CurrentPatch() const;
    // False when the part's renderer stayed busy past LockWait's limit: the counters are as they
    // were, nothing is to be unlocked (logged once per window).
    bool LockPart(int32_t part);
    void UnlockPart(int32_t part);
    // The whole edit cycle for the shown part: lock, edit, prepare, rebind, refresh, unlock. When
    // the lock gives up, the edit waits and runs with a full cycle at the next idle.
    void ApplyPatchEdit(bool refresh, const std::function<void()>& edit, int32_t firstPage, int32_t lastPage);
    // The edits the lock deferred, in one full cycle (the timer and the editor's idle call it).
    void RunDeferredEdits();
    PartLockWait LockWait;
    std::vector<std::function<void()>> DeferredEdits;
    bool LockGiveUpLogged = false;
    void RefreshPages(bool newPatch, XPatch* patch, int32_t firstPage, int32_t lastPage);
    // The patch-name header: the shown patch's file name, "*" in front while the part is modified.
    void ShowPatchName();

    // ---- Patch commands (TEditorFormCommands.cpp) ----
    // The commands on the shown part, their questions and dialogs in this window.
    XPatchCommands Commands;
    // The commands' questions and dialogs in this window (kept when a test set them).
    void ConnectCommands();
    // "Init": asks, offers to save a modified part, then starts the part again as "Init.zq" beside
    // its file (without a name when Ctrl is held).
    // alt: the button's alternative click (the right button), as if Alt were held.
    void InitClick(bool alt = false);
    void LoadPatchDialog(bool alt = false);
    // "Save": in place or through the dialog (with Alt always through it).
    void SaveClick(bool alt = false);
    // The randomize mode on or off: the pages show their randomizer rows, and the patch name and
    // the command buttons move onto Patch/FX's randomizer page ("Randomize", "Back") and back.
    void SetRandomizeMode(bool on);

    // ---- Patch browser (TEditorFormBrowser.cpp; the page's hooks in EditorHooksBrowser.cpp) ----
    XPatchBrowser Browser;
    bool BrowserListed = false; // the listed folder holds patches: the selector offers them
    XButton* SelectedBrowserButton = nullptr;
    // Lists folder (or, when it is no folder, the shown patch's) into the patch selector; with
    // refreshPage the browser page follows when it shows.
    void FillBrowser(const std::string& folder, bool refreshPage);
    // Shows page 26 with the listing; positionOnLoaded: on the page of the loaded patch.
    void RefreshBrowserPage(bool positionOnLoaded);
    bool BrowserShown() const;
    // A grid button: a folder lists that folder, a patch loads (after the save question).
    void BrowserEntryClick(XButton& button);
    // Loads the selector's item (its file) into the shown part.
    void PatchSelectorChange(int32_t item);
    void PriorPatch();
    void NextPatch();
    // The arrow keys on the browser page: one item, or a page column with byColumn.
    void StepPatch(bool forward, bool byColumn);
    // A program change (bank * 128 + program) for a part: the listed file of that number.
    bool LoadBrowserEntry(XMulti* part, int32_t index);
    // The category filter's menu: "Off" and the entries of the patch's Category selector, the
    // filter in force checked. A right click on the browser page (its free area, an entry, its
    // Load) or on the patch selector opens it.
    ui::PopupMenu CategoryPopup;
    void BuildCategoryMenu();
    void ShowCategoryMenu(ui::Point screen);
    // -1: every category; the listing starts again on its first page.
    void CategoryClick(int32_t category);
    // Alt (the key, the window's Alt or the reset button held): the browser's loads skip the
    // randomizer and its buttons go to the first or last page.
    bool AltHeld();

    // ---- Patch utilities (the menu's other commands are the hooks', EditorHooksUtility.cpp) ----
    // Every control of pages 0..26 stores its randomizer row into the patch and, unless
    // onlyStore, draws a value in its range (locked).
    void RandomizePatch(bool onlyStore);

    // ---- Refreshes of ranges, captions and marks (EditorRefresh.cpp) ----
    // The oscillator, aux-oscillator and operator range sliders follow the waves the shown patch
    // selects; then UpdateFilterControls.
    void RefreshWaveRanges();
    // Filter A's feedback ranges and the HighPass/BandPass captions follow its type (the kernel).
    void UpdateFilterControls();
    // The operator headers of both QFM pages in the auxiliary colour when the algorithm marks them.
    void MarkAlgorithmOperators();
    struct XRangeSliders; // found once the pages exist
    std::shared_ptr<XRangeSliders> RangeSliders;

    // ---- Welcome overlay (TEditorFormCommands.cpp) ----
    // The banner over the page area: [Boot] Message or a greeting, for [Boot] Timer ms. Built at
    // the first open; shown again (re-armed) when called again.
    void ShowWelcomeOverlay();
    // Hides the banner once its deadline has passed (the editor's idle step).
    void HideWelcomeOverlayWhenDue();
    // The application's 32-bit millisecond clock carried on in 64 bits: never wraps.
    int64_t MonotonicMs();
    ui::Panel* WelcomePanel = nullptr;
    XLabel* WelcomeLabel = nullptr;
    int64_t WelcomeDeadline = 0;

    // ---- Pages (TEditorFormPages.cpp) ----
    // As if page button n (0..30) had been clicked, without a mouse.
    void SelectPage(int32_t n);
    void ShowContainer(int32_t page);
    // A part change by a parameter message.
    void SwitchPart(int32_t part);
    void ModifiedChanged(bool refreshMulti) override;

    // ---- Events and keys (TEditorFormEvents.cpp) ----
    void EventTimer() override;
    void DrainGuiEvents() override;
    void DispatchGuiEvent(const TGuiEvent& event) override;
    void ControllerMessage(const uint8_t bytes[4]) override;
    bool HandleKeyDown(int32_t key) override;
    bool HandleKeyUp(int32_t key) override;
    void ParameterMessage(int32_t part, int32_t length, const uint8_t* payload);
    void keyDown(int& key, ui::ShiftState shift) override;
    void keyUp(int& key, ui::ShiftState shift) override;

    // ---- The control surface's knob rows ----
    void ClearAllKnobRows();
    // keepPositions: each row starts again at the control its first knob held.
    void AssignAllKnobRows(bool keepPositions);
    // The start positions the build gives the rows of some pages.
    void PresetKnobRows();

    // ---- Wavetable pages and part wavetables (TEditorFormWavetables.cpp; the settings' hooks in
    // EditorHooksWavetable.cpp) ----
    struct XWavetableControls {
        XParamSlider* MinWindow = nullptr;
        XParamSlider* MaxWindow = nullptr;
        XButton* Sample = nullptr; // "Sample Import" / "Sample Synthetize"
        XButton* Update = nullptr;
        XLabel* SampleLabel = nullptr; // the file name of the table's sample
        ui::Edit* Expression = nullptr;
    };
    std::array<XWavetableControls, 5> WavetableControls{}; // 1..4
    std::array<bool, 5> WavetablePageBuilt{};
    std::array<std::string, 4> SavedPartCaptions; // the part selectors' while they show "WT #"
    bool ExpressionReading = false;
    // The wave sources a generator takes a wave from: made by the mode's hook the first time the
    // mode goes on.
    std::unique_ptr<ui::PopupMenu> WaveSourceMenu;
    void PopWaveSourceMenu(ui::Control* at);
    // Builds the pages of wavetables first..last not built yet; unless noRefresh the knob rows and
    // the new pages follow.
    void BuildWavetablePages(int32_t first, int32_t last, bool noRefresh);
    // What a wavetable selector does before its page shows: build, captions, window ranges.
    void ShowWavetablePage(int32_t w);
    void ToggleWavetableMode();
    void SyncWindowRanges(int32_t w);
    // Synthesises generator g (1..4) aside and swaps it in under the part's lock.
    void RebuildGenerator(XPatch* patch, int32_t g, bool refresh);
    // Part `part`'s own patch under its own lock: the tables of forceMask flagged, every lane that
    // plays a flagged table rebuilt and rebound; the wave ranges follow when the part is shown.
    bool RebuildWavetables(int32_t part, uint32_t forceMask);
    void RebuildCurrentWavetables(bool force);
    void RebuildFlaggedWavetables();
    void RefreshWavetableControls();
    void ExpressionChanged(int32_t w, const std::string& text);
    // The sample button of page w: Ctrl clears the file, Alt (or alternative) toggles Synthetize.
    void WavetableSampleClick(int32_t w, bool alternative);
    void SetWavetableSample(int32_t w, const std::string& file);
    // The body of the embedding's PartUpdate: what = 1 rebuilds (all of them with flag).
    bool UpdatePart(int32_t part, int32_t what, bool flag);
    void PartWavetablesRebuilt(int32_t part) override;

    // Window base hooks.
    void ControlAdded(const ViewMember& added) override;
    void ClearPage(int32_t page) override;
    int32_t CurrentPage() const override { return ShownPage; }

private:
    // The build steps first..last of SoundPageBuildOrder (the registry's plan gives each step's
    // entries while plan_ is set).
    void buildSteps(TPageBuilder& builder, size_t first, size_t last);
    // Builds what page needs (unrefreshed); false when it was built already.
    bool buildUnit(int32_t page);
    const ParamPagePlan* plan_ = nullptr;
    int32_t planStep_ = -1;
    size_t planNext_ = 0;
    uint32_t lastClock_ = 0;
    int64_t clockMs_ = 0;
    bool clockStarted_ = false;
    void remoteCommand(int32_t command);
    bool browserKey(int32_t key);
    bool clickIfThere(XButton* button);
};

// The highest band-limit window wavetable w's size allows, never below the lowest (a size of 2 has
// none): the pages' window sliders and the settings' hooks clamp to it.
int32_t WavetableWindowLimit(const XPatch& p, int32_t w);

} // namespace mv
