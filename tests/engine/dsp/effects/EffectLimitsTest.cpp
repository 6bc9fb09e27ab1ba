// The part's effects at and past their limits: hostile settings stay finite, tails into silence
// leave no subnormal state, and rate changes, editor resets and rebuilt effects sound as new ones.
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
using test::FramesFinite;

// Settings at and past their limits: every effect on, hostile values, the output stays finite.
struct Hostile {
    const char* Name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. It
    // overwrites single fields of a patch that AllEffectsOn has already filled.
    void (*Set)(XPatch&);
};
// Each row pushes one kind of setting out of range and leaves the rest at the AllEffectsOn values,
// so a failure points to the setting named in the row.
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

// Common starting point of these tests: every effect is heard on all four lanes, so a bad value in
// one of them can reach the output. It overwrites what it sets, ReverbCombLines included, so a
// test's own settings must come after it.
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
        // A new rig for every row: a NaN that one row leaves in a delay line or filter would
        // otherwise circulate and fail the rows after it.
        EffectRig rig(48000.0f);
        AllEffectsOn(rig.p);
        // Must follow AllEffectsOn, which would put the comb lines back to 12 and undo the rows
        // that ask for 40 or -3, and must precede Prepare, which builds the effects from these
        // settings.
        h.Set(rig.p);
        rig.Prepare();
        // The limits are checked on the prepared state, not on the patch fields: the rows asking
        // for 99 and for -5 stages must both end up between 1 and 16. No comb lines at all is
        // allowed, so that count may reach 0.
        EXPECT_GE(rig.p.Phaser->State().Stages, 1);
        EXPECT_LE(rig.p.Phaser->State().Stages, 16);
        EXPECT_LE(rig.p.Reverb->State().CombCount, 16);
        EXPECT_GE(rig.p.Reverb->State().CombCount, 0);
        uint32_t noise = 1;
        bool finite = true;
        // Stops at the first frame that is not finite, since feedback would carry the bad value
        // through all later frames anyway.
        for (int n = 0; n < 6000 && finite; ++n) {
            // A linear congruential step on an unsigned value, where wrapping is well defined.
            // Read as signed and scaled, it spans about -0.99 to 0.99, as 2147483648 x 4.6e-10 is
            // 0.988.
            noise = noise * 1664525u + 1013904223u;
            const float x = float(int32_t(noise)) * 4.6e-10f;
            const Frame y = rig.Step({x, -x, x, x});
            for (float v : y) finite = finite && std::isfinite(v);
        }
        EXPECT_TRUE(finite);
        // The LFO values are state of their own, so they are checked apart from the output.
        for (int l = 0; l < 4; ++l) EXPECT_TRUE(std::isfinite(rig.p.Render.ChorusLfo[0][l]));
    }
}

TEST(Effects, TailIntoSilenceLeavesNoSubnormalState) {
    EffectRig rig(44100.0f);
    AllEffectsOn(rig.p);
    rig.Prepare();
    // The length is in samples of the rig's own rate, so the tail gets eight seconds to decay. A
    // float turns subnormal below about 1.2e-38, which a short render would not reach.
    rig.Impulse(int(8.0f * rig.Rate()), 15);
    int subnormal = 0;
    // Adds 1 for each subnormal value to a total shared by all the scans below. An exact zero has
    // its own class and is not counted, so state flushed to zero passes.
    auto check = [&](const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) subnormal += std::fpclassify(v[i]) == FP_SUBNORMAL;
    };
    const ChorusState& c = rig.p.Chorus->State();
    check(c.DCState, 4);
    for (const ChorusGroup& g : c.Group) check(g.DampState, 12); // damping, interpolation, smoothing
    const PhaserState& ph = rig.p.Phaser->State();
    check(ph.InLowState, 4 * 8);
    // Sized by the largest number of stages rather than by those in use, with four lanes to each
    // value.
    check(ph.FeedbackMemory, 4 * (2 + 2 * kMaxPhaserStages));
    const DelayState& d = rig.p.Delay->State();
    check(d.InLowState, 4 * 8);
    check(d.DampState, 12);
    const ReverbState& r = rig.p.Reverb->State();
    check(r.InLowState, 4 * 8);
    // Only the lines that the build counted are scanned, here and for the early ones.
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
    // From 22050 to 192000 Hz the same time takes about 8.7 times as many samples, so a line still
    // sized for the old rate would be far too short for the new reads.
    rig.part.rates.SampleRate = 192000.0f;
    PreparePatch(rig.p); // the rates rise, the objects are refitted
    rig.p.Chorus->AllocBuffers();
    rig.p.Delay->AllocBuffers();
    // The network is freed before it is built again, and the timeverb is updated last, on the new
    // network.
    rig.p.Reverb->FreeNetwork();
    rig.p.Reverb->BuildNetwork();
    rig.p.Reverb->UpdateTimeverb();
    rig.p.Phaser->Reset();
    ASSERT_TRUE(FramesFinite(rig.Impulse(4000, 15)));
    // A second rise, now through the oversampling, after which only the chorus takes its buffers
    // again.
    rig.p.Oversample = 10;
    PreparePatch(rig.p);
    rig.p.Chorus->AllocBuffers();
    ASSERT_TRUE(FramesFinite(rig.Impulse(4000, 15)));
}

// Every draw the same value, so a build draws what any other build draws; counted.
int effectDraws = 0;
// A third of the range stays below it for any range above 0, as a real draw would: 3000 gives
// 1000, and 0 gives 0 without a division by zero.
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
        // Unplayed is handed to PrepareRateChange; Kept is the outcome expected from it.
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
            // Set before Prepare, because the reverb draws its seeds while it is built.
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
        // Read after the first build, so that only draws made by the rate change count.
        const int draws = effectDraws;
        PrepareRateChange(rig.p, c.Unplayed);
        // Both sides are truth values: a kept reverb must leave the count as it was, and a rebuilt
        // one must have moved it.
        EXPECT_EQ(effectDraws == draws, c.Kept) << "the reverb seeds its modulators when it is built";
        EXPECT_EQ(rig.p.Reverb->BuiltRate(), rig.Rate());
        EXPECT_EQ(rig.p.Delay->BuiltRate(), rig.Rate());
        EXPECT_EQ(rig.p.Chorus->BuiltRate(), rig.Rate());
        rig.tick = 0;
        // Exact equality, without a tolerance: equal settings and equal draws must give the same
        // samples, and a NaN on either side fails.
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
    // Runs twice on the played rig, first with the old length and line count and then with the
    // new. The delay times come to 0.02, 0.03, 0.04 and 0.05, all below the shortest DelayLength
    // of 0.08.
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
        // These last outputs are held in the patch's Render, outside the effect objects, so the
        // test clears them itself and the comparison is left to the effects' own lines and states.
        for (float* state : {rig.p.Render.FxSample, rig.p.Render.PhaserOutput, rig.p.Render.DelayOutput,
                             rig.p.Render.ReverbOutput})
            std::fill(state, state + 4, 0.0f);
        // False says that the effects may have played, which forces a build even in the row where
        // the rate stays the same.
        PrepareRateChange(rig.p, false);
        // The noise has advanced the tick, while the reference was rendered straight after its
        // Prepare.
        rig.tick = 0;
        const std::vector<Frame> rebuilt = rig.Impulse(6000, 15);
        ASSERT_TRUE(FramesFinite(rebuilt));
        EXPECT_TRUE(rebuilt == built);
    }
}

} // namespace
} // namespace mv
