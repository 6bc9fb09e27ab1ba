// The engine, voice and arpeggiator hooks driven through the Patch/FX page's controls (and the
// Slicer and ModFactor controls of the other pages) on a part with sounding voices.
#include "tests/engine/editor/support/SoundingEditor.h"

#include "engine/core/XArpeggiator.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using edtest::EditorEnv;
using namespace mv;

struct EngineEnv : edtest::SoundingEditor {
    int held() const {
        int n = 0;
        for (int32_t k = 0; k <= part.LastVoiceIndex(); ++k)
            if (const XVoice* v = part.Voice(k); v && VoiceIsHeld(*v)) ++n;
        return n;
    }
    bool holds(int32_t note) const {
        for (int32_t k = 0; k <= part.LastVoiceIndex(); ++k)
            if (const XVoice* v = part.Voice(k); v && VoiceIsHeld(*v) && v->Note == note) return true;
        return false;
    }
};

// "Engine": every change locks; only one that moves the effect rate builds the effects anew (their
// lines then count at the new rate); the decimators follow the mode.
TEST(EditorHooksEngine, EngineModeLocksAndRebuildsTheEffectsOnlyWhenTheirRateMoves) {
    EngineEnv e;
    XPatch& p = e.p;
    const struct {
        int32_t Mode;
        bool Rebuilt;
        float FxRateFactor; // of the base rate
    } cases[] = {{1, false, 1}, {2, false, 1}, {9, true, 2}, {10, true, 4}, {1, true, 1}, {0, false, 1}};
    for (const auto& c : cases) {
        const float chorusRate = p.Chorus->State().Rate;
        e.locks = 0;
        e.set("Voice.Engine", c.Mode);
        EXPECT_EQ(p.Oversample, c.Mode);
        EXPECT_EQ(e.locks, 1) << c.Mode;
        const float base = PartEngineRates(p).SampleRate;
        EXPECT_FLOAT_EQ(p.Derived.FxRate[0], base * c.FxRateFactor) << c.Mode;
        EXPECT_FLOAT_EQ(p.Chorus->State().Rate, c.Rebuilt ? p.Derived.FxRate[0] : chorusRate) << c.Mode;
        e.env.kit().render(); // the part renders on in the new mode
        EXPECT_TRUE(std::isfinite(e.env.kit().out(0)[0])) << c.Mode;
    }
}

// Hooks that rewrite what sounding voices and the control modules read hold the part while they
// do: one lock (or more) a change.
TEST(EditorHooksEngine, HooksThatPrepareWhatTheRendererReadsHoldThePart) {
    EngineEnv e;
    const struct {
        const char* Name;
        double Value;
    } cases[] = {{"Voice.Reductor", 3}, {"Voice.AmpFilt", 1},
                 {"Modules.Slicer", 2}, {"Voice.DCFilter", 0.01},
                 {"Voice.MainMix", 1},  {"Voice.PartOut", 1},
                 {"Phaser1.Pitch", 2},  {"Phaser1.RealtimeSync", 1},
                 {"FilterB1.Type", 3},  {"AuxOsc2Waveforms.Formants", 3},
                 {"Osc1FM.TrueFM", 1},  {"AuxOsc1FM.TrueFM", 1},
                 {"OP2.TrueFM", 1}};
    for (const auto& c : cases) {
        e.locks = 0;
        e.set(c.Name, c.Value);
        EXPECT_GE(e.locks, 1) << c.Name;
        e.env.kit().render();
        EXPECT_TRUE(std::isfinite(e.env.kit().out(0)[0])) << c.Name;
    }
}

