// Host automation while a chord holds, in real time and with no window: one parameter of each hook
// family is set through the plug-in's entry before every block, and any control thread that
// prepares the part behind the renderer's back loses its processor for 50 ms each time (held
// there, as a loaded machine does), and the audio thread allocates nothing for it. The effects are on before
// the ramp (switching one on takes its lines, which stays a locked step). The part never goes silent, and a
// chord started in a block of the ramp sounds in that block: the renderer keeps playing while anything
// prepares, and no note waits behind a preparation.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/DefaultPatchText.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/dsp/control/ControlModules.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mv;

constexpr int32_t kRegistryParameterOne = XSynthCore::kBaseParameters;

// One parameter of each hook family: each effect's wet and dry level, a filter, an oscillator, a
// matrix row's amount and an engine setting.
const char* const kRamped[] = {
    "Delay1.Wet",  "Delay1.Dry",  "Reverb1.Wet",     "Reverb1.Dry", "Chorus.Wet",        "Chorus.Dry",
    "Phaser1.Wet", "Phaser1.Dry", "FilterB1.Cutoff", "Osc1.Detune", "ModMatrix1.Amount", "Voice.ModRate",
};

struct DropoutMode {
    const char* Name;
    std::string Engine;
};

class AutomationDropouts : public testing::TestWithParam<DropoutMode> {};

// Holds the thread that prepares for 50 ms each time it prepares.
void HoldEachPreparation(int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_P(AutomationDropouts, NoBlockGoesSilentAndNoNoteWaits) {
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit kit(GetParam().Engine);
    InstallControlModules();
    // A real-time host: a block waits for a locked part no longer than its deadline allows.
    kit.synth->RenderDeadlineNs = 0;
    kit.synth->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    std::string error;
    ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
    auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
    ASSERT_NE(editor, nullptr);
    std::vector<int32_t> indexes;
    std::vector<float> bases;
    for (const char* name : kRamped) {
        const int32_t index = editor->GetParamIndex(name);
        ASSERT_GT(index, 0) << name;
        indexes.push_back(kRegistryParameterOne + index);
        // Around a middle value: the ramp moves each parameter, never to where it mutes the part.
        bases.push_back(
            std::clamp(kit.effect->getParameter(kit.effect, kRegistryParameterOne + index), 0.3f, 0.7f));
    }
    const int held[] = {48, 52, 55}, later[] = {60, 64, 67};
    const auto peak = [&kit] {
        float m = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (const float x : kit.out(c)) m = std::max(m, std::fabs(x));
        return m;
    };
    for (const int key : held) kit.note(0, key, 100, 0);
    kit.render();
    ASSERT_EQ(kit.sounding(1), 3);
    // The multi mode's output comes a ring's length later: the ramp starts once the chord is heard.
    for (int b = 0; b < 100 && !(peak() > 1e-4f); ++b) kit.render();
    ASSERT_GT(peak(), 1e-4f) << "the chord sounds";
    // The effects switched on take their lines first (the one structural step, which the drain
    // thread prepares under the part's lock); the ramp then moves what the part plays.
    for (size_t k = 0; k < indexes.size(); ++k) kit.effect->setParameter(kit.effect, indexes[k], bases[k]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do kit.render();
    while (!editor->DrainIdle() && std::chrono::steady_clock::now() < until);
    ASSERT_TRUE(editor->DrainIdle()) << "the effects' lines are taken";
    kit.synth->PrepareHold.store(&HoldEachPreparation);
    constexpr int kBlocks = 120, kLaterChordAt = 60;
    std::vector<int> silent, allocating;
    int laterSounding = -1;
    for (int b = 0; b < kBlocks; ++b) {
        const float step = 0.05f * float((b % 8) - 4) / 4.0f;
        for (size_t k = 0; k < indexes.size(); ++k)
            kit.effect->setParameter(kit.effect, indexes[k], bases[k] + step);
        if (b == kLaterChordAt)
            for (const int key : later) kit.note(0, key, 100, 0);
        const long allocations = mvtest::ThreadAllocations();
        kit.render();
        // The block that sends the chord builds the event list first.
        if (b != kLaterChordAt && mvtest::ThreadAllocations() != allocations) allocating.push_back(b);
        if (!(peak() > 1e-4f)) silent.push_back(b);
        if (b == kLaterChordAt) laterSounding = kit.sounding(1);
    }
    kit.synth->PrepareHold.store(nullptr);
    EXPECT_TRUE(silent.empty()) << silent.size() << " silent blocks, the first at block "
                                << (silent.empty() ? -1 : silent.front());
    EXPECT_TRUE(allocating.empty()) << allocating.size() << " blocks allocated, the first at block "
                                    << (allocating.empty() ? -1 : allocating.front());
    EXPECT_EQ(laterSounding, 6) << "the chord started in a block of the ramp sounds in that block";
    // The sets were heard: the last value of each reads back.
    for (size_t k = 0; k < indexes.size(); ++k)
        EXPECT_NEAR(kit.effect->getParameter(kit.effect, indexes[k]),
                    bases[k] + 0.05f * float(((kBlocks - 1) % 8) - 4) / 4.0f, 0.05f)
            << kRamped[k];
    for (const int key : held) kit.send(0x80, uint8_t(key), 0, 0);
    for (const int key : later) kit.send(0x80, uint8_t(key), 0, 0);
    kit.render();
}

INSTANTIATE_TEST_SUITE_P(Modes, AutomationDropouts,
                         testing::Values(DropoutMode{"single", ""},
                                         DropoutMode{"multi", edtest::kMultiEngine}),
                         [](const testing::TestParamInfo<DropoutMode>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
