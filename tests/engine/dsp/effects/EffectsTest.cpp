// The part's effects measured on rendered audio: delay echoes, the chorus sweep, phaser notches,
// reverb decay, and settings at and past their limits.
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
#include "engine/patch/PatchInit.h"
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

// The patch's random draws (the reverb's modulator seeds among them) from a fixed start while it
// lives, so that rigs built alike draw alike.
uint32_t fixedDrawState = 1;
uint32_t FixedDraw(uint32_t range) {
    fixedDrawState = xorshift::Step(fixedDrawState);
    return range ? fixedDrawState % range : 0;
}
struct FixedDraws {
    XPatchRandom kept = InstalledPatchRandom();
    FixedDraws() {
        fixedDrawState = 2463534242u;
        SetPatchRandom(FixedDraw);
    }
    ~FixedDraws() { SetPatchRandom(kept); }
};

// Stereo noise on both pairs, the same for every run.
std::vector<Frame> NoiseFrames(int frames) {
    std::vector<Frame> v(static_cast<size_t>(frames));
    uint32_t noise = 5;
    for (Frame& f : v)
        for (float& x : f) {
            noise = noise * 1664525u + 1013904223u;
            x = float(int32_t(noise)) * 2.3e-10f;
        }
    return v;
}

// input through the rig's chain after `silence` frames of silence, as the part runs its chain: the
// phaser's sweep and then each effect take the samples up to the next control tick at once, at
// most a block of them.
std::vector<Frame> AfterSilence(EffectRig& rig, int silence, const std::vector<Frame>& input, int block) {
    XFxChain& fx = rig.p.DspSlots.FxChain;
    os::MxcsrGuard mxcsr(0x9FC0);
    auto run = [&](std::vector<Frame>& x) {
        const int frames = int(x.size());
        auto* io = reinterpret_cast<float(*)[4]>(x.data());
        for (int from = 0; from < frames;) {
            if (rig.tick == 0) {
                for (int k = 0; k < 4; ++k) fx.Control[k](fx.State[k], &rig.p);
                rig.tick = rig.p.FXControlRate + 1;
            }
            const int n = std::min({rig.tick, block, frames - from});
            if (fx.Sweep) fx.Sweep(fx.SweepState, &rig.p, io + from, n);
            for (int k = 0; k < 4; ++k)
                if (fx.Run[k]) fx.Run[k](fx.State[k], &rig.p, io + from, n);
            from += n;
            rig.tick -= n;
        }
    };
    std::vector<Frame> quiet(static_cast<size_t>(silence));
    run(quiet);
    std::vector<Frame> x(input);
    run(x);
    return x;
}

// The taps read a sample and its older neighbour together: where that pair straddles the end of a
// line, the read must still see the line's first sample. With the LFOs at depth 0 nothing but the
// write position differs between a chorus started on noise at once and one started after silence,
// so both must give the same samples, a frame at a time or in long runs.
TEST(Chorus, OutputIgnoresWhereTheLinesWrapAndTheRunLength) {
    const std::vector<Frame> input = NoiseFrames(400);
    // toEnd: the noise starts that many frames before the lines wrap (-1: at once).
    auto render = [&](int toEnd, int block) {
        EffectRig rig(8000.0f);
        FixedDraws draws;
        XPatch& p = rig.p;
        p.FXControlRate = 255; // runs of up to 256 frames
        p.ChorusWet[0] = 1.0f;
        for (int g = 0; g < 2; ++g) {
            p.MatrixChorus[g] = g;
            for (int l = 0; l < 4; ++l) {
                p.ChorusDepth1[g][l] = p.ChorusDepth2[g][l] = 0.0f;
                p.ChorusFeedback[g][l] = 0.6f;
                // Fractional delays of 3.3 to 10.3 samples: the all-pass reads both samples.
                p.ChorusTime[g][l] = (4.3f + float(4 * g + l)) / 8000.0f;
            }
        }
        rig.Prepare();
        const int length = p.Chorus->State().Length;
        return AfterSilence(rig, toEnd < 0 ? 0 : length - toEnd, input, block);
    };
    const std::vector<Frame> want = render(-1, 1);
    ASSERT_GT(std::fabs(want[20][0]), 1e-3f) << "the taps are heard";
    for (int toEnd : {-1, 1, 30, 200})
        for (int block : {1, 100, 256}) {
            SCOPED_TRACE(testing::Message()
                         << "noise from " << toEnd << " frames before the end, block " << block);
            const std::vector<Frame> got = render(toEnd, block);
            for (size_t n = 0; n < want.size(); ++n) ASSERT_EQ(got[n], want[n]) << "frame " << n;
        }
}

