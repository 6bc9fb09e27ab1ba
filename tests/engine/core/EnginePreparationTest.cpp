// An engine opened through its VST 2 surface renders from prepared parts: the routine slots, the
// derived values, the effect objects and the voices' bindings exist before the first block, and a
// sample-rate change prepares every part again.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/PartPatchFiles.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/patch/IdSpaces.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/TempDir.h"

namespace {

using mvtest::EngineKit;

TEST(EnginePreparation, FirstOpenPreparesEveryPart) {
    for (const char* settings : {"", "[Engine]\nDAWThreading=1\n"}) {
        SCOPED_TRACE(settings);
        EngineKit kit(settings, 48000.0f, 64);
        for (int n = 1; n <= kit.synth->PartCount; ++n) {
            SCOPED_TRACE("part " + std::to_string(n));
            mv::XPatch& p = *kit.synth->Parts[n - 1]->Patch;
            // The built-in patch: aux saw, kernel A, Oversample 1 (two steps).
            EXPECT_EQ(p.DspSlots.AuxOscRender, mv::Routine(mv::XRoutine::AuxOscSawWaveRender));
            EXPECT_EQ(p.DspSlots.Kernel, mv::Routine(mv::XRoutine::VoiceKernelFilterA));
            EXPECT_EQ(p.DspSlots.OscStart, mv::Routine(mv::XRoutine::OscBasicStart));
            EXPECT_EQ(p.DspSlots.OscRender, mv::EmptyVoiceRoutine);
            EXPECT_EQ(p.Derived.RenderRate[0], 96000.0f);
            EXPECT_EQ(p.Derived.HyperSteps, 15);
            EXPECT_NE(p.Chorus, nullptr);
            EXPECT_NE(p.Reverb, nullptr);
            EXPECT_EQ(p.FxSweep, p.Phaser ? &p.Phaser->State().Sweep : nullptr);
            EXPECT_EQ(p.DspSlots.FxChain.State[0], nullptr); // no wet levels: an empty chain
            EXPECT_NE(p.GeneratorWaves[0].Data, nullptr);
            EXPECT_GT(p.Render.DcCoefficient[0], 0.0f);
        }
        // Voices are bound to their part's ids: volume from Env4, routes to their dummies.
        mv::XPatch& first = *kit.synth->Parts[0]->Patch;
        mv::XVoice& v = *first.BoundVoices[0];
        const mv::ParameterOffsetTables& ids = mv::PreparationIds();
        EXPECT_EQ(v.VolumeSource, ids.ResolveModSource(&v, first, first.VolumeModSource));
        EXPECT_EQ(v.Bind.OffModRoutes.Dest[2], &v.DummyDest[0]);
        EXPECT_NE(v.Bind.NoiseState[0], 0u);
    }
}

TEST(EnginePreparation, RateChangesPrepareAgainAndRebindAtTheNextFrame) {
    EngineKit kit("", 44100.0f, 64);
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.preparePart(1, true, false);
    EXPECT_EQ(p.Derived.RenderRate[0], 88200.0f);
    kit.note(0, 60, 100, 0);
    kit.render();
    mv::XVoice* sounding = nullptr;
    for (int k = 0; k <= p.LastVoice; ++k)
        if (!mv::VoiceIsFree(*p.BoundVoices[k])) sounding = p.BoundVoices[k];
    ASSERT_NE(sounding, nullptr);

    // A new rate: the rates follow and every voice is flagged; the next frame binds it.
    kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(p.Derived.RenderRate[0], 192000.0f);
    EXPECT_EQ(kit.synth->PartRates.SampleRate, 96000.0f);
    for (int k = 0; k <= p.LastVoice; ++k) EXPECT_EQ(p.BoundVoices[k]->Bind.Rebind, 1) << k;
    kit.preparePart(1, true, false); // the part as the test wants it, after the rate change
    kit.note(0, 62, 100, 0);
    kit.render();
    for (int k = 0; k <= p.LastVoice; ++k) {
        if (!mv::VoiceIsFree(*p.BoundVoices[k])) {
            EXPECT_EQ(p.BoundVoices[k]->Bind.Rebind, 0) << k;
        }
    }
}

// The editor's drain thread writes a wave cell without the part's lock and prepares it later; a
// rate change in between flags the voices, and the audio thread binds them at their next frame.
// Until the preparation has derived the new wave's shape (level and frame strides, frame count,
// table size) a voice keeps the wave its part was prepared for: bound to the new table with the
// old shape, the bracket super wave's reads left the table.
TEST(EnginePreparation, AWaveCellWrittenBeforeItsPreparationKeepsTheVoicesOnThePreparedWave) {
    struct Case {
        const char* wave;
        int32_t* cell;
        int32_t next;
        std::function<int32_t(const mv::XVoice&)> bound;
        std::function<int32_t(mv::XPatch&)> table; // the bound base a voice takes for `next`
    };
    EngineKit kit("", 44100.0f, 64);
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.preparePart(1, true, false);
    kit.synth->LockEngine();
    p.OscMode = 54; // [Wave] super: the bracket reads of every sub-voice
    p.OscWaveform[0] = 251;
    p.AuxOscMode = 1;
    p.AuxOscWaveform[0] = 835; // generator 1
    p.OPWaveform[0][0] = 835;
    mv::PreparePatch(p);
    mv::MarkPartVoicesForRebind(p);
    kit.synth->UnlockEngine();
    const Case cases[] = {
        {"oscillator", &p.OscWaveform[0], 18, [](const mv::XVoice& v) { return v.Bind.OscTableOrigin[0]; },
         [](mv::XPatch& q) {
             // Loaded here as an earlier preparation would have: a frame set of its own shape.
             const mv::XWaveTable& t = *mv::ResolveOscillatorWave(q, 18, true).Table;
             return mv::GatherBaseOf(t.Data) - t.First * (t.Size + 1);
         }},
        {"aux oscillator", &p.AuxOscWaveform[0], 2,
         [](const mv::XVoice& v) { return v.Bind.AuxOscTableBase[0]; },
         [](mv::XPatch& q) {
             return mv::GatherBaseOf(mv::ResolveSlotWave(q, 2, q.AuxOscOvertone[0], false).Data);
         }},
        {"operator", &p.OPWaveform[0][0], 2, [](const mv::XVoice& v) { return v.Bind.OpTableBase[0][0]; },
         [](mv::XPatch& q) {
             return mv::GatherBaseOf(mv::ResolveSlotWave(q, 2, q.OPOvertone[0][0], false).Data);
         }},
    };
    const auto sounding = [&] {
        std::vector<const mv::XVoice*> voices;
        for (int k = 0; k <= p.LastVoice; ++k)
            if (!mv::VoiceIsFree(*p.BoundVoices[k])) voices.push_back(p.BoundVoices[k]);
        return voices;
    };
    int key = 60;
    kit.note(0, key++, 100, 0);
    kit.render();
    float rate = 48000.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        ASSERT_FALSE(sounding().empty());
        const int32_t prepared = c.bound(*sounding()[0]);
        ASSERT_NE(prepared, c.table(p)) << "the new wave is another table";
        // The drain's write, then the host's rate change before the hooks' preparation; the
        // flagged voices bind as they render, a new note's among them.
        std::atomic_ref<int32_t>(*c.cell).store(c.next, std::memory_order_relaxed);
        kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
        rate = rate == 48000.0f ? 44100.0f : 48000.0f;
        kit.note(0, key++, 100, 0);
        kit.render();
        ASSERT_FALSE(sounding().empty());
        for (const mv::XVoice* v : sounding()) {
            EXPECT_EQ(v->Bind.Rebind, 0) << "bound again at its first frame";
            EXPECT_EQ(c.bound(*v), prepared) << "the wave the part was prepared for";
        }
        // The hooks' preparation under the part's lock: the voices take the new wave.
        kit.synth->LockPartEngine(1);
        mv::PreparePatch(p);
        mv::MarkPartVoicesForRebind(p);
        kit.synth->UnlockPartEngine(1);
        kit.note(0, key++, 100, 0);
        kit.render();
        for (const mv::XVoice* v : sounding()) EXPECT_EQ(c.bound(*v), c.table(p));
    }
    for (int ch = 0; ch < 2; ++ch)
        for (float x : kit.out(ch)) ASSERT_TRUE(std::isfinite(x));
}

