// The editor's comb tracking edits run on its own thread while the engine renders the part's comb
// voices: the editor writes the relaxed tracking values and raises the part's request; the
// renderer retunes its sounding voices when it serves the request, on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/patch/XPartRender.h"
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
            mv::RequestVoiceWork(p.Render, mv::kRetuneCombs);
        }
    });
    for (int b = 0; b < 400; ++b) {
        if (b % 50 == 0) kit.note(0, 48 + b / 50, 100, 0);
        kit.render();
        for (float x : kit.out(0)) ASSERT_TRUE(std::isfinite(x));
    }
    done = true;
    editor.join();

    // A last edit to one octave of tracking reaches every sounding voice at the next block.
    for (int l = 0; l < 4; ++l) {
        mv::StoreRelaxed(p.CombTracking[l], 1.0f);
        mv::DeriveCombTracking(p, l);
    }
    mv::RequestVoiceWork(p.Render, mv::kRetuneCombs);
    kit.render();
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
