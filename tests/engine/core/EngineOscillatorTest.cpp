// The engine's first open installs the main oscillator's modes under their routine names, and a
// note of a patch that selects one runs its oscillator at the note's pitch in the engine's voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/HannMagnitude.h"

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

// A note of a patch that selects a mode, heard at the plug-in's main output: the patch's own
// envelopes, mixer and amplifier, the oscillator routed past the filters by PreFilterMix. One
// engine plays every case: each selects its modes as a patch change does (prepared, the part's
// voices and signal fresh), so nothing of the last note plays into the next.
std::vector<float> RenderNote(EngineKit& kit, int32_t mode, int32_t auxMode, int key) {
    mv::XMulti& part = *kit.synth->Parts[0];
    mv::XPatch& p = *part.Patch;
    kit.synth->LockEngine();
    p.OscMode = mode;
    p.AuxOscMode = auxMode;
    p.Oversample = 0;
    for (int l = 0; l < 4; ++l) p.PreFilterMix[l] = 1.0f;
    mv::PreparePatch(p);
    part.ResetPartVoices();
    kit.synth->UnlockEngine();
    kit.preparePart(1, true, false, 4, true); // the patch's own kernel
    mv::InstallControlModules();              // and its own envelopes
    kit.note(0, key, 100, 0);
    std::vector<float> out;
    for (int b = 0; b < 24; ++b) {
        kit.render();
        if (b >= 4) out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
    return out;
}

TEST(EngineOscillator, EachModeSoundsAtTheNotePitchAtTheOutput) {
    struct Case {
        int32_t Mode;
        bool Sounds;
        int32_t AuxMode = 0;
    };
    const Case cases[] = {
        // The aux oscillator alone (the main one off; the link modes through the main signal),
        // then the super and hyper modes of both (hyper saw, wave and sync) and the formant of the aux
        // oscillator.
        {0, true, 1},  {0, true, 2},  {0, true, 11}, {0, true, 48}, {0, true, 8},  {0, true, 13},
        {0, false, 9}, {0, true, 33}, {0, true, 49}, {0, true, 37}, {0, true, 35}, {35, true},
        {41, true},    {33, true},    {40, true},    {51, true},    {55, true},    {1, true},
        {2, true},     {3, true},     {4, true},     {5, true},     {6, true},     {7, true},
        {8, true},     {12, true},    {13, true},    {14, true},    {15, true},    {16, true},
        {17, true},    {18, true},    {19, true},    {20, true},    {10, true},    {50, true},
        {36, true},    {37, true},    {38, true},    {39, true},    {42, true},    {43, true},
        {47, true},    {48, true},    {49, true},    {44, true},    {45, true},    {46, true},
        {0, true, 44}, {0, true, 45}, {0, true, 46}, {0, false}, // off
        {11, false},                                             // SyncOsc: a phase source only
        {9, false},                 // AuxOsc Modulation without an aux oscillator
        {-3, false},   {99, false}, // not modes at all
    };
    EngineKit kit("", 44100.0f, 256);
    for (const Case& c : cases) {
        for (int key : {45, 69, 93}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " aux " << c.AuxMode << " key " << key);
            const std::vector<float> out = RenderNote(kit, c.Mode, c.AuxMode, key);
            double energy = 0.0, sum = 0.0;
            for (float x : out) {
                ASSERT_TRUE(std::isfinite(x));
                energy += double(x) * x;
                sum += x;
            }
            const double rms = std::sqrt(energy / double(out.size()));
            if (!c.Sounds) {
                EXPECT_LT(rms, 1e-6);
                continue;
            }
            ASSERT_GT(rms, 0.01);
            // A wave about zero: no level that builds up from step to step (a link mode's output
            // summed into the main signal that no oscillator clears).
            EXPECT_LT(std::fabs(sum / double(out.size())), 0.1 * rms);
            const double want = 440.0 * std::exp2((key - 69) / 12.0);
            double best = want, most = -1.0;
            for (int j = -60; j <= 60; ++j) {
                const double f = want * (1.0 + 0.0005 * j);
                const double m = mvtest::HannMagnitude(out, f, 44100.0);
                if (m > most) most = m, best = f;
            }
            EXPECT_NEAR(best / want, 1.0, 0.003);
            // The fundamental stands far above the floor between the harmonics.
            EXPECT_GT(most, 30.0 * mvtest::HannMagnitude(out, want * 1.5, 44100.0));
        }
    }
}

} // namespace
