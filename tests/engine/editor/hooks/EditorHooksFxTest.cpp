// The effect and vocoder hooks driven through the controls the pages build: the mirrors and derived
// values they keep, the effect chain they install, the rebuilds they run and when they lock.
#include "tests/engine/editor/support/SoundingEditor.h"

#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "tests/engine/dsp/effects/EffectRoutineIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

using edtest::EditorEnv;
using namespace mv;

// An editor on a part with sounding voices; the lock's clock counts the locks taken.
struct FxEnv : edtest::SoundingEditor {
    XSection* section(const std::string& caption) {
        for (const auto& page : env.form->PageControls)
            for (const auto& m : page)
                if (auto* s = dynamic_cast<XSection*>(m.View); s && s->Caption == " " + caption && s->onClick)
                    return s;
        ADD_FAILURE() << "no section " << caption;
        return nullptr;
    }
};

// An effect's own edits are hooks by its stage and their index in its row: each resolves to a hook
// of its own that carries the edit's name and binding rule; a slot past the row's list is pending.
TEST(EditorHooksFx, EffectEditsResolveByStageAndIndex) {
    std::set<XHookFn> seen;
    int edits = 0;
    for (const XEffectRow* row : EffectRows())
        for (int k = 0; k < kMaxFxEdits; ++k) {
            const XHookId id = EffectEditHook(row->Stage, k);
            const XHookFn fn = FindHook(id);
            if (size_t(k) >= row->Edits.size()) {
                EXPECT_EQ(fn, nullptr) << row->Name << " slot " << k;
                EXPECT_STREQ(HookName(id), "") << row->Name << " slot " << k;
                continue;
            }
            const XFxEdit& edit = row->Edits[size_t(k)];
            ++edits;
            ASSERT_NE(fn, nullptr) << edit.Name;
            EXPECT_TRUE(seen.insert(fn).second) << edit.Name << " shares its hook";
            EXPECT_STREQ(HookName(id), edit.Name);
            EXPECT_EQ(FxHookKeepsBindings(fn), edit.KeepsBindings) << edit.Name;
        }
    EXPECT_GT(edits, 0);
}

// A control stores the first cell of its half; the hook copies it into the mirror the effect
// routine reads with it. The mirrors start from a sentinel, so a hook that does not run shows.
TEST(EditorHooksFx, MirrorsFollowTheStoredCellWithoutLocking) {
    FxEnv fx;
    XPatch& p = fx.p;
    const struct {
        const char* Name;
        float Value;
        float* Cell;
        float* Mirror;
    } cases[] = {
        {"FXDevice1.Overdrive", 0.7f, &p.Overdrive[0], &p.Overdrive[1]},
        {"FXDevice2.Distortion", -1.25f, &p.Distortion[2], &p.Distortion[3]},
        {"FXDevice1.Threshold", 2.5f, &p.Threshold[0], &p.Threshold[1]},
        {"Chorus.Dry", 0.3f, &p.ChorusDry[0], &p.ChorusDry[1]},
        {"Chorus.Pan", -0.4f, &p.ChorusPan[0], &p.ChorusPan[1]},
        {"Chorus.StereoWidth", 0.6f, &p.ChorusStereoWidth[0], &p.ChorusStereoWidth[1]},
        {"Chorus.MixA", 0.15f, &p.ChorusMix1[0], &p.ChorusMix1[1]},
        {"Chorus.MixB", 0.2f, &p.ChorusMix2[0], &p.ChorusMix2[1]},
        {"Phaser2.Smooth", 0.5f, &p.PhaserSmooth[2], &p.PhaserSmooth[3]},
        {"Delay2.Interpolate", 0.25f, &p.DelayInterpolate[2], &p.DelayInterpolate[3]},
        {"Reverb1.Rate", 0.5f, &p.ReverbRate[0], &p.ReverbRate[1]},
        {"Reverb2.Random", 0.75f, &p.ReverbRandom[2], &p.ReverbRandom[3]},
        {"Reverb1.Modulation", 0.125f, &p.ReverbMod[0], &p.ReverbMod[1]},
        {"Reverb1.Smooth", 0.5f, &p.ReverbSmooth[0], &p.ReverbSmooth[1]},
        {"Reverb1.Interpolate", 0.5f, &p.ReverbInterpolate[0], &p.ReverbInterpolate[1]},
        {"Reverb1.AuxWet", 0.35f, &p.TimeverbWet[0], &p.TimeverbWet[1]},
        {"Reverb1.AuxPass", 0.45f, &p.TimeverbPass[0], &p.TimeverbPass[1]},
        {"Phaser1.FXBalance1", -0.5f, &p.FXBalance1[0], &p.FXBalance1[1]},
        {"Phaser2.FXBalance2", 0.5f, &p.FXBalance2[0], &p.FXBalance2[1]},
    };
    for (const auto& c : cases) {
        *c.Mirror = -3.0f;
        fx.locks = 0;
        fx.set(c.Name, c.Value);
        EXPECT_FLOAT_EQ(*c.Cell, c.Value) << c.Name;
        EXPECT_FLOAT_EQ(*c.Mirror, c.Value) << c.Name;
        EXPECT_EQ(fx.locks, 0) << c.Name << ": a mirror is a single store";
    }
    // Integer pairs: the buttons store -1 or 0 in the first cell.
    p.PhaserRealtimeSync[1] = 77;
    fx.set("Phaser1.RealtimeSync", 2);
    EXPECT_EQ(p.PhaserRealtimeSync[1], p.PhaserRealtimeSync[0]);
    p.PhaserFlanger[3] = 5;
    fx.set("Phaser2.Flanger2", 1);
    EXPECT_EQ(p.PhaserFlanger[2], -1);
    EXPECT_EQ(p.PhaserFlanger[3], -1);
}

