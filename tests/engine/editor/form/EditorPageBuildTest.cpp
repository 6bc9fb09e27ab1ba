// The window builds a page when it first shows it: the first open builds the page it shows, a page
// button builds its page (with the pages built in passes around it), and what the pages bind is
// what the whole build at once gives. The parameters of pages not built yet are automated through
// their cells, with their hooks' work, while the window shows.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/plugin/XSynthesizer.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace mv;

struct BuildMode {
    const char* Name;
    std::string Engine;
};

const BuildMode kBuildModes[] = {{"single", ""}, {"multi", edtest::kMultiEngine}};

// A custom page copies controls of any page: its window builds every page at the first open.
const std::string kCustomPage = "!1\r\n2,4,Voice.AmpVolume*Volume\r\n";

// What a bound control of the registry shows of itself.
struct Bound {
    char Kind = '-'; // s(lider), c(ombo), b(utton), - none
    std::string Name;
    int32_t Section = 0;
    bool operator==(const Bound&) const = default;
};

std::vector<Bound> boundControls(const XEditor& editor) {
    std::vector<Bound> out;
    for (const ParamItem e : editor.Registry.Entries()) {
        const ParamBinding& b = e.Binding;
        Bound x;
        if (b.Slider) x = {'s', b.Slider->Name, b.Slider->Section};
        if (b.Combo) x = {'c', b.Combo->Name, b.Combo->Section};
        if (b.Button) x = {'b', b.Button->Name, b.Button->Section};
        out.push_back(x);
    }
    return out;
}

// Per page, its controls and the sizes of its knob rows.
std::vector<size_t> pageShape(const TEditorForm& f) {
    std::vector<size_t> out;
    for (int32_t p = 0; p < kEditorPages; ++p) {
        // The custom page is the whole build's own; the wavetable pages build at their first click.
        if (p == CustomPage || (p >= WT1Page && p <= WT4Page)) continue;
        out.push_back(f.PageControls[size_t(p)].size());
        for (const auto& row : f.RowLists[size_t(p)]) out.push_back(row.size());
    }
    return out;
}

TEST(EditorPageBuild, TheFirstOpenBuildsThePageItShowsAndAPageButtonBuildsItsPage) {
    edtest::EditorEnv::PagesWhenShown lazy;
    for (const BuildMode& m : kBuildModes) {
        SCOPED_TRACE(m.Name);
        edtest::EditorEnv env(m.Engine);
        ASSERT_NE(env.form, nullptr);
        TEditorForm& f = *env.form;
        EXPECT_FALSE(f.PageControls[PatchPage].empty());
        EXPECT_TRUE(f.PageControls[OscPage].empty());
        EXPECT_TRUE(f.PageControls[LfoPage].empty());
        const int32_t index = env.editor->GetParamIndex("Osc1.Detune");
        ASSERT_GT(index, 0);
        EXPECT_EQ(env.editor->Registry.Entries()[size_t(index)].Binding.Slider, nullptr);

        env.clickButton(OscPage);
        EXPECT_EQ(env.shownContainer(), OscPage);
        EXPECT_FALSE(f.PageControls[OscPage].empty());
        EXPECT_TRUE(f.PageControls[LfoPage].empty());
        // The new page's controls are the registry's and show the shown part's patch.
        XParamSlider* semi = env.editor->Registry.Entries()[size_t(index)].Binding.Slider;
        ASSERT_NE(semi, nullptr);
        EXPECT_EQ(semi->Data, f.CurrentPatch());
        EXPECT_EQ(env.editor->FindParam("Osc1.Detune").Slider, semi);
    }
}