// The delay reads its pair of samples as the chorus taps do. Without the flanger's sweep and with
// fractional times the delay is the same filter at every write position of its lines.
TEST(Delay, OutputIgnoresWhereTheLinesWrapAndTheRunLength) {
    const std::vector<Frame> input = NoiseFrames(2000);
    auto render = [&](int silence, int block) {
        EffectRig rig(8000.0f);
        FixedDraws draws;
        XPatch& p = rig.p;
        p.FXControlRate = 255;
        p.DelayLength = 0.1f; // 800 samples
        for (int l = 0; l < 4; ++l) {
            p.DelayWet[l] = 1.0f;
            p.DelayInterpolate[l] = 1.0f;
            p.DelayFeedback[l] = 0.5f;
            p.DelayTime[l] = (30.3f + 70.0f * float(l)) / 8000.0f;
        }
        rig.Prepare();
        EXPECT_EQ(p.Delay->State().LineLength[0], 800);
        return AfterSilence(rig, silence, input, block);
    };
    const std::vector<Frame> want = render(0, 1);
    ASSERT_GT(std::fabs(want[1500][0]), 1e-3f) << "the delay is heard";
    for (int silence : {1, 97, 700})
        for (int block : {1, 100, 256}) {
            SCOPED_TRACE(testing::Message() << "silence " << silence << ", block " << block);
            const std::vector<Frame> got = render(silence, block);
            for (size_t n = 0; n < want.size(); ++n) ASSERT_EQ(got[n], want[n]) << "frame " << n;
        }
}

// The reverb's modulators take the steps of their target seeds only where a hold ends, a few one
// by one and more at once: either way as many as stepping every time gives.
TEST(Reverb, SeedsSkipAheadAsTheyWouldStep) {
    const uint32_t seeds[4] = {1u, 0x9E3779B9u, 0x80000000u, 2463534242u};
    for (int32_t n : {0, 1, 2, 31, 32, 33, 64, 1000, 40001}) {
        SCOPED_TRACE(n);
        alignas(16) uint32_t want[4];
        for (int l = 0; l < 4; ++l) {
            uint32_t s = seeds[l];
            for (int32_t k = 0; k < n; ++k) s = xorshift::Step(s);
            want[l] = s;
        }
        alignas(16) uint32_t got[4];
        fx::XorShiftAhead(I4(int32_t(seeds[0]), int32_t(seeds[1]), int32_t(seeds[2]), int32_t(seeds[3])), n)
            .Store(got);
        for (int l = 0; l < 4; ++l) EXPECT_EQ(got[l], want[l]) << "lane " << l;
    }
}

