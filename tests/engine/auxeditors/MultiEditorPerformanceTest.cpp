// The engine's editor in Performance mode: the multi editor's content stands in the editor's
// window in place of its pages, its controls change the engine's parts, and the controller and
// the parts' parameter messages reach it through the editor's event ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/auxeditors/windows/TMultiEditorForm.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorAuxWindows.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "tests/engine/editor/support/EditorTestKit.h"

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
    // The multi editor's own named parameter: part 2's arpeggiator mode.
    const uint8_t arp[] = {'V', 'o', 'i', 'c', 'e', '.', 'A', 'r', 'p', 'M',
                           'o', 'd', 'e', 0,   'I', 2,   0,   0,   0,   0};
    part2.PostPartSysEx(int32_t(sizeof arp), arp);
    env.form->DrainGuiEvents();
    EXPECT_EQ(part2.Patch->ArpMode, 2);
    EXPECT_EQ(env.synth().Parts[0]->Patch->ArpMode, 0);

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

// Outside Performance mode the editor takes a part's numeric message itself, through the same
// voice-parameter table: the part is shown and its voices take the value.
TEST(MultiEditorPerformance, TheEditorWritesDirectAddressesThroughTheSameTable) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    ASSERT_NE(env.form, nullptr);
    mv::XMulti& part1 = *env.synth().Parts[0];
    ASSERT_GE(part1.Patch->LastVoice, 1);
    mv::XVoice* first = part1.Patch->BoundVoices[0];
    mv::XVoice* second = part1.Patch->BoundVoices[1];
    ASSERT_TRUE(first && second);
    const uint8_t message[9] = {0, 4, 2, 'S', 0, 0, 0, 0x7A, 0x03}; // 0.75 into Mod4 of voice 1
    part1.PostPartSysEx(9, message);
    env.form->DrainGuiEvents();
    EXPECT_EQ(second->TrimMod[3], 0.75f);
    EXPECT_NE(first->TrimMod[3], 0.75f);
    const uint8_t noField[9] = {0, 5, 0, 'S', 0, 0, 0, 0x7A, 0x03}; // id 5: nothing
    part1.PostPartSysEx(9, noField);
    env.form->DrainGuiEvents();
    for (int32_t i = 0; i <= part1.Patch->LastVoice; ++i)
        for (int k = 0; k < 4; ++k)
            if (i != 1 || k != 3) {
                EXPECT_NE(part1.Patch->BoundVoices[i]->TrimMod[k], 0.75f) << i << " " << k;
            }
}

// The amplifier's Pan hook and the preparation both add the part's pan offset to the lane's pan.
TEST(MultiEditorPerformance, TheLanePanKeepsThePartsOffset) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    ASSERT_NE(env.form, nullptr);
    mv::XPatch& p = *env.form->CurrentPatch();
    p.PartPan = 0.25f;
    mv::XParamSlider* lanePan = nullptr;
    for (const mv::ParamItem e : env.editor->Registry.Entries())
        if (e.Binding.Slider && e.Binding.Slider->Offset == int32_t(offsetof(mv::XPatch, AmplifierPan)) + 4) {
            lanePan = e.Binding.Slider;
            break;
        }
    ASSERT_NE(lanePan, nullptr); // lane 2's Pan
    lanePan->SetValueWrite(true, true, -0.5f, 0);
    EXPECT_EQ(p.AmplifierPan[1], -0.5f);
    EXPECT_EQ(p.Derived.PanValue[1], -0.25f);
    p.AmplifierPan[2] = 0.5f;
    mv::PreparePatch(p);
    EXPECT_EQ(p.Derived.PanValue[2], 0.75f);
    EXPECT_EQ(p.Derived.PanValue[1], -0.25f);
}

// A part's numeric parameter message reaches the sound: the voice field it writes is the one the
// "VoiceMod" source reads. Part 2's level follows VoiceMod1, so the message sets its loudness.
TEST(MultiEditorPerformance, ANumericMessageChangesTheRender) {
    edtest::EditorEnv env(kPerformance, "Performance=1\r\n");
    ASSERT_NE(env.form, nullptr);
    ASSERT_NE(mv::MultiEditorOf(*env.form), nullptr);
    mvtest::EngineKit& kit = env.kit();
    kit.preparePart(2, true, false, 4);
    mv::XMulti& part2 = *env.synth().Parts[1];
    env.synth().LockEngine();
    part2.Patch->VolumeModSource = 8100; // VoiceMod1
    mv::MarkPartVoicesForRebind(*part2.Patch);
    env.synth().UnlockEngine();
    const int channel = part2.Channels[0] & 15;
    auto level = [&] {
        kit.render();
        float peak = 0.0f;
        for (float x : kit.out(0)) peak = std::max(peak, std::fabs(x));
        return peak;
    };
    kit.note(channel, 60, 100, 0);
    for (int block = 0; block < 100 && kit.sounding(2) == 0; ++block) level(); // the note's queue
    ASSERT_EQ(kit.sounding(2), 1);
    const float before = level();
    auto post = [&](uint8_t g4, uint8_t g5) { // Mod1 of every bound voice
        const uint8_t message[9] = {0, 1, 0, 'S', 0, 0, 0, g4, g5};
        part2.PostPartSysEx(9, message);
        env.form->DrainGuiEvents();
    };
    auto settled = [&] { // the level after a few blocks, past any smoothing
        for (int block = 0; block < 3; ++block) level();
        return level();
    };
    post(0x7C, 0x03); // 1.0
    const float full = settled();
    post(0x78, 0x03); // 0.5
    const float half = settled();
    EXPECT_EQ(before, 0.0f); // the trims start at 0
    EXPECT_GT(full, 0.01f);
    EXPECT_NEAR(half, full * 0.5f, full * 1e-3f);
}

TEST(MultiEditorPerformance, NormalModeKeepsThePagesAndNoMultiEditor) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    ASSERT_NE(env.form, nullptr);
    EXPECT_EQ(mv::MultiEditorOf(*env.form), nullptr);
    EXPECT_TRUE(env.form->PagesPanel->visible());
    EXPECT_NE(env.form->PageContainers[mv::PatchPage], nullptr);
}

} // namespace
