// The embedding interface's setters from two threads of the embedding program while its audio
// thread renders (an embedding engine renders offline: every block may wait): one parameter of
// each hook family, set at once by float and by integer. Nothing races (ThreadSanitizer), the
// output stays finite, every set reads back, and the part keeps sounding.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/DefaultPatchText.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/dsp/control/ControlModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mv;

struct SetterCase {
    const char* Name;
    bool Integer; // set with SetIntegerParamByIndex (its raw whole value), else SetFloatParamByIndex
    float Low, High;
};

const SetterCase kSetters[] = {
    {"Delay1.Wet", false, 0.2f, 0.6f},        {"Reverb1.Dry", false, 0.3f, 0.9f},
    {"Chorus.Wet", false, 0.1f, 0.5f},        {"Phaser1.Dry", false, 0.4f, 0.8f},
    {"FilterB1.Cutoff", false, 0.3f, 0.7f},   {"Osc1.Detune", false, -0.2f, 0.2f},
    {"ModMatrix1.Amount", false, 0.1f, 0.6f}, {"Voice.ModRate", true, 2.0f, 6.0f},
    {"Osc1.Semitone", true, -5.0f, 5.0f},
};

TEST(EmbeddedSetters, TwoThreadsSetWhileTheAudioThreadRenders) {
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit kit(edtest::kMultiEngine);
    InstallControlModules();
    kit.synth->RendersOffline = true; // as the embedding interface's engine
    std::string error;
    ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
    XInterface* editor = kit.synth->Interface;
    ASSERT_NE(editor, nullptr);
    std::vector<int32_t> indexes;
    for (const SetterCase& c : kSetters) {
        indexes.push_back(editor->GetParamIndex(c.Name));
        ASSERT_GT(indexes.back(), 0) << c.Name;
    }
    for (int k = 0; k < 3; ++k) kit.note(0, 48 + 4 * k, 100, 0);
    std::atomic<int> blocks{0}, nonFinite{0};
    std::atomic<bool> stop{false};
    constexpr int kBlocks = 300;
    std::thread audio([&] {
        for (int b = 0; b < kBlocks; ++b) {
            kit.render();
            for (int c = 0; c < 2; ++c)
                for (const float x : kit.out(c))
                    if (!std::isfinite(x)) ++nonFinite;
            blocks.store(b + 1);
        }
        stop.store(true);
    });
    // Each setter thread takes every other parameter, up and down, until the audio thread is done.
    const auto setter = [&](size_t first) {
        for (int round = 0; !stop.load(); ++round)
            for (size_t k = first; k < indexes.size(); k += 2) {
                const SetterCase& c = kSetters[k];
                const float v = round % 2 ? c.High : c.Low;
                if (c.Integer)
                    editor->SetIntegerParamByIndex(indexes[k], int32_t(v));
                else
                    editor->SetFloatParamByIndex(indexes[k], v);
            }
    };
    std::thread first(setter, size_t(0)), second(setter, size_t(1));
    audio.join();
    first.join();
    second.join();
    EXPECT_EQ(blocks.load(), kBlocks);
    EXPECT_EQ(nonFinite.load(), 0);
    // The last sets, now from one thread, read back; the part still sounds after them.
    for (size_t k = 0; k < indexes.size(); ++k) {
        const SetterCase& c = kSetters[k];
        if (c.Integer)
            editor->SetIntegerParamByIndex(indexes[k], int32_t(c.High));
        else
            editor->SetFloatParamByIndex(indexes[k], c.High);
        EXPECT_NEAR(editor->GetFloatParamByIndex(indexes[k]), c.High, 1e-3f) << c.Name;
    }
    float peak = 0.0f;
    for (int b = 0; b < 8; ++b) {
        kit.render();
        for (const float x : kit.out(0)) peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 1e-4f) << "the chord sounds";
}

} // namespace
