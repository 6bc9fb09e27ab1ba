// The frame of the page builder: the option texts it makes itself, the page bar and containers,
// the pages in their build order, and the end of the build (wavetable selectors, custom page,
// first page shown). Pages with a row table are built by the generic page builder; a page
// without one is an empty container.
#include "engine/core/PluginPaths.h"
#include "engine/core/XSynthCore.h"
#include "engine/editor/form/EditorPageBuilder.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/XScrollBox.h"

#include "platform/ui/StdControls.h"

#include <algorithm>
#include <array>
#include <memory>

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
    std::array<int32_t, kEditorPages> passes{};
    for (TPage page : SoundPageBuildOrder()) {
        const int32_t pass = ++passes[page];
        if (page == OperatorPage1) BuildEnvelopeTexts(Options);
        // The part-level sources of Spec/Mod and the pages after it offer "None" and AutoMod.
        if (page == SpecModPage) ExtendControllerTexts(Options);
        if (page == EditModPage && !EditModPageBuilt) continue;
        if (const XPageTable* table = FindPageTable(page, pass)) {
            // Pages made of rows: the builder owns the cursor for them.
            builder.Build(page, table->Rows);
            continue;
        }
        if (pass > 1) continue; // a later pass not written yet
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

    // Under the embedding interface (whose registry takes their names), with a custom page or in
    // the single-engine mode the wavetable pages are built now; otherwise at their first click.
    if (Editor.Embedded || !CustomPage.empty() || Synth.SingleEngine()) BuildWavetablePages(1, 4, true);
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

} // namespace mv
