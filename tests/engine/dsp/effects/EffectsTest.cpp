// The part's effects measured on rendered audio: delay echoes, the chorus sweep, phaser notches,
// and reverb and timeverb decay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/tables/XorShiftSkip.h"
#include "tests/engine/dsp/effects/EffectRoutineIds.h"

namespace mv {
namespace {

using test::EffectRig;
using test::Frame;
using test::FramesFinite;
using test::PeakAfter;

struct RateCase {
    float Rate;
    int32_t Oversample; // 8 and 10: the effect stage per render step (two, four)
};
const RateCase kRates[] = {{44100.0f, 0}, {48000.0f, 0}, {96000.0f, 0}, {44100.0f, 8}, {48000.0f, 10}};

std::string Name(const RateCase& c) {
    return std::to_string(int(c.Rate)) + " Hz, Oversample " + std::to_string(c.Oversample);
}

// Delay 1 alone, whole-sample reads, feedback 0.5, wet only.

void PlainDelay(XPatch& p, float left, float right) {
    p.DelayWet[0] = p.DelayWet[1] = 1.0f;
    p.DelayDry[0] = p.DelayDry[1] = 0.0f;
    p.DelayTime[0] = left;
    p.DelayTime[1] = right;
    p.DelayFeedback[0] = p.DelayFeedback[1] = 0.5f;
    p.DelayInterpolate[0] = p.DelayInterpolate[1] = 0.0f;
    p.DelayLength = 2.0f;
}

TEST(Delay, EchoesWhereTheTimesPutThemAtFeedbackPowers) {
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(Name(c));
        EffectRig rig(c.Rate, c.Oversample);
        PlainDelay(rig.p, 0.25f, 0.1f);
        rig.Prepare();
        const float v = rig.Rate();
        EXPECT_FLOAT_EQ(v, c.Rate * float(c.Oversample == 8 ? 2 : c.Oversample == 10 ? 4 : 1));
        const auto out = rig.Impulse(int(0.8f * v), 3);
        for (int lane = 0; lane < 2; ++lane) {
            const float t = lane == 0 ? 0.25f : 0.1f;
            // Uninterpolated: trunc(d) + 1 samples with d = t v - 1.
            const int echo = int(std::trunc(t * v - 1.0f)) + 1;
            for (int n = 1; n * echo < int(out.size()) && n <= 3; ++n) {
                const int at = n * echo;
                EXPECT_EQ(PeakAfter(out, lane, at - echo / 2), at) << "lane " << lane << " echo " << n;
                // Echo 1 has the pan gain 0.5; each further echo the feedback once more.
                EXPECT_NEAR(out[size_t(at)][size_t(lane)], 0.5f * std::pow(0.5f, float(n - 1)), 1e-3f);
            }
        }
    }
}

TEST(Delay, FeedbackCrossFeedAlternatesTheSides) {
    EffectRig rig(48000.0f);
    PlainDelay(rig.p, 0.2f, 0.1f);
    rig.p.DelayCrossFeedback[0] = rig.p.DelayCrossFeedback[1] = 1.0f;
    rig.Prepare();
    const auto out = rig.Impulse(int(0.6f * rig.Rate()), 1);
    const int l = int(0.2f * rig.Rate()), r = int(0.1f * rig.Rate());
    EXPECT_NEAR(out[size_t(l)][0], 0.5f, 1e-3f);           // left line
    EXPECT_NEAR(out[size_t(l + r)][1], 0.25f, 1e-3f);      // into the right line
    EXPECT_NEAR(out[size_t(2 * l + r)][0], 0.125f, 1e-3f); // and back
    EXPECT_NEAR(out[size_t(2 * l)][0], 0.0f, 1e-6f) << "nothing stays on its own side";
}

TEST(Delay, ClockedQuarterAtOneTwentyIsHalfASecond) {
    EffectRig rig(48000.0f);
    PlainDelay(rig.p, 0.25f, 0.25f);
    rig.p.DelayClocked[0] = -1;
    rig.Prepare();
    const auto out = rig.Impulse(30000, 3);
    EXPECT_EQ(PeakAfter(out, 0, 1), 24000);
    EXPECT_EQ(PeakAfter(out, 1, 1), 12000);
}

TEST(Delay, UpdateParamsAloneGivesAWorkingClampedDelay) {
    EffectRig rig(48000.0f);
    PlainDelay(rig.p, 0.01f, 0.01f);
    rig.p.DelayFeedback[0] = 5.0f; // held to 0.99
    rig.p.DelayCrossFeedback[0] = rig.p.DelayCrossFeedback[1] = 0.25f;
    rig.Prepare();
    DelayState& s = rig.p.Delay->State();
    EXPECT_FLOAT_EQ(s.Feedback[0], 0.99f);
    EXPECT_FLOAT_EQ(s.FeedbackCross[0], 0.25f) << "the cross-feed is set before any control tick";
    EXPECT_FLOAT_EQ(s.FeedbackDirect[0], 0.75f);
    rig.p.FXControlRate = 1 << 30; // no further ticks: only UpdateParams' values
    const auto out = rig.Impulse(48000, 1);
    ASSERT_TRUE(FramesFinite(out));
    float last = 0.0f;
    for (int n = 40000; n < 48000; ++n) last = std::max(last, std::fabs(out[size_t(n)][0]));
    EXPECT_LT(last, 0.5f) << "a stored feedback of 5 does not explode";
}

TEST(Delay, LinesFollowTheEffectRateAndLengthEdits) {
    EffectRig rig(22050.0f);
    PlainDelay(rig.p, 9.0f, 9.0f);
    rig.p.DelayLength = 12.0f;
    rig.Prepare();
    EXPECT_FLOAT_EQ(rig.p.DelayLength, 10.0f) << "written back";
    // The rate rises fourfold through an oversampling edit: the lines are taken anew.
    rig.p.Oversample = 10;
    PreparePatch(rig.p);
    EXPECT_TRUE(rig.p.Delay->LinesFit());
    rig.p.Delay->AllocBuffers(); // the editor's DelayLength edit after the rise
    const DelayState& s = rig.p.Delay->State();
    EXPECT_EQ(s.LineLength[0], int(rig.Rate() * 10.0f));
    ASSERT_TRUE(FramesFinite(rig.Impulse(2000, 15)));
    // Below one sample the line still wraps.
    rig.p.DelayLength = 1e-9f;
    rig.p.Delay->AllocBuffers();
    EXPECT_EQ(rig.p.Delay->State().LineLength[0], 2);
    ASSERT_TRUE(FramesFinite(rig.Impulse(100, 15)));
    rig.p.DelayLength = std::nanf("");
    rig.p.Delay->AllocBuffers();
    EXPECT_EQ(rig.p.DelayLength, 0.0f);
}

TEST(Delay, FlangerStretchesTheTimeByThePhasersSweepWithThePhaserOff) {
    EffectRig rig(48000.0f);
    XPatch& p = rig.p;
    PlainDelay(p, 0.1f, 0.1f);
    p.DelayFeedback[0] = p.DelayFeedback[1] = 0.0f;
    p.PhaserFlanger[0] = -1; // the left lane only
    for (int l = 0; l < 4; ++l) {
        p.PhaserRate[l] = 0.0f; // a sweep that stands still
        p.PhaserStartPhase[l] = 0.25f;
        p.PhaserSpacing[l] = 0.5f;
        p.PhaserPitch[l] = 0.0f; // linear: the sweep is the LFO times the spacing
        p.PhaserSmooth[l] = 0.0f;
    }
    rig.Prepare();
    EXPECT_EQ(p.DspSlots.FxChain.Process[1], mv::test::FxRoutineNamed("PhaserLfoProcess"));
    const auto out = rig.Impulse(int(0.3f * rig.Rate()), 3);
    const float sweep = p.Phaser->State().Modulation[0];
    EXPECT_GT(std::fabs(sweep), 0.1f);
    const float v = rig.Rate();
    EXPECT_EQ(PeakAfter(out, 0, 1), int(std::trunc(0.1f * (1.0f + sweep) * v - 1.0f)) + 1);
    EXPECT_EQ(PeakAfter(out, 1, 1), int(std::trunc(0.1f * v - 1.0f)) + 1) << "the right lane keeps its time";
}

// The delay of chorus tap L1 measured on a ramp: the output is the input some samples ago.
TEST(Chorus, TapDelaySwingsByDepthAtTheLfoRate) {
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        EffectRig rig(rate);
        XPatch& p = rig.p;
        p.ChorusWet[0] = 1.0f;
        p.ChorusDry[0] = 0.0f;
        for (int g = 0; g < 2; ++g)
            for (int l = 0; l < 4; ++l) {
                p.ChorusLevel[g][l] = (g == 0 && l == 0) ? 1.0f : 0.0f;
                p.ChorusDepth2[g][l] = 0.0f;
                p.ChorusFeedback[g][l] = 0.0f;
            }
        p.ChorusTime[0][0] = 0.01f;
        p.ChorusDepth1[0][0] = 0.2f;
        p.ChorusRate1[0][0] = 4.0f;
        p.ChorusStartPhase1[0][0] = 0.0f;
        rig.Prepare();
        const float v = rig.Rate();
        const float slope = 1e-4f;
        std::vector<float> delay;
        for (int n = 0; n < int(v); ++n) {
            const float x = slope * float(n);
            const Frame y = rig.Step({x, 0.0f, 0.0f, 0.0f});
            // Only the left taps reach the left output, through the pan gain 0.5.
            if (n > int(0.02f * v)) delay.push_back(float(n) - y[0] / (0.5f * slope));
        }
        const auto [lo, hi] = std::minmax_element(delay.begin(), delay.end());
        const float swing = 0.5f * (*hi - *lo), want = 0.01f * 0.2f * v;
        EXPECT_NEAR(swing, want, 0.05f * want);
        // The period: successive maxima of the delay.
        std::vector<int> peaks;
        for (size_t n = 1; n + 1 < delay.size(); ++n)
            if (delay[n] > *hi - 0.01f * want && delay[n] >= delay[n - 1] && delay[n] > delay[n + 1] &&
                (peaks.empty() || int(n) - peaks.back() > int(0.1f * v)))
                peaks.push_back(int(n));
        ASSERT_GE(peaks.size(), 3u);
        const float period = float(peaks.back() - peaks.front()) / float(peaks.size() - 1);
        EXPECT_NEAR(period, v / 4.0f, 0.05f * v / 4.0f);
    }
}

