// The editor window's page bar: which page, view and part a click shows.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/PartNumbers.h"
#include "gui/ComboItems.h"
#include "gui/EditorSettings.h"

#include <gtest/gtest.h>

namespace {

using edtest::EditorEnv;
using namespace mv;

// The cases that read the window as its first open left it share one editor.
class EditorNavigationAsBuilt : public edtest::SharedEditor<true> {};

TEST_F(EditorNavigationAsBuilt, TheFirstOpenShowsTheBarAndPatchFx) {
    EditorEnv& env = shared();
    ASSERT_NE(env.form, nullptr);
    // Both directions are checked: a slot that HasPageButton denies must hold a null pointer, so
    // code walking PageButtons has to test each entry before using it.
    for (int b = 0; b < kPageSlots; ++b)
        EXPECT_EQ(env.form->PageButtons[size_t(b)] != nullptr, HasPageButton(b)) << b;
    EXPECT_EQ(env.button(OscPage).Caption, "Osc/Main");
    EXPECT_EQ(env.button(PatchPage).Caption, "Patch/FX");
    EXPECT_EQ(env.button(Part1Page).Caption, "MV-1");
    EXPECT_EQ(env.shownContainer(), PatchPage);
    EXPECT_TRUE(env.button(PatchPage).Down);
    EXPECT_EQ(env.form->ShownPart, 1);
    // The bar fits the editor's width: the last part selector ends inside the window.
    EXPECT_LE(env.button(Part4Page).left() + env.button(Part4Page).width(), env.editor->Rect.right);
    // More than 2 units of space must separate the page buttons from the part selectors, which
    // sets the two groups apart on the bar.
    EXPECT_GT(env.button(Part1Page).left(), env.button(PatchPage).left() + env.button(PatchPage).width() + 2);
}

// The pages' combos take their items from the option lists the window builds once with the pages.
TEST_F(EditorNavigationAsBuilt, TheBuildMakesTheOptionLists) {
    EditorEnv& env = shared();
    ASSERT_NE(env.form, nullptr);
    const EditorOptionLists& lists = env.form->OptionLists;
    for (const std::string* text : {&lists.OscModeItems, &lists.AuxOscModeItems, &lists.MatrixSourceItems,
                                    &lists.MatrixDestItems, &lists.FilterTypeItems, &lists.FxOrderItems}) {
        EXPECT_FALSE(text->empty());
        // A text that is not empty could still parse to a single entry, so the parsed list is
        // counted too.
        EXPECT_GT(ParseComboItems(*text, false, false).size(), 1u);
    }
}

TEST(EditorNavigation, ThePerformanceModeHasNoPagesAndANarrowWindow) {
    EditorEnv env("[Engine]\r\nDAWThreading=1\r\n[Editor]\r\nPerformance=1\r\n");
    ASSERT_NE(env.form, nullptr);
    ASSERT_TRUE(env.synth().Values.PerformanceMode);
    for (int b = 0; b < kPageSlots; ++b) EXPECT_EQ(env.form->PageButtons[size_t(b)], nullptr) << b;
    for (int p = 0; p < kEditorPages; ++p) EXPECT_EQ(env.form->PageContainers[size_t(p)], nullptr) << p;
    // The width is four columns, each a control plus 4, and a margin of 8. With a ControlWidth of
    // 50, for example, that is 4 * 54 + 8 = 224.
    EXPECT_EQ(env.editor->Rect.right, 4 * (EditorSettings().ControlWidth + 4) + 8);
    // The multi editor's controller list: "None", the controllers from CC0, the automation values.
    const std::string& list = env.form->Options.ControllerItemsZero;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(list.rfind("None\rCC", 0), 0u);
    EXPECT_NE(list.find("\rAutoMod8-16#+440"), std::string::npos);
    // All page buttons and containers are null in this mode, so the call has to cope with a page
    // that does not exist.
    env.form->SelectPage(PatchPage); // nothing to click
}

TEST(EditorNavigation, ADetachedEditorIsAWindowOfItsOwn) {
    int hostWindow = 0;
    // A host window is passed in on purpose: a detached editor must ignore it, which the zero
    // native parent below shows.
    EditorEnv env(edtest::kMultiEngine, "Detached=1\r\n", &hostWindow);
    ASSERT_NE(env.form, nullptr);
    EXPECT_EQ(env.form->ChildWindow, 0);
    EXPECT_EQ(env.form->nativeParent(), ui::NativeHandle(0));
    EXPECT_TRUE(env.form->stayOnTop());
    EXPECT_EQ(env.form->borderStyle(), ui::BorderStyle::Sizeable);
    EXPECT_TRUE(env.form->visible());
}

TEST(EditorNavigation, APlainClickShowsThePageAndAReclickTogglesItsView) {
    EditorEnv env(edtest::kMultiEngine);
    env.clickButton(LfoPage);
    EXPECT_EQ(env.shownContainer(), LfoPage);
    EXPECT_EQ(env.form->ShownPage, LfoPage);
    EXPECT_TRUE(env.button(LfoPage).Down);
    EXPECT_FALSE(env.button(PatchPage).Down);
    EXPECT_EQ(env.form->PageView, 0);
    env.clickButton(LfoPage);
    EXPECT_EQ(env.form->PageView, 1);
    // The Osc/Main button serves as the probe for the whole bar's view: hidden in view 1 and back
    // to primary in view 0.
    EXPECT_EQ(env.button(OscPage).Visibility, TVisibility::Hidden);
    env.clickButton(LfoPage);
    EXPECT_EQ(env.form->PageView, 0);
    EXPECT_EQ(env.button(OscPage).Visibility, TVisibility::Primary);
}

TEST(EditorNavigation, ARightClickGoesToTheExtraViewAndAPlainClickBack) {
    EditorEnv env(edtest::kMultiEngine);
    env.clickButton(EnvPage, ui::MouseButton::Right);
    EXPECT_EQ(env.shownContainer(), EnvPage);
    EXPECT_EQ(env.form->PageView, 2);
    EXPECT_EQ(env.button(FilterPage).Visibility, TVisibility::AltHidden);
    // The page is already shown, yet this click leads from view 2 to view 0 and not to view 1: the
    // reclick toggle applies between views 0 and 1 only.
    env.clickButton(EnvPage);
    EXPECT_EQ(env.form->PageView, 0);
}

// The button keeps its slot on the bar through a swap; swapped is the container it then shows and
// caption the text it then carries.
struct SwapCase {
    int button;
    int swapped;
    const char* caption;
};

class EditorPageSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(EditorPageSwap, AShiftClickSwapsToTheCompanionPageAndBack) {
    const SwapCase c = GetParam();
    EditorEnv env(edtest::kMultiEngine);
    // Each case gets a fresh editor, so a swap made by one pair cannot leak into the next.
    // PatchPage differs from the others in being the page the window opens on, so its first click
    // is already a reclick.
    env.clickButton(c.button, ui::MouseButton::Left, ui::shift::Shift);
    EXPECT_EQ(env.button(c.button).Caption, c.caption);
    EXPECT_EQ(env.shownContainer(), c.swapped);
    env.clickButton(c.button, ui::MouseButton::Left, ui::shift::Shift);
    // The second shift click must restore the name from the page table as well as the page; a
    // caption left over would name the wrong page.
    EXPECT_EQ(env.button(c.button).Caption, EditorPageNames[size_t(c.button)]);
    EXPECT_EQ(env.shownContainer(), c.button);
}

INSTANTIATE_TEST_SUITE_P(Pairs, EditorPageSwap,
                         ::testing::Values(SwapCase{MixerPage, PhilterPage, "Filter/Morph"},
                                           SwapCase{AuxEnvPage, EnvModPage, "Env/Mod"},
                                           SwapCase{SpecModPage, ChorusPage, "Chorus/FX"},
                                           SwapCase{PatchPage, ReverbPage, "Reverb/FX"},
                                           SwapCase{NoteModPage, StepSeqPage, "Step/Seq"},
                                           SwapCase{MidiModPage, EditModPage, "Edit/Mod"}));

TEST(EditorNavigation, ReleasingOutsideTheButtonActsLikeAShiftClick) {
    EditorEnv env(edtest::kMultiEngine);
    // The negative x puts the release to the left of the button, and no shift key is involved.
    env.pressAndReleaseAt(MixerPage, {-20, 40});
    EXPECT_EQ(env.button(MixerPage).Caption, "Filter/Morph");
    EXPECT_EQ(env.shownContainer(), PhilterPage);
}

TEST(EditorNavigation, ShiftOnTheOscillatorButtonsSwapsBothToTheOperatorPages) {
    EditorEnv env(edtest::kMultiEngine);
    // The click is on the second oscillator button, but both captions change, because the two
    // operator pages belong together. The clicked button decides which of them shows.
    env.clickButton(AuxOscPage, ui::MouseButton::Left, ui::shift::Shift);
    EXPECT_EQ(env.button(OscPage).Caption, "QFM/1");
    EXPECT_EQ(env.button(AuxOscPage).Caption, "QFM/2");
    EXPECT_EQ(env.shownContainer(), OperatorPage2);
    // A plain click does not undo the swap: the first button now leads to the first operator page
    // and not to Osc/Main.
    env.clickButton(OscPage);
    EXPECT_EQ(env.shownContainer(), OperatorPage1);
}

TEST(EditorNavigation, PairsWithoutTheirCompanionPageStay) {
    // Without a custom page Matrix/32 keeps its page; without Edit/Mod (ModMatrix 0) MIDI/Mod does.
    EditorEnv env(edtest::kMultiEngine, "ModMatrix=0\r\n");
    // Only the swap is left out here. The shift click still shows the button's own page, as a
    // plain click would.
    env.clickButton(ModPage2, ui::MouseButton::Left, ui::shift::Shift);
    EXPECT_EQ(env.button(ModPage2).Caption, "Matrix/32");
    EXPECT_EQ(env.shownContainer(), ModPage2);
    env.clickButton(MidiModPage, ui::MouseButton::Left, ui::shift::Shift);
    EXPECT_EQ(env.button(MidiModPage).Caption, "MIDI/Mod");
    EXPECT_EQ(env.shownContainer(), MidiModPage);
}

TEST(EditorNavigation, PartSelectorsToggleTheirOffsetOnAReclick) {
    EditorEnv env(edtest::kMultiEngine);
    ASSERT_EQ(env.synth().PartCount, 8);
    // Four selectors serve eight parts, so a selector stands for its own number or that number
    // plus 4. The first two rows show it: selector 2 gives part 2, and the reclick gives 2 + 4 =
    // 6.
    const struct {
        int selector;
        int part;
    } steps[] = {{2, 2}, {2, 6}, {3, 3}, {2, 2}, {2, 2}, {2, 6}};
    for (const auto& s : steps) {
        env.clickButton(Part1Page + s.selector - 1);
        EXPECT_EQ(env.form->ShownPart, s.part) << "selector " << s.selector;
        // The form's part, its patch, the caption and the editor's QueuePart must agree after
        // every click; one left behind would show or address a different part from the others.
        EXPECT_EQ(env.form->CurrentPatch(), env.synth().Parts[s.part - 1]->Patch);
        EXPECT_EQ(env.button(Part1Page + s.selector - 1).Caption, PartLabel(s.part));
        EXPECT_EQ(env.editor->QueuePart.load(), s.part);
    }
    // The shown page stays while parts change.
    EXPECT_EQ(env.shownContainer(), PatchPage);
}

TEST(EditorNavigation, ALitPartButtonOnlyLosesItsColourUnlessShiftIsHeld) {
    EditorEnv env(edtest::kMultiEngine);
    env.button(Part3Page).Lit = true;
    // The first click on a lit button is used up by clearing the light, so part 1 stays shown.
    // Holding shift, as below, switches the part at once.
    env.clickButton(Part3Page);
    EXPECT_FALSE(env.button(Part3Page).Lit);
    EXPECT_EQ(env.form->ShownPart, 1);
    env.button(Part3Page).Lit = true;
    env.clickButton(Part3Page, ui::MouseButton::Left, ui::shift::Shift);
    EXPECT_EQ(env.form->ShownPart, 3);
}

TEST(EditorNavigation, TheSingleEngineModeMakesThePartSelectorsWavetableButtons) {
    EditorEnv env;
    ASSERT_TRUE(env.synth().SingleEngine());
    EXPECT_TRUE(env.form->WavetableMode);
    EXPECT_EQ(env.button(Part1Page).Caption, "WT #1");
    env.clickButton(Part3Page);
    EXPECT_EQ(env.shownContainer(), WT3Page);
    EXPECT_EQ(env.form->CurrentWavetable, 3);
    EXPECT_EQ(env.form->ShownPart, 1);
    // Leaving the wavetable pages for an ordinary page raises the selector and puts
    // CurrentWavetable back to 1, so the 3 from before does not linger.
    env.clickButton(FilterPage);
    EXPECT_FALSE(env.button(Part3Page).Down);
    EXPECT_EQ(env.form->CurrentWavetable, 1);
}

TEST(EditorNavigation, APartSwitchFromAParameterMessageMovesTheSelector) {
    EditorEnv env(edtest::kMultiEngine);
    env.form->SwitchPart(7);
    EXPECT_EQ(env.form->ShownPart, 7);
    // Part 7 is selector 3 with an offset of 4. PartOffsets is indexed by the selector's number
    // counted from 1, so entry 3 belongs to Part3Page.
    EXPECT_EQ(env.form->PartOffsets[3], 4);
    EXPECT_TRUE(env.button(Part3Page).Down);
    EXPECT_FALSE(env.button(Part1Page).Down);
    EXPECT_EQ(env.button(Part3Page).Caption, PartLabel(7));
}

// The embedding interface's PartEdit: the editor object's shown part, then an update.
TEST(EditorNavigation, AnUpdateShowsThePartTheEditorObjectNames) {
    EditorEnv env(edtest::kMultiEngine);
    env.editor->ShownPart = 6;
    // The part number has to be set before this call, which carries it from the editor object to
    // the form, the queue and the selector.
    env.editor->update();
    EXPECT_EQ(env.form->ShownPart, 6);
    EXPECT_EQ(env.editor->QueuePart.load(), 6);
    EXPECT_TRUE(env.button(Part2Page).Down);
    env.button(Part1Page).PageClick(); // a click on another selector: the editor object follows
    // What matters is that the part changed and that the editor object took it over; otherwise the
    // next update would bring part 6 back.
    EXPECT_NE(env.form->ShownPart, 6);
    EXPECT_EQ(env.editor->ShownPart, env.form->ShownPart);
}

TEST(EditorNavigation, ThePatchNameMarkFollowsThePartsModifiedFlag) {
    EditorEnv env(edtest::kMultiEngine);
    XButton header(env.form->PagesPanel);
    // The leading space keeps the place for the mark: the star replaces it and the trailing space
    // goes. Taking the mark away later leaves no space behind, giving "Init.zq".
    header.Caption = " Init.zq ";
    env.form->PatchNameHeader = &header;
    env.synth().Parts[0]->Modified = true;
    env.form->ModifiedChanged(false);
    EXPECT_EQ(header.Caption, "*Init.zq");
    env.form->ModifiedChanged(false);
    EXPECT_EQ(header.Caption, "*Init.zq") << "no second mark";
    env.synth().Parts[0]->Modified = false;
    env.form->ModifiedChanged(false);
    EXPECT_EQ(header.Caption, "Init.zq");
    // The header is a local of this test and is destroyed before env, so the form must drop its
    // pointer first.
    env.form->PatchNameHeader = nullptr;
}

} // namespace
