// The load meter of the editor's idle call: per renderer the share of real time spent rendering,
// shown in the "Modules" header and on the part selectors of the engines above 80 %.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "platform/os/Time.h"

#include <gtest/gtest.h>

namespace {

using edtest::EditorEnv;
using namespace mv;

constexpr uint32_t kRed = 0x0000FF, kYellow = 0x00FFFF;

// One reading with the audio thread's and each worker engine's load (per cent of one second).
void meter(EditorEnv& env, double audio, const double (&workers)[3]) {
    XSynthCore& s = env.synth();
    const auto second = double(os::counterFrequency());
    const auto frames = int64_t(s.EngineSampleRate);
    s.FramesRendered.store(frames);
    s.RenderTicks.store(int64_t(audio / 100.0 * second));
    for (int e = 2; e <= 4; ++e) {
        s.Engine(e).framesMeasured.store(int32_t(frames));
        s.Engine(e).busyTicks.store(int64_t(workers[e - 2] / 100.0 * second));
    }
    env.editor->LastMeterTime = 0;
    env.editor->idle();
}

class EditorLoadMeter : public ::testing::Test {
protected:
    EditorLoadMeter() : env(edtest::kMultiEngine) {
        env.editor->IdleSkip = 0;
        // What the workers rendered when the engine started is not part of the readings below.
        env.editor->LastMeterTime = 0;
        env.editor->idle();
        for (int b = Part1Page; b <= Part4Page; ++b) env.button(b).Lit = false;
    }
    EditorEnv env;
};

TEST_F(EditorLoadMeter, TheColourOfTheLastEntryAbove80StaysAndLightsItsEngine) {
    ASSERT_EQ(env.synth().FirstWorkerEngine, 2) << "the audio thread renders engine 1";
    meter(env, 99.0, {85.0, 0.0, 0.0});
    EXPECT_EQ(env.editor->LoadText, "Modules / Threads [ 99.0 | 85.0 | 0.0 | 0.0 ]");
    EXPECT_EQ(env.editor->LoadColor, kYellow);
    EXPECT_TRUE(env.button(Part1Page).Lit);
    EXPECT_EQ(env.button(Part1Page).LitColor, kRed);
    EXPECT_TRUE(env.button(Part2Page).Lit);
    EXPECT_EQ(env.button(Part2Page).LitColor, kYellow);
    EXPECT_FALSE(env.button(Part3Page).Lit);
}

TEST_F(EditorLoadMeter, ALighterLoadAfterAHeavyOneKeepsTheColour) {
    meter(env, 90.0, {50.0, 10.0, 0.0});
    EXPECT_EQ(env.editor->LoadColor, kYellow);
    EXPECT_TRUE(env.button(Part1Page).Lit);
    EXPECT_FALSE(env.button(Part2Page).Lit);
    meter(env, 10.0, {20.0, 30.0, 40.0});
    EXPECT_EQ(env.editor->LoadColor, EditorSettings().SectionColor);
    EXPECT_EQ(env.editor->LoadText, "Modules / Threads [ 10.0 | 20.0 | 30.0 | 40.0 ]");
}

TEST_F(EditorLoadMeter, ItReadsAtMostOnceASecond) {
    meter(env, 50.0, {50.0, 50.0, 50.0});
    env.synth().RenderTicks.store(int64_t(0.99 * double(os::counterFrequency())));
    env.synth().FramesRendered.store(int64_t(env.synth().EngineSampleRate));
    env.editor->idle(); // within the second: nothing read
    EXPECT_EQ(env.editor->LoadText, "Modules / Threads [ 50.0 | 50.0 | 50.0 | 50.0 ]");
    EXPECT_FALSE(env.button(Part1Page).Lit);
}

TEST(EditorLoadMeterSingle, TheSingleEngineModeShowsNoLoad) {
    EditorEnv env;
    env.editor->IdleSkip = 0;
    env.synth().FramesRendered.store(44100);
    env.synth().RenderTicks.store(os::counterFrequency());
    env.editor->LastMeterTime = 0;
    env.editor->idle();
    EXPECT_TRUE(env.editor->LoadText.empty());
    EXPECT_EQ(env.synth().FramesRendered.load(), 44100);
}

TEST(EditorLoadMeterSkip, TheFirstTenIdleCallsDoNothing) {
    EditorEnv env(edtest::kMultiEngine);
    ASSERT_EQ(env.editor->IdleSkip, 10);
    for (int i = 0; i < 10; ++i) env.editor->idle();
    EXPECT_TRUE(env.editor->LoadText.empty());
    env.editor->LastMeterTime = 0;
    env.editor->idle();
    EXPECT_FALSE(env.editor->LoadText.empty());
}

} // namespace
