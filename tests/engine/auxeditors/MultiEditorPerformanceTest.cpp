// The engine's editor in Performance mode: the multi editor's content stands in the editor's
// window in place of its pages, its controls change the engine's parts, and the controller and
// the parts' parameter messages reach it through the editor's event ring.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/auxeditors/windows/TMultiEditorForm.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/EditorAuxWindows.h"
#include "engine/gui/XParamCombo.h"
#include "engine/gui/XParamSlider.h"
#include "engine/gui/XSection.h"
#include "tests/engine/editor/EditorTestKit.h"

namespace {

const std::string kPerformance = "[Engine]\r\nDAWThreading=1\r\n[Editor]\r\nPerformance=1\r\n";

TEST(MultiEditorPerformance, TheContentReplacesThePagesAndChangesTheParts) {
    edtest::EditorEnv env(kPerformance, "Performance=1\r\nExternalControl=1\r\n");
    ASSERT_NE(env.form, nullptr);
    ASSERT_TRUE(env.synth().Values.PerformanceMode);
    mv::TMultiEditorForm* multi = mv::MultiEditorOf(*env.form);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->Host(), env.form);
    EXPECT_EQ(multi->PagesPanel->parent(), env.form);
    EXPECT_TRUE(multi->PagesPanel->showing());
    EXPECT_FALSE(env.form->PagePanel->visible());
    EXPECT_FALSE(env.form->PagesPanel->visible());
    EXPECT_FALSE(multi->visible()); // its own window never shows
    ASSERT_EQ(multi->ShownParts, 8);
    uitest::expectMatchesGolden(env.form->picture(), "multi_in_editor.png", "auxeditors");

    // A wheel on part 2's Transpose moves that part's setting, in the engine's record.
    mv::XParamSlider* transpose = multi->Slider(2, 4);
    ASSERT_NE(transpose, nullptr);
    env.backend->wheel(*env.form, transpose->Slider->toForm({5, 5}), 3 * 120);
    env.pump();
    EXPECT_GT(env.synth().Parts[1]->Patch->PartTranspose, 0);
    EXPECT_EQ(env.synth().Parts[0]->Patch->PartTranspose, 0);
    // A click on part 3's name asks the engine to stop its new notes.
    mv::XSection* name = multi->NameHeaders[3];
    env.backend->click(*env.form, name->toForm({6, 6}));
    env.pump();
    EXPECT_EQ(env.synth().Parts[2]->RequestedState.load(), 1);
    EXPECT_EQ(env.synth().Parts[1]->RequestedState.load(), 0);

    // Part 2 starts without voices; its Polyphony selector gives it four.
    mv::XMulti& part2 = *env.synth().Parts[1];
    ASSERT_EQ(part2.Patch->LastVoice, -1);
    multi->PolyphonySelector(2)->SetValue(4);
    EXPECT_EQ(part2.Patch->LastVoice, 3);
    EXPECT_EQ(multi->PolyphonySelector(2)->Value, 4);

    // The engine's parameter message for part 2, posted as the part's MIDI handling posts it.
    mv::XVoice* voice = part2.Patch->LastVoice >= 0 ? part2.Patch->BoundVoices[0] : nullptr;
    ASSERT_NE(voice, nullptr);
    const uint8_t message[9] = {0, 3, 1, 'S', 0, 0, 0, 0x7A, 0x03}; // 0.75 into Mod3 of voice 0
    part2.PostPartSysEx(9, message);
    env.form->DrainGuiEvents();
    EXPECT_EQ(voice->TrimMod[2], 0.75f);
    EXPECT_EQ(multi->MessagePart, 2);
    EXPECT_EQ(env.form->ShownPart, 1); // the editor's own handling did not take it

    // The controller's part button 1 reaches the multi editor's rows, not the editor's pages.
    const uint8_t press[4] = {0xB0, 40, 127, 0};
    env.form->PostControllerMessage(press);
    env.form->DrainGuiEvents();
    multi->DrainGuiEvents();
    EXPECT_EQ(multi->RowStart(1), 19);
}

TEST(MultiEditorPerformance, UnembeddingGivesTheWindowItsPagesBack) {
    edtest::EditorEnv env(kPerformance, "Performance=1\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::TMultiEditorForm* multi = mv::MultiEditorOf(*env.form);
    ASSERT_NE(multi, nullptr);
    multi->Unembed();
    EXPECT_EQ(multi->Host(), nullptr);
    EXPECT_EQ(multi->PagesPanel->parent(), multi);
    EXPECT_TRUE(env.form->PagePanel->visible());
    EXPECT_TRUE(env.form->PagesPanel->visible());
    multi->Unembed(); // twice: nothing more
    EXPECT_EQ(multi->PagesPanel->parent(), multi);
}

TEST(MultiEditorPerformance, NormalModeKeepsThePagesAndNoMultiEditor) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    ASSERT_NE(env.form, nullptr);
    EXPECT_EQ(mv::MultiEditorOf(*env.form), nullptr);
    EXPECT_TRUE(env.form->PagesPanel->visible());
    EXPECT_NE(env.form->PageContainers[mv::PatchPage], nullptr);
}

} // namespace
