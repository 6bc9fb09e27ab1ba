// The aux oscillator's morph mode as the kernel runs it (the extra slot on the kernel's signal):
// a test signal re-synthesised at the aux pitch, lanes without DigitizerOn passing it, the grain
// at the first step, and the rate held where the accumulators stay stable.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "OscTestSupport.h"

namespace mv::test {
namespace {

// Renders n render steps of the morph on a sine of `toneHz` in every lane, the control stage every
// 16 steps; returns lane `lane` of what the kernel carries on with.
std::vector<float> Morph(OscRig& rig, double toneHz, int n, int lane) {
    XPatch& p = rig.p();
    XVoice& v = rig.v();
    std::vector<float> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (i % 16 == 0) rig.Control();
        F4(float(std::sin(2 * std::numbers::pi * toneHz * i / rig.Rate()))).Store(v.KernelSignal);
        p.DspSlots.AuxOscExtra(&v, &p, nullptr);
        out[size_t(i)] = v.KernelSignal[lane];
    }
    return out;
}

void UseMorph(XPatch& p) {
    p.OscMode = 0;
    p.AuxOscMode = 47;
    p.Oversample = 0;
    for (int l = 0; l < 4; ++l) {
        p.DigitizerOn[l] = l == 2 ? 0 : -1;
        p.AuxOscDrift[l] = 0.0f;
    }
}

TEST(AuxOscMorph, ResynthesisesTheInputAtTheAuxPitch) {
    OscRig rig(44100.0f);
    UseMorph(rig.p());
    rig.Start(45); // 110 Hz
    ASSERT_EQ(rig.p().DspSlots.AuxOscExtra, &AuxOscMorphRender);
    const double tone = 1650.0; // the 15th harmonic of the aux pitch
    const std::vector<float> out = Morph(rig, tone, 1 << 15, 0);
    const std::vector<float> tail(out.begin() + (1 << 14), out.end());
    const std::vector<double> db = SpectrumDb(tail, 14);
    const double binHz = rig.Rate() / 16384.0, f0 = NoteHz(45);
    // Harmonics of the aux pitch around the tone, nothing between them.
    const double atTone = LevelAt(db, tone, binHz);
    EXPECT_GT(atTone, -60.0);
    EXPECT_GT(atTone, LevelAt(db, tone + f0 / 2, binHz) + 20.0);
    EXPECT_GT(atTone, LevelAt(db, 5 * f0, binHz) + 10.0);
    EXPECT_GT(atTone, LevelAt(db, 40 * f0, binHz) + 10.0);
}

TEST(AuxOscMorph, LanesWithoutTheDigitizerPassTheSignal) {
    OscRig rig(44100.0f);
    UseMorph(rig.p());
    rig.Start(45);
    const std::vector<float> out = Morph(rig, 1000.0, 2048, 2);
    for (int i = 0; i < 2048; ++i)
        ASSERT_FLOAT_EQ(out[size_t(i)], float(std::sin(2 * std::numbers::pi * 1000.0 * i / rig.Rate()))) << i;
}

TEST(AuxOscMorph, FirstStepTriggersAndRatesStayStable) {
    for (float morph : {-1.1f, 0.0f, 500.0f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(morph);
        OscRig rig(44100.0f);
        UseMorph(rig.p());
        for (float& m : rig.p().AuxOscMorph) m = morph;
        rig.Start(45);
        EXPECT_EQ(rig.v().AuxOscPhase[0], 0xFFFFFFFFu);
        const std::vector<float> out = Morph(rig, 1000.0, 8192, 0);
        double largest = 0.0;
        for (float y : out) {
            ASSERT_TRUE(std::isfinite(y));
            largest = std::max(largest, double(std::fabs(y)));
        }
        // Grains are normalised by the signal's energy: bounded whatever the rate.
        EXPECT_LT(largest, 1e3);
        const float rate = rig.v().AuxOsc.AmountA[0];
        EXPECT_GE(rate, 0.0f);
        EXPECT_LE(rate, 1.0f);
    }
}

} // namespace
} // namespace mv::test
