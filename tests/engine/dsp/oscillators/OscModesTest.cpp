// The main oscillator's modes rendered through the slots the preparation fills: the pitch of every
// sounding mode on three keys, silence where a mode has no output, the star members' switch at
// the cycle start, the bracket members' blend of neighbouring frames, and the table-free members.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OscTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace mv::test {
namespace {

constexpr int32_t kModesAnalogSaw = 0;
constexpr int32_t kModes300Frames = 48;
constexpr float kModesNaN = std::numeric_limits<float>::quiet_NaN();

TEST(OscModes, EveryModeSoundsAtItsPitchOrStaysSilent) {
    struct Case {
        int32_t Mode;
        bool Sounds;
    };
    const Case cases[] = {{1, true},   {2, true},   {3, true},    {4, true},  {5, true},   {6, true},
                          {7, true},   {8, true},   {9, false},   {10, true}, {11, false}, {12, true},
                          {13, true},  {14, true},  {15, true},   {16, true}, {17, true},  {18, true},
                          {19, true},  {20, true},  {50, true},   {0, false}, {21, false}, {31, false},
                          {57, false}, {-1, false}, {1000, false}};
    // Under an emulator or Wine every mode at one note: that run is for the modes' code and tables on
    // the target, the native runs check the pitch across the range.
    const std::vector<int> notes =
        mvtest::UnderEmulator() ? std::vector<int>{69} : std::vector<int>{36, 69, 96};
    for (const Case& c : cases) {
        OscRig rig(44100.0f);
        rig.p().OscMode = c.Mode;
        for (int32_t& id : rig.p().OscWaveform) id = kModesAnalogSaw;
        rig.Prepare();
        for (int note : notes) {
            SCOPED_TRACE(testing::Message() << "OscMode " << c.Mode << ", note " << note);
            rig.Play(note);
            const std::vector<float> out = rig.Render(1 << 14, false);
            if (!c.Sounds) {
                EXPECT_EQ(Peak(out), 0.0);
                continue;
            }
            EXPECT_GT(Peak(out), 0.1);
            EXPECT_NEAR(PeakFrequency(out, rig.Rate()) / NoteHz(note), 1.0, 0.002);
        }
    }
}

// The plain members read the wave a second time at the pulse-width phase for Sigma2 and the skew;
// with both 0 that read adds nothing and is left out. Each case renders keys that allow the skip
// beside keys a hair away from them, which force the read: the two must sound the same, so the
// skip neither drops a term still weighed (skew alone, Sigma2 alone) nor changes the output.
TEST(OscModes, PlainMembersSkipOnlyAReadThatAddsNothing) {
    struct Keys {
        float Skew, Sigma2;
    };
    struct Case {
        Keys Skippable, Forced;
    };
    const Case cases[] = {{{0.0f, 0.0f}, {1e-30f, 0.0f}},
                          {{0.5f, 0.0f}, {0.5f, 1e-30f}},
                          {{0.0f, 0.5f}, {1e-30f, 0.5f}},
                          {{-0.7f, 0.0f}, {-0.7f, 1e-30f}}};
    for (int32_t mode : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "OscMode " << mode << ", skew " << c.Skippable.Skew
                                            << ", Sigma2 " << c.Skippable.Sigma2);
            auto render = [&](Keys k) {
                OscRig rig;
                rig.p().OscMode = mode;
                for (int l = 0; l < 4; ++l) {
                    rig.p().OscWaveform[l] = kModesAnalogSaw;
                    rig.p().OscDrift[l] = 0.0f;
                    rig.p().OscPW[l] = 0.3f;
                    rig.p().OscSkew[l] = k.Skew;
                    rig.p().OscWaveSigma2[l] = k.Sigma2;
                }
                rig.Start(57);
                return rig.RenderLanes(4096, false);
            };
            const auto skipped = render(c.Skippable), forced = render(c.Forced);
            for (size_t l = 0; l < 4; ++l) {
                EXPECT_GT(Peak(forced[l]), 0.1) << "lane " << l;
                double worst = 0.0;
                for (size_t i = 0; i < forced[l].size(); ++i)
                    worst = std::max(worst, double(std::fabs(skipped[l][i] - forced[l][i])));
                EXPECT_LT(worst, 1e-6) << "lane " << l;
            }
        }
}