// Derived values: the limiter's flag, the cross-fade lanes and rests, the brightness scale, the
// effect tick, the phaser LFO rates and the vocoder's spans.
TEST(EditorHooksFx, DerivedValuesFollowTheirControls) {
    FxEnv fx;
    XPatch& p = fx.p;
    const auto& d = p.Derived;

    fx.set("FXDevice1.Ratio", 0);
    fx.set("FXDevice2.Ratio", 0);
    EXPECT_EQ(d.LimiterActive, 0);
    EXPECT_EQ(p.Render.LimiterOn, 0);
    fx.set("FXDevice2.Ratio", 2);
    EXPECT_EQ(d.LimiterActive, 1);
    EXPECT_EQ(p.Render.LimiterOn, 1);
    EXPECT_FLOAT_EQ(p.Render.LimiterSlope[3], 2.0f) << "the mirror reaches the limiter";
    fx.set("FXDevice2.Ratio", 0);
    EXPECT_EQ(d.LimiterActive, 0);

    fx.set("Phaser1.FX2CrossFade", 0.3);
    fx.set("Phaser2.FX3CrossFade", 0.9);
    for (int l = 0; l < 4; ++l) {
        EXPECT_FLOAT_EQ(p.FX2CrossFade[l], 0.3f) << l;
        EXPECT_FLOAT_EQ(d.FX2CrossFadeComplement[l], 0.7f) << l;
        EXPECT_FLOAT_EQ(p.Render.CrossB1[l], 0.7f) << l;
        EXPECT_FLOAT_EQ(p.FX3CrossFade[l], 0.9f) << l;
        EXPECT_NEAR(p.Render.CrossB2[l], 0.1f, 1e-6) << l;
    }

    // The brightness scale by the effect rate: exponent 0.25 without FX oversampling.
    fx.set("FXEngine.FXBrightness", 0.8);
    const XEngineRates e = PartEngineRates(p);
    const float expected = 0.8f * std::pow(e.RealSampleBase / d.FxRate[0], 0.25f);
    for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(d.FxFilterScale[l], expected) << l;

    // FXModRate shows the stored value + 1; the part frame's effect tick takes the stored one.
    fx.set("FXEngine.FXModRate", 8);
    EXPECT_EQ(p.FXControlRate, 7);
    EXPECT_EQ(p.Render.FxControlPeriod, 7);
    fx.set("FXEngine.FXModRate", 0);
    EXPECT_EQ(p.FXControlRate, -1);
    EXPECT_EQ(p.Render.FxControlPeriod, 0) << "a negative rate ticks every sample";

    // Phaser rates: the step is the rate, or 1 / rate while clocked (0 for 0).
    fx.set("Phaser1.Clocked", 0);
    fx.set("Phaser1.RateL", 0.5);
    EXPECT_FLOAT_EQ(d.PhaserLfoRate[0], 0.5f);
    fx.set("Phaser1.Clocked", 1);
    EXPECT_FLOAT_EQ(d.PhaserLfoRate[0], 2.0f);
    EXPECT_FLOAT_EQ(d.PhaserLfoRate[1], 1.0f / p.PhaserRate[1])
        << "the mirrored flag clocks the right lane too";
    fx.set("Phaser1.RateL", 0);
    EXPECT_FLOAT_EQ(d.PhaserLfoRate[0], 0.0f);

    // Vocoder spans: 16 bands with FastMod on and PostFilter off.
    fx.set("Vocoder.FastMod", 1);
    fx.set("Vocoder.PostFilter", 0);
    fx.set("Vocoder.Bands", 16);
    EXPECT_EQ(d.VocoderFastSpan, 128);
    EXPECT_EQ(d.VocoderPreSpan, 128);
    EXPECT_EQ(d.VocoderSlowSpan, 0);
    EXPECT_EQ(d.VocoderPostSpan, 0);
    fx.set("Vocoder.PostFilter", 1);
    EXPECT_EQ(d.VocoderPostSpan, 128);
    EXPECT_EQ(d.VocoderPreSpan, 0);
    fx.set("Vocoder.Bands", 0);
    EXPECT_EQ(d.VocoderFastSpan + d.VocoderPreSpan + d.VocoderSlowSpan + d.VocoderPostSpan, 0);
}