// The part hands each effect the samples up to the next control tick at once; the reverb then runs
// its comb lines one at a time over a chunk of them. Every way of cutting the stream gives the
// samples of single steps.
TEST(Effects, RunsOfAnyLengthGiveTheSamplesOfSingleStepsTable) {
    struct Case {
        const char* Name;
        void (*Set)(XPatch&);
    };
    const Case cases[] = {
        {"chorus", [](XPatch& p) { std::fill(std::begin(p.ChorusWet), std::end(p.ChorusWet), 0.5f); }},
        {"delay",
         [](XPatch& p) {
             std::fill(std::begin(p.DelayWet), std::end(p.DelayWet), 0.5f);
             for (int l = 0; l < 4; ++l) p.DelayTime[l] = 0.01f + 0.005f * float(l);
         }},
        {"phaser", [](XPatch& p) { std::fill(std::begin(p.PhaserWet), std::end(p.PhaserWet), 0.5f); }},
        {"reverb",
         [](XPatch& p) {
             std::fill(std::begin(p.ReverbWet), std::end(p.ReverbWet), 0.5f);
             std::fill(std::begin(p.TimeverbWet), std::end(p.TimeverbWet), 0.0f);
         }},
        {"reverb with the Timeverb and the phaser's sweep on its comb lines",
         [](XPatch& p) {
             std::fill(std::begin(p.ReverbWet), std::end(p.ReverbWet), 0.5f);
             std::fill(std::begin(p.TimeverbWet), std::end(p.TimeverbWet), 1.0f);
             std::fill(std::begin(p.PhaserWet), std::end(p.PhaserWet), 0.5f);
             std::fill(std::begin(p.PhaserReverbMod), std::end(p.PhaserReverbMod), 1);
         }},
        {"reverb fed back from its output",
         [](XPatch& p) {
             std::fill(std::begin(p.ReverbWet), std::end(p.ReverbWet), 0.5f);
             p.ReverbRouting = 0.5f;
         }},
    };
    const std::vector<Frame> input = NoiseFrames(3000);
    for (const Case& c : cases) {
        auto render = [&](int block) {
            EffectRig rig;
            FixedDraws draws;
            rig.p.FXControlRate = 255;
            c.Set(rig.p);
            rig.Prepare();
            return AfterSilence(rig, 0, input, block);
        };
        const std::vector<Frame> want = render(1);
        float heard = 0.0f;
        for (size_t n = 0; n < want.size(); ++n) heard = std::max(heard, std::fabs(want[n][0] - input[n][0]));
        ASSERT_GT(heard, 1e-3f) << c.Name << ": the effect is heard";
        for (int block : {17, 64, 100, 256}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", block " << block);
            const std::vector<Frame> got = render(block);
            for (size_t n = 0; n < want.size(); ++n) ASSERT_EQ(got[n], want[n]) << "frame " << n;
        }
    }
}