TEST(EditorPageBuild, PagesBuiltWhenShownBindAsTheWholeBuildAtOnce) {
    edtest::EditorEnv::PagesWhenShown lazy;
    for (const BuildMode& m : kBuildModes) {
        SCOPED_TRACE(m.Name);
        std::vector<Bound> whole;
        std::vector<size_t> wholeShape;
        vst::ERect wholeRect{};
        {
            edtest::EditorEnv env(m.Engine, "", nullptr, kCustomPage);
            ASSERT_NE(env.form, nullptr);
            ASSERT_FALSE(env.form->LazyPages);
            whole = boundControls(*env.editor);
            wholeShape = pageShape(*env.form);
            wholeRect = env.editor->Rect;
        }
        edtest::EditorEnv env(m.Engine);
        ASSERT_NE(env.form, nullptr);
        ASSERT_TRUE(env.form->LazyPages);
        EXPECT_EQ(env.editor->Rect.bottom - env.editor->Rect.top, wholeRect.bottom - wholeRect.top);
        EXPECT_EQ(env.editor->Rect.right - env.editor->Rect.left, wholeRect.right - wholeRect.left);
        // Pages in an order of their own: from the right end of the bar, then what is left.
        for (int32_t b = PatchPage; b >= OscPage; --b) env.clickButton(b);
        env.form->BuildAllPages();
        env.pump();
        const std::vector<Bound> lazy = boundControls(*env.editor);
        // The custom page's names follow the pages' names.
        ASSERT_LE(lazy.size(), whole.size());
        size_t bound = 0;
        for (size_t i = 0; i < lazy.size(); ++i) {
            EXPECT_EQ(lazy[i], whole[i]) << "entry " << i << " " << env.editor->Registry.Entries()[i].Name;
            bound += lazy[i].Kind != '-';
        }
        EXPECT_GT(bound, 1000u);
        EXPECT_EQ(pageShape(*env.form), wholeShape);
    }
}

// The registry index of the first name bound to the cell at offset.
int32_t indexOfCell(const XEditor& editor, size_t offset) {
    const ParamTable list = editor.Registry.Entries();
    for (size_t i = 1; i < list.size(); ++i)
        if (const ParamCell* cell = list[i].Binding.Cell; cell && cell->Offset == int32_t(offset))
            return int32_t(i);
    return -1;
}

TEST(EditorPageBuild, AutomationOfAPageNotBuiltRunsItsHooksWhileTheWindowShows) {
    edtest::EditorEnv::PagesWhenShown lazy;
    edtest::EditorEnv env("[Boot]\r\nTimer=0\r\n");
    ASSERT_NE(env.form, nullptr);
    XSynthesizer& s = *env.kit().synth;
    s.ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    const XPatch& p = *env.form->CurrentPatch();
    auto stagesOn = [&] {
        int on = 0;
        for (auto quiet : p.DspSlots.FxChain.Quiet) on += quiet != nullptr;
        return on;
    };
    ASSERT_EQ(stagesOn(), 0);
    // The chorus's wet level: its first name is on Chorus/FX, which the window has not built.
    const int32_t index = indexOfCell(*env.editor, offsetof(XPatch, ChorusWet));
    ASSERT_GT(index, 0);
    ASSERT_TRUE(env.form->PageControls[ChorusPage].empty());
    ASSERT_FALSE(env.editor->Registry.Entries()[size_t(index)].Binding.HasControl());
    s.setParameter(XSynthCore::kBaseParameters + index, 0.5f);
    env.editor->idle();
    env.pump();
    EXPECT_EQ(stagesOn(), 1) << "the chorus stays off";
    EXPECT_NEAR(env.editor->GetParameter(index), 0.5f, 1e-6f);
    // Shown, the page reads what automation wrote.
    env.form->SelectPage(SpecModPage);
    env.clickButton(SpecModPage, ui::MouseButton::Left, ui::shift::Shift);
    ASSERT_EQ(env.shownContainer(), ChorusPage);
    XParamSlider* wet = env.editor->Registry.Entries()[size_t(index)].Binding.Slider;
    ASSERT_NE(wet, nullptr);
    EXPECT_NEAR(env.editor->GetParameter(index), 0.5f, 1e-6f);
}

} // namespace
