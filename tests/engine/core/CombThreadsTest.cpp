// The editor's comb retune runs on its own thread while the engine renders the part's comb voices:
// the retune and the renderer meet only at the guest bracket, the voice locks and the relaxed
// tracking values.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/dsp/filters/Comb.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "tests/support/EngineTestKit.h"

namespace {

using mvtest::EngineKit;

TEST(CombThreads, ARetuneWhileTheEngineRendersReachesTheSoundingVoices) {
    EngineKit kit("", 44100.0f, 64);
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.synth->LockEngine();
    p.CombMode = 1;
    for (int l = 0; l < 4; ++l) {
        p.CombFrequency[l] = 220.0f;
        p.CombRange[l] = 0.0f;
        p.CombTracking[l] = 0.0f;
        p.CombFeedback[l] = 0.9f;
        p.CombDelay[l] = 0.01f;
        p.CombMix[l] = 1.0f;
    }
    mv::PreparePatch(p);
    kit.synth->UnlockEngine();
    kit.preparePart(1, true, false, 4, true);

    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; !done.load(); ++i) {
            mv::StoreRelaxed(p.CombTracking[i & 3], float(i % 3)); // as the editor's control writes it
            mv::DeriveCombTracking(p, i & 3);
            mv::RetuneCombVoices(p);
        }
    });
    for (int b = 0; b < 400; ++b) {
        if (b % 50 == 0) kit.note(0, 48 + b / 50, 100, 0);
        kit.render();
        for (float x : kit.out(0)) ASSERT_TRUE(std::isfinite(x));
    }
    done = true;
    editor.join();

    // A last retune with one octave of tracking reaches every sounding voice.
    for (int l = 0; l < 4; ++l) {
        mv::StoreRelaxed(p.CombTracking[l], 1.0f);
        mv::DeriveCombTracking(p, l);
        mv::RetuneCombVoices(p);
    }
    int sounding = 0;
    for (int k = 0; k <= p.LastVoice; ++k) {
        const mv::XVoice* v = p.BoundVoices[k];
        if (!v || mv::VoiceIsFree(*v)) continue;
        ++sounding;
        const float octaves = (v->NoteVector[0] - p.CombCenter[0]) / 12.0f;
        EXPECT_NEAR(v->Comb.Track.Ratio[0], std::exp2(octaves), 1e-3f * std::exp2(octaves));
    }
    EXPECT_GT(sounding, 0);
}

} // namespace
