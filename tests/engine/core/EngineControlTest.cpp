// The control modules on the engine's real path: a note played through the plug-in surface starts
// the voice's envelopes, matrices and LFOs, its control ticks run them, and what they compute
// reaches the kernel's stages and the part's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "tests/support/EngineTestKit.h"

namespace {

using mvtest::EngineKit;

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 64;

// The part's first sounding voice, or null.
const mv::XVoice* SoundingVoice(const mv::XPatch& p) {
    for (int k = 0; k <= p.LastVoice; ++k)
        if (!mv::VoiceIsFree(*p.BoundVoices[k])) return p.BoundVoices[k];
    return nullptr;
}

// Renders `ms` milliseconds and appends the main left channel.
void RenderMs(EngineKit& kit, float ms, std::vector<float>& out) {
    const int blocks = int(std::ceil(ms * kRate / 1000.0f / float(kBlock)));
    for (int b = 0; b < blocks; ++b) {
        kit.render();
        out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
}

float Rms(const std::vector<float>& x, float fromMs, float toMs) {
    const size_t a = size_t(fromMs * kRate / 1000.0f), b = size_t(toMs * kRate / 1000.0f);
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
    return float(std::sqrt(sum / double(b - a)));
}

// The engine with its own control modules (the kit puts test envelopes in), and part 1's patch
// edited under the engine lock and prepared again.
template <typename Edit>
void EditPart1(EngineKit& kit, Edit edit) {
    mv::InstallControlModules();
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.synth->LockEngine();
    edit(p);
    mv::PreparePatch(p);
    kit.synth->UnlockEngine();
}

// The part's noise through the default kernel is the only sound before the oscillators exist;
// the amplifier envelope (lane 4, the part's volume source) shapes it: a 50 ms attack, a hold
// until note-off and a 100 ms release after which the voice is free.
TEST(EngineControl, TheAmplifierEnvelopeShapesARenderedNote) {
    EngineKit kit("", kRate, kBlock);
    EditPart1(kit, [](mv::XPatch& p) {
        for (int l = 0; l < 4; ++l) p.FilterNoise[l] = 1.0f;
        p.EnvTime[0][3] = 0.05f;
        p.EnvTime[8][3] = 0.1f;
    });
    std::vector<float> held, released;
    kit.note(0, 60, 127, 0);
    RenderMs(kit, 300.0f, held);
    ASSERT_EQ(kit.sounding(1), 1);
    kit.send(0x80, 60, 0, 0);
    RenderMs(kit, 300.0f, released);

    const float steady = Rms(held, 150.0f, 300.0f);
    ASSERT_GT(steady, 1e-3f) << "the note sounds";
    for (float x : held) ASSERT_TRUE(std::isfinite(x));
    // The attack rises through its 50 ms, then the level holds.
    EXPECT_LT(Rms(held, 0.0f, 10.0f), 0.5f * steady);
    EXPECT_GT(Rms(held, 35.0f, 45.0f), Rms(held, 0.0f, 10.0f) * 1.5f);
    EXPECT_NEAR(Rms(held, 60.0f, 100.0f), steady, 0.25f * steady);
    // The release falls over its 100 ms, then the voice is free and the part silent.
    EXPECT_NEAR(Rms(released, 0.0f, 5.0f), steady, 0.35f * steady);
    EXPECT_LT(Rms(released, 60.0f, 90.0f), 0.6f * steady);
    EXPECT_LT(Rms(released, 150.0f, 300.0f), 0.01f * steady);
    EXPECT_EQ(kit.sounding(1), 0);
}

// A modulation row on "FilterA1Mod" and an envelope stage's modulation source, on a voice that a
// note started through the engine: the filter control reads the row's sum as the cutoff term of
// filter A's lane 1, and the kernel's envelope-modulation tap follows the stage lane 1 is in.
TEST(EngineControl, MatrixAndEnvelopeTapsReachTheFilterAndTheKernel) {
    EngineKit kit("", kRate, kBlock);
    EditPart1(kit, [](mv::XPatch& p) {
        p.AuxFilterMode = 1;
        for (int l = 0; l < 4; ++l) {
            p.AuxFilterCutoff[l] = 500.0f;
            p.AuxFilterRange[l] = 0.0f; // cut = cutoff x (1 + the cutoff terms)
            p.AuxFilterTracking[l] = 0.0f;
            p.FilterDrift[l] = 0.0f;
        }
        p.ModSource[0][0] = mv::kConstantId;
        p.ModDest[0][0] = 617; // FilterA1Mod
        p.ModAmount[0][0] = 1.0f;
        p.EnvModSource[2][0] = mv::kConstantId; // lane 1's sustain stage taps 1.0
        p.EnvTime[8][3] = 0.2f;                 // the voice outlives lane 1's release
    });
    const mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    ASSERT_NE(p.Derived.EnvModActive, 0);
    kit.note(0, 60, 100, 0);
    for (int b = 0; b < 20; ++b) kit.render();
    const mv::XVoice* v = SoundingVoice(p);
    ASSERT_NE(v, nullptr);

    EXPECT_FLOAT_EQ(v->Matrix.DirectInput[mv::kDirectFilterA][0], 1.0f);
    EXPECT_FLOAT_EQ(v->Matrix.DirectInput[mv::kDirectFilterA][1], 0.0f);
    const double pi = 3.14159265358979;
    EXPECT_NEAR(v->AuxFilter.Base[0], std::tan(pi * 1000.0 / p.Derived.RenderRate[0]), 2e-4);
    EXPECT_NEAR(v->AuxFilter.Base[1], std::tan(pi * 500.0 / p.Derived.RenderRate[1]), 2e-4);

    EXPECT_EQ(v->EnvStage[0], 2 * mv::kEnvStageUnit);
    EXPECT_FLOAT_EQ(v->Amp.EnvMod.Lanes[0], 1.0f);
    EXPECT_FLOAT_EQ(v->Amp.EnvMod.Lane1, 1.0f);
    EXPECT_FLOAT_EQ(v->Amp.EnvMod.Lanes[1], 0.0f);
    kit.send(0x80, 60, 0, 0);
    for (int b = 0; b < 4; ++b) kit.render();
    ASSERT_EQ(SoundingVoice(p), v);
    EXPECT_GE(v->EnvStage[0], mv::kEnvReleaseStage);
    EXPECT_FLOAT_EQ(v->Amp.EnvMod.Lanes[0], 0.0f) << "the release stages tap nothing";
}

// An LFO, a modifier and a note-matrix row of a note started through the engine: the LFO swings
// at its rate from tick to tick, the modifier adds its two scaled sources, and the note matrix
// set the LFO's level input once, from the velocity.
TEST(EngineControl, LfoModifierAndNoteMatrixRunOnARenderedNote) {
    EngineKit kit("", kRate, kBlock);
    EditPart1(kit, [](mv::XPatch& p) {
        p.LfoRate[0] = 10.0f;
        p.ModifierOperation[0] = 1; // +
        p.ModifierSource1[0] = mv::kConstantId;
        p.ModifierSource2[0] = mv::kConstantId;
        p.ModifierConstant1[0] = 0.25f;
        p.ModifierConstant2[0] = 0.5f;
        p.NoteModSource[0][0] = 38; // the velocity factor
        p.NoteModDest[0][0] = 479;  // LFO1Level
        p.NoteModAmount[0][0] = 0.5f;
        p.ModSource[7][0] = 1; // a row reads LFO1: an LFO nobody reads leaves its output alone
    });
    const mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.note(0, 60, 100, 0);
    kit.render();
    const mv::XVoice* v = SoundingVoice(p);
    ASSERT_NE(v, nullptr);
    float low = 0.0f, high = 0.0f;
    for (int b = 0; b < int(0.2f * kRate) / kBlock; ++b) { // two LFO cycles
        kit.render();
        low = std::min(low, v->Lfo.Output[0]);
        high = std::max(high, v->Lfo.Output[0]);
    }
    EXPECT_LT(low, -0.5f);
    EXPECT_GT(high, 0.5f);
    EXPECT_FLOAT_EQ(v->Modifier[0], 0.75f);
    EXPECT_NEAR(v->Lfo.LevelInput[0], 0.5f * v->VelocityFactor[0], 1e-6f);
    EXPECT_GT(v->VelocityFactor[0], 0.0f);
}

} // namespace
