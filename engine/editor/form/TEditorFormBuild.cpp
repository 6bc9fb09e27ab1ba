// The frame of the page builder: the option texts it makes itself, the page bar and containers,
// the pages in their build order, and the end of the build (wavetable selectors, custom page,
// first page shown). Pages with a row table are built by the generic page builder; a page
// without one is an empty container.
#include "engine/core/PluginPaths.h"
#include "engine/core/XSynthCore.h"
#include "engine/editor/form/EditorPageBuilder.h"
#include "engine/editor/form/EditorParamWalk.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/XInterface.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"

#include "platform/ui/StdControls.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace mv {

namespace {

constexpr int kPageBarHeight = 19;
constexpr int kButtonWidth = 71;
constexpr int kButtonHeight = 17;

// The template record the controls take their field offsets from (its values are never read).
struct TemplateRecord {
    TemplateRecord() : Block(static_cast<XPatch*>(::operator new(sizeof(XPatch), std::align_val_t(16)))) {}
    ~TemplateRecord() { ::operator delete(Block, std::align_val_t(16)); }
    XPatch* Block;
};

} // namespace

int32_t TEditorForm::ScaledPageBarHeight() {
    return ScaleHeight(kPageBarHeight) + (EditorSettings().BottomButtons ? 1 : 0);
}

int32_t TEditorForm::PageBarHeight() const {
    // In Performance mode the bar is hidden: the multi editor takes the whole window.
    return PagePanel && PagePanel->visible() ? PagePanel->height() : 0;
}

void TEditorForm::BuildPages() {
    const XEditorSettings& s = EditorSettings();
    TemplateRecord templ;
    SetPageCount(kEditorPages);
    BuildControllerTexts(Options);
    if (Synth.Values.PerformanceMode) {
        // The multi editor takes the window's place; its controller list starts with "None".
        ExtendControllerTexts(Options);
        Hooks.BuildPerformanceMultiEditor(*this);
        return;
    }
    PagePanel->setHeight(ScaledPageBarHeight());
    BuildWaveTexts(Options, CurrentPluginPaths().ModuleFolder);
    BuildOptionLists(OptionLists, EditorOptionInputs{s.ComboSort, Options.UserWaveItems, Options.ContourItems,
                                                     Options.ControllerCodeItems});
    BuildEffectTexts(Options, OptionLists);

    // The page bar: buttons 9..21, a line, then the part selectors 27..30.
    const int w = ScaleMetric(kButtonWidth), h = ScaleHeight(kButtonHeight);
    int x = 1;
    for (int32_t b = OscPage; b <= PatchPage; ++b, x += w + 2)
        PageButtons[size_t(b)] = new XPageButton(*this, b, x, 2, w, h);
    x -= 2;
    auto* line = new ui::Panel(PagePanel);
    line->setBounds(x + 2, 2, 1, h);
    line->setColor(s.FrameColor);
    x += 5;
    for (int32_t b = Part1Page; b <= Part4Page; ++b, x += w + 2)
        PageButtons[size_t(b)] = new XPageButton(*this, b, x, 2, w, h);
    PageButtons[OscPage]->AltPage = OperatorPage1;
    PageButtons[AuxOscPage]->AltPage = OperatorPage2;
    EditModPageBuilt = s.ModMatrix > 0;
    for (int32_t b = OscPage; b <= PatchPage; ++b)
        if (b != MidiModPage || EditModPageBuilt)
            PageButtons[size_t(b)]->PairedPage = uint8_t(PairedPageOf(b));

    // The containers, each but the Browser's with its randomizer companion.
    for (int32_t p = 0; p < kEditorPages; ++p) {
        auto* box = new XScrollBox(PagesPanel);
        box->setAlign(ui::Align::Client);
        box->setColor(color());
        box->setVisible(false);
        if (p != BrowserPage) {
            auto* companion = new XScrollBox(PagesPanel);
            companion->setAlign(ui::Align::Client);
            companion->setColor(color());
            companion->setVisible(false);
            box->CompanionPage = companion;
        }
        PageContainers[size_t(p)] = box;
    }
    TemplateBase = templ.Block;

    TPageBuilder builder(*this);
    const std::span<const TPage> order = SoundPageBuildOrder();
    plan_ = LazyPages ? Editor.PagePlan() : nullptr;
    LazyPages = plan_ != nullptr;
    if (LazyPages) {
        // The texts as the whole build leaves them: a page built later finds its lists.
        BuildEnvelopeTexts(Options);
        ExtendControllerTexts(Options);
    } else {
        buildSteps(builder, 0, order.size() - 1);
    }

    // Under the embedding interface (whose registry takes their names), with a custom page or in
    // the single-engine mode the wavetable pages are built now; otherwise at their first click.
    // A window that builds its pages when they show builds these at their first click too.
    if (Editor.Embedded || !CustomPage.empty() || (Synth.SingleEngine() && !LazyPages))
        BuildWavetablePages(1, 4, true);
    // In the single-engine mode the part selectors are the wavetable pages' buttons.
    if (Synth.SingleEngine()) {
        WavetableMode = true;
        CurrentWavetable = 1;
        for (int32_t b = Part1Page; b <= Part4Page; ++b)
            PageButtons[size_t(b)]->SetCaption(EditorPageNames[size_t(WavetablePageOfSelector(b))]);
    }
    TemplateBase = nullptr;
    BuildCategoryMenu();
    // The window fits the tallest page.
    MaxY = std::max(MaxY, builder.Tallest);
    PresetKnobRows();
    ClearAllKnobRows();
    AssignAllKnobRows(false);
    BuildPage = PatchPage;
    SelectPage(PatchPage);
}

