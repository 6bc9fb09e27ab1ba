// The engine's first open installs the voice kernels and the filters' control and note-start
// stages, and a note played through the engine runs them on its voice.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/dsp/DspRoutines.h"
#include "engine/dsp/FilterControl.h"
#include "engine/dsp/PatchPrepare.h"
#include "engine/dsp/VoiceKernel.h"
#include "tests/support/EngineTestKit.h"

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

} // namespace
