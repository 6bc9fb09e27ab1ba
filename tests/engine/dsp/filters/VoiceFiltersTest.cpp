// The voice filters rendered through the real kernels on a prepared voice: each model of filter A
// against its analytic magnitude response over a sine sweep, the limiting of the non-linear
// paths, the ladder and the diode ladder of filter B, and the morph bank.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "KernelTestSupport.h"

namespace mv {
namespace {

using test::AnalogP;
using test::KernelRig;
using test::MeasureGain;
using Complex = std::complex<double>;

constexpr double kVoiceFilterPi = 3.14159265358979323846;
constexpr float kCutoff = 1000.0f;

// Filter A on its own: one 12 dB section of the given type, a linear feedback path, no limiting,
// cutoff kCutoff on every key.
void LinearAuxFilter(XPatch& p, int32_t type, float reso, float cutoff = kCutoff) {
    p.AuxFilterMode = 1;
    p.AuxFilterType = type;
    for (int l = 0; l < 4; ++l) {
        p.AuxFilterCutoff[l] = cutoff;
        p.AuxFilterRange[l] = 0.0f;
        p.AuxFilterReso[l] = reso;
        p.AuxFilterFeedback12[l] = 1.0f;
        p.AuxFilterFeedback12Curve[l] = test::kRampCurve;
        p.AuxFilterFeedback24[l] = 1.0f;
        p.AuxFilterFeedback24Curve[l] = test::kRampCurve;
        p.AuxFilterLimiter12[l] = 0.0f;
        p.AuxFilterLimiter24[l] = 0.0f;
    }
}

float ReadFilterA(KernelRig& rig, int lane) {
    return rig.v().AuxFilter.Output.Lanes[lane];
}
float ReadFilterB(KernelRig& rig, int lane) {
    return rig.v().MainFilter.Output.Lanes[lane];
}

struct ModelCase {
    const char* name;
    int32_t type;
    float reso;
    float cutoff;
    float limiter; // AuxFilterLimiter12: model C clips its band state at limiter x feedback
    // The analytic response at p (s over the prewarped cutoff) for the coefficient g and the
    // resonance r.
    Complex (*response)(Complex p, double g, double r);
};

Complex SvfLow(Complex p, double, double r) {
    return 1.0 / (p * p + (1.0 - r) * p + 1.0);
}
Complex ModelXLow(Complex p, double g, double r) {
    const double K = std::min(4.0 * r - 1.2 * g, 4.0);
    return 1.0 / (p * p + (3.0 - K) * p + 1.0);
}
Complex ModelQLow(Complex p, double, double r) {
    const double k = 2.0 * r * (2.0 - r);
    return 1.0 / (p * p + (2.0 - k) * p + 1.0);
}

TEST(AuxFilter, EveryModelMatchesItsAnalyticLowPassOverASweep) {
    const ModelCase cases[] = {
        {"A", 6, 0.3f, 1000.0f, 0.0f, SvfLow},    {"C", 7, 0.3f, 2500.0f, 100.0f, SvfLow},
        {"H", 8, 0.3f, 8000.0f, 0.0f, SvfLow},    {"X", 2, 0.3f, 6000.0f, 0.0f, ModelXLow},
        {"Q", 4, 0.6f, 3000.0f, 0.0f, ModelQLow},
    };
    for (const ModelCase& c : cases) {
        KernelRig rig;
        LinearAuxFilter(rig.p(), c.type, c.reso, c.cutoff);
        for (float& l : rig.p().AuxFilterLimiter12) l = c.limiter;
        rig.Start();
        const double g = std::tan(kVoiceFilterPi * c.cutoff / rig.Rate());
        for (double f : test::SweepFrequencies()) {
            const double want = std::abs(c.response(AnalogP(f, rig.Rate(), g), g, c.reso));
            const double got = MeasureGain(rig, f, [&](int l) { return ReadFilterA(rig, l); });
            EXPECT_NEAR(20 * std::log10(got), 20 * std::log10(want), 0.1)
                << "model " << c.name << " at " << f;
        }
    }
}

TEST(AuxFilter, StateVariableModelsGiveTheirHighAndBandOutputs) {
    struct Output {
        float low, high, band;
        Complex (*response)(Complex p, double r);
    } outputs[] = {
        {0, 1, 0, [](Complex p, double r) { return p * p / (p * p + (1.0 - r) * p + 1.0); }},
        {0, 0, 1, [](Complex p, double r) { return p / (p * p + (1.0 - r) * p + 1.0); }},
    };
    for (const Output& o : outputs) {
        KernelRig rig;
        LinearAuxFilter(rig.p(), 6, 0.5f);
        for (int l = 0; l < 4; ++l) {
            rig.p().AuxFilterLow[l] = o.low;
            rig.p().AuxFilterHigh[l] = o.high;
            rig.p().AuxFilterBand[l] = o.band;
        }
        rig.Start();
        const double g = std::tan(kVoiceFilterPi * kCutoff / rig.Rate());
        for (double f : {150.0, 1000.0, 6000.0}) {
            const double want = std::abs(o.response(AnalogP(f, rig.Rate(), g), 0.5));
            const double got = MeasureGain(rig, f, [&](int l) { return ReadFilterA(rig, l); });
            EXPECT_NEAR(20 * std::log10(got), 20 * std::log10(want), 0.1) << f;
        }
    }
}

// Both sections (types 0 and 5): the 24 dB section on the 12 dB section's output at the same
// coefficient squares the response; model Q's quarter input and four-fold sum cancel.
TEST(AuxFilter, TheSecondSectionCascades) {
    for (int32_t type : {0, 5}) {
        KernelRig rig;
        LinearAuxFilter(rig.p(), type, 0.3f);
        for (int l = 0; l < 4; ++l) {
            rig.p().AuxFilter12Level[l] = 0.0f;
            rig.p().AuxFilter24Level[l] = 1.0f;
            rig.p().AuxFilterLow[l] = 1.0f;
        }
        rig.Start();
        const double g = std::tan(kVoiceFilterPi * kCutoff / rig.Rate());
        for (double f : {400.0, 1000.0, 3500.0}) {
            const Complex p = AnalogP(f, rig.Rate(), g);
            const Complex one = type == 0 ? SvfLow(p, g, 0.3) : ModelQLow(p, g, 0.3);
            const double got = MeasureGain(rig, f, [&](int l) { return ReadFilterA(rig, l); });
            EXPECT_NEAR(20 * std::log10(got), 20 * std::log10(std::abs(one * one)), 0.15) << type << " " << f;
        }
    }
}

// FilterA/12 (type 6) never runs the second section, whatever its routing and level hold.
TEST(AuxFilter, TypeSixRunsOnlyTheTwelveDecibelSection) {
    KernelRig rig;
    LinearAuxFilter(rig.p(), 6, 0.3f);
    for (int l = 0; l < 4; ++l) {
        rig.p().AuxFilter24Level[l] = 1.0f;
        rig.p().AuxFilterBand24Init[l] = 0.25f;
    }
    rig.Start();
    for (int i = 0; i < 500; ++i) rig.Step(0.3f);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(rig.v().AuxFilter.Band24[l], 0.25f);
        EXPECT_EQ(rig.v().AuxFilter.Low24[l], 0.0f);
    }
}

// The non-linear paths bound the states whatever the input: model A through a saturating curve
// (tanh: |band| <= 1), model C by its clip at limiter x feedback, model H at 4, model X's
// soft limiter.
TEST(AuxFilter, LimitedPathsHoldTheirStates) {
    struct Case {
        int32_t type;
        int32_t curve;
        float limiter;
        float bound;
    } cases[] = {{6, test::kTanhCurve, 0.0f, 1.0f},
                 {7, test::kRampCurve, 0.5f, 0.5f},
                 {8, test::kRampCurve, 0.0f, 4.0f}};
    for (const Case& c : cases) {
        KernelRig rig;
        LinearAuxFilter(rig.p(), c.type, 0.95f);
        for (int l = 0; l < 4; ++l) {
            rig.p().AuxFilterFeedback12Curve[l] = c.curve;
            rig.p().AuxFilterLimiter12[l] = c.limiter;
        }
        rig.Start();
        float most = 0.0f;
        for (int i = 0; i < 20000; ++i) {
            rig.Step(40.0f * float(std::sin(2.0 * kVoiceFilterPi * 900.0 * i / 48000.0)));
            for (int l = 0; l < 4; ++l) most = std::max(most, std::fabs(rig.v().AuxFilter.Band12[l]));
        }
        EXPECT_LE(most, c.bound * 1.0001f) << c.type;
        EXPECT_GT(most, 0.5f * c.bound) << c.type; // the bound is reached, not a silent filter
    }
}

// Model X starts from y = 0 (it divides by 1 there) and stays finite under a hard drive.
TEST(AuxFilter, ModelXStartsFromSilenceAndStaysFinite) {
    KernelRig rig;
    LinearAuxFilter(rig.p(), 2, 1.5f);
    for (int l = 0; l < 4; ++l) {
        rig.p().AuxFilterBand12Init[l] = 0.0f;
        rig.p().AuxFilterFeedback12Curve[l] = test::kTanhCurve;
        rig.p().AuxFilterLimiter12[l] = 1.0f;
    }
    rig.Start();
    rig.Step(0.0f);
    EXPECT_EQ(rig.v().AuxFilter.Output.Lanes[0], 0.0f);
    for (int i = 0; i < 20000; ++i) {
        rig.Step(i % 100 == 0 ? 50.0f : 0.0f);
        for (int l = 0; l < 4; ++l) ASSERT_TRUE(std::isfinite(rig.v().AuxFilter.Output.Lanes[l])) << i;
    }
}

// A lane whose bypass mask is clear carries the filter's input as FilterA; the others the filter.
TEST(AuxFilter, BypassPassesTheInputInItsLane) {
    KernelRig rig;
    LinearAuxFilter(rig.p(), 6, 0.3f);
    rig.p().AuxFilterBypass[1] = 0;
    rig.Start();
    for (int i = 0; i < 200; ++i) rig.Step(F4(0.1f, 0.2f, 0.3f, 0.4f) * F4(float(i % 7)));
    const float* out = rig.v().AuxFilter.Output.Lanes;
    EXPECT_FLOAT_EQ(out[1], 0.2f * float(199 % 7));
    EXPECT_NE(out[0], 0.1f * float(199 % 7));
}

// ---- Filter B ----

void LinearLadder(XPatch& p, float cutoff, float reso, int32_t mode = 1) {
    p.FilterMode = mode;
    for (int l = 0; l < 4; ++l) {
        p.FilterGain[l] = 1.0f;
        p.FilterCutoff[l] = cutoff;
        p.FilterRange[l] = 0.0f;
        p.FilterReso[l] = reso;
        p.FilterFeedback[l] = 1.0f;
        p.FilterFeedbackCurve[l] = test::kRampCurve;
        p.FilterPole1Init[l] = 0.0f;
    }
}

// The four one-poles in series with the fourth stage fed back: y_n = (1 + p)^(4 - n) /
// ((1 + p)^4 + k) for the output of stage n; at a high cutoff and with resonance this is where a
// ladder whose fourth stage does not match its own feedback solution goes wrong. A negative
// FilterNormalize N feeds back (1 + N) y4; a positive one takes N times the input off the fed-back
// signal, which lifts the input by 1 + k N.
TEST(MainFilter, LadderMatchesTheFourPoleResponseWithResonance) {
    struct Case {
        float cutoff, reso, normalize;
        int pole;
    } cases[] = {{1000.0f, 0.0f, 0.0f, 4},
                 {10000.0f, 0.675f, 0.0f, 4},
                 {3000.0f, 0.5f, 0.0f, 2},
                 {2000.0f, 0.6f, -0.5f, 4},
                 {2000.0f, 0.6f, 0.25f, 4}};
    for (const Case& c : cases) {
        KernelRig rig;
        LinearLadder(rig.p(), c.cutoff, c.reso);
        for (int l = 0; l < 4; ++l) {
            rig.p().FilterPole4[l] = c.pole == 4 ? 1.0f : 0.0f;
            rig.p().FilterPole2[l] = c.pole == 2 ? 1.0f : 0.0f;
            rig.p().FilterNormalize[l] = c.normalize;
        }
        rig.Start();
        const double g = std::tan(kVoiceFilterPi * c.cutoff / rig.Rate());
        const double k = 40.0 / 9.0 * c.reso;
        const double fedBack = c.normalize < 0.0f ? k * (1.0 + c.normalize) : k;
        const double lift = c.normalize > 0.0f ? 1.0 + k * c.normalize : 1.0;
        for (double f : test::SweepFrequencies()) {
            const Complex p = AnalogP(f, rig.Rate(), g);
            const Complex want = lift * std::pow(1.0 + p, 4 - c.pole) / (std::pow(1.0 + p, 4) + fedBack);
            const double got = MeasureGain(rig, f, [&](int l) { return ReadFilterB(rig, l); });
            if (std::abs(want) < 1e-3) continue; // below what single precision measures to 0.15 dB
            EXPECT_NEAR(20 * std::log10(got), 20 * std::log10(std::abs(want)), 0.15)
                << c.cutoff << " Hz, k " << k << ", N " << c.normalize << ", pole " << c.pole << ", at " << f;
        }
    }
}

// Filter FM moves the step's coefficient away from the control tick's: the ladder must take its
// divisions for the moved coefficient. The FM source is a silent signal (the ring modulator, off)
// and the FM extra input a constant offset from g at 1 kHz to g at the case's cutoff, so the
// response is the four-pole one at that cutoff, not a mix of the two coefficients.
TEST(MainFilter, LadderFollowsTheFilterFmOffset) {
    for (const float cutoff : {3000.0f, 300.0f}) {
        KernelRig rig;
        LinearLadder(rig.p(), 1000.0f, 0.5f);
        for (int l = 0; l < 4; ++l) {
            rig.p().FilterPole4[l] = 1.0f;
            rig.p().FilterFMInput[l] = 9; // the ring modulator's output
            rig.p().FilterFMLevel[l] = 0.0f;
        }
        rig.Start();
        const double g1 = std::tan(kVoiceFilterPi * 1000.0 / rig.Rate());
        const double g = std::tan(kVoiceFilterPi * cutoff / rig.Rate());
        for (int l = 0; l < 4; ++l) rig.v().MainFilter.FMExtra[l] = float(g - g1);
        const double k = 40.0 / 9.0 * 0.5;
        for (double f : test::SweepFrequencies()) {
            const Complex want = 1.0 / (std::pow(1.0 + AnalogP(f, rig.Rate(), g), 4) + k);
            const double got = MeasureGain(rig, f, [&](int l) { return ReadFilterB(rig, l); });
            if (std::abs(want) < 1e-3) continue;
            EXPECT_NEAR(20 * std::log10(got), 20 * std::log10(std::abs(want)), 0.15)
                << "FM to " << cutoff << " Hz, at " << f;
        }
    }
}

// The diode ladder: a low-pass in lanes 1 and 2 whose resonance raises a peak near the cutoff,
// with the tap DiodeType chooses; lanes 3 and 4 carry only the input's share.
TEST(MainFilter, DiodeLadderLowPassResonanceAndTaps) {
    auto gains = [](float reso, int32_t type, const std::vector<double>& fs) {
        KernelRig rig;
        LinearLadder(rig.p(), 1000.0f, reso, 2);
        rig.p().DiodeType[0] = type;
        rig.Start();
        std::vector<double> g;
        for (double f : fs) g.push_back(MeasureGain(rig, f, [&](int l) { return ReadFilterB(rig, l); }));
        return g;
    };
    const std::vector<double> fs = {100.0, 1000.0, 8000.0};
    const std::vector<double> plain = gains(0.0f, 0, fs);
    EXPECT_GT(plain[0], 10.0 * plain[2]); // a low-pass
    const std::vector<double> resonant = gains(0.9f, 0, fs);
    EXPECT_GT(resonant[1], 2.0 * plain[1]);                // the peak
    EXPECT_LT(resonant[0], plain[0]);                      // the output gain does not make up all the bass
    const std::vector<double> stage1 = gains(0.0f, 3, fs); // tap 1: one stage, least steep
    const std::vector<double> stage3 = gains(0.0f, 1, fs);
    EXPECT_GT(stage1[2] / stage1[0], stage3[2] / stage3[0]);
    EXPECT_GT(stage3[2] / stage3[0], plain[2] / plain[0]);
}

// The tap is the stage state itself: DiodeType 1 gives the third stage, 2 the second, 3 the first
// (no resonance, so the output gain is 1; FilterCross 1 passes the diode alone).
TEST(MainFilter, DiodeTapIsTheStageState) {
    for (int32_t type : {1, 2, 3}) {
        KernelRig rig;
        LinearLadder(rig.p(), 1500.0f, 0.0f, 2);
        rig.p().DiodeType[0] = type;
        rig.p().DiodeType[1] = type;
        for (float& c : rig.p().FilterCross) c = 1.0f;
        rig.Start();
        const XMainFilterBlock& f = rig.v().MainFilter;
        for (int i = 0; i < 200; ++i) {
            rig.Step(float(std::sin(i * 0.13)));
            const double* stage = type == 1 ? f.Z3 : type == 2 ? f.Z2 : f.Z1;
            for (int l = 0; l < 2; ++l) ASSERT_EQ(f.Output.Lanes[l], float(stage[l])) << type;
        }
    }
}

TEST(MainFilter, DiodeOnlyLanesThreeAndFourCarryTheInputShare) {
    KernelRig rig;
    LinearLadder(rig.p(), 1000.0f, 0.0f, 2);
    rig.p().DiodeRouting[2] = 0.25f;
    rig.p().FilterCross[2] = 0.5f;
    rig.p().FilterLevel[2] = 2.0f;
    rig.p().DiodeRouting[3] = 1.0f;
    rig.Start();
    for (int i = 0; i < 100; ++i) rig.Step(0.1f);
    const float* out = rig.v().MainFilter.Output.Lanes;
    EXPECT_FLOAT_EQ(out[2], (1.0f - 0.5f) * (1.0f - 0.25f) * 0.1f * 2.0f);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_NE(out[0], 0.0f);
}

// Ladder only with FilterCross 0.5: half the ladder's output, whatever filter A does.
TEST(MainFilter, CrossHalvesTheLadderWhenTheDiodeIsOff) {
    KernelRig full, half;
    LinearLadder(full.p(), 2000.0f, 0.3f);
    LinearLadder(half.p(), 2000.0f, 0.3f);
    for (float& c : half.p().FilterCross) c = 0.5f;
    full.Start();
    half.Start();
    for (int i = 0; i < 300; ++i) {
        const float x = float(std::sin(i * 0.05));
        full.Step(x);
        half.Step(x);
        for (int l = 0; l < 4; ++l)
            ASSERT_FLOAT_EQ(half.v().MainFilter.Output.Lanes[l], 0.5f * full.v().MainFilter.Output.Lanes[l]);
    }
}

// ---- Morph bank ----

// One bank of type 2 (low-pass) before the filters: the bank's output follows the biquad.
TEST(MorphBank, OneLowPassBankFiltersTheMixerSignal) {
    KernelRig rig;
    XPatch& p = rig.p();
    p.MorphFilterMode = 1;
    for (int l = 0; l < 4; ++l) {
        p.BankFilterType[0][l] = 2;
        p.BankFilterFrequency[0][l] = 1000.0f;
        p.BankFilterQ[0][l] = 0.0f; // Q = 2^(3 x 0) = 1
        p.FilterLimiter[l] = 8.0f;
    }
    rig.Start();
    ASSERT_EQ(p.Derived.MorphBankSpan, 1 | 16);
    const double low = MeasureGain(rig, 200.0, [&](int l) { return rig.v().Morph.Output.Lanes[l]; });
    const double high = MeasureGain(rig, 8000.0, [&](int l) { return rig.v().Morph.Output.Lanes[l]; });
    EXPECT_NEAR(low, 1.0, 0.05);
    EXPECT_LT(high, 0.05);
}

} // namespace
} // namespace mv