// A band slider redesigns the filters its mask names: Bandwidth (1) the modulator's band-passes,
// Resonance (2) the carrier's.
TEST(EditorHooksFx, VocoderBandSlidersRedesignTheirFiltersOnly) {
    FxEnv fx;
    XPatch& p = fx.p;
    fx.set("Vocoder.Bands", 16);
    const auto modulator = p.Derived.VocoderBandModulator;
    const auto carrier = p.Derived.VocoderBandCarrier;
    fx.set("Vocoder.Bandwidth", 0.5);
    EXPECT_NE(std::memcmp(&modulator, &p.Derived.VocoderBandModulator, sizeof modulator), 0);
    EXPECT_EQ(std::memcmp(&carrier, &p.Derived.VocoderBandCarrier, sizeof carrier), 0);
    const auto modulator2 = p.Derived.VocoderBandModulator;
    fx.set("Vocoder.Resonance", 0.5);
    EXPECT_NE(std::memcmp(&carrier, &p.Derived.VocoderBandCarrier, sizeof carrier), 0);
    EXPECT_EQ(std::memcmp(&modulator2, &p.Derived.VocoderBandModulator, sizeof modulator2), 0);
}

// The chain: a Wet level that leaves or enters zero installs another chain under the lock; a drag
// that crosses no zero locks nothing; FXConfig places the stages.
TEST(EditorHooksFx, WetLevelsInstallTheChainUnderTheLockOnlyWhenItChanges) {
    FxEnv fx;
    XPatch& p = fx.p;
    const XFxChain& chain = p.DspSlots.FxChain;
    for (const char* wet :
         {"Chorus.Wet", "Delay1.Wet", "Delay2.Wet", "Reverb1.Wet", "Reverb2.Wet", "Phaser1.Wet",
          "Phaser2.Wet", "Delay1.Matrix", "Delay2.Matrix", "Phaser1.Flanger1", "Phaser1.Reverb1"})
        fx.set(wet, 0);
    fx.set("Reverb12.ReverbMatrix", 0);
    fx.set("FXEngine.FXConfig", 7); // Dly > Cho > Pha > Rev: the chorus at position 2
    ASSERT_EQ(EffectOrder(7)[1], XFxStage::Chorus);
    const struct {
        const char* Name;
        float Value;
        int Position; // FXConfig 7
        void* State;
        XFxRoutine Process;
        int Locks;
    } cases[] = {
        {"Chorus.Wet", 0.5f, 1, p.Chorus->Block(), mv::test::FxRoutineNamed("ChorusProcess"), 1},
        {"Chorus.Wet", 0.6f, 1, p.Chorus->Block(), mv::test::FxRoutineNamed("ChorusProcess"), 0},
        {"Chorus.Wet", 0.0f, 1, nullptr, EmptyFxRoutine, 1},
        {"Chorus.Wet", 0.0f, 1, nullptr, EmptyFxRoutine, 0},
        {"Delay2.Wet", 0.4f, 0, p.Delay->Block(), mv::test::FxRoutineNamed("DelayProcess"), 1},
        {"Delay1.Wet", 0.2f, 0, p.Delay->Block(), mv::test::FxRoutineNamed("DelayProcess"), 0},
        {"Delay1.Matrix", 1, 0, p.Delay->Block(), mv::test::FxRoutineNamed("DelayProcessMatrix"), 1},
        {"Reverb2.Wet", 0.3f, 3, p.Reverb->NetworkBlock(), mv::test::FxRoutineNamed("ReverbProcessMatrix"),
         1},
        {"Reverb12.ReverbMatrix", 16, 3, p.Reverb->NetworkBlock(), mv::test::FxRoutineNamed("ReverbProcess"),
         1},
        {"Phaser2.Wet", 0.5f, 2, p.Phaser->Block(), mv::test::FxRoutineNamed("PhaserProcess"), 1},
        {"Phaser2.Wet", 0.0f, 2, nullptr, EmptyFxRoutine, 1},
        // The delay's flanger reads the phaser's LFOs, which then run without its stage.
        {"Phaser1.Flanger1", 1, 2, p.Phaser->Block(), mv::test::FxRoutineNamed("PhaserLfoProcess"), 1},
        {"Phaser1.Flanger1", 0, 2, nullptr, EmptyFxRoutine, 1},
    };
    for (const auto& c : cases) {
        fx.locks = 0;
        fx.set(c.Name, c.Value);
        const std::string what = std::string(c.Name) + " " + std::to_string(c.Value);
        EXPECT_EQ(chain.State[c.Position], c.State) << what;
        EXPECT_EQ(chain.Process[c.Position], c.Process) << what;
        EXPECT_EQ(fx.locks, c.Locks) << what;
        const XFxChainChoice composed = ComposeEffectChain(p);
        EXPECT_TRUE(EffectChainInstalled(p, composed)) << what << ": the installed chain is the patch's";
    }
    // The chorus Wet of the Patch/FX page goes the same way.
    fx.locks = 0;
    fx.env.form->PatchChorusWetSlider->SetValueWrite(false, true, 0.5f, 0);
    EXPECT_EQ(chain.Process[1], mv::test::FxRoutineNamed("ChorusProcess"));
    EXPECT_FLOAT_EQ(p.ChorusWet[1], 0.5f);
    EXPECT_EQ(fx.locks, 1);
    // FXConfig sets the effects up again under the lock: the chorus moves to position 1.
    fx.locks = 0;
    fx.set("FXEngine.FXConfig", 0);
    EXPECT_EQ(fx.locks, 1);
    EXPECT_EQ(chain.Process[0], mv::test::FxRoutineNamed("ChorusProcess"));
    EXPECT_EQ(chain.State[0], p.Chorus->Block());
}