// The early and comb lines read their pairs as the chorus taps do, each lane with its own prime
// length. Without room size the comb lines feed nothing back (their random damping then acts on
// nothing) and without modulation depth their reads hold still: the reverb is then the same filter
// at every write position, so noise after any silence gives the same samples.
TEST(Reverb, OutputIgnoresWhereTheLinesWrapAndTheRunLength) {
    const std::vector<Frame> input = NoiseFrames(2000);
    auto render = [&](int silence, int block) {
        EffectRig rig(8000.0f);
        FixedDraws draws;
        XPatch& p = rig.p;
        p.FXControlRate = 255;
        p.ReverbEarlyCombLines = 2;
        p.ReverbCombLines = 3;
        p.ReverbAllPassLines = 2;
        // Lines of about a tenth of a second, so that they wrap inside the noise.
        for (int j = 0; j < 3; ++j) {
            p.ReverbEarlyCombTap[j] = p.AuxReverbEarlyCombTap[j] = 0.07f + 0.01f * float(j);
            p.ReverbCombTap[j] = p.AuxReverbCombTap[j] = 0.8f + 0.1f * float(j);
        }
        for (int l = 0; l < 4; ++l) {
            p.ReverbWet[l] = 1.0f;
            p.TimeverbWet[l] = 0.0f;
            p.ReverbRoomSize[l] = 0.0f;
            p.ReverbMod[l] = 0.0f;
            p.ReverbInterpolate[l] = 1.0f;
            p.ReverbEarlyFeedback[l] = 0.5f;
            p.ReverbEarlyLevel[l] = 1.0f;
        }
        rig.Prepare();
        if (silence == 0) {
            const ReverbState& s = p.Reverb->State();
            for (const ReverbLine* line : {&s.Early[0], &s.Early[1], &s.Comb[0], &s.Comb[1], &s.Comb[2]})
                for (int32_t n : line->Length) EXPECT_LT(n, 1000) << "the lines wrap inside the noise";
        }
        return AfterSilence(rig, silence, input, block);
    };
    const std::vector<Frame> want = render(0, 1);
    ASSERT_GT(std::fabs(want[1500][0]), 1e-3f) << "the reverb is heard";
    for (int silence : {1, 97, 1000})
        for (int block : {1, 100, 256}) {
            SCOPED_TRACE(testing::Message() << "silence " << silence << ", block " << block);
            const std::vector<Frame> got = render(silence, block);
            for (size_t n = 0; n < want.size(); ++n) ASSERT_EQ(got[n], want[n]) << "frame " << n;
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

// Settings at and past their limits: every effect on, hostile values, the output stays finite.
struct Hostile {
    const char* Name;
    void (*Set)(XPatch&);
};
const Hostile kHostile[] = {
    {"phaser stages past 16", [](XPatch& p) { p.PhaserStages = 99; }},
    {"phaser stages below 1", [](XPatch& p) { p.PhaserStages = -5; }},
    {"chorus start phase 3", [](XPatch& p) { p.ChorusStartPhase1[0][0] = 3.0f; }},
    {"phaser start phase -7.5", [](XPatch& p) { p.PhaserStartPhase[1] = -7.5f; }},
    {"smoothing above 1",
     [](XPatch& p) {
         for (int l = 0; l < 4; ++l) p.ChorusSmooth[0][l] = p.PhaserSmooth[l] = p.ReverbSmooth[l] = 1.5f;
     }},
    {"NaN feedback",
     [](XPatch& p) { p.DelayFeedback[0] = p.ChorusFeedback[0][0] = p.PhaserFeedback[0] = std::nanf(""); }},
    {"room size 1e30", [](XPatch& p) { p.ReverbRoomSize[0] = 1e30f; }},
    {"reverb counts past 16",
     [](XPatch& p) { p.ReverbEarlyCombLines = p.ReverbCombLines = p.ReverbAllPassLines = 40; }},
    {"reverb counts negative", [](XPatch& p) { p.ReverbCombLines = -3; }},
    {"reverb bases 0",
     [](XPatch& p) {
         p.ReverbEarlyCombBase = p.ReverbCombBase = p.ReverbAllPassBase = 0.0f;
         p.AuxReverbCombBase = -2.0f;
     }},
    {"reverb lengths past a second and NaN",
     [](XPatch& p) {
         p.ReverbCombTap[0] = 5.0f;
         p.ReverbAllPassTap[1] = std::nanf("");
         p.ReverbDensity[0] = 1e30f;
         p.ReverbEarlyCombTap[0] = -1.0f;
     }},
    {"modulator periods huge", [](XPatch& p) { p.ReverbRate[0] = 1e30f, p.ReverbRandom[1] = -1e30f; }},
    {"timeverb times 0 and NaN",
     [](XPatch& p) {
         p.TimeverbLowTime = 0.0f;
         p.TimeverbMidTime = std::nanf("");
     }},
    {"timeverb crossover and damping past the rate",
     [](XPatch& p) {
         p.TimeverbCrossover = 20000.0f;
         p.TimeverbDamp = -5.0f;
         p.TimeverbFeedback = 7.0f;
     }},
    {"interpolation past 1",
     [](XPatch& p) { p.DelayInterpolate[0] = p.ChorusInterpolate[0][0] = p.ReverbInterpolate[0] = 5.0f; }},
    {"phaser distance -5", [](XPatch& p) { p.PhaserDistance[0] = -5.0f; }},
    {"delay times negative and huge",
     [](XPatch& p) {
         p.DelayTime[0] = -3.0f;
         p.DelayTime[1] = 1e30f;
         p.ChorusTime[1][2] = 1e30f;
     }},
};

void AllEffectsOn(XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        p.ChorusWet[l] = p.DelayWet[l] = p.PhaserWet[l] = p.ReverbWet[l] = 0.7f;
        p.TimeverbWet[l] = 1.0f;
        p.TimeverbPass[l] = 0.5f;
        p.PhaserFlanger[l] = -1;
        p.PhaserReverbMod[l] = -1;
    }
    p.MatrixDelay = 1;
    p.MatrixReverb = 4;
    p.ReverbCombLines = 12;
}

TEST(Effects, HostileSettingsStayFiniteTable) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.Name);
        EffectRig rig(48000.0f);
        AllEffectsOn(rig.p);
        h.Set(rig.p);
        rig.Prepare();
        EXPECT_GE(rig.p.Phaser->State().Stages, 1);
        EXPECT_LE(rig.p.Phaser->State().Stages, 16);
        EXPECT_LE(rig.p.Reverb->State().CombCount, 16);
        EXPECT_GE(rig.p.Reverb->State().CombCount, 0);
        uint32_t noise = 1;
        bool finite = true;
        for (int n = 0; n < 6000 && finite; ++n) {
            noise = noise * 1664525u + 1013904223u;
            const float x = float(int32_t(noise)) * 4.6e-10f;
            const Frame y = rig.Step({x, -x, x, x});
            for (float v : y) finite = finite && std::isfinite(v);
        }
        EXPECT_TRUE(finite);
        for (int l = 0; l < 4; ++l) EXPECT_TRUE(std::isfinite(rig.p.Render.ChorusLfo[0][l]));
    }
}

