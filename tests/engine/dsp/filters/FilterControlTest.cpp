// The filters' control stage and note start on a prepared voice: key tracking and its centre,
// the cutoff's range modes and limits, negative cutoffs, resonance clamps, declicked starts and
// the morph bank's interpolated coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KernelTestSupport.h"

namespace mv {
namespace {

using test::KernelRig;

constexpr double kPi = 3.14159265358979323846;

// Both filters on with a plain cutoff (no range, no drift, no velocity).
void PlainFilters(XPatch& p, float cutoff) {
    p.AuxFilterMode = 1;
    p.FilterMode = 1;
    for (int l = 0; l < 4; ++l) {
        p.AuxFilterCutoff[l] = cutoff;
        p.FilterCutoff[l] = cutoff;
        p.AuxFilterRange[l] = 0.0f;
        p.FilterRange[l] = 0.0f;
    }
}

float Coefficient(KernelRig& rig, float cutoff) {
    return float(std::tan(kPi * cutoff / rig.Rate()));
}

// Tracking 1 follows the keyboard: an octave of keys is an octave of cutoff (k in octaves).
TEST(FilterControl, TrackingAndCentreGiveTheirRatios) {
    struct Case {
        float tracking, centre;
        int note;
        float ratio, k;
    } cases[] = {
        {1.0f, 60.0f, 72, 2.0f, 1.0f},  {1.0f, 60.0f, 48, 0.5f, -1.0f},  {0.5f, 48.0f, 72, 2.0f, 1.0f},
        {0.0f, 60.0f, 100, 1.0f, 0.0f}, {-1.0f, 64.0f, 76, 0.5f, -1.0f},
    };
    for (const Case& c : cases) {
        KernelRig rig;
        PlainFilters(rig.p(), 1000.0f);
        for (int l = 0; l < 4; ++l) {
            rig.p().AuxFilterTracking[l] = c.tracking;
            rig.p().AuxFilterCenter[l] = c.centre;
            rig.p().FilterTracking[l] = c.tracking;
            rig.p().FilterCenter[l] = c.centre;
        }
        rig.Start(c.note);
        for (const XFilterTracking* t : {&rig.v().AuxFilter.Track, &rig.v().MainFilter.Track}) {
            EXPECT_NEAR(t->Ratio[2], c.ratio, 1e-4f * c.ratio) << c.note;
            EXPECT_FLOAT_EQ(t->Value[2], c.k);
            EXPECT_FLOAT_EQ(t->Low[2], std::min(c.k, 0.0f));
            EXPECT_FLOAT_EQ(t->High[2], std::max(c.k, 0.0f));
        }
        rig.Step(0.0f);
        EXPECT_NEAR(rig.v().AuxFilter.Base[1], Coefficient(rig, 1000.0f * c.ratio), 2e-4f);
        EXPECT_NEAR(rig.v().MainFilter.Base[1], Coefficient(rig, 1000.0f * c.ratio), 2e-4f);
    }
}

// The tracked cutoff is heard: an octave up the key, an octave up the response.
TEST(FilterControl, TrackedCutoffMovesTheRenderedResponse) {
    KernelRig rig;
    XPatch& p = rig.p();
    p.AuxFilterMode = 1;
    p.AuxFilterType = 6;
    for (int l = 0; l < 4; ++l) {
        p.AuxFilterCutoff[l] = 1000.0f;
        p.AuxFilterRange[l] = 0.0f;
        p.AuxFilterTracking[l] = 1.0f;
        p.AuxFilterFeedback12[l] = 1.0f;
        p.AuxFilterFeedback12Curve[l] = test::kRampCurve;
        p.AuxFilterLimiter12[l] = 0.0f;
    }
    rig.Start(72);
    const double g = std::tan(kPi * 2000.0 / rig.Rate());
    for (double f : {500.0, 2000.0, 6000.0}) {
        const std::complex<double> s = test::AnalogP(f, rig.Rate(), g);
        const double want = std::abs(1.0 / (s * s + s + 1.0)); // damping 1 - 0
        const double got =
            test::MeasureGain(rig, f, [&](int l) { return rig.v().AuxFilter.Output.Lanes[l]; });
        EXPECT_NEAR(20 * std::log10(got), 20 * std::log10(want), 0.1) << f;
    }
}

// Range 0: cut = f (1 + M); range 0.5: cut = f + 0.5 c M (M here the part-wide cutoff input).
TEST(FilterControl, RangeModesScaleOrAddTheModulation) {
    struct Case {
        float range, m, cut;
    } cases[] = {{0.0f, 0.5f, 1500.0f}, {0.5f, 1000.0f, 1500.0f}, {-1.0f, 0.25f, 1500.0f}};
    for (const Case& c : cases) {
        KernelRig rig;
        PlainFilters(rig.p(), 1000.0f);
        for (float& r : rig.p().AuxFilterRange) r = c.range;
        rig.Start();
        rig.v().FiltersACutoff = c.m;
        rig.Step(0.0f);
        EXPECT_NEAR(rig.v().AuxFilter.Base[0], Coefficient(rig, c.cut), 2e-4f) << c.range;
    }
}

TEST(FilterControl, CutoffLimitsAndNegativeCutoffs) {
    KernelRig rig;
    PlainFilters(rig.p(), -1000.0f);
    rig.p().AuxFilterNegative[1] = 0x7FFFFFFF;          // lane 2 mirrors negative cutoffs
    for (float& c : rig.p().FilterCutoff) c = 30000.0f; // beyond rate / 4
    rig.Start();
    rig.Step(0.0f);
    EXPECT_EQ(rig.v().AuxFilter.Base[0], 0.0f);
    EXPECT_NEAR(rig.v().AuxFilter.Base[1], Coefficient(rig, 1000.0f), 2e-4f);
    for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(rig.v().MainFilter.Base[l], 1.0f);
    // Any float the modulation brings keeps the coefficient on the table: 0..1.
    const float wild[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3e38f};
    for (float x : wild) {
        for (float& m : rig.v().AuxFilter.CutoffMod) m = x;
        for (float& m : rig.v().MainFilter.CutoffMod) m = -x;
        rig.Step(0.1f);
        for (int l = 0; l < 4; ++l) {
            for (float b : {rig.v().AuxFilter.Base[l], rig.v().MainFilter.Base[l]}) {
                EXPECT_GE(b, 0.0f) << x;
                EXPECT_LE(b, 1.0f) << x;
            }
        }
    }
}

// Resonances never go below 0, with or without the other filter.
TEST(FilterControl, ResonancesAreClampedAtZero) {
    KernelRig rig;
    rig.p().FilterMode = 3;
    for (float& r : rig.p().FilterReso) r = -2.0f;
    rig.Start();
    rig.Step(0.0f);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(rig.v().MainFilter.LadderGain[l], 0.0f);
        EXPECT_EQ(rig.v().MainFilter.DiodeGain[l], 0.0f);
        EXPECT_EQ(rig.v().MainFilter.DiodeOutputGain[l], 1.0f);
    }
    rig.p().FilterMode = 0;
    rig.p().AuxFilterMode = 1;
    rig.p().AuxFilterReso[0] = 0.5f;
    rig.v().FiltersAResonance = -0.75f;
    rig.Step(0.0f);
    EXPECT_EQ(rig.v().AuxFilter.Reso[0], 0.0f);
}

// A declicked start keeps the states of the lanes whose declick masks are set; a plain start
// restarts every lane from the Init keys.
TEST(FilterControl, DeclickedStartKeepsOnlyTheMarkedLanes) {
    KernelRig rig;
    XPatch& p = rig.p();
    PlainFilters(p, 2000.0f);
    p.FilterMode = 3;
    p.FilterDeclick[0] = -1;
    p.AuxFilterDeclick[3] = -1;
    for (int l = 0; l < 4; ++l) {
        p.FilterPole2Init[l] = 0.125f;
        p.AuxFilterLow12Init[l] = -0.25f;
        p.FilterGain[l] = 1.0f;
    }
    rig.Start();
    for (int i = 0; i < 300; ++i) rig.Step(float(std::sin(i * 0.1)));
    const XVoice& v = rig.v();
    const float s2 = v.MainFilter.S2[0], z2 = float(v.MainFilter.Z2[0]), low = v.AuxFilter.Low12[3];
    ASSERT_NE(s2, 0.125f);
    VoiceNoteOnDeclick(rig.v(), 64, 100);
    EXPECT_EQ(v.MainFilter.S2[0], s2);
    EXPECT_EQ(float(v.MainFilter.Z2[0]), z2);
    EXPECT_EQ(v.AuxFilter.Low12[3], low);
    for (int l = 1; l < 4; ++l) EXPECT_EQ(v.MainFilter.S2[l], 0.125f);
    EXPECT_EQ(v.MainFilter.Z2[1], 0.125);
    EXPECT_EQ(v.AuxFilter.Low12[0], -0.25f);
    VoiceNoteOn(rig.v(), 64, 100);
    EXPECT_EQ(v.MainFilter.S2[0], 0.125f);
    EXPECT_EQ(v.AuxFilter.Low12[3], -0.25f);
}

TEST(FilterControl, MorphPositionBlendsTheTwoDesigns) {
    KernelRig rig;
    XPatch& p = rig.p();
    p.MorphFilterMode = 2;
    for (int l = 0; l < 4; ++l) {
        p.BankFilterType[2][l] = 2;
        p.BankFilterTypeMorph[2][l] = 3;
        p.BankFilterFrequency[2][l] = 500.0f;
        p.BankFilterFrequencyMorph[2][l] = 4000.0f;
    }
    rig.Start();
    XVoice& v = rig.v();
    v.Morph.Position[0] = 0.25f;
    v.Morph.BankPosition[2][0] = 0.25f; // with the global input: 0.5
    v.Morph.Position[1] = 5.0f;         // held to 1
    v.Morph.Position[2] = -5.0f;        // held to 0
    rig.Step(0.0f);
    const float(&design)[10][4] = p.Derived.MorphBank[2];
    EXPECT_FLOAT_EQ(v.Morph.B0[2][0], design[0][0] + 0.5f * design[5][0]);
    EXPECT_FLOAT_EQ(v.Morph.A1[2][1], design[3][1] + design[8][1]);
    EXPECT_FLOAT_EQ(v.Morph.A2[2][2], design[4][2]);
}

TEST(FilterControl, LanePanFollowsKeyModulationAndSpread) {
    KernelRig rig;
    rig.p().AmplifierPan[2] = -0.5f;
    rig.Start();
    rig.v().Amp.PanMod[2] = 0.25f;
    rig.v().StereoSpread = 0.125f;
    rig.Step(0.0f);
    EXPECT_FLOAT_EQ(rig.v().Amp.LanePan[2], -0.125f);
    EXPECT_FLOAT_EQ(rig.v().Amp.LanePan[0], 0.125f);
}

} // namespace
} // namespace mv