// A patch loaded into a part arrives prepared: its modes choose the slots, its rates follow the
// engine, its effects are new and its Polyphony sets the part's voices.
TEST(EnginePreparation, ALoadedPatchIsPrepared) {
    EngineKit kit("", 48000.0f, 64);
    mvtest::TempDir dir;
    const std::string file =
        dir.write("Loaded.zq", "[Engine]\r\nVersion=4.8.H\r\n[Voice]\r\nMonoMode=1\r\nPolyphony=8\r\n"
                               "Oversample=0\r\n[Modules]\r\nAuxOscMode=1\r\n"
                               "AuxFilterType=4\r\nOscMode=5\r\n[Effects]\r\n[Chorus]\r\nChorusWet=0.5\r\n");
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    p.ChorusWet[0] = 0.5f; // a chorus switched on holds lines
    mv::SelectEffectChain(p);
    // What the chorus played: a loud frame through it, which its first line holds.
    for (float& x : p.Render.FxSample) x = 0.5f;
    mv::ChorusControl(&p.Chorus->State(), &p);
    mv::ChorusProcess(&p.Chorus->State(), &p);
    ASSERT_NE(p.Chorus->State().Line[0][0], 0.0f);
    std::string error;
    ASSERT_TRUE(mv::LoadPartPatchFile(*kit.synth, 1, file, true, error)) << error;
    EXPECT_EQ(p.DspSlots.AuxOscRender, mv::Routine(mv::XRoutine::AuxOscSineWaveRender));
    EXPECT_EQ(p.DspSlots.Kernel, mv::Routine(mv::XRoutine::VoiceKernelFilterQ));
    EXPECT_EQ(p.DspSlots.OscRender, mv::Routine(mv::XRoutine::OscBracketWaveRender));
    EXPECT_EQ(p.Derived.RenderRate[0], 48000.0f);
    EXPECT_EQ(p.Chorus->State().Line[0][0], 0.0f) << "made anew for the loaded patch: its lines from silence";
    EXPECT_EQ(p.LastVoice, 7);
    EXPECT_EQ(p.StagedLastVoice, 15); // the next initialisation goes back to 16 voices
}

} // namespace