// The rate-derived values of the settings that only prepare the rates.
TEST(EditorHooksEngine, RateSettingsPrepareTheirDerivedValues) {
    EngineEnv e;
    XPatch& p = e.p;
    const auto& d = p.Derived;

    e.set("Voice.Reductor", 2); // stores 1: the generators run at half the render rate
    EXPECT_EQ(p.Reductor, 1);
    EXPECT_FLOAT_EQ(d.GeneratorRate[0], d.RenderRate[0] / 2);
    e.set("Voice.Reductor", 1);
    EXPECT_EQ(p.Reductor, 0);
    EXPECT_FLOAT_EQ(d.GeneratorRate[0], d.RenderRate[0]);

    e.set("Voice.Engine", 0); // one render step per sample
    e.set("Voice.ModRate", 8);
    e.set("Modifier2.ModFactor", 3);
    EXPECT_FLOAT_EQ(d.RateModScale[1], d.ControlTick[1] * 3.0f);
    e.set("Modules.Slicer", 1);
    e.set("Modifier3.Slicer", 1);
    EXPECT_FLOAT_EQ(d.ControlSmoothing[2], 1.0f / (1.0f * 8.0f));
    e.set("Modifier3.Slicer", 0);
    EXPECT_FLOAT_EQ(d.ControlSmoothing[2], 1.0f);

    // HyperEngine: the sub-steps at 44.1 kHz (base 4): Auto 15, Dual 7, Zero none.
    for (const auto& [mode, steps] : {std::pair{0, 15}, {2, 7}, {5, 0}, {34, 7}}) {
        e.locks = 0;
        e.set("Voice.HyperEngine", mode);
        EXPECT_EQ(d.HyperSteps, steps) << mode;
        EXPECT_EQ(e.locks, 1) << mode << ": the routine slots change under the lock";
    }

    // DCFilter: one coefficient in all four lanes, as the part's output filter reads it.
    e.set("Voice.DCFilter", 0);
    const float off = p.Render.DcCoefficient[0];
    e.set("Voice.DCFilter", 20);
    EXPECT_NE(p.Render.DcCoefficient[0], off);
    for (int l = 1; l < 4; ++l) EXPECT_FLOAT_EQ(p.Render.DcCoefficient[l], p.Render.DcCoefficient[0]) << l;

    // AltSign: masks set from 0 up, cleared below.
    e.set("Voice.AltSign", -5);
    for (int32_t m : d.AltSignMask) EXPECT_EQ(m, 0);
    e.set("Voice.AltSign", 0);
    for (int32_t m : d.AltSignMask) EXPECT_EQ(m, -1);
}

// ModRate: every bound voice's control countdown restarts at the new rate, under the lock.
TEST(EditorHooksEngine, ModRateReachesEveryBoundVoice) {
    EngineEnv e;
    XPatch& p = e.p;
    e.locks = 0;
    e.set("Voice.ModRate", 12);
    EXPECT_EQ(p.ControlRate, 12);
    EXPECT_EQ(e.locks, 1);
    int bound = 0;
    for (int32_t k = 0; k <= p.LastVoice; ++k)
        if (const XVoice* v = p.BoundVoices[k]) {
            EXPECT_EQ(v->ControlCountdown, 12) << k;
            ++bound;
        }
    EXPECT_GT(bound, 0);
}