// Feedback settings far past the limit, either sign, through the taps alone and through the
// group matrix: the loop gain stays under 1, so a burst's tail dies away instead of growing.
TEST(Chorus, ExtremeFeedbackTailsDecay) {
    for (float feedback : {5.0f, -5.0f, 1e30f}) {
        for (int32_t matrix : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "feedback " << feedback << ", matrix " << matrix);
            EffectRig rig(48000.0f);
            XPatch& p = rig.p;
            p.ChorusWet[0] = 1.0f;
            p.ChorusDry[0] = 0.0f;
            for (int g = 0; g < 2; ++g) {
                p.MatrixChorus[g] = matrix;
                for (int l = 0; l < 4; ++l) {
                    p.ChorusLevel[g][l] = 1.0f;
                    p.ChorusFeedback[g][l] = feedback;
                    p.ChorusDamp[g][l] = 0.0f;
                    p.ChorusDepth1[g][l] = p.ChorusDepth2[g][l] = 0.0f;
                    p.ChorusTime[g][l] = 0.002f + 0.0005f * float(4 * g + l);
                }
            }
            rig.Prepare();
            const int rate = int(rig.Rate());
            // 50 ms of noise, then 3 s of silence: the last 100 ms against the burst's loudest.
            uint32_t noise = 1;
            double loud = 0.0, end = 0.0;
            bool finite = true;
            for (int n = 0; n < rate * 305 / 100; ++n) {
                float x = 0.0f;
                if (n < rate / 20) {
                    noise = noise * 1664525u + 1013904223u;
                    x = float(int32_t(noise)) * 2.3e-10f;
                }
                const Frame y = rig.Step({x, -x, 0.0f, 0.0f});
                finite = finite && std::isfinite(y[0]) && std::isfinite(y[1]);
                const double e = double(y[0]) * y[0] + double(y[1]) * y[1];
                if (n < rate / 10) loud = std::max(loud, e);
                if (n >= rate * 295 / 100) end = std::max(end, e);
            }
            ASSERT_TRUE(finite);
            ASSERT_GT(loud, 1e-4) << "the burst is heard";
            EXPECT_LT(10.0 * std::log10(end / loud), -40.0);
        }
    }
}

