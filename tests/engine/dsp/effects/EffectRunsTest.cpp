// The part's effects cut their work as the part hands it over: the output ignores where the lines
// wrap and how long the runs are, and the reverb's seeds skip ahead as they would step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EffectTestSupport.h"
#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/tables/XorShiftSkip.h"
#include "engine/patch/PatchInit.h"

namespace mv {
namespace {

using test::EffectRig;
using test::Frame;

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

} // namespace
} // namespace mv