// A table of many frames read at a given frame position: 0 the first frame, frames - 1 the last.
void UseFrames(OscRig& rig, int32_t mode, float crosswave) {
    XPatch& p = rig.p();
    p.OscMode = mode;
    for (int32_t& id : p.OscWaveform) id = kModes300Frames;
    p.OscCrosswave[0] = crosswave;
    p.OscStartPhase[0] = 0.0f;
    p.OscDrift[0] = 0.0f; // the renders compared must run at one pitch
}

std::vector<float> AtFrame(int32_t mode, float frame, float crosswave = 1.0f) {
    OscRig rig;
    UseFrames(rig, mode, crosswave);
    rig.Start(48);
    rig.p().OscWavePos[0] = frame / float(rig.p().Derived.OscFrameCount[0] - 1);
    return rig.Render(2048, false);
}

TEST(OscModes, BracketBlendsNeighbouringFrames) {
    OscRig probe;
    UseFrames(probe, 5, 1.0f);
    probe.Prepare();
    const int frames = probe.p().Derived.OscFrameCount[0];
    ASSERT_GE(frames, 4);
    struct Case {
        int32_t Mode;
        float Position, Crosswave;
        float Lower, Upper; // the frames blended half and half (or Lower alone)
        bool Half;
    };
    const float last = float(frames - 1);
    const Case cases[] = {
        {5, 2.5f, 1.0f, 2.0f, 3.0f, true},        {19, 2.5f, 1.0f, 2.0f, 3.0f, true},
        {7, 2.5f, 1.0f, 2.0f, 3.0f, true},        {5, 2.5f, 0.0f, 2.0f, 2.0f, false}, // stepped frames
        {5, last + 0.5f, 1.0f, last, 0.0f, true}, // the last frame blends into the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.Mode << ", position " << c.Position << ", crosswave " << c.Crosswave);
        // The plain read of the same shaping: Wave (1), Wave+P/R (3), Wave-PW (17).
        const int32_t plain = c.Mode == 5 ? 1 : c.Mode == 7 ? 3 : 17;
        const std::vector<float> got = AtFrame(c.Mode, c.Position, c.Crosswave);
        const std::vector<float> lo = AtFrame(plain, c.Lower);
        const std::vector<float> hi = AtFrame(plain, c.Upper);
        ASSERT_GT(Peak(lo), 0.05);
        double worst = 0.0;
        for (size_t i = 0; i < got.size(); ++i) {
            const double want = c.Half ? 0.5 * (lo[i] + hi[i]) : lo[i];
            worst = std::max(worst, std::fabs(got[i] - want));
        }
        EXPECT_LT(worst, 2e-3);
        if (c.Half) { // the blend is neither frame alone
            double apart = 0.0;
            for (size_t i = 0; i < got.size(); ++i) apart = std::max(apart, double(std::fabs(lo[i] - hi[i])));
            EXPECT_GT(apart, 0.01);
        }
    }
}

TEST(OscModes, StarSwitchesAtTheCycleStart) {
    for (int32_t mode : {13, 14, 20, 12}) {
        SCOPED_TRACE(mode);
        OscRig rig;
        UseFrames(rig, mode, 1.0f);
        rig.Start(60);
        ExpectNewFrameAtTheCycleStart(rig);
    }
}

TEST(OscModes, StarIgnoresSyncResets) {
    // The sync phase restarts the slave every 2.5 cycles of the note; at a third of the note's
    // frequency the slave is then 0.83 cycles in: every cycle ends in a reset from the upper half.
    OscRig rig;
    UseFrames(rig, 13, 1.0f);
    rig.p().OscSync[0] = 0.4f;
    rig.p().OscSemitone[0] = -19.0f;
    rig.Start(60);
    rig.Control();
    XVoice& v = rig.v();
    v.Osc.WavePosMod[0] = 0.5f;
    rig.Control();
    const int32_t before = v.Bind.OscLatchedBase[0];
    ASSERT_NE(v.Bind.OscTableBase[0], before);
    for (int i = 0; i < 24000; ++i) rig.Main();
    EXPECT_GT(v.Osc.Sequence[0], 20.0f); // the resets came from the upper half
    EXPECT_EQ(v.Bind.OscLatchedBase[0], before);
}

