// The comb rendered through the real kernel: resonances and notches measured on spectra and impulse
// responses at several rates and oversampling factors, the wiring table, the noise-filled pluck,
// and the limits that keep reads inside the lines and the states finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CombRig.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "platform/os/Cpu.h"

namespace mv {
namespace {

using test::CombRig;

constexpr uint32_t kRenderMxcsr = 0x9FC0; // flush-to-zero and denormals-are-zero, as render threads

// Lane 1's comb only, tuned to f2 (no tracking, no range), linear feedback path.
void TunedComb(XPatch& p, int32_t mode, float f2, float feedback) {
    p.CombMode = mode;
    for (int l = 0; l < 4; ++l) {
        p.CombFrequency[l] = f2;
        p.CombRange[l] = 0.0f;
        p.CombTracking[l] = 0.0f;
        p.CombFeedback[l] = feedback;
        p.CombFeedbackCurve[l] = test::kRampCurve;
        p.CombDamp[l] = 0.0f;
        p.CombDelay[l] = l == 0 ? 0.03f : 0.0f;
    }
}

// Lane 1 of the comb output over `count` steps after an impulse of 0.5 at the first.
std::vector<float> ImpulseResponse(CombRig& rig, int count) {
    std::vector<float> h;
    for (int i = 0; i < count; ++i) {
        rig.Step(i == 0 ? 0.5f : 0.0f);
        h.push_back(rig.Comb(0) / 0.5f);
    }
    return h;
}

struct RateCase {
    float rate;
    int32_t oversample;
};

TEST(Comb, FeedbackResonatesAtTheHarmonicsOfItsFrequency) {
    const RateCase rates[] = {{44100, 0}, {44100, 1}, {44100, 2}, {48000, 0}, {48000, 1},
                              {48000, 2}, {96000, 0}, {96000, 1}, {96000, 2}};
    const float f2 = 220.0f;
    for (const RateCase& r : rates)
        for (float feedback : {0.998f, -0.998f}) {
            CombRig rig(r.rate, r.oversample);
            TunedComb(rig.p(), 2, f2, feedback);
            rig.Start();
            const double rate = rig.Rate();
            std::vector<float> record;
            const int log2 = 15;
            for (int i = 0; i < (1 << log2); ++i) {
                rig.Step(0.0f);
                record.push_back(rig.Comb(0));
            }
            const std::vector<double> power = test::PowerSpectrum(record, log2);
            // Positive feedback: a whole period of 2 f2 in the loop; negative: odd harmonics of f2.
            for (int k = 1; k <= 3; ++k) {
                const double want = feedback > 0 ? 2.0 * f2 * k : f2 * (2 * k - 1);
                const double got = test::PeakNear(power, want, rate);
                EXPECT_NEAR(got / want, 1.0, 0.005) << r.rate << " Hz, Oversample " << r.oversample
                                                    << ", feedback " << feedback << ", peak " << k;
            }
        }
}

TEST(Comb, FeedForwardNotchesLieAtTheHarmonicsOfItsFrequency) {
    const RateCase rates[] = {{44100, 0}, {48000, 1}, {96000, 2}};
    const float f2 = 330.0f;
    for (const RateCase& r : rates)
        for (float gain : {1.0f, -1.0f}) {
            CombRig rig(r.rate, r.oversample);
            TunedComb(rig.p(), 1, f2, gain);
            rig.p().CombForward[0] = -1;
            rig.Start();
            const double rate = rig.Rate();
            const std::vector<float> h = ImpulseResponse(rig, int(rate / f2) * 4);
            for (int k = 1; k <= 3; ++k) {
                const double want = gain > 0 ? f2 * (2 * k - 1) : 2.0 * f2 * k;
                double best = want, lowest = 1e300;
                for (int j = -60; j <= 60; ++j) {
                    const double f = want * (1.0 + 0.0005 * j);
                    const double g = test::ImpulseGain(h, f, rate);
                    if (g < lowest) lowest = g, best = f;
                }
                EXPECT_NEAR(best / want, 1.0, 0.005) << r.rate << " Hz, gain " << gain << ", notch " << k;
                EXPECT_LT(lowest, 0.05);
                // Midway between the notches the two paths add.
                const double peak = gain > 0 ? 2.0 * f2 * k : f2 * (2 * k - 1);
                EXPECT_NEAR(test::ImpulseGain(h, peak, rate), 2.0, 0.1) << r.rate << " Hz, gain " << gain;
            }
        }
}

TEST(Comb, WithoutInterpolationTheDelayIsAWholeNumberOfSamples) {
    CombRig rig(48000.0f);
    // rate / (2 f2) = 100.6 samples: read at 100.
    TunedComb(rig.p(), 1, 48000.0f / (2.0f * 100.6f), 0.0f);
    rig.p().CombInterpolate[0] = 0.0f;
    rig.p().CombForward[0] = -1;
    rig.p().CombAfterward[0] = -1; // the line takes the input, the output is the read
    rig.Start();
    const std::vector<float> h = ImpulseResponse(rig, 300);
    const size_t whole = size_t(rig.v().Comb.Delay[0]);
    ASSERT_NEAR(float(whole), 100.0f, 1.0f);
    EXPECT_GT(rig.v().Comb.Delay[0] - float(whole), 0.2f);
    for (size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], i == whole ? 1.0f : 0.0f, 1e-3f) << i;

