// Resets and rate changes after the effects played leave nothing of what they played: with silence
// in, any sample the lines still held would come out. Each effect here reads far back (the chorus
// tap and the delay near a second, the reverb's lines as long as they are), so a leftover is heard
// whether it lies where the last run wrote, past its end, past a shorter use's end, or in a line
// the network left out for a while.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dsp/prepare/PatchPrepare.h"
#include "tests/engine/dsp/effects/EffectTestSupport.h"

namespace mv {
namespace {

using test::EffectRig;
using test::Frame;

// Chorus 1, voice 1 alone, wet only, reading a fixed 0.9 s back.
void FarChorus(XPatch& p) {
    p.ChorusWet[0] = p.ChorusWet[1] = 1.0f;
    p.ChorusDry[0] = p.ChorusDry[1] = 0.0f;
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            p.ChorusLevel[g][l] = (g == 0 && l == 0) ? 1.0f : 0.0f;
            p.ChorusDepth1[g][l] = p.ChorusDepth2[g][l] = 0.0f;
            p.ChorusFeedback[g][l] = 0.0f;
        }
    p.ChorusTime[0][0] = 0.9f;
}

// Delay 1, wet only, reading 0.9 s back with feedback, in lines a second long.
void FarDelay(XPatch& p) {
    p.DelayWet[0] = p.DelayWet[1] = 1.0f;
    p.DelayDry[0] = p.DelayDry[1] = 0.0f;
    p.DelayTime[0] = p.DelayTime[1] = 0.9f;
    p.DelayFeedback[0] = p.DelayFeedback[1] = 0.5f;
    p.DelayLength = 1.0f;
}

// The reverb with its tanks, wet only.
void Reverb(XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        p.ReverbWet[l] = 1.0f;
        p.TimeverbWet[l] = 1.0f;
    }
    p.ReverbCombLines = 12;
}

void RateTo(EffectRig& rig, float rate) {
    rig.part.rates.SampleRate = rate;
    PrepareRateChange(rig.p);
}

// Loud noise in every lane for the given seconds of the effect rate.
void Play(EffectRig& rig, float seconds) {
    uint32_t noise = 7;
    const int frames = int(seconds * rig.Rate());
    for (int n = 0; n < frames; ++n) {
        Frame in;
        for (float& x : in) {
            noise = noise * 1664525u + 1013904223u;
            x = float(int32_t(noise)) * 4.6e-10f;
        }
        rig.Step(in);
    }
}

// The first frame of 1.2 s of silence that gives anything but silence, -1 when none does.
int FirstSound(EffectRig& rig) {
    const int frames = int(1.2f * rig.Rate());
    for (int n = 0; n < frames; ++n) {
        const Frame y = rig.Step({});
        for (float v : y)
            if (v != 0.0f) return n;
    }
    return -1;
}

// The samples of the reverb's lines that are not 0, as far as the lines are read: every lane of
// every early, comb and all-pass line through the copy of position 0 after its end, and with tanks
// the Timeverb's. A comb's leftovers need not reach the output at once, but they are in the loop.
int ReverbLeftovers(const XPatch& p, bool tanks) {
    if (!p.Reverb) return 0;
    const ReverbState& s = p.Reverb->State();
    int left = 0;
    auto count = [&](const float* line, int32_t n) {
        for (int32_t k = 0; line && k < n; ++k) left += line[k] != 0.0f;
    };
    for (int j = 0; j < s.EarlyCount; ++j)
        for (int l = 0; l < 4; ++l) count(s.Early[j].Buffer[l], s.Early[j].Length[l] + 1);
    for (int j = 0; j < s.CombCount; ++j)
        for (int l = 0; l < 4; ++l) count(s.Comb[j].Buffer[l], s.Comb[j].Length[l] + 1);
    for (int j = 0; j < s.AllPassCount; ++j)
        for (int l = 0; l < 4; ++l) count(s.AllPass[j].Buffer[l], s.AllPass[j].Length[l]);
    for (const TimeverbTank& t : s.Tank)
        for (int l = 0; l < 4 && tanks; ++l) {
            count(t.Delay[l], t.DelayLength[l]);
            count(t.Diffusor[l], t.DiffusorLength[l]);
        }
    return left;
}

TEST(EffectResets, NothingPlayedBeforeComesOutAfterTable) {
    const struct {
        const char* what;
        std::function<void(XPatch&)> set;
        float played; // seconds of noise before the reset
        std::function<void(EffectRig&)> reset;
        bool whole = true; // every state cleared too, so that silence gives silence
    } cases[] = {
        {"chorus reset after a short run", FarChorus, 0.05f,
         [](EffectRig& r) { r.p.Chorus->AllocBuffers(); }},
        {"chorus reset after its lines wrapped", FarChorus, 1.3f,
         [](EffectRig& r) { r.p.Chorus->AllocBuffers(); }},
        {"chorus at a lower rate, then back", FarChorus, 0.8f,
         [](EffectRig& r) {
             RateTo(r, 22050.0f);
             Play(r, 0.3f);
             RateTo(r, 48000.0f);
         }},
        {"delay reset after a short run", FarDelay, 0.05f, [](EffectRig& r) { r.p.Delay->AllocBuffers(); }},
        {"delay reset after its lines wrapped", FarDelay, 1.3f,
         [](EffectRig& r) { r.p.Delay->AllocBuffers(); }},
        {"delay at a lower rate, then back", FarDelay, 0.8f,
         [](EffectRig& r) {
             RateTo(r, 22050.0f);
             Play(r, 0.3f);
             RateTo(r, 48000.0f);
         }},
        {"delay shortened, played, then lengthened", FarDelay, 0.8f,
         [](EffectRig& r) {
             r.p.DelayLength = 0.25f;
             r.p.Delay->AllocBuffers();
             Play(r, 0.1f);
             r.p.DelayLength = 1.0f;
             r.p.Delay->AllocBuffers();
         }},
        {"reverb after a rate change", Reverb, 0.05f, [](EffectRig& r) { RateTo(r, 44100.0f); }},
        {"reverb after its lines wrapped, at a rate change", Reverb, 1.3f,
         [](EffectRig& r) { RateTo(r, 44100.0f); }},
        {"reverb with fewer comb lines for a moment, then all", Reverb, 0.8f,
         [](EffectRig& r) {
             r.p.ReverbCombLines = 4;
             RateTo(r, 44100.0f);
             Play(r, 0.002f);
             r.p.ReverbCombLines = 12;
             RateTo(r, 40000.0f);
         }},
        {"reverb network rebuilt as the editor resets it", Reverb, 0.02f,
         [](EffectRig& r) { r.p.Reverb->BuildNetwork(); }, false},
        {"reverb at a lower rate, then back", Reverb, 0.8f,
         [](EffectRig& r) {
             RateTo(r, 22050.0f);
             Play(r, 0.3f);
             RateTo(r, 48000.0f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EffectRig rig(48000.0f);
        c.set(rig.p);
        rig.Prepare();
        Play(rig, c.played);
        c.reset(rig);
        EXPECT_EQ(ReverbLeftovers(rig.p, c.whole), 0);
        if (c.whole) {
            EXPECT_EQ(FirstSound(rig), -1);
        }
    }
}

} // namespace
} // namespace mv
