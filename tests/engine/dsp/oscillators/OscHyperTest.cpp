// The hyper members of both oscillators through the slots the preparation fills: pitch with the
// plain and the Quant control, the box filter's and HyperSync's alias power against their naive
// forms, the Quant increment's whole sub-steps per cycle, the wave members' frames (star switch at
// the cycle start, bracket blend, cycle counter), and finite output at any pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OscTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace mv::test {
namespace {

TEST(OscHyper, EveryModeSoundsAtItsPitch) {
    struct Case {
        int32_t Mode;
        bool Aux;
        bool Sync; // HyperSync: six sub-steps whatever the setting, never Quant
    };
    const Case cases[] = {{34, false, false}, {35, false, false}, {41, false, false}, {36, false, false},
                          {37, false, false}, {38, false, false}, {39, false, false}, {42, false, false},
                          {43, false, false}, {47, false, false}, {48, false, false}, {49, false, false},
                          {44, false, true},  {45, false, true},  {46, false, true},  {34, true, false},
                          {35, true, false},  {39, true, false},  {44, true, true},   {45, true, true},
                          {46, true, true}};
    // Under an emulator or Wine every mode at one setting and note: that run is for the modes' code
    // and tables on the target, the native runs check the pitch of each setting and range.
    const bool emulated = mvtest::UnderEmulator();
    const std::vector<int32_t> settings = emulated ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1, 32};
    const std::vector<int> notes = emulated ? std::vector<int>{69} : std::vector<int>{36, 69, 96};
    for (int32_t setting : settings)
        for (const Case& c : cases) {
            OscRig rig(44100.0f);
            rig.p().OscMode = c.Aux ? 0 : c.Mode;
            rig.p().AuxOscMode = c.Aux ? c.Mode : 0;
            rig.p().HyperOscOversample = setting;
            for (int32_t& id : rig.p().OscWaveform) id = 0; // the analog saw's table
            rig.Prepare();
            for (int note : notes) {
                SCOPED_TRACE(testing::Message() << (c.Aux ? "AuxOscMode " : "OscMode ") << c.Mode
                                                << ", setting " << setting << ", note " << note);
                rig.Play(note);
                const std::vector<float> out = rig.Render(1 << 14, c.Aux);
                EXPECT_GT(Peak(out), 0.05);
                // The Quant period rounds to whole sub-steps: at note 96 that moves the pitch.
                const double tolerance = setting >= 32 && !c.Sync ? 0.01 : 0.002;
                EXPECT_NEAR(PeakFrequency(out, rig.Rate()) / NoteHz(note), 1.0, tolerance);
            }
        }
}

// Alias power below 5 kHz at note 84, 44.1 kHz, of one oscillator mode against its naive form
// (one sub-step, or for HyperSync the hard-synced one-sub-step saw). `sync` sets the sync ratio.
double AliasAdvantageDb(int32_t mode, int32_t naiveMode, bool aux, float sync) {
    double power[2];
    for (int k = 0; k < 2; ++k) {
        OscRig rig(44100.0f);
        XPatch& p = rig.p();
        p.Oversample = 0;
        p.OscMode = aux ? 0 : (k == 0 ? naiveMode : mode);
        p.AuxOscMode = aux ? (k == 0 ? naiveMode : mode) : 0;
        p.HyperOscOversample = k == 0 ? 5 : 0; // Zero: one sub-step; Auto: 16 at 44.1 kHz
        for (int l = 0; l < 4; ++l) {
            p.OscDrift[l] = 0.0f;
            p.AuxOscDrift[l] = 0.0f;
            p.OscSync[l] = sync;
            p.AuxOscSync[l] = sync;
            p.OscWaveform[l] = 0;
        }
        rig.Start(84);
        // With sync the note sounds at the master's frequency, the note's times the ratio.
        const double f0 = NoteHz(84) * (sync > 0.0f ? double(sync) : 1.0);
        power[k] = AliasPower(rig.Render(1 << 14, aux), rig.Rate(), f0);
    }
    return 10.0 * std::log10(power[0] / power[1]);
}

TEST(OscHyper, CarriesLessAliasingThanTheNaiveForms) {
    struct Case {
        int32_t Mode, Naive;
        bool Aux;
        float Sync;
    };
    const Case cases[] = {
        {35, 35, false, 0.0f},  {35, 35, true, 0.0f},  {37, 37, false, 0.0f}, // Auto against Zero
        {45, 35, false, 0.0f},  {45, 35, true, 0.0f},                         // the plain wraps
        {45, 35, false, 0.61f}, {45, 35, true, 0.61f},                        // resets between the sub-steps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Aux ? "aux " : "main ") << c.Mode << ", sync " << c.Sync);
        EXPECT_GT(AliasAdvantageDb(c.Mode, c.Naive, c.Aux, c.Sync), 15.0);
    }
}

TEST(OscHyper, QuantIncrementSpansWholeSubSteps) {
    OscRig rig(44100.0f);
    XPatch& p = rig.p();
    p.OscMode = 35;
    p.Oversample = 0;
    p.HyperOscOversample = 32; // Auto: 16 sub-steps at 44.1 kHz
    rig.Start(69);
    rig.Control();
    const double period = 4294967296.0 / double(rig.v().OscIncrement[0]);
    EXPECT_NEAR(period, std::round(period), 0.01);
    EXPECT_NEAR(period, std::trunc(44100.0 * 16 / 440.0), 0.01);
}