    // With interpolation the read lies between two samples.
    CombRig smooth(48000.0f);
    TunedComb(smooth.p(), 1, 48000.0f / (2.0f * 100.6f), 0.0f);
    smooth.p().CombForward[0] = -1;
    smooth.p().CombAfterward[0] = -1;
    smooth.Start();
    const std::vector<float> s = ImpulseResponse(smooth, 300);
    EXPECT_LT(std::fabs(s[whole]), 0.9f);
    EXPECT_GT(std::fabs(s[whole + 1]), 0.1f);
}

// Which signal is written and which is heard, after an impulse of 0.5, whole delay i, feedback 0.5.
TEST(Comb, ForwardAndAfterwardChooseTheWiring) {
    struct Case {
        int32_t forward, afterward;
        float at0, atI, at2I;
    } cases[] = {
        {0, 0, 0.0f, 1.0f, 0.5f},   // feedback comb, the read heard
        {0, -1, 1.0f, 0.5f, 0.25f}, // feedback comb, the written sum heard
        {-1, 0, 1.0f, 0.5f, 0.0f},  // feed-forward comb
        {-1, -1, 0.0f, 1.0f, 0.0f}, // a plain delay
    };
    for (const Case& c : cases) {
        CombRig rig(48000.0f);
        TunedComb(rig.p(), 1, 240.0f, 0.5f); // 100 samples
        rig.p().CombInterpolate[0] = 0.0f;
        rig.p().CombForward[0] = c.forward;
        rig.p().CombAfterward[0] = c.afterward;
        rig.Start();
        const std::vector<float> h = ImpulseResponse(rig, 240);
        const size_t i = size_t(rig.v().Comb.Delay[0]);
        ASSERT_NEAR(float(i), 100.0f, 1.0f);
        EXPECT_NEAR(h[0], c.at0, 1e-3f) << c.forward << " " << c.afterward;
        EXPECT_NEAR(h[i], c.atI, 1e-3f) << c.forward << " " << c.afterward;
        EXPECT_NEAR(h[2 * i], c.at2I, 1e-3f) << c.forward << " " << c.afterward;
    }
}

TEST(Comb, ADelayBeyondTheLineIsReadAtTheLineLength) {
    CombRig rig(48000.0f);
    TunedComb(rig.p(), 1, 1000.0f, 0.0f);
    rig.p().CombDelay[0] = 0.005f; // 240 samples
    rig.p().CombFMInput[0] = 1;    // an FM source (its level 0) lets the FM extra input in
    rig.p().CombForward[0] = -1;
    rig.p().CombAfterward[0] = -1;
    rig.Start();
    const size_t n = size_t(rig.p().Derived.CombDelayBytes[0] / 4);
    ASSERT_NEAR(float(n), 240.0f, 1.0f);
    for (float& x : rig.v().Comb.FMExtra) x = 1e6f;
    const std::vector<float> h = ImpulseResponse(rig, 400);
    for (size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], i == n ? 1.0f : 0.0f, 1e-6f) << i;
}

TEST(Comb, OnlyTheLanesWithALineTouchTheirLines) {
    struct Case {
        float delay[4];
        XRoutine routine;
    } cases[] = {
        {{0.01f, 0.0f, 0.0f, 0.0f}, XRoutine::CombRender1},
        {{0.01f, 0.01f, 0.0f, 0.0f}, XRoutine::CombRender2},
        {{0.01f, 0.0f, 0.01f, 0.0f}, XRoutine::CombRender3},
        {{0.0f, 0.01f, 0.0f, 0.02f}, XRoutine::CombRender4},
        {{-0.01f, 0.01f, -0.5f, 0.02f}, XRoutine::CombRender4}, // negative delays count as 0
    };
    for (const Case& c : cases) {
        CombRig rig(48000.0f);
        TunedComb(rig.p(), 3, 500.0f, 0.7f); // mode 3 keeps the lines at a note start
        for (int l = 0; l < 4; ++l) rig.p().CombDelay[l] = c.delay[l];
        rig.Start();
        ASSERT_EQ(rig.p().DspSlots.Comb, Routine(c.routine));
        // A marker in every line: the lanes without a line of their own must leave it alone.
        const int32_t floats = rig.v().LaneBufferFloats[0];
        for (int l = 0; l < 4; ++l)
            for (int32_t i = 0; i < floats; ++i) rig.v().LaneBuffer[l][i] = 0.25f;
        for (int i = 0; i < 2000; ++i) rig.Step(F4(0.3f, -0.2f, 0.1f, 0.4f) * float(i % 7 == 0));
        const int lines = int(c.routine) - int(XRoutine::CombRender1) + 1;
        for (int l = 0; l < 4; ++l) {
            const bool has = l < lines && c.delay[l] > 0.0f;
            bool untouched = true;
            for (int32_t i = 0; i < floats; i += 97) untouched &= rig.v().LaneBuffer[l][i] == 0.25f;
            EXPECT_EQ(untouched, !has) << "lane " << l + 1;
            if (!has) {
                EXPECT_EQ(rig.Comb(l), 0.0f) << "lane " << l + 1; // no line, no chain: silence
            }
        }
    }
}