// |1 + A(w)^N| of N first-order all-passes with coefficient a vanishes where N phi(w) = -(2k+1) pi.
double AllPassPhase(double a, double w) {
    return -w - 2.0 * std::atan2(a * std::sin(w), 1.0 - a * std::cos(w));
}
double Notch(double a, int stages, int k) {
    double lo = 0.0, hi = std::numbers::pi;
    const double target = -double(2 * k + 1) * std::numbers::pi / stages;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (AllPassPhase(a, mid) > target ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}
double Magnitude(const std::vector<Frame>& h, double w) {
    std::complex<double> sum;
    for (size_t n = 0; n < h.size(); ++n) sum += double(h[n][0]) * std::polar(1.0, -w * double(n));
    return std::abs(sum);
}

TEST(Phaser, FrozenSweepNotchesWhereTheAllPassChainSaysTable) {
    for (int stages : {2, 6, 16}) {
        SCOPED_TRACE(stages);
        EffectRig rig(48000.0f);
        XPatch& p = rig.p;
        p.PhaserWet[0] = p.PhaserWet[1] = 1.0f;
        p.PhaserDry[0] = p.PhaserDry[1] = 1.0f;
        p.PhaserPan[0] = p.PhaserPan[1] = -1.0f; // the whole wet signal on the left
        p.PhaserSpacing[0] = p.PhaserSpacing[1] = 0.0f;
        p.PhaserFeedback[0] = p.PhaserFeedback[1] = 0.0f;
        p.PhaserDistance[0] = p.PhaserDistance[1] = 0.0f;
        p.PhaserCenter[0] = p.PhaserCenter[1] = 1500.0f;
        p.PhaserStages = stages;
        rig.Prepare();
        const auto h = rig.Impulse(4096, 1);
        const double c = 1500.0 / rig.Rate();
        const double a = (1.0 - c) / (1.0 + c);
        for (int k = 0; k < stages / 2; ++k) {
            const double w = Notch(a, stages, k);
            const double at = Magnitude(h, w);
            EXPECT_LT(at, 0.02) << "notch " << k;
            EXPECT_GT(Magnitude(h, w * 0.99), at) << "notch " << k;
            EXPECT_GT(Magnitude(h, w * 1.01), at) << "notch " << k;
        }
    }
}

// A patch load gives the LFOs the steps the phaser's row derives (the rate, or its inverse while
// clocked), and the phaser binds its shapes itself: a negative limit clears the lane's mask.
TEST(Phaser, APreparedPatchDerivesTheLfoStepsAndBindsTheShapes) {
    EffectRig rig(48000.0f);
    XPatch& p = rig.p;
    for (int l = 0; l < 4; ++l) {
        p.PhaserRate[l] = 0.5f;
        p.PhaserClocked[l] = l >= 2;
        p.PhaserShapeLimit[l] = l == 2 ? -2.0f : 1.0f;
    }
    rig.Prepare();
    ASSERT_NE(p.Phaser, nullptr);
    EXPECT_FLOAT_EQ(p.Derived.PhaserLfoRate[0], 0.5f);
    EXPECT_FLOAT_EQ(p.Derived.PhaserLfoRate[2], 2.0f);
    EXPECT_EQ(p.Phaser->State().ShapeMask[0], -1);
    EXPECT_EQ(p.Phaser->State().ShapeMask[2], 0);
}

TEST(Phaser, UpdateParamsUsesTheCentreOnce) {
    EffectRig rig(48000.0f);
    rig.p.PhaserWet[0] = 1.0f;
    rig.p.PhaserCenter[0] = 1000.0f;
    rig.Prepare();
    EXPECT_FLOAT_EQ(rig.p.Phaser->State().Center[0], 1000.0f / 48000.0f);
}

// RT60 from the backward-integrated energy of lane 0 (the -5 to -25 dB slope, three times).
double Rt60(const std::vector<Frame>& h, double rate) {
    std::vector<double> energy(h.size() + 1, 0.0);
    for (size_t n = h.size(); n-- > 0;) energy[n] = energy[n + 1] + double(h[n][0]) * double(h[n][0]);
    const double total = energy[0];
    size_t a = 0, b = 0;
    while (a < h.size() && energy[a] > total * std::pow(10.0, -0.5)) ++a;
    b = a;
    while (b < h.size() && energy[b] > total * std::pow(10.0, -2.5)) ++b;
    return b >= h.size() ? INFINITY : 3.0 * double(b - a) / rate;
}

TEST(Reverb, CombDecayGrowsWithRoomSizeAndStaysFiniteAtOne) {
    double last = 0.0;
    for (float room : {0.2f, 0.5f, 0.8f, 1.0f}) {
        SCOPED_TRACE(room);
        EffectRig rig(48000.0f);
        XPatch& p = rig.p;
        p.ReverbWet[0] = p.ReverbWet[1] = 1.0f;
        p.ReverbDry[0] = p.ReverbDry[1] = 0.0f;
        for (int l = 0; l < 4; ++l) {
            p.ReverbRoomSize[l] = room;
            p.ReverbDamp[l] = 0.0f;
            p.ReverbMod[l] = 0.0f;
            p.ReverbDiffuse[l] = 1.0f;
        }
        // The comb bank alone.
        p.ReverbEarlyCombLines = 0;
        p.ReverbAllPassLines = 0;
        rig.Prepare();
        const auto h = rig.Impulse(int(5.0f * rig.Rate()), 1);
        ASSERT_TRUE(FramesFinite(h));
        const double t = Rt60(h, rig.Rate());
        EXPECT_TRUE(std::isfinite(t));
        // At 1 the feedback is 0.99, hardly above that of 0.8: the decay only stays finite.
        if (room < 1.0f) {
            EXPECT_GT(t, last * 1.2);
        }
        last = t;
    }
}

} // namespace
// The decay time of the octave band around hz: the impulse response through a band-pass,
// its backward-integrated energy, the slope from 5 dB to 20 dB below the start, per 60 dB.
double BandRt60(const std::vector<test::Frame>& h, double rate, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / rate, alpha = std::sin(w) / (2.0 * 1.41);
    const double a0 = 1.0 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0,
                 a2 = (1.0 - alpha) / a0;
    std::vector<double> y(h.size());
    for (size_t n = 0; n < h.size(); ++n) y[n] = h[n][0];
    // Six sections, so that a louder, slower neighbouring band does not leak into the tail.
    for (int section = 0; section < 6; ++section) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double x = v;
            v = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = v;
        }
    }
    std::vector<double> energy(y.size() + 1, 0.0);
    for (size_t n = y.size(); n-- > 0;) energy[n] = energy[n + 1] + y[n] * y[n];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t n = 0; n < y.size(); n += 64) {
        const double db = 10.0 * std::log10(energy[n] / energy[0] + 1e-300);
        if (db > -5.0 || db < -20.0) continue;
        const double t = double(n) / rate;
        sx += t, sy += db, sxx += t * t, sxy += t * db;
        ++count;
    }
    if (count < 4) return INFINITY;
    return -60.0 * (count * sxx - sx * sx) / (count * sxy - sx * sy);
}