TEST(OscHyper, AnyPitchKeepsTheOutputFinite) {
    const float pitches[] = {0.0f, -500.0f, 1e6f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    for (int32_t mode : {34, 37, 45, 48})
        for (int32_t setting : {0, 32})
            for (float fixed : pitches) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << ", setting " << setting << ", frequency " << fixed);
                OscRig rig(44100.0f);
                XPatch& p = rig.p();
                p.OscMode = mode;
                p.AuxOscMode = mode < 40 ? 35 : 45;
                p.HyperOscOversample = setting;
                for (int l = 0; l < 4; ++l) {
                    p.OscFixedFreq[l] = fixed;
                    p.AuxOscFixedFreq[l] = fixed;
                    p.OscTracking[l] = 0.0f;
                    p.AuxOscTracking[l] = 0.0f;
                    p.OscSync[l] = 0.7f; // the HyperSync resets run too
                    p.AuxOscSync[l] = 0.7f;
                }
                rig.Start(60);
                for (int i = 0; i < 512; ++i) {
                    if (i % 16 == 0) rig.Control();
                    ASSERT_TRUE(std::isfinite(rig.Main()[0])) << "step " << i;
                    ASSERT_TRUE(std::isfinite(rig.Aux()[0])) << "step " << i;
                    ASSERT_LE(rig.v().Osc.HyperDcCoefficient[0], 1.0f);
                }
            }
}

constexpr int32_t kHyper300Frames = 48;

// A hyper wave member on a table of many frames at one pitch.
void UseFrames(OscRig& rig, int32_t mode) {
    XPatch& p = rig.p();
    p.OscMode = mode;
    p.HyperOscOversample = 1; // four sub-steps
    for (int32_t& id : p.OscWaveform) id = kHyper300Frames;
    p.OscCrosswave[0] = 1.0f;
    p.OscStartPhase[0] = 0.0f;
    p.OscDrift[0] = 0.0f;
}

std::vector<float> HyperAtFrame(int32_t mode, float frame) {
    OscRig rig;
    UseFrames(rig, mode);
    rig.Start(48);
    rig.p().OscWavePos[0] = frame / float(rig.p().Derived.OscFrameCount[0] - 1);
    return rig.Render(2048, false);
}

TEST(OscHyper, BracketWaveBlendsNeighbouringFrames) {
    // [HyperWave] (47), [HyperWave+P/R] (48) and [HyperWave-PW] (49) against the plain reads of the
    // same shaping: HyperWave (37), HyperWave+P/R (36), HyperWave-PW (42).
    const int32_t cases[][2] = {{47, 37}, {48, 36}, {49, 42}};
    for (const auto& c : cases)
        for (float position : {2.5f, 3.5f}) {
            SCOPED_TRACE(testing::Message() << "mode " << c[0] << ", position " << position);
            const std::vector<float> got = HyperAtFrame(c[0], position);
            const std::vector<float> lo = HyperAtFrame(c[1], std::floor(position));
            const std::vector<float> hi = HyperAtFrame(c[1], std::floor(position) + 1.0f);
            ASSERT_GT(Peak(lo), 0.05);
            double worst = 0.0, apart = 0.0;
            for (size_t i = 0; i < got.size(); ++i) {
                worst = std::max(worst, std::fabs(double(got[i]) - 0.5 * (double(lo[i]) + hi[i])));
                apart = std::max(apart, std::fabs(double(lo[i]) - hi[i]));
            }
            EXPECT_LT(worst, 2e-3);
            EXPECT_GT(apart, 0.01); // the blend is neither frame alone
        }
}

TEST(OscHyper, StarWaveSwitchesAtTheCycleStart) {
    for (int32_t mode : {38, 39, 43}) {
        SCOPED_TRACE(mode);
        OscRig rig;
        UseFrames(rig, mode);
        rig.Start(60);
        ExpectNewFrameAtTheCycleStart(rig);
    }
}

TEST(OscHyper, WaveModesCountCyclesOncePerStep) {
    struct Case {
        int32_t Mode;
        int32_t Setting;
        bool Counts;
    };
    // Saw and sync members do not count; a wave member counts a wrap once however many sub-steps ran.
    const Case cases[] = {{37, 0, true}, {37, 5, true},  {43, 1, true},
                          {47, 0, true}, {35, 0, false}, {45, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << ", setting " << c.Setting);
        OscRig rig(44100.0f);
        rig.p().OscMode = c.Mode;
        rig.p().HyperOscOversample = c.Setting;
        rig.p().OscDrift[0] = 0.0f;
        rig.Start(69);
        const int steps = 4410;
        rig.Render(steps, false);
        const double cycles = double(steps) * NoteHz(69) / rig.Rate();
        if (c.Counts)
            EXPECT_NEAR(rig.v().Osc.Sequence[0], cycles, 1.0);
        else
            EXPECT_EQ(rig.v().Osc.Sequence[0], 0.0f);
    }
}

} // namespace
} // namespace mv::test