TEST(Comb, ModulatedDelaysStayInsideTheLine) {
    // FM far below one sample and far beyond the line, NaN and infinities, in every lane.
    CombRig rig(44100.0f, 1);
    TunedComb(rig.p(), 1, 300.0f, 0.9f);
    for (int l = 0; l < 4; ++l) {
        rig.p().CombDelay[l] = 0.001f * float(l);
        rig.p().CombFMInput[l] = 1;
    }
    rig.Start();
    const float extra[] = {-1e9f,
                           -1e3f,
                           -3.0f,
                           -0.5f,
                           0.0f,
                           0.3f,
                           0.99f,
                           1e3f,
                           1e9f,
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 3000; ++i) {
        for (int l = 0; l < 4; ++l) rig.v().Comb.FMExtra[l] = extra[(i + 3 * l) % std::size(extra)];
        rig.Step(F4(0.5f * std::sin(0.01f * float(i))));
        for (int l = 0; l < 4; ++l) ASSERT_TRUE(std::isfinite(rig.Comb(l))) << i << " lane " << l;
    }
}

TEST(Comb, ShapeAndInterpolationOutsideTheirRangesStayFinite) {
    for (float shape : {-7.0f, -1.0f, 1.0f, 5.0f})
        for (float interpolate : {-2.0f, 0.5f, 3.0f}) {
            CombRig rig(48000.0f);
            TunedComb(rig.p(), 2, 173.0f, 0.99f);
            rig.p().CombShape[0] = shape;
            rig.p().CombInterpolate[0] = interpolate;
            rig.Start();
            float peak = 0.0f;
            for (int i = 0; i < 20000; ++i) {
                rig.Step(0.0f);
                peak = std::max(peak, std::fabs(rig.Comb(0)));
            }
            EXPECT_TRUE(std::isfinite(peak)) << shape << " " << interpolate;
            // Shape -1 with a whole delay sums the line (gain 4000 at DC): the feedback curve
            // bounds what goes round, so the read stays bounded too.
            EXPECT_LT(peak, 1e5f) << shape << " " << interpolate;
        }
}

TEST(Comb, ANoteStartAfterANaNSoundsFinite) {
    for (int32_t mode : {1, 2, 3})
        for (int32_t forward : {0, -1}) {
            CombRig rig(48000.0f);
            TunedComb(rig.p(), mode, 200.0f, 0.9f);
            rig.p().CombForward[0] = forward;
            rig.p().CombPostFeed[0] = -1; // the input reaches the line unshaped
            rig.Start();
            for (int i = 0; i < 10; ++i) rig.Step(0.1f);
            // A NaN that went round: in the line ahead of the read and in the states.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            float* line = rig.v().LaneBuffer[0];
            for (int32_t i = 0; i < rig.p().Derived.CombDelayBytes[0] / 4; i += 7) line[i] = nan;
            rig.v().Comb.Interp[0] = rig.v().Comb.Damp[0] = nan;
            rig.NoteOn(62);
            for (int i = 0; i < 3000; ++i) {
                rig.Step(i == 0 ? 0.5f : 0.0f);
                ASSERT_TRUE(std::isfinite(rig.Comb(0)))
                    << "mode " << mode << " forward " << forward << " at " << i;
            }
        }
}