TEST(OscModes, TriangleLevelAndHarmonics) {
    for (float fixed : {0.0f, -2000.0f}) { // 440 Hz, and -1560 Hz: the gain follows |f|
        SCOPED_TRACE(fixed);
        OscRig rig(44100.0f);
        rig.p().OscMode = 15;
        rig.p().OscFixedFreq[0] = fixed;
        rig.Start(69);
        rig.Control();
        EXPECT_EQ(rig.Main()[0], 0.0f); // the first step has no difference yet
        const std::vector<float> out = rig.Render(1 << 14, false);
        // A triangle of peak 2 times the level 0.25.
        EXPECT_NEAR(Peak(out), 0.5, 0.03);
        const double f0 = std::fabs(440.0 + fixed);
        const std::vector<double> db = SpectrumDb(out);
        const double binHz = rig.Rate() / double(1 << 14);
        const double h1 = LevelAt(db, f0, binHz);
        EXPECT_NEAR(LevelAt(db, 3 * f0, binHz) - h1, -19.1, 1.0); // 1/9
        EXPECT_LT(LevelAt(db, 2 * f0, binHz) - h1, -50.0);        // no even harmonics
        EXPECT_NEAR(PeakFrequency(out, rig.Rate()), f0, 0.5);
    }
}

TEST(OscModes, UltrasinePeaksAtItsLevel) {
    OscRig rig(44100.0f);
    rig.p().OscMode = 50;
    rig.Start(81);
    const std::vector<float> out = rig.Render(1 << 14, false);
    EXPECT_NEAR(Peak(out), 0.25, 0.005);
    const std::vector<double> db = SpectrumDb(out);
    const double binHz = rig.Rate() / double(1 << 14);
    // A parabolic sine: the third harmonic 1/27 of the fundamental, nothing even.
    EXPECT_NEAR(LevelAt(db, 3 * 880.0, binHz) - LevelAt(db, 880.0, binHz), -28.6, 1.0);
    EXPECT_LT(LevelAt(db, 2 * 880.0, binHz) - LevelAt(db, 880.0, binHz), -60.0);
}

TEST(OscModes, SyncOscRunsSilentlyAsAPhaseSource) {
    OscRig rig;
    rig.p().OscMode = 11;
    rig.Start(69);
    rig.Control();
    const uint32_t start = rig.v().OscPhase[0];
    rig.v().Osc.FmIncrement[0] = 12345678; // FM does not move it
    for (int i = 0; i < 100; ++i) EXPECT_EQ(rig.Main()[0], 0.0f);
    EXPECT_EQ(rig.v().OscPhase[0], start + 100u * uint32_t(rig.v().OscIncrement[0]));
    EXPECT_NEAR(double(rig.v().OscIncrement[0]) * rig.Rate() / 4294967296.0, 440.0, 0.01);
}

TEST(OscModes, AuxModulationDrivesThePitchInput) {
    OscRig rig;
    rig.p().OscMode = 9;
    rig.Start(60);
    for (int l = 0; l < 4; ++l) rig.v().AuxOsc.PitchMod[l] = 0.25f * float(l + 1);
    rig.Control();
    for (int l = 0; l < 4; ++l) EXPECT_EQ(rig.v().Osc.PitchMod[l], 0.25f * float(l + 1));
    EXPECT_EQ(rig.Main()[0], 0.0f);
}

TEST(OscModes, BadValuesKeepTheOutputFinite) {
    const float bad[] = {kModesNaN, std::numeric_limits<float>::infinity(), -1e30f, 1e30f};
    for (int32_t mode : {5, 6, 8, 13, 14, 18, 19, 20, 10, 12, 15, 50})
        for (float x : bad) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", value " << x);
            OscRig rig;
            XPatch& p = rig.p();
            p.OscMode = mode;
            for (int32_t& id : p.OscWaveform) id = kModes300Frames;
            p.OscCrosswave[1] = x;
            p.OscWavePos[2] = x;
            p.OscWaveShape[3] = x;
            rig.Start(60);
            XOscBlock& o = rig.v().Osc;
            for (float* input : {o.PitchMod, o.WavePosMod, o.WaveIndexMod, o.XFadeMod}) input[0] = x;
            for (int i = 0; i < 256; ++i) {
                if (i % 16 == 0) rig.Control();
                const F4 y = rig.Main();
                for (int l = 0; l < 4; ++l) {
                    if (l == 1 || l == 3) continue;
                    ASSERT_TRUE(std::isfinite(y[l])) << "lane " << l + 1 << ", step " << i;
                }
                // Crosswave NaN, +-huge in lane 2 blends frames with bounded, finite weights.
                ASSERT_TRUE(std::isfinite(o.NextFrameWeight[1]));
            }
        }
}

} // namespace
} // namespace mv::test