void TEditorForm::buildSteps(TPageBuilder& builder, size_t first, size_t last) {
    const XEditorSettings& s = EditorSettings();
    const std::span<const TPage> order = SoundPageBuildOrder();
    std::array<int32_t, kEditorPages> passes{};
    for (size_t i = 0; i < first; ++i) ++passes[order[i]];
    for (size_t i = first; i <= last && i < order.size(); ++i) {
        const TPage page = order[i];
        const int32_t pass = ++passes[page];
        PageBuilt[page] = true;
        if (!LazyPages) {
            if (page == OperatorPage1) BuildEnvelopeTexts(Options);
            // The part-level sources of Spec/Mod and the pages after it offer "None" and AutoMod.
            if (page == SpecModPage) ExtendControllerTexts(Options);
        }
        if (page == EditModPage && !EditModPageBuilt) continue;
        if (plan_ && i < plan_->Starts.size()) {
            // The naming state the whole build has at this step.
            const ParamPagePlan::Start& start = plan_->Starts[i];
            SectionCount = start.Sections;
            MainSection = start.MainSection;
            AltSection = start.AltSection;
            KnobRow = start.KnobRow;
            RegisterNames = start.RegisterNames ? 1 : 0;
            planStep_ = int32_t(i);
            planNext_ = 0;
        }
        if (const XPageTable* table = FindPageTable(page, pass)) {
            // Pages made of rows: the builder owns the cursor for them.
            builder.Build(page, table->Rows);
        } else if (pass == 1) {
            BuildPage = page;
            BuildParent = PageContainers[page];
            CursorX = -s.ControlWidth;
            CursorY = 2;
            KnobRow = 1;
            if (page == TPage::CustomPage && !CustomPage.empty()) {
                CustomPageIndex = TPage::CustomPage;
                BuildCustomPage(TInterfaceForm::CustomPage);
            }
            MergePendingParams();
        }
        planStep_ = -1;
    }
}

// The steps of the build order a page needs: its passes (Patch/FX's three), each from the naming
// state the whole build has there.
void TEditorForm::EnsurePageBuilt(int32_t page) {
    // The new controls show the shown part's patch and its folds.
    if (buildUnit(page)) RefreshPages(false, CurrentPatch(), kAllPages, kAllPages);
}

void TEditorForm::BuildAllPages() {
    bool built = false;
    for (int32_t p = 0; p < kEditorPages; ++p) built = buildUnit(p) || built;
    if (built) RefreshPages(false, CurrentPatch(), kAllPages, kAllPages);
}

bool TEditorForm::buildUnit(int32_t page) {
    if (!LazyPages || page < 0 || page >= kEditorPages || PageBuilt[size_t(page)]) return false;
    const std::span<const TPage> order = SoundPageBuildOrder();
    size_t first = order.size(), last = 0;
    auto cover = [&](int32_t p) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == p) first = std::min(first, i), last = std::max(last, i);
    };
    cover(page);
    if (first > last) return false; // not built from the order (the wavetable pages)
    // The build runs as the whole build's does, then the window is as it was.
    const int32_t buildPage = BuildPage, cursorX = CursorX, cursorY = CursorY, maxY = MaxY, knobRow = KnobRow;
    ui::Control* parent = BuildParent;
    const uint8_t registering = RegisterNames;
    const std::array<XSection*, 3> sections = CurrentSection;
    const int32_t sectionCount = SectionCount, mainSection = MainSection, altSection = AltSection;
    const bool hadCategory = CategoryCombo != nullptr;
    TemplateRecord templ;
    TemplateBase = templ.Block;
    TPageBuilder builder(*this);
    for (size_t i = first; i <= last; ++i)
        if (order[i] == page) buildSteps(builder, i, i);
    TemplateBase = nullptr;
    BuildPage = buildPage, CursorX = cursorX, CursorY = cursorY, KnobRow = knobRow;
    MaxY = std::max(maxY, builder.Tallest);
    BuildParent = parent;
    RegisterNames = registering;
    CurrentSection = sections;
    SectionCount = sectionCount, MainSection = mainSection, AltSection = altSection;
    if (Interface) Interface->Registry.Publish();
    RangeSliders.reset(); // found again with the new pages' sliders
    if (EditorSettings().ExternalControl)
        for (int32_t row = 1; row <= 8; ++row) {
            ClearKnobRow(page, row);
            AssignKnobRow(page, row, 0);
        }
    // The browser's category menu lists the Category selector's items.
    if (CategoryCombo && !hadCategory) BuildCategoryMenu();
    return true;
}

const std::string& TEditorForm::PlannedDestinationText() const {
    static const std::string none;
    return plan_ ? plan_->DestinationText : none;
}

// A page built on its own: its k-th name is the k-th its step asked for in the whole build.
void TEditorForm::EnterParam(int32_t view, const std::string& full, const ParamBinding& entry) {
    if (planStep_ < 0 || plan_ == nullptr || Interface == nullptr) {
        TInterfaceForm::EnterParam(view, full, entry);
        return;
    }
    const std::vector<int32_t>& entries = plan_->Entries[size_t(planStep_)];
    if (planNext_ >= entries.size())
        throw std::logic_error("the page build asks for more names than its plan holds: " + full);
    const int32_t index = entries[planNext_++];
    if (entry.HasControl()) Interface->Registry.BindControl(index, entry);
}

} // namespace mv