TEST(Effects, TailIntoSilenceLeavesNoSubnormalState) {
    EffectRig rig(44100.0f);
    AllEffectsOn(rig.p);
    rig.Prepare();
    rig.Impulse(int(8.0f * rig.Rate()), 15);
    int subnormal = 0;
    auto check = [&](const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) subnormal += std::fpclassify(v[i]) == FP_SUBNORMAL;
    };
    const ChorusState& c = rig.p.Chorus->State();
    check(c.DCState, 4);
    for (const ChorusGroup& g : c.Group) check(g.DampState, 12); // damping, interpolation, smoothing
    const PhaserState& ph = rig.p.Phaser->State();
    check(ph.InLowState, 4 * 8);
    check(ph.FeedbackMemory, 4 * (2 + 2 * kMaxPhaserStages));
    const DelayState& d = rig.p.Delay->State();
    check(d.InLowState, 4 * 8);
    check(d.DampState, 12);
    const ReverbState& r = rig.p.Reverb->State();
    check(r.InLowState, 4 * 8);
    for (int j = 0; j < r.CombCount; ++j) check(r.Comb[j].DampState, 12);
    for (int j = 0; j < r.EarlyCount; ++j) check(r.Early[j].DampState, 12);
    for (const TimeverbTank& t : r.Tank) check(t.LowState, 8);
    check(rig.p.Render.PhaserLfoState, 4);
    EXPECT_EQ(subnormal, 0);
}

TEST(Effects, EditorResetsAfterARateRiseStayInsideTheLines) {
    EffectRig rig(22050.0f);
    AllEffectsOn(rig.p);
    rig.Prepare();
    rig.part.rates.SampleRate = 192000.0f;
    PreparePatch(rig.p); // the rates rise, the objects are refitted
    rig.p.Chorus->AllocBuffers();
    rig.p.Delay->AllocBuffers();
    rig.p.Reverb->FreeNetwork();
    rig.p.Reverb->BuildNetwork();
    rig.p.Reverb->UpdateTimeverb();
    rig.p.Phaser->Reset();
    ASSERT_TRUE(FramesFinite(rig.Impulse(4000, 15)));
    rig.p.Oversample = 10;
    PreparePatch(rig.p);
    rig.p.Chorus->AllocBuffers();
    ASSERT_TRUE(FramesFinite(rig.Impulse(4000, 15)));
}

// Every draw the same value, so a build draws what any other build draws; counted.
int effectDraws = 0;
uint32_t SameDraw(uint32_t range) {
    ++effectDraws;
    return range / 3;
}

