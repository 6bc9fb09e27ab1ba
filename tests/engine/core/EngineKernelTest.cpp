// The engine's first open installs the voice kernels, the filters' control and note-start stages
// and the comb, and a note played through the engine runs them on its voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/filters/Comb.h"
#include "engine/dsp/filters/FilterControl.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/HannMagnitude.h"

namespace {

using mvtest::EngineKit;

TEST(EngineKernel, ANoteRunsTheKernelAndTheFilterStages) {
    EngineKit kit("", 48000.0f, 64);
    EXPECT_EQ(mv::Routine(mv::XRoutine::VoiceKernelFilterC), &mv::VoiceKernelFilterC);
    EXPECT_EQ(mv::VoiceModules().FilterControl, &mv::FilterControl);
    EXPECT_EQ(mv::VoiceModules().FilterNoteOn, &mv::FilterNoteOn);

    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.synth->LockEngine();
    p.AuxFilterMode = 1;
    p.AuxFilterType = 7;
    p.FilterMode = 1;
    for (int l = 0; l < 4; ++l) {
        p.AuxFilterTracking[l] = 1.0f;
        p.FilterCutoff[l] = 1000.0f;
        p.FilterRange[l] = 0.0f;
        p.FilterDrift[l] = 0.0f;
    }
    mv::PreparePatch(p);
    kit.synth->UnlockEngine();
    ASSERT_EQ(p.DspSlots.Kernel, &mv::VoiceKernelFilterC);

    kit.note(0, 72, 100, 0);
    kit.render();
    const mv::XVoice* sounding = nullptr;
    for (int k = 0; k <= p.LastVoice; ++k)
        if (!mv::VoiceIsFree(*p.BoundVoices[k])) sounding = p.BoundVoices[k];
    ASSERT_NE(sounding, nullptr);
    // The note start tracked the key (an octave above the centre), the control stage set the
    // ladder's coefficient at the render rate, and the kernel wrote the voice's buses.
    EXPECT_NEAR(sounding->AuxFilter.Track.Ratio[0], 2.0f, 1e-3f);
    const float rate = p.Derived.RenderRate[0];
    EXPECT_NEAR(sounding->MainFilter.Base[0], std::tan(3.14159265f * 1000.0f / rate), 1e-4f);
    EXPECT_NE(sounding->MainFilter.S1[0], 1.0f); // the ladder moved from its start state
    for (float o : sounding->Output) EXPECT_TRUE(std::isfinite(o));
}

// A noise-filled comb at 220 Hz with positive feedback, heard through the comb mix: the engine's
// output rings at the multiples of 440 Hz, at one, two and four render steps per frame.
TEST(EngineKernel, ACombNoteRingsAtItsPitchAtTheOutputs) {
    for (int steps : {1, 2, 4}) {
        EngineKit kit("", 44100.0f, 256);
        EXPECT_EQ(mv::Routine(mv::XRoutine::CombRender1), &mv::CombRender1);
        EXPECT_EQ(mv::VoiceModules().CombNoteOn, &mv::CombNoteOn);
        mv::XPatch& p = *kit.synth->Parts[0]->Patch;
        kit.synth->LockEngine();
        p.CombMode = 2;
        p.Oversample = steps == 1 ? 0 : steps == 2 ? 1 : 2;
        for (int l = 0; l < 4; ++l) {
            p.CombFrequency[l] = 220.0f;
            p.CombRange[l] = 0.0f;
            p.CombFeedback[l] = 0.995f;
            p.CombDamp[l] = 0.1f; // the harmonics far above the outputs' band die out first
            p.MixerMute[l] = 0;   // only the comb sounds
            p.CombDelay[l] = l == 0 ? 0.03f : 0.0f;
            p.CombMix[l] = l == 0 ? 1.0f : 0.0f;
        }
        mv::PreparePatch(p); // gives the part's voices their comb lines
        kit.synth->UnlockEngine();
        kit.preparePart(1, true, false, 4, true); // the real kernel
        kit.setSteps(1, steps);                   // the part's decimation filters for its steps
        kit.note(0, 60, 100, 0);
        std::vector<float> out;
        for (int b = 0; b < 40; ++b) {
            kit.render();
            out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
        }
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        for (int k = 1; k <= 3; ++k) {
            const double want = 440.0 * k;
            double best = want, most = -1.0;
            for (int j = -60; j <= 60; ++j) {
                const double f = want * (1.0 + 0.0005 * j);
                const double m = mvtest::HannMagnitude(out, f, 44100.0);
                if (m > most) most = m, best = f;
            }
            EXPECT_NEAR(best / want, 1.0, 0.005) << steps << " steps, peak " << k;
            // A peak, not the floor: well above the level between the harmonics.
            EXPECT_GT(most, 10.0 * mvtest::HannMagnitude(out, want + 220.0, 44100.0))
                << steps << " steps, peak " << k;
        }
    }
}

// Without VocoderFastMod the part's MIDI-modulation tick steps the vocoder's coefficients.
TEST(EngineKernel, TheMidiModulationTickStepsTheSlowVocoder) {
    EngineKit kit("", 44100.0f, 64);
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.synth->LockEngine();
    p.VocoderBands = 8;
    p.VocoderFastMod = 0;
    p.VocoderBandFilter = 0.2f;
    mv::PreparePatch(p);
    mv::PrepareSampleRates(p); // the band designs, as a patch load makes them
    kit.synth->UnlockEngine();
    ASSERT_EQ(p.Derived.VocoderSlowSpan, 64);
    kit.preparePart(1, true, false, 4, true);
    kit.note(0, 60, 100, 0);
    for (int b = 0; b < 8; ++b) kit.render();
    const mv::XVoice* sounding = nullptr;
    for (int k = 0; k <= p.LastVoice; ++k)
        if (!mv::VoiceIsFree(*p.BoundVoices[k])) sounding = p.BoundVoices[k];
    ASSERT_NE(sounding, nullptr);
    const float want = std::min(0.2f * p.Derived.RateRatio44k[0], 1.0f);
    EXPECT_FLOAT_EQ(sounding->Vocoder.Follower[0], want);
    EXPECT_FLOAT_EQ(sounding->Vocoder.Coeff[0][3][2], p.Derived.VocoderBandModulator.b0[3][2]);
    EXPECT_NE(sounding->Vocoder.Coeff[0][3][2], 0.0f);
}

} // namespace
