// The hyper saw members of both oscillators through the slots the preparation fills: pitch with
// the plain and the Quant control, the box filter's alias power against the naive saw (one
// sub-step), the Quant increment's whole sub-steps per cycle, and finite output at any pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OscTestSupport.h"

namespace mv::test {
namespace {

TEST(OscHyper, EveryModeSoundsAtItsPitch) {
    struct Case {
        int32_t Mode;
        bool Aux;
    };
    const Case cases[] = {{34, false}, {35, false}, {41, false}, {34, true}, {35, true}, {39, true}};
    for (int32_t setting : {0, 1, 32})
        for (const Case& c : cases)
            for (int note : {36, 69, 96}) {
                SCOPED_TRACE(testing::Message() << (c.Aux ? "AuxOscMode " : "OscMode ") << c.Mode
                                                << ", setting " << setting << ", note " << note);
                OscRig rig(44100.0f);
                rig.p().OscMode = c.Aux ? 0 : c.Mode;
                rig.p().AuxOscMode = c.Aux ? c.Mode : 0;
                rig.p().HyperOscOversample = setting;
                rig.Start(note);
                const std::vector<float> out = rig.Render(1 << 14, c.Aux);
                EXPECT_GT(Peak(out), 0.05);
                // The Quant period rounds to whole sub-steps: at note 96 that moves the pitch.
                const double tolerance = setting >= 32 ? 0.01 : 0.002;
                EXPECT_NEAR(PeakFrequency(out, rig.Rate()) / NoteHz(note), 1.0, tolerance);
            }
}

TEST(OscHyper, AutoCarriesLessAliasingThanTheNaiveSaw) {
    for (bool aux : {false, true}) {
        SCOPED_TRACE(aux ? "aux" : "main");
        double power[2];
        for (int k = 0; k < 2; ++k) {
            OscRig rig(44100.0f);
            XPatch& p = rig.p();
            p.Oversample = 0;
            p.OscMode = aux ? 0 : 35;
            p.AuxOscMode = aux ? 35 : 0;
            p.HyperOscOversample = k == 0 ? 5 : 0; // Zero: one sub-step; Auto: 16 at 44.1 kHz
            for (int l = 0; l < 4; ++l) {
                p.OscDrift[l] = 0.0f;
                p.AuxOscDrift[l] = 0.0f;
            }
            rig.Start(84);
            power[k] = AliasPower(rig.Render(1 << 14, aux), rig.Rate(), NoteHz(84));
        }
        EXPECT_GT(10.0 * std::log10(power[0] / power[1]), 15.0);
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
    for (int32_t setting : {0, 32})
        for (float fixed : pitches) {
            SCOPED_TRACE(testing::Message() << "setting " << setting << ", frequency " << fixed);
            OscRig rig(44100.0f);
            XPatch& p = rig.p();
            p.OscMode = 34;
            p.AuxOscMode = 35;
            p.HyperOscOversample = setting;
            for (int l = 0; l < 4; ++l) {
                p.OscFixedFreq[l] = fixed;
                p.AuxOscFixedFreq[l] = fixed;
                p.OscTracking[l] = 0.0f;
                p.AuxOscTracking[l] = 0.0f;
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

} // namespace
} // namespace mv::test