// Routing buttons, Oscillate and the part's notes.
TEST(EditorHooksEngine, RoutingIdleRoutineAndNotes) {
    EngineEnv e;
    XPatch& p = e.p;
    e.set("Voice.MainMix", 0);
    for (int32_t m : p.MainMask) EXPECT_EQ(m, 0);
    e.set("Voice.MainMix", 1);
    for (int32_t m : p.MainMask) EXPECT_EQ(m, -1);
    e.set("Voice.PartOut", 1);
    for (int32_t m : p.SecondMask) EXPECT_EQ(m, -1);

    e.locks = 0;
    e.set("Voice.Oscillate", 1);
    EXPECT_EQ(p.DspSlots.Idle, Routine(XRoutine::VoiceIdleOscillate));
    EXPECT_EQ(e.locks, 1);
    e.set("Voice.Oscillate", 0);
    EXPECT_EQ(p.DspSlots.Idle, EmptyVoiceRoutine);

    // PlayNote plays its key under the lock; -1 sends all notes off.
    XParamSlider* playNote = nullptr;
    for (const auto& m : e.env.form->PageControls[PatchPage])
        if (auto* s = dynamic_cast<XParamSlider*>(m.View); s && s->Name == "PlayNote") playNote = s;
    ASSERT_NE(playNote, nullptr);
    e.locks = 0;
    playNote->SetValueWrite(false, true, 72, 0);
    EXPECT_EQ(p.PlayNote, 72);
    EXPECT_TRUE(e.holds(72));
    EXPECT_EQ(e.locks, 1);
    playNote->SetValueWrite(false, true, -1, 0);
    EXPECT_EQ(e.held(), 0);

    // A chord-memory note releases the part's voices.
    e.env.kit().note(0, 60, 100, 0);
    e.env.kit().render();
    ASSERT_GT(e.held(), 0);
    e.locks = 0;
    e.set("ChordMem.Note2", 4);
    EXPECT_EQ(e.held(), 0);
    EXPECT_EQ(e.locks, 1);
}

// The Voice header's panic reset: voices free, effect lines clear, under one lock.
TEST(EditorHooksEngine, VoiceHeaderResetsVoicesAndEffects) {
    EngineEnv e;
    XPatch& p = e.p;
    e.set("Chorus.Wet", 0.8);
    for (int i = 0; i < 10; ++i) {
        e.env.kit().note(0, 50 + i, 100, 0);
        e.env.kit().render();
    }
    ASSERT_GT(e.env.kit().sounding(1), 0);
    XSection* voice = nullptr;
    for (const auto& m : e.env.form->PageControls[PatchPage])
        if (auto* s = dynamic_cast<XSection*>(m.View); s && s->Caption == " Voice" && s->onClick) voice = s;
    ASSERT_NE(voice, nullptr);
    e.locks = 0;
    voice->onClick();
    EXPECT_EQ(e.locks, 1);
    EXPECT_EQ(e.env.kit().sounding(1), 0);
    const ChorusState& chorus = p.Chorus->State();
    double sum = 0;
    for (const float* line : chorus.Line)
        for (int32_t k = 0; k < chorus.Length; ++k) sum += std::fabs(line[k]);
    EXPECT_EQ(sum, 0.0);
}

// The arpeggiator's keys are staged without the lock and taken at the part's next render; the
// step sequencers' count likewise, and without sequencers the step signal is the zero vector.
TEST(EditorHooksEngine, ArpeggiatorSettingsAreStagedAndTaken) {
    EngineEnv e;
    XPatch& p = e.p;
    e.locks = 0;
    e.set("Voice.ArpMode", 1);
    EXPECT_EQ(e.locks, 0);
    EXPECT_TRUE(e.part.Arpeggiator.NeedsClock()) << "staged";
    e.env.kit().render();
    EXPECT_TRUE(e.part.Arpeggiator.ArpOn());
    e.set("Voice.ArpMode", 0);
    e.env.kit().render();
    EXPECT_FALSE(e.part.Arpeggiator.ArpOn());

    e.set("StepSeq.Sequencers", 2);
    e.env.kit().render();
    EXPECT_EQ(e.part.Arpeggiator.StepSequencerCount(), 2);
    EXPECT_GT(p.Derived.StepSeqLastStep, 0);
    p.StepValues = p.StepSeqValue[3];
    e.set("StepSeq.Sequencers", 0);
    e.env.kit().render();
    EXPECT_EQ(e.part.Arpeggiator.StepSequencerCount(), 0);
    EXPECT_EQ(p.Derived.StepSeqLastStep, 0);
    EXPECT_EQ(p.StepValues, p.Cells.ZeroVector ? p.Cells.ZeroVector : FallbackCell());
}

} // namespace
