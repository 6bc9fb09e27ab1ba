// Resets and rate changes after the effects played leave nothing of what they played: with silence
// in, any sample the lines still held would come out. Each effect here reads far back (the chorus
// tap and the delay near a second, the reverb's lines as long as they are), so a leftover is heard
// whether it lies where the last run wrote, past its end, past a shorter use's end, or in a line
// the network left out for a while. Lines staged aside and put in place before a block sound as the
// same reset in place does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/patch/PatchInit.h"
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
        if (c.whole) EXPECT_EQ(FirstSound(rig), -1);
    }
}

// Noise in every lane (the same for the same seed), then silence; the frames that came out.
std::vector<Frame> Listen(EffectRig& rig, float noiseSeconds, float silentSeconds, uint32_t seed) {
    std::vector<Frame> out;
    const int noisy = int(noiseSeconds * rig.Rate()), frames = noisy + int(silentSeconds * rig.Rate());
    for (int n = 0; n < frames; ++n) {
        Frame in{};
        if (n < noisy)
            for (float& x : in) {
                seed = seed * 1664525u + 1013904223u;
                x = float(int32_t(seed)) * 4.6e-10f;
            }
        out.push_back(rig.Step(in));
    }
    return out;
}

// The reverb's modulators draw their seeds at the build: the same draws for both rigs.
struct SameDraws {
    SameDraws() {
        SetPatchRandom([](uint32_t range) { return range / 3; });
    }
    ~SameDraws() { SetPatchRandom(nullptr); }
};

// The far delay with every state of its own heard: filters, damping and an all-pass read between
// two samples.
void ColouredDelay(XPatch& p) {
    FarDelay(p);
    for (int l = 0; l < 4; ++l) {
        p.DelayLowPass[l] = 0.6f;
        p.DelayLowPass2[l] = 0.7f;
        p.DelayHighPass[l] = 0.05f;
        p.DelayHighPass2[l] = 0.08f;
        p.DelayDamp[l] = 0.4f;
        p.DelayInterpolate[l] = 1.0f;
        p.DelayTime[l] = 0.9000104f;
    }
}

// The reverb whose comb lines mix through its matrix, its early lines heard too.
void MatrixReverb(XPatch& p) {
    Reverb(p);
    p.MatrixReverb = 0;
    p.ReverbEarlyCombLines = 3;
    for (int l = 0; l < 4; ++l) {
        p.ReverbEarlyLevel[l] = 0.7f;
        p.ReverbEarlyLate[l] = 0.5f;
        p.ReverbEarlyThru[l] = 0.5f;
    }
}

struct StagedCase {
    const char* what;
    void (*set)(XPatch&);
    void (*edit)(XPatch&);    // what the host moved
    void (*inPlace)(XPatch&); // the work under the part's lock
    void (*stage)(XPatch&);   // a control thread's, the part playing
    bool (*install)(XPatch&); // the renderer's, before a block
    void (*again)(XPatch&);   // a move of the host after the lines were staged
};

void ReverbRebuilt(XPatch& p) {
    p.Reverb->BuildNetwork();
    p.Reverb->UpdateParams();
    p.Reverb->UpdateTimeverb();
}

bool ReverbInstalled(XPatch& p) {
    const bool current = p.Reverb->InstallStagedNetwork();
    p.Reverb->UpdateParams();
    p.Reverb->UpdateTimeverb();
    return current;
}