// Rebuilds of buffers, networks and shape bindings run under the lock; the header clicks clear
// what they reset.
TEST(EditorHooksFx, RebuildsRunUnderTheLock) {
    FxEnv fx;
    XPatch& p = fx.p;
    fx.set("Delay1.Wet", 0.8);
    fx.set("Delay1.Input1", 1);
    fx.set("Chorus.Wet", 0.8);
    for (int i = 0; i < 20; ++i) {
        fx.env.kit().note(0, 48 + i, 100, 0);
        fx.env.kit().render();
    }
    const auto lineSum = [](float* const* lines, int count, int32_t length) {
        double s = 0;
        for (int i = 0; i < count; ++i)
            for (int32_t k = 0; k < length; ++k) s += std::fabs(lines[i][k]);
        return s;
    };
    DelayState& delay = p.Delay->State();
    ChorusState& chorus = p.Chorus->State();
    ASSERT_GT(lineSum(delay.Line, 4, delay.Capacity), 0.0) << "the delay took the notes";
    ASSERT_GT(lineSum(chorus.Line, 8, chorus.Length), 0.0) << "the chorus took the notes";

    const struct {
        const char* What;
        std::function<void()> Act;
        std::function<bool()> Done;
    } cases[] = {
        {"Delay #1 header", [&] { fx.section("Delay #1")->onClick(); },
         [&] { return lineSum(delay.Line, 4, delay.Capacity) == 0.0; }},
        {"Chorus #1 [A] header", [&] { fx.section("Chorus #1 [A]")->onClick(); },
         [&] { return lineSum(chorus.Line, 8, chorus.Length) == 0.0; }},
        {"DelayLength", [&] { fx.set("Delay2.DelayLength", 2.0); },
         [&] { return p.Delay->State().MaxTime[0] == 2.0f; }},
        {"DelayLines", [&] { fx.set("Reverb12.DelayLines", 9); },
         [&] { return p.Reverb->State().CombCount == 9; }},
        {"FilterLines", [&] { fx.set("Reverb12.FilterLines", 3); },
         [&] { return p.Reverb->State().AllPassCount == 3; }},
        {"Reverb #1 header", [&] { fx.section("Reverb #1")->onClick(); },
         [&] { return p.Reverb->State().CombCount == 9; }},
        {"Phaser #1 header", [&] { fx.section("Phaser #1")->onClick(); },
         [&] { return p.Phaser->State().FeedbackMemory[0] == 0.0f; }},
        {"Phaser shape", [&] { fx.set("Phaser1.ShapeLimit", -0.5); },
         [&] { return p.Phaser->State().ShapeMask[1] == 0; }},
        {"Chorus shape", [&] { fx.set("Chorus1A.ShapeLimit1", -0.5); },
         [&] { return chorus.Group[0].ShapeMask1[0] == 0 && p.Derived.ChorusShapeMask1[0][0] == 0; }},
        {"Timeverb bands", [&] { fx.set("Reverb1.AuxCrossover", 400); }, [] { return true; }},
    };
    for (const auto& c : cases) {
        fx.locks = 0;
        c.Act();
        EXPECT_EQ(fx.locks, 1) << c.What;
        EXPECT_TRUE(c.Done()) << c.What;
        fx.env.kit().render(); // the part renders on after the rebuild
    }
}

} // namespace
