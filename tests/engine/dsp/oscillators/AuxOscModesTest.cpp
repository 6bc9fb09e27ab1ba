// The aux oscillator's basic and link modes and both oscillators' FM, run through the slots the
// preparation fills: pitch on three keys, silence where a mode has no output, the link modes at
// their ratio of the main oscillator and inside its signal, and the FM's increment and offset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OscTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace mv::test {
namespace {

TEST(AuxOscModes, EveryModeSoundsAtItsPitchOrStaysSilent) {
    struct Case {
        int32_t Mode;
        double Ratio; // to the note's pitch; 0: silent
    };
    // The link modes run at AuxOscTracking (2.0 here) times the main oscillator's pitch.
    const Case cases[] = {{1, 1.0},  {2, 1.0},  {3, 1.0}, {14, 1.0}, {11, 1.0}, {48, 1.0}, {8, 2.0},
                          {15, 2.0}, {13, 2.0}, {9, 0.0}, {0, 0.0},  {10, 0.0}, {-1, 0.0}, {60, 0.0}};
    // Under an emulator or Wine every mode at one note: that run is for the modes' code and tables on
    // the target, the native runs check the pitch across the range.
    const std::vector<int> notes =
        mvtest::UnderEmulator() ? std::vector<int>{69} : std::vector<int>{36, 69, 96};
    for (const Case& c : cases) {
        OscRig rig(44100.0f);
        rig.p().OscMode = 0;
        rig.p().AuxOscMode = c.Mode;
        if (c.Ratio == 2.0)
            for (float& t : rig.p().AuxOscTracking) t = 2.0f;
        rig.Prepare();
        for (int note : notes) {
            SCOPED_TRACE(testing::Message() << "AuxOscMode " << c.Mode << ", note " << note);
            rig.Play(note);
            const std::vector<float> out = rig.Render(1 << 14, true);
            if (c.Ratio == 0.0) {
                EXPECT_EQ(Peak(out), 0.0);
                continue;
            }
            EXPECT_GT(Peak(out), 0.05);
            EXPECT_NEAR(PeakFrequency(out, rig.Rate()) / (c.Ratio * NoteHz(note)), 1.0, 0.002);
        }
    }
}

TEST(AuxOscModes, FormantModesSoundAtTheirPitch) {
    // Table 0 (the half sine) follows the ramp itself: the fundamental leads.
    for (int32_t mode : {36, 37, 40}) {
        OscRig rig(44100.0f);
        rig.p().OscMode = 0;
        rig.p().AuxOscMode = mode;
        for (int32_t& n : rig.p().AuxOscFormants) n = 0;
        rig.Prepare();
        for (int note : {36, 69, 96}) {
            SCOPED_TRACE(testing::Message() << "AuxOscMode " << mode << ", note " << note);
            rig.Play(note);
            const std::vector<float> out = rig.Render(1 << 14, true);
            EXPECT_GT(Peak(out), 0.02);
            EXPECT_NEAR(PeakFrequency(out, rig.Rate()) / NoteHz(note), 1.0, 0.002);
        }
    }
}

TEST(AuxOscModes, FormantPeakRisesWithMorph) {
    // The strongest harmonic moves up with AuxOscMorph, also where the read's phase passes a
    // whole cycle (above about 1.25).
    int previous = 0;
    for (float morph : {0.5f, 1.0f, 1.5f, 2.0f, 3.0f}) {
        SCOPED_TRACE(morph);
        OscRig rig(44100.0f);
        XPatch& p = rig.p();
        p.OscMode = 0;
        p.AuxOscMode = 37;
        for (int l = 0; l < 4; ++l) {
            p.AuxOscFormants[l] = 1;
            p.AuxOscMorph[l] = morph;
            p.AuxOscDrift[l] = 0.0f;
        }
        rig.Start(36);
        const std::vector<float> out = rig.Render(1 << 15, true);
        const std::vector<double> db = SpectrumDb(out, 15);
        const double binHz = rig.Rate() / 32768.0, f0 = NoteHz(36);
        int strongest = 2;
        for (int h = 2; h <= 80; ++h)
            if (LevelAt(db, h * f0, binHz) > LevelAt(db, strongest * f0, binHz)) strongest = h;
        EXPECT_GT(strongest, previous);
        previous = strongest;
    }
}

TEST(AuxOscModes, LinkModesAddIntoTheOscillatorSignal) {
    for (int32_t mode : {8, 15, 13}) {
        SCOPED_TRACE(mode);
        OscRig rig(44100.0f);
        rig.p().OscMode = 1;
        rig.p().AuxOscMode = mode;
        rig.Start(60);
        XVoice& v = rig.v();
        for (int i = 0; i < 300; ++i) {
            if (i % 16 == 0) rig.Control();
            const F4 main = rig.Main();
            F4(main).Store(v.OscOutput);
            const F4 aux = rig.Aux();
            for (int l = 0; l < 4; ++l) {
                EXPECT_FLOAT_EQ(v.OscSum[l], main[l] + aux[l]);
                EXPECT_FLOAT_EQ(v.OscOutput[l], main[l] + aux[l]);
            }
            EXPECT_FLOAT_EQ(v.OscOutputScalar, v.OscOutput[0]);
        }
        EXPECT_NE(v.AuxOsc.Signal.Lanes[0], 0.0f);
    }
}

TEST(AuxOscModes, TriangleKeepsItsLevelBelowZeroHertz) {
    // A negative fixed frequency turns the wave over; its level matches the positive one.
    double peaks[2];
    for (int k = 0; k < 2; ++k) {
        OscRig rig(44100.0f);
        rig.p().AuxOscMode = 11;
        for (float& f : rig.p().AuxOscFixedFreq) f = k ? -400.0f : 400.0f;
        for (float& t : rig.p().AuxOscTracking) t = 0.0f;
        rig.Start(0);
        peaks[k] = Peak(rig.Render(8192, true));
    }
    EXPECT_GT(peaks[0], 0.05);
    EXPECT_NEAR(peaks[1] / peaks[0], 1.0, 0.05);
}

TEST(AuxOscModes, FeedbackModesKeepTheirLevelAtAnyFrequency) {
    // The feedback and DC terms of the saw and formant modes follow the frequency; below 0 Hz, far
    // above half the rate and at NaN they must not lift the output past its level at a plain pitch.
    const float frequencies[] = {-1e6f, -30000.0f, 1e6f, std::numeric_limits<float>::quiet_NaN()};
    for (int32_t mode : {2, 3, 14, 36, 40}) {
        const auto peakAt = [mode](float hz) {
            OscRig rig(44100.0f);
            rig.p().AuxOscMode = mode;
            for (float& f : rig.p().AuxOscFixedFreq) f = hz;
            for (float& t : rig.p().AuxOscTracking) t = 0.0f;
            rig.Start(0);
            const auto lanes = rig.RenderLanes(4096, true, 16);
            double peak = 0.0;
            for (const auto& lane : lanes)
                for (float y : lane) peak = std::isfinite(y) ? std::max(peak, double(std::fabs(y))) : 1e30;
            return peak;
        };
        const double plain = peakAt(400.0f);
        ASSERT_GT(plain, 0.01) << "mode " << mode;
        for (float hz : frequencies)
            EXPECT_LT(peakAt(hz), 2.0 * plain) << "mode " << mode << ", " << hz << " Hz";
    }
}

TEST(AuxOscModes, BadValuesKeepTheOutputFinite) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -1e30f, 1e30f};
    for (int32_t mode : {1, 2, 3, 14, 11, 48, 8, 15, 13, 36, 37, 40})
        for (float x : bad) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", value " << x);
            OscRig rig;
            XPatch& p = rig.p();
            p.AuxOscMode = mode;
            p.AuxOscOvertone[0] = 0;
            p.AuxOscFormants[0] = mode == 40 ? -7 : 1000;
            p.AuxOscFormantPeak[0] = x;
            p.AuxOscMorph[1] = x;
            p.AuxOscTracking[2] = x;
            rig.Start(60);
            rig.v().AuxOsc.PitchMod[3] = x;
            for (int i = 0; i < 256; ++i) {
                if (i % 16 == 0) rig.Control();
                const F4 y = rig.Aux();
                ASSERT_TRUE(std::isfinite(y[0])) << "step " << i;
            }
        }
}