const StagedCase kStagedCases[] = {
    {"delay lengthened", ColouredDelay, [](XPatch& p) { p.DelayLength = 2.5f; },
     [](XPatch& p) { p.Delay->AllocBuffers(); }, [](XPatch& p) { p.Delay->StageBuffers(); },
     [](XPatch& p) { return p.Delay->InstallStagedBuffers(); }, [](XPatch& p) { p.DelayLength = 2.4f; }},
    {"delay shortened", ColouredDelay, [](XPatch& p) { p.DelayLength = 0.95f; },
     [](XPatch& p) { p.Delay->AllocBuffers(); }, [](XPatch& p) { p.Delay->StageBuffers(); },
     [](XPatch& p) { return p.Delay->InstallStagedBuffers(); }, [](XPatch& p) { p.DelayLength = 0.5f; }},
    {"delay reset, its length kept", ColouredDelay, [](XPatch&) {},
     [](XPatch& p) { p.Delay->AllocBuffers(); }, [](XPatch& p) { p.Delay->StageBuffers(); },
     [](XPatch& p) { return p.Delay->InstallStagedBuffers(); }, [](XPatch& p) { p.DelayLength = 1.01f; }},
    {"reverb with fewer comb lines", MatrixReverb, [](XPatch& p) { p.ReverbCombLines = 7; }, ReverbRebuilt,
     [](XPatch& p) { p.Reverb->StageNetwork(); }, ReverbInstalled, [](XPatch& p) { p.ReverbCombLines = 9; }},
    {"reverb with a comb tap moved", MatrixReverb, [](XPatch& p) { p.ReverbCombTap[2] = 0.3f; },
     ReverbRebuilt, [](XPatch& p) { p.Reverb->StageNetwork(); }, ReverbInstalled,
     [](XPatch& p) { p.ReverbCombTapL[2] = 0.5f; }},
    {"reverb reset, its network kept", MatrixReverb, [](XPatch&) {},
     [](XPatch& p) { p.Reverb->BuildNetwork(); }, [](XPatch& p) { p.Reverb->StageNetwork(); },
     [](XPatch& p) { return p.Reverb->InstallStagedNetwork(); },
     [](XPatch& p) { p.ReverbReflections[1] = 0.05f; }},
};

TEST(EffectResets, StagedLinesSoundAsTheResetInPlace) {
    for (const StagedCase& c : kStagedCases) {
        SCOPED_TRACE(c.what);
        SameDraws draws;
        EffectRig locked(48000.0f), staged(48000.0f);
        for (EffectRig* rig : {&locked, &staged}) {
            c.set(rig->p);
            rig->Prepare();
            Listen(*rig, 1.1f, 0.0f, 11);
            c.edit(rig->p);
        }
        c.inPlace(locked.p);
        c.stage(staged.p);
        EXPECT_TRUE(c.install(staged.p)) << "staged for what the cells hold";
        const std::vector<Frame> a = Listen(locked, 0.3f, 1.2f, 5), b = Listen(staged, 0.3f, 1.2f, 5);
        ASSERT_EQ(a.size(), b.size());
        int differ = 0, first = -1;
        for (size_t n = 0; n < a.size(); ++n)
            if (a[n] != b[n] && differ++ == 0) first = int(n);
        EXPECT_EQ(differ, 0) << "the first at frame " << first;
    }
}

// The host moved the cell again after the lines were staged: the renderer puts them in place and
// says they are stale, so the work runs again for what the cell holds; the lines they replaced go
// back only when a control thread gives them back.
TEST(EffectResets, StagedLinesForACellThatMovedOnAreSaidStale) {
    for (const StagedCase& c : kStagedCases) {
        SCOPED_TRACE(c.what);
        EffectRig rig(48000.0f);
        c.set(rig.p);
        rig.Prepare();
        Listen(rig, 0.1f, 0.0f, 3);
        c.edit(rig.p);
        c.stage(rig.p);
        c.again(rig.p);
        EXPECT_FALSE(c.install(rig.p));
        c.stage(rig.p);
        EXPECT_TRUE(c.install(rig.p));
        XDelay* delay = rig.p.Delay;
        XReverb* reverb = rig.p.Reverb;
        EXPECT_TRUE(delay->HasSpentBuffers() || reverb->HasSpentNetwork());
        EXPECT_TRUE(delay->ReleaseSpentBuffers() || reverb->ReleaseSpentNetwork());
        EXPECT_FALSE(delay->HasSpentBuffers() || reverb->HasSpentNetwork());
    }
}

} // namespace
} // namespace mv
