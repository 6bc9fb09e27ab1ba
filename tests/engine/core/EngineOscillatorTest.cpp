// The engine's first open installs the main oscillator's modes under their routine names, and a
// note of a patch that selects one runs its oscillator at the note's pitch in the engine's voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/dsp/DspRoutines.h"
#include "engine/dsp/Oscillators.h"
#include "engine/dsp/PatchPrepare.h"
#include "tests/support/EngineTestKit.h"

namespace {

using mvtest::EngineKit;

TEST(EngineOscillator, FirstOpenInstallsTheModesAndANoteRunsThem) {
    struct Case {
        int32_t Mode;
        mv::XRoutine Render;
        mv::XVoiceRoutine Installed;
        double HalfSteps; // Ultrasine steps twice per generator step
    };
    const Case cases[] = {
        {5, mv::XRoutine::OscBracketWaveRender, mv::OscBracketWaveRender, 1.0},
        {10, mv::XRoutine::OscSineWaveRender, mv::OscSineWaveRender, 1.0},
        {13, mv::XRoutine::OscStarWaveRender, mv::OscStarWaveRender, 1.0},
        {15, mv::XRoutine::OscTriangleRender, mv::OscTriangleRender, 1.0},
        {50, mv::XRoutine::OscUltrasineRender, mv::OscUltrasineRender, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        EngineKit kit("", 44100.0f, 256);
        EXPECT_EQ(mv::Routine(c.Render), c.Installed);
        mv::XPatch& p = *kit.synth->Parts[0]->Patch;
        kit.synth->LockEngine();
        p.OscMode = c.Mode;
        p.AuxOscMode = 0; // only the main oscillator sounds
        p.Oversample = 0;
        mv::PreparePatch(p);
        kit.synth->UnlockEngine();
        ASSERT_EQ(p.DspSlots.OscRender, c.Installed);
        kit.note(0, 69, 100, 0);
        double largest = 0.0;
        const mv::XVoice* sounding = nullptr;
        for (int b = 0; b < 8; ++b) {
            kit.render();
            for (int k = 0; k <= p.LastVoice; ++k)
                if (!mv::VoiceIsFree(*p.BoundVoices[k])) sounding = p.BoundVoices[k];
            ASSERT_NE(sounding, nullptr);
            const float y = sounding->Osc.Output[0];
            ASSERT_TRUE(std::isfinite(y));
            largest = std::max(largest, double(std::fabs(y)));
        }
        // The voice's oscillator ran at the note's pitch and put out its wave.
        const double hz = c.HalfSteps * double(uint32_t(sounding->OscIncrement[0])) *
                          p.Derived.GeneratorRate[0] / 4294967296.0;
        EXPECT_NEAR(hz / 440.0, 1.0, 0.01);
        EXPECT_GT(largest, 0.05);
        EXPECT_NE(sounding->OscPhase[0], 0u);
    }
}

} // namespace