// The FM routines on inputs the test holds: one cell per lane for each of the two inputs.
struct FmBench {
    explicit FmBench(OscRig& rig) {
        for (int l = 0; l < 4; ++l) {
            rig.v().Bind.OscFMInput1[l] = &in1[l];
            rig.v().Bind.OscFMInput2[l] = &in2[l];
        }
    }
    alignas(16) float in1[4] = {};
    alignas(16) float in2[4] = {};
};

TEST(OscFm, PhaseAndFrequencyModulation) {
    struct Case {
        int32_t TrueFM;
        float In1, In2;
        double CyclesOffset; // the read-phase offset in cycles
        double Hz;           // the frequency step
    };
    // Level 1 and level 2 are 1. PM: fm 1.0 is half a cycle, 2.0 wraps to none. TrueFM: fm x the
    // oversample base / 16 Hz (44100 here). Bit 1 takes input 2 as its absolute value.
    const Case cases[] = {
        {0, 0.5f, 0.0f, 0.25, 0.0},       {0, 0.25f, 0.25f, 0.25, 0.0},   {0, 2.0f, 0.0f, 0.0, 0.0},
        {0, -0.5f, 0.0f, -0.25, 0.0},     {1, 0.5f, 0.0f, 0.0, 1378.125}, {3, 0.0f, -0.5f, 0.0, 1378.125},
        {1, 0.0f, -0.5f, 0.0, -1378.125}, {2, 0.0f, -0.25f, 0.125, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "TrueFM " << c.TrueFM << ", inputs " << c.In1 << " " << c.In2);
        OscRig rig(48000.0f);
        XPatch& p = rig.p();
        p.OscMode = 10;
        p.OscFMMode = 1;
        for (int l = 0; l < 4; ++l) {
            p.OscTrueFM[l] = c.TrueFM;
            p.OscFMLevel1[l] = 1.0f;
            p.OscFMLevel2[l] = 1.0f;
        }
        rig.Start(60);
        ASSERT_EQ(p.DspSlots.OscFm, &OscFmRender);
        FmBench bench(rig);
        for (float& x : bench.in1) x = c.In1;
        for (float& x : bench.in2) x = c.In2;
        p.DspSlots.OscFm(&rig.v(), &p, nullptr);
        const XOscBlock& o = rig.v().Osc;
        EXPECT_NEAR(double(o.PmOffset[0]) / 4294967296.0, c.CyclesOffset, 1e-6);
        EXPECT_NEAR(double(o.FmIncrement[0]) / p.Derived.PhasePerHz[0], c.Hz, 0.01);
        EXPECT_FLOAT_EQ(o.FM.Lanes[0], c.In1 + (c.TrueFM & 2 ? std::fabs(c.In2) : c.In2));
    }
}