namespace {
TEST(Timeverb, DecayTimesPerBand) {
    EffectRig rig(48000.0f);
    XPatch& p = rig.p;
    p.ReverbWet[0] = p.ReverbWet[1] = 1.0f;
    p.ReverbDry[0] = p.ReverbDry[1] = 0.0f;
    // The tank alone between the late input and the output.
    p.ReverbEarlyCombLines = p.ReverbCombLines = p.ReverbAllPassLines = 0;
    for (int l = 0; l < 4; ++l) {
        p.TimeverbWet[l] = p.TimeverbPass[l] = 1.0f;
        p.TimeverbThru[l] = p.TimeverbOutput[l] = 0.0f;
    }
    p.TimeverbLowTime = 2.4f;
    p.TimeverbMidTime = 1.2f;
    p.TimeverbCrossover = 150.0f;
    p.TimeverbDamp = 9000.0f;
    p.TimeverbFeedback = 0.6f; // dense enough for band levels that fall smoothly
    rig.Prepare();
    const auto h = rig.Impulse(int(3.0f * rig.Rate()), 1);
    ASSERT_TRUE(FramesFinite(h));
    // The gains count the delay lines only; each pass also takes its diffusor's delay.
    const double delays[8] = {0.153129, 0.210389, 0.127837, 0.256891, 0.174713, 0.192303, 0.125, 0.219991};
    const double diffusors[8] = {0.020346, 0.024421, 0.031604, 0.027333,
                                 0.022904, 0.029291, 0.013458, 0.019123};
    double stretch = 0.0;
    for (int k = 0; k < 8; ++k) stretch += (delays[k] + diffusors[k]) / delays[k] / 8.0;
    EXPECT_NEAR(BandRt60(h, rig.Rate(), 40.0), 2.4 * stretch, 0.2 * 2.4 * stretch) << "below the crossover";
    EXPECT_NEAR(BandRt60(h, rig.Rate(), 2000.0), 1.2 * stretch, 0.2 * 1.2 * stretch) << "above it";
    EXPECT_NEAR(BandRt60(h, rig.Rate(), 9000.0), 0.6 * stretch, 0.2 * 0.6 * stretch)
        << "at the damping frequency";
}

TEST(Timeverb, LimitsOfTheBandCoefficients) {
    EffectRig rig(48000.0f);
    XPatch& p = rig.p;
    p.ReverbWet[0] = 1.0f;
    p.TimeverbWet[0] = 1.0f;
    struct Case {
        float Crossover, Damp, Low, Mid, Feedback;
        float WantCrossover, WantDamp, WantGain;
    };
    const Case cases[] = {
        {20000.0f, 6000.0f, 3.0f, 2.0f, 0.6f, 1.0f, -1.0f, 0.6f},   // crossover coefficient held to 1
        {200.0f, 0.0f, 3.0f, 2.0f, 5.0f, -1.0f, 0.0f, 0.99f},       // no damping frequency: 0
        {200.0f, 6000.0f, 2.0f, 1e30f, -2.0f, -1.0f, 1.0f, -0.99f}, // f = 1: 1
    };
    for (const Case& c : cases) {
        p.TimeverbCrossover = c.Crossover;
        p.TimeverbDamp = c.Damp;
        p.TimeverbLowTime = c.Low;
        p.TimeverbMidTime = c.Mid;
        p.TimeverbFeedback = c.Feedback;
        rig.Prepare();
        const TimeverbTank& t = rig.p.Reverb->State().Tank[0];
        if (c.WantCrossover >= 0.0f) {
            EXPECT_FLOAT_EQ(t.CrossoverCoef[0], c.WantCrossover);
        }
        if (c.WantDamp >= 0.0f) {
            EXPECT_FLOAT_EQ(t.DampCoef[0], c.WantDamp);
        }
        EXPECT_FLOAT_EQ(t.DiffusorGain[0], c.WantGain);
        EXPECT_TRUE(std::isfinite(t.MidGain[0]) && std::isfinite(t.LowBoost[0]));
    }
    // Times of 0 and NaN take the minimum instead of undefined gains.
    p.TimeverbLowTime = 0.0f;
    p.TimeverbMidTime = std::nanf("");
    rig.Prepare();
    const TimeverbTank& t = rig.p.Reverb->State().Tank[1];
    EXPECT_TRUE(std::isfinite(t.MidGain[2]) && t.MidGain[2] < 1.0f);
    EXPECT_TRUE(std::isfinite(t.LowBoost[2]));
}

TEST(Reverb, PassesTheInputWhenDryAndSilent) {
    EffectRig rig(48000.0f);
    XPatch& p = rig.p;
    p.ReverbWet[3] = 1e-30f; // the stage runs, wet all but nothing
    for (int l = 0; l < 4; ++l) p.ReverbDry[l] = 1.0f;
    p.ReverbWet[2] = 0.0f;
    rig.Prepare();
    for (int n = 0; n < 500; ++n) {
        const float x = std::sin(0.01f * float(n));
        const Frame y = rig.Step({x, -x, 0.5f * x, 0.25f});
        ASSERT_NEAR(y[0], x, 1e-5f);
        ASSERT_NEAR(y[1], -x, 1e-5f);
    }
}

} // namespace
} // namespace mv