TEST(Comb, NoiseFillGivesADecayingPluckFromFreshNoiseAtEveryNote) {
    CombRig rig(48000.0f);
    TunedComb(rig.p(), 2, 196.0f, 0.995f);
    for (float& d : rig.p().CombDamp) d = 0.3f;
    rig.Start();
    const int32_t length = rig.p().Derived.CombDelayBytes[0] / 4;
    std::vector<float> first(rig.v().LaneBuffer[0], rig.v().LaneBuffer[0] + length);
    // Not a constant: the part's generator was seeded.
    float lo = 1.0f, hi = -1.0f;
    for (float x : first) lo = std::min(lo, x), hi = std::max(hi, x);
    EXPECT_LT(lo, -0.3f);
    EXPECT_GT(hi, 0.3f);

    auto rms = [&](int steps) {
        double sum = 0.0;
        for (int i = 0; i < steps; ++i) {
            rig.Step(0.0f);
            sum += double(rig.Comb(0)) * rig.Comb(0);
        }
        return std::sqrt(sum / steps);
    };
    const double early = rms(4800), later = (rms(24000), rms(4800));
    EXPECT_GT(early, 0.01);
    EXPECT_GT(later, 0.0);
    EXPECT_LT(later, early * 0.7);

    rig.NoteOn(60);
    std::vector<float> second(rig.v().LaneBuffer[0], rig.v().LaneBuffer[0] + length);
    int same = 0;
    for (int32_t i = 0; i < length; ++i) same += first[size_t(i)] == second[size_t(i)];
    EXPECT_LT(same, length / 100);
}

TEST(Comb, ARingOutLeavesNoSubnormalValues) {
    os::MxcsrGuard mode(kRenderMxcsr);
    CombRig rig(48000.0f);
    TunedComb(rig.p(), 2, 1000.0f, 0.9f);
    for (float& d : rig.p().CombDelay) d = 0.001f;
    for (float& d : rig.p().CombDamp) d = 0.2f;
    rig.p().CombFeedbackCurve[0] = test::kTanhCurve;
    rig.Start();
    for (int i = 0; i < 200000; ++i) rig.Step(0.0f);
    const XCombBlock& c = rig.v().Comb;
    for (int l = 0; l < 4; ++l) {
        EXPECT_FALSE(test::IsSubnormal(c.Interp[l]));
        EXPECT_FALSE(test::IsSubnormal(c.Damp[l]));
        EXPECT_FALSE(test::IsSubnormal(c.Output.Lanes[l]));
        for (int32_t i = 0; i < 64; ++i) EXPECT_FALSE(test::IsSubnormal(rig.v().LaneBuffer[l][i]));
    }
    EXPECT_EQ(c.Interp[0], 0.0f); // rung out
}

TEST(Comb, RateChangesWhileRingingKeepReadsInsideTheLines) {
    CombRig rig(22050.0f, 2);
    TunedComb(rig.p(), 2, 55.0f, 0.99f);
    for (int l = 0; l < 4; ++l) rig.p().CombDelay[l] = 0.05f * float(l + 1);
    rig.Start();
    for (float rate : {22050.0f, 192000.0f, 44100.0f, 96000.0f, 22050.0f}) {
        rig.part().rates.SampleRate = rate;
        rig.Prepare();
        for (int i = 0; i < 5000; ++i) {
            rig.Step(0.0f);
            for (int l = 0; l < 4; ++l) ASSERT_TRUE(std::isfinite(rig.Comb(l))) << rate;
        }
    }
}

TEST(Comb, KeyTrackingFollowsTheNoteAndTheRetune) {
    CombRig rig(48000.0f);
    TunedComb(rig.p(), 1, 100.0f, 0.0f);
    for (float& t : rig.p().CombTracking) t = 1.0f; // an octave per octave
    rig.Start(72);
    EXPECT_NEAR(rig.v().Comb.Track.Ratio[0], 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rig.v().Comb.Track.Value[0], 1.0f);
    EXPECT_FLOAT_EQ(rig.v().Comb.Track.High[0], 1.0f);
    EXPECT_FLOAT_EQ(rig.v().Comb.Track.Low[0], 0.0f);
    rig.Step(0.0f);
    // The delay is half a period of the tracked frequency.
    EXPECT_NEAR(rig.v().Comb.Delay[0], rig.Rate() / (2.0f * 200.0f), 0.2f);

    // An edit of lane 1's tracking retunes the sounding voice.
    XPatch& p = rig.p();
    p.CombTracking[0] = -2.0f;
    DeriveCombTracking(p, 0);
    CombRetune(&rig.v(), &p, p.Globals);
    EXPECT_NEAR(rig.v().Comb.Track.Ratio[0], 0.25f, 1e-3f);
    EXPECT_NEAR(rig.v().Comb.Track.Ratio[1], 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rig.v().Comb.Track.Low[0], -2.0f);

    // A tracking far beyond the pitch table reads the table's end.
    for (float& t : p.CombTracking) t = 1e9f;
    rig.NoteOn(127);
    for (float r : rig.v().Comb.Track.Ratio) EXPECT_TRUE(std::isfinite(r));
}

} // namespace
} // namespace mv