TEST(OscFm, InputTwoAddsItsDelayedValue) {
    OscRig rig;
    XPatch& p = rig.p();
    p.AuxOscMode = 1;
    p.AuxOscFMMode = 1;
    for (int l = 0; l < 4; ++l) {
        p.AuxOscFMLevel2[l] = 1.0f;
        p.AuxOscFMDelay2[l] = 0.5f;
    }
    rig.Start(60);
    ASSERT_EQ(p.DspSlots.AuxOscFm, &AuxOscFmRender);
    alignas(16) float in2[4] = {};
    for (int l = 0; l < 4; ++l) rig.v().Bind.AuxOscFMInput2[l] = &in2[l];
    const float inputs[] = {0.2f, 0.4f, -0.1f};
    const float want[] = {0.2f, 0.5f, 0.1f};
    for (int i = 0; i < 3; ++i) {
        for (float& x : in2) x = inputs[i];
        p.DspSlots.AuxOscFm(&rig.v(), &p, nullptr);
        EXPECT_NEAR(rig.v().AuxOsc.FM.Lanes[0], want[i], 1e-6) << "step " << i;
    }
}

TEST(OscFm, TrianglesModulateThePitchAtASixteenth) {
    OscRig rig(48000.0f);
    XPatch& p = rig.p();
    p.OscMode = 15;
    p.OscFMMode = 1;
    for (float& x : p.OscFMLevel1) x = 1.0f;
    rig.Start(60);
    ASSERT_EQ(p.DspSlots.OscFm, &OscFmPitchRender);
    FmBench bench(rig);
    for (float& x : bench.in1) x = 1.0f;
    p.DspSlots.OscFm(&rig.v(), &p, nullptr);
    EXPECT_NEAR(double(rig.v().Osc.FmIncrement[0]) / p.Derived.PhasePerHz[0], 44100.0 / 256.0, 0.01);
    EXPECT_EQ(rig.v().Osc.PmOffset[0], 0);
}

// PM of a sine carrier by a sine at the same rate puts the sidebands at the Bessel levels
// J_n(beta), beta the peak phase deviation in radians.
TEST(OscFm, PhaseModulationGivesBesselSidebands) {
    OscRig rig(48000.0f);
    XPatch& p = rig.p();
    p.OscMode = 10; // Sine/Wave on the sine table
    p.OscFMMode = 1;
    for (int32_t& id : p.OscWaveform) id = p.AuxOscWaveform[0];
    for (float& x : p.OscFMLevel1) x = 1.0f;
    rig.Start(60);
    FmBench bench(rig);
    const double rate = rig.Rate();
    const double fm = 1000.0, beta = 1.0;
    std::vector<float> out(1 << 14);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 16 == 0) rig.Control();
        out[i] = rig.Main()[0];
        // beta radians: beta / pi in units of half cycles.
        for (float& x : bench.in1)
            x = float(beta / std::numbers::pi * std::sin(2 * std::numbers::pi * fm * double(i + 1) / rate));
        p.DspSlots.OscFm(&rig.v(), &p, nullptr);
    }
    const std::vector<double> db = SpectrumDb(out);
    const double binHz = rate / double(out.size());
    const double fc = NoteHz(60);
    const double carrier = LevelAt(db, fc, binHz);
    // J0(1) = 0.7652, J1(1) = 0.4401, J2(1) = 0.1149.
    EXPECT_NEAR(LevelAt(db, fc + fm, binHz) - carrier, 20 * std::log10(0.4401 / 0.7652), 1.0);
    EXPECT_NEAR(LevelAt(db, std::fabs(fc - fm), binHz) - carrier, 20 * std::log10(0.4401 / 0.7652), 1.0);
    EXPECT_NEAR(LevelAt(db, fc + 2 * fm, binHz) - carrier, 20 * std::log10(0.1149 / 0.7652), 1.5);
}

} // namespace
} // namespace mv::test