// An engine's first rate finds the effects its patch load built: those sized for the effect rate
// are kept (no build, no draw) and sound as effects built anew; any other rate, or a part that
// may have played, builds them anew.
TEST(Effects, ARateChangeKeepsUnplayedEffectsOfItsRateTable) {
    struct Case {
        float Built, Now;
        bool Unplayed, Kept;
    };
    const Case cases[] = {
        {48000.0f, 48000.0f, true, true},   {44100.0f, 48000.0f, true, false},
        {48000.0f, 44100.0f, true, false},  {96000.0f, 48000.0f, true, false},
        {48000.0f, 48000.0f, false, false},
    };
    auto set = [](XPatch& p) {
        AllEffectsOn(p);
        for (int l = 0; l < 4; ++l) p.ReverbMod[l] = 1.0f; // the seeded modulators sound
        p.DelayLength = 0.08f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Built << " Hz -> " << c.Now << " Hz, unplayed " << c.Unplayed);
        std::vector<Frame> built;
        {
            EffectRig fresh(c.Now);
            SetPatchRandom(SameDraw);
            set(fresh.p);
            fresh.Prepare();
            built = fresh.Impulse(6000, 15);
        }
        EffectRig rig(c.Built);
        SetPatchRandom(SameDraw);
        set(rig.p);
        rig.Prepare();
        rig.part.rates.SampleRate = c.Now;
        rig.part.rates.FrequencyLimit = c.Now < 48000.0f ? 22050.0f : 24000.0f;
        const int draws = effectDraws;
        PrepareRateChange(rig.p, c.Unplayed);
        EXPECT_EQ(effectDraws == draws, c.Kept) << "the reverb seeds its modulators when it is built";
        EXPECT_EQ(rig.p.Reverb->BuiltRate(), rig.Rate());
        EXPECT_EQ(rig.p.Delay->BuiltRate(), rig.Rate());
        EXPECT_EQ(rig.p.Chorus->BuiltRate(), rig.Rate());
        rig.tick = 0;
        EXPECT_TRUE(rig.Impulse(6000, 15) == built);
    }
}

// A rebuild after the effects played (a rate change, a part's reset) keeps the lines that are long
// enough: it must still sound as effects built anew, with every line and state from silence.
TEST(Effects, EffectsRebuiltAfterPlayingSoundAsNewOnesTable) {
    struct Case {
        const char* Name;
        float Played, Now;          // sample rates
        float PlayedLength, Length; // DelayLength
        int PlayedLines, Lines;     // ReverbCombLines
    };
    const Case cases[] = {
        {"same rate", 48000.0f, 48000.0f, 0.08f, 0.08f, 12, 12},
        {"the rate falls: longer lines kept", 96000.0f, 44100.0f, 0.08f, 0.08f, 12, 12},
        {"the rate rises: lines taken anew", 44100.0f, 96000.0f, 0.08f, 0.08f, 12, 12},
        {"a shorter delay line", 48000.0f, 48000.0f, 0.5f, 0.08f, 12, 12},
        {"fewer comb lines", 48000.0f, 48000.0f, 0.08f, 0.08f, 16, 5},
        {"more comb lines", 48000.0f, 48000.0f, 0.08f, 0.08f, 5, 16},
    };
    auto set = [](XPatch& p, float length, int lines) {
        AllEffectsOn(p);
        for (int l = 0; l < 4; ++l) {
            p.ReverbMod[l] = 1.0f;
            p.DelayTime[l] = 0.02f + 0.01f * float(l);
            p.DelayFeedback[l] = 0.6f;
        }
        p.DelayLength = length;
        p.ReverbCombLines = lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Frame> built;
        {
            EffectRig fresh(c.Now);
            SetPatchRandom(SameDraw);
            set(fresh.p, c.Length, c.Lines);
            fresh.Prepare();
            built = fresh.Impulse(6000, 15);
        }
        EffectRig rig(c.Played);
        SetPatchRandom(SameDraw);
        set(rig.p, c.PlayedLength, c.PlayedLines);
        rig.Prepare();
        // Loud noise fills the lines as far as the new build uses them.
        uint32_t noise = 1;
        for (int n = 0; n < 12000; ++n) {
            noise = noise * 1664525u + 1013904223u;
            const float x = float(int32_t(noise)) * 4.6e-10f;
            rig.Step({x, -x, x, 0.5f * x});
        }
        set(rig.p, c.Length, c.Lines);
        rig.part.rates.SampleRate = c.Now;
        rig.part.rates.FrequencyLimit = c.Now < 48000.0f ? 22050.0f : 24000.0f;
        for (float* state : {rig.p.Render.FxSample, rig.p.Render.PhaserOutput, rig.p.Render.DelayOutput,
                             rig.p.Render.ReverbOutput})
            std::fill(state, state + 4, 0.0f);
        PrepareRateChange(rig.p, false);
        rig.tick = 0;
        const std::vector<Frame> rebuilt = rig.Impulse(6000, 15);
        ASSERT_TRUE(FramesFinite(rebuilt));
        EXPECT_TRUE(rebuilt == built);
    }
}

} // namespace
} // namespace mv
