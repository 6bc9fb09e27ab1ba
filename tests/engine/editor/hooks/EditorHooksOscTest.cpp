// The oscillator, aux-oscillator and operator hooks as a user reaches them: a control of the shown
// page changes a field, the hook keeps the derived fields in step, and a sounding voice takes the
// new pitch from the renderer at its next frame, the same pitch a note started afterwards gets.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/PartNumbers.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamEdit.h"
#include "gui/XParamSlider.h"
#include "platform/ui/Keys.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;
using namespace mv;

ParamEntry Entry(EditorEnv& env, const std::string& name) {
    const int32_t i = env.editor->GetParamIndex(name);
    if (i < 0) return {};
    const ParamItem e = env.editor->Registry.Entries()[size_t(i)];
    return {e.Name, e.Binding};
}

// Sets a slider as its value field does when the user types and commits a value: the value hook,
// the store and the change hooks.
void SetSlider(XParamSlider& s, float shown) {
    s.SetValueWrite(false, true, shown, 0);
}

// The first sounding voice of part 1, or null.
XVoice* SoundingVoice(mvtest::EngineKit& kit) {
    XMulti& part = *kit.synth->Parts[0];
    for (int k = 0; k <= part.Patch->LastVoice; ++k)
        if (XVoice* v = part.Voice(k); v && !VoiceIsFree(*v)) return v;
    return nullptr;
}

struct PitchRow {
    const char* Control; // registry name
    float Shown;
    uint32_t Bit;
    int Lane;
    std::function<bool(const XPatch&)> Derived; // the derived field the control feeds
    std::function<float(const XVoice&)> Pitch;  // the voice's pitch state of that lane
};

float OscBase(const XVoice& v, int l) {
    return v.Osc.BaseFrequency[l];
}
float AuxBase(const XVoice& v, int l) {
    return v.AuxOsc.BaseFrequency[l];
}
float OpBase(const XVoice& v, int g, int l) {
    return v.Op.Group[g].BaseFreq[l];
}

// Each pitch control: the derived term follows at once, the sounding voice keeps its pitch until
// the renderer serves the part's request, then holds the pitch a new note of the same key gets.
TEST(EditorHooksOsc, PitchControlsRetuneSoundingVoicesAtTheNextFrame) {
    EditorEnv env;
    mvtest::EngineKit& kit = env.kit();
    XPatch& p = *env.form->CurrentPatch();
    const PitchRow rows[] = {
        {"Osc1.Semitone", 7, kRetuneOscillators, 0,
         [](const XPatch& q) { return q.Derived.OscDetuneSum[0] == q.OscDetune[0] + 7.0f; },
         [](const XVoice& v) { return OscBase(v, 0); }},
        {"Osc2.Detune", 0.5f, kRetuneOscillators, 1,
         [](const XPatch& q) { return q.Derived.OscDetuneSum[1] == 0.5f + q.OscSemitone[1]; },
         [](const XVoice& v) { return OscBase(v, 1); }},
        {"Osc3.Tracking", 0.5f, kRetuneOscillators, 2,
         [](const XPatch& q) { return q.Derived.OscTrackingScale[2] == 0.5f / 12.0f; },
         [](const XVoice& v) { return OscBase(v, 2); }},
        {"Osc4.Center", 72, kRetuneOscillators, 3,
         [](const XPatch& q) { return q.Derived.OscTunedRatio[3] == q.OscRatio[3] * q.TuningTable[72]; },
         [](const XVoice& v) { return OscBase(v, 3); }},
        {"Osc1.FixedFreq", 100, kRetuneOscillators, 0,
         [](const XPatch& q) { return q.Derived.OscKeyMask[0] == 0; },
         [](const XVoice& v) { return OscBase(v, 0); }},
        {"Osc2.Transpose", 12, kRetuneOscillators, 1,
         [](const XPatch& q) { return q.Derived.OscNoteOffset[1] == 12.0f - q.OscCenter[1]; },
         [](const XVoice& v) { return OscBase(v, 1); }},
        {"AuxOsc2.Semitone", -5, kRetuneAuxOscillators, 1,
         [](const XPatch& q) { return q.Derived.AuxOscDetuneSum[1] == q.AuxOscDetune[1] - 5.0f; },
         [](const XVoice& v) { return AuxBase(v, 1); }},
        {"AuxOsc3.Center", 48, kRetuneAuxOscillators, 2,
         [](const XPatch& q) {
             return q.Derived.AuxOscTunedRatio[2] == q.AuxOscRatio[2] * q.TuningTable[48];
         },
         [](const XVoice& v) { return AuxBase(v, 2); }},
        {"AuxOsc4.FixedFreq", 220, kRetuneAuxOscillators, 3,
         [](const XPatch& q) { return q.Derived.AuxOscKeyMask[3] == 0; },
         [](const XVoice& v) { return AuxBase(v, 3); }},
        // An operator control of either group retunes operators l and l + 4.
        {"OP2.Coarse", 3, kRetuneOperators, 1,
         [](const XPatch& q) { return q.Derived.OpBaseFactor[0][1] != 0.0f && q.OPCoarse[0][1] == 3.0f; },
         [](const XVoice& v) { return OpBase(v, 0, 1); }},
        {"OP6.Coarse", 2, kRetuneOperators, 1, [](const XPatch& q) { return q.OPCoarse[1][1] == 2.0f; },
         [](const XVoice& v) { return OpBase(v, 1, 1); }},
        {"OP3.FixedFreq", 440, kRetuneOperators, 2,
         [](const XPatch& q) {
             return q.Derived.OpKeyTrackMask[0][2] == 0 && q.Derived.OpKeyTrackMask[1][2] == -1;
         },
         [](const XVoice& v) { return OpBase(v, 0, 2); }},
    };
    for (const PitchRow& row : rows) {
        SCOPED_TRACE(row.Control);
        XParamSlider* s = Entry(env, row.Control).Binding.Slider;
        ASSERT_NE(s, nullptr);
        kit.note(0, 72, 100, 0);
        kit.render();
        XVoice* v = SoundingVoice(kit);
        ASSERT_NE(v, nullptr);
        const float before = row.Pitch(*v);

        SetSlider(*s, row.Shown);
        EXPECT_TRUE(row.Derived(p));
        EXPECT_NE(p.Render.VoiceRequests.load() & row.Bit, 0u) << "the request is raised";
        EXPECT_EQ(row.Pitch(*v), before) << "the editor thread leaves the voice alone";

        kit.renderOnly();
        EXPECT_EQ(p.Render.VoiceRequests.load(), 0u) << "the renderer took the request";
        const float retuned = row.Pitch(*v);
        EXPECT_NE(retuned, before);
        EXPECT_TRUE(std::isfinite(retuned));

        // The pitch a note started now takes: the reloaded patch sounds the same.
        kit.send(0x80, 72, 0, 0);
        kit.render();
        kit.note(0, 72, 100, 0);
        kit.render();
        XVoice* fresh = SoundingVoice(kit);
        ASSERT_NE(fresh, nullptr);
        EXPECT_FLOAT_EQ(row.Pitch(*fresh), retuned);
        kit.send(0x80, 72, 0, 0);
        kit.render();
    }
}

// A request raised while no voice sounds is served by the next frame that has one, and a voice
// started after the edit keeps the new pitch.
TEST(EditorHooksOsc, VoiceStartedAfterTheEditKeepsTheNewPitch) {
    EditorEnv env;
    mvtest::EngineKit& kit = env.kit();
    XPatch& p = *env.form->CurrentPatch();
    XParamSlider* s = Entry(env, "Osc1.Semitone").Binding.Slider;
    ASSERT_NE(s, nullptr);
    SetSlider(*s, 12);
    kit.note(0, 60, 100, 0);
    kit.render();
    XVoice* v = SoundingVoice(kit);
    ASSERT_NE(v, nullptr);
    const float started = OscBase(*v, 0);
    EXPECT_EQ(p.Render.VoiceRequests.load(), 0u);
    SetSlider(*s, 0);
    kit.renderOnly();
    EXPECT_NEAR(OscBase(*v, 0) * 2.0f, started, started * 1e-3f) << "an octave down from the edit before";
}

// Stored values from files, the randomizer or automation: the derived fields stay finite and
// inside their tables.
TEST(EditorHooksOsc, HostileValuesAreHeld) {
    EditorEnv env;
    XPatch& p = *env.form->CurrentPatch();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto call = [&](XHookId id, int lane) {
        XHookCall c{*env.form, nullptr, nullptr, nullptr, lane};
        FindHook(id)(c);
    };
    const struct {
        float Center;
        int Note;
    } centers[] = {{nan, 0}, {-40, 0}, {500, 136}, {1e30f, 136}, {136.9f, 136}, {60.7f, 60}};
    for (const auto& c : centers) {
        SCOPED_TRACE(c.Center);
        p.OscCenter[0] = p.AuxOscCenter[0] = p.OPCenter[0][0] = p.OPCenter[1][0] = c.Center;
        call(XHookId::OscCenterChanged, 1);
        call(XHookId::AuxOscCenterChanged, 1);
        call(XHookId::OperatorPitchChanged, 1);
        EXPECT_EQ(p.Derived.OscTunedRatio[0], p.OscRatio[0] * p.TuningTable[c.Note]);
        EXPECT_EQ(p.Derived.AuxOscTunedRatio[0], p.AuxOscRatio[0] * p.TuningTable[c.Note]);
        EXPECT_TRUE(std::isfinite(p.Derived.OpBaseFactor[0][0]));
        EXPECT_TRUE(std::isfinite(p.Derived.OpBaseFactor[1][0]));
    }
    // The breakpoint is a key 0..127: 128 would divide by zero.
    const struct {
        float Breakpoint, Left, Right;
    } breakpoints[] = {{63, 1 / 64.0f, 1 / 65.0f}, {128, 1 / 128.0f, 1.0f}, {1000, 1 / 128.0f, 1.0f},
                       {-3, 1.0f, 1 / 128.0f},     {nan, 1.0f, 1 / 128.0f}, {127, 1 / 128.0f, 1.0f}};
    for (const auto& b : breakpoints) {
        SCOPED_TRACE(b.Breakpoint);
        p.OPBreakpoint[1][2] = b.Breakpoint;
        call(XHookId::BreakpointChanged, 3);
        EXPECT_FLOAT_EQ(p.Derived.OpKeyScaleLeft[1][2], b.Left);
        EXPECT_FLOAT_EQ(p.Derived.OpKeyScaleRight[1][2], b.Right);
    }
    // The saw count spans the sub-voice phases a voice has: 1..16.
    const struct {
        int32_t Saws[4];
        int32_t Span;
    } saws[] = {{{3, 7, 5, 1}, 112}, {{1000, 1, 1, 1}, 256}, {{-5, -1, 0, -9}, 16}, {{16, 16, 16, 16}, 256}};
    for (const auto& s : saws) {
        for (int l = 0; l < 4; ++l) p.SuperOscSaws[l] = p.AuxSuperOscSaws[l] = s.Saws[l];
        call(XHookId::SuperOscChanged, 1);
        call(XHookId::AuxSuperOscChanged, 1);
        EXPECT_EQ(p.Derived.SuperSawSpan, s.Span);
        EXPECT_EQ(p.Derived.AuxSuperSawSpan, s.Span);
    }
}

// Random hook calls on random (also hostile) stored values leave the derived fields exactly as a
// full preparation of the same record computes them.
TEST(EditorHooksOsc, RandomHookCallsMatchAFullPreparation) {
    EditorEnv env;
    XPatch& p = *env.form->CurrentPatch();
    std::mt19937 rng(39);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto value = [&](float lo, float hi) {
        switch (rng() % 12) {
        case 0:
            return nan;
        case 1:
            return hi * 1000.0f;
        case 2:
            return lo * 1000.0f - 1.0f;
        default:
            return std::uniform_real_distribution<float>(lo, hi)(rng);
        }
    };
    struct Family {
        XHookId Id;
        std::function<void(int lane)> Edit;
    };
    const std::vector<Family> families = {
        {XHookId::OscPitchChanged,
         [&](int l) {
             float* f[] = {p.OscSemitone, p.OscTranspose, p.OscDetune, p.OscTracking};
             f[rng() % 4][l] = value(-48, 48);
         }},
        {XHookId::FixedFreqChanged, [&](int l) { p.OscFixedFreq[l] = value(-1, 1000); }},
        {XHookId::OscRangeChanged, [&](int l) { p.OscRange[l] = value(-2, 2); }},
        {XHookId::OscCenterChanged,
         [&](int l) { (rng() & 1 ? p.OscCenter : p.OscRatio)[l] = value(0, 140); }},
        {XHookId::AuxOscPitchChanged,
         [&](int l) {
             float* f[] = {p.AuxOscSemitone, p.AuxOscTranspose, p.AuxOscDetune, p.AuxOscTracking};
             f[rng() % 4][l] = value(-48, 48);
         }},
        {XHookId::AuxFixedFreqChanged, [&](int l) { p.AuxOscFixedFreq[l] = value(-1, 1000); }},
        {XHookId::AuxOscRangeChanged, [&](int l) { p.AuxOscRange[l] = value(-2, 2); }},
        {XHookId::AuxOscCenterChanged, [&](int l) { p.AuxOscCenter[l] = value(0, 140); }},
        {XHookId::OperatorPitchChanged,
         [&](int l) {
             const int g = int(rng() & 1);
             float* f[] = {p.OPCoarse[g],    p.OPFine[g],     p.OPDetune[g],
                           p.OPTranspose[g], p.OPTracking[g], p.OPCenter[g]};
             f[rng() % 6][l] = value(-10, 130);
         }},
        {XHookId::OperatorFixedFreqChanged, [&](int l) { p.OPFixedFreq[rng() & 1][l] = value(-1, 1000); }},
        {XHookId::OperatorRangeChanged, [&](int l) { p.OPRange[rng() & 1][l] = value(-2, 2); }},
        {XHookId::BreakpointChanged, [&](int l) { p.OPBreakpoint[rng() & 1][l] = value(0, 128); }},
        {XHookId::RateScalingChanged, [&](int l) { p.OPRateScaling[rng() & 1][l] = value(-1, 1); }},
        {XHookId::FSkirtChanged, [&](int l) { p.FOPSkirt[rng() & 1][l] = value(0, 1e9f); }},
        {XHookId::ScaleCurveChanged, [&](int l) { p.OPScaleLR[rng() & 1][l] = int32_t(rng() % 5) - 1; }},
        {XHookId::SuperOscChanged,
         [&](int l) {
             p.SuperOscSaws[l] = int32_t(rng() % 40) - 10;
             p.SuperOscLevel[l] = value(0, 1);
         }},
        {XHookId::SuperShapeChanged, [&](int l) { p.SuperOscSpread[l] = int32_t(rng() % 8); }},
        {XHookId::AuxSuperOscChanged, [&](int l) { p.AuxSuperOscSaws[l] = int32_t(rng() % 40) - 10; }},
        {XHookId::SuperFilterChanged,
         [&](int l) { (rng() & 1 ? p.SuperOscFilter : p.AuxSuperOscFilter)[l] = value(0, 128); }},
        {XHookId::PitchExpChanged, [&](int l) { p.OscPitchExp[l] = rng() & 1 ? 1 : 0; }},
        {XHookId::WaveIndexChanged, [&](int l) { p.OscWaveIndex[l] = value(0, 300); }},
        {XHookId::OvertoneChanged,
         [&](int l) { (rng() & 1 ? p.OscOvertone : p.OscUndertone)[l] = value(-2, 20); }},
        {XHookId::InterpolateChanged, [&](int l) { p.OscInterpolate[l] = value(0, 1); }},
        {XHookId::BandlimitChanged, [&](int l) { p.OscBandlimit[l] = value(0, 30000); }},
        {XHookId::AuxInterpolateChanged, [&](int l) { p.AuxOscInterpolate[l] = value(0, 1); }},
        {XHookId::OperatorInterpolateChanged, [&](int l) { p.OPInterpolate[rng() & 1][l] = value(0, 1); }},
        {XHookId::FormantsChanged, [&](int l) { p.AuxOscFormants[l] = int32_t(rng() % 12) - 2; }},
        {XHookId::OperatorEnvTimeChanged,
         [&](int l) { p.OPEnvTime[rng() & 1][rng() % 10][l] = value(0, 10); }},
        {XHookId::DeraterChanged, [&](int l) { p.Derater[l] = int32_t(rng() % 70) - 5; }},
        {XHookId::ResolutionChanged, [&](int l) { p.Resolution[l] = int32_t(rng() % 300) - 100; }},
        {XHookId::MixerFilterChanged, [&](int l) { p.MixerCutoff[l] = value(0, 20000); }},
    };
    const auto derived = std::make_unique<XPatchDerived>();
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 40; ++k) {
            const Family& f = families[rng() % families.size()];
            const int lane = int(rng() % 4);
            f.Edit(lane);
            // No control: the hooks take the lane from the call (a bare binding record is no slider).
            XHookCall c{*env.form, nullptr, nullptr, nullptr, lane + 1};
            ASSERT_NE(FindHook(f.Id), nullptr) << HookName(f.Id);
            FindHook(f.Id)(c);
        }
        std::memcpy(derived.get(), &p.Derived, sizeof(XPatchDerived));
        PreparePatch(p);
        const auto* a = reinterpret_cast<const unsigned char*>(derived.get());
        const auto* b = reinterpret_cast<const unsigned char*>(&p.Derived);
        size_t first = sizeof(XPatchDerived);
        for (size_t i = 0; i < sizeof(XPatchDerived) && first == sizeof(XPatchDerived); ++i)
            if (a[i] != b[i]) first = i;
        ASSERT_EQ(first, sizeof(XPatchDerived))
            << "round " << round << ": the derived fields differ at byte " << first;
    }
}

// Waveform and sync master replace what the voices point at: under the part lock, prepared and
// rebound, so a sounding voice reads the new sync source at once.
TEST(EditorHooksOsc, SyncMasterRebindsTheBoundVoices) {
    EditorEnv env;
    mvtest::EngineKit& kit = env.kit();
    XPatch& p = *env.form->CurrentPatch();
    XParamCombo* sync = Entry(env, "Osc2.SyncMaster").Binding.Combo;
    ASSERT_NE(sync, nullptr);
    kit.note(0, 60, 100, 0);
    kit.render();
    XVoice* v = SoundingVoice(kit);
    ASSERT_NE(v, nullptr);
    for (int l = 0; l < 4; ++l) p.OscSyncMaster[l] = 0;
    env.form->ApplyPatchEdit(false, {}, 0, 0);
    ASSERT_EQ(p.Derived.OscSyncUsed, 0);
    const float* unsynced = v->Bind.OscSyncMaster[1];
    sync->SetValue(1);
    EXPECT_EQ(p.OscSyncMaster[1], 1);
    EXPECT_EQ(p.Derived.OscSyncUsed, 1);
    EXPECT_NE(v->Bind.OscSyncMaster[1], unsynced) << "the voice follows oscillator 1";
    EXPECT_EQ(p.EditLock.load(), 0) << "the lock is released";
    sync->SetValue(0);
    EXPECT_EQ(p.Derived.OscSyncUsed, 0);
    EXPECT_EQ(v->Bind.OscSyncMaster[1], unsynced);
}

// The mixer's resolution codes: 1..24 floating, 25..48 folding, 49..72 overflow, 73..96 overfold,
// 97..120 overflip; anything else, also a hostile word, plays at full resolution.
TEST(EditorHooksOsc, ResolutionAndDeraterFollowTheirControls) {
    EditorEnv env;
    XPatch& p = *env.form->CurrentPatch();
    XParamCombo* resolution = Entry(env, "Mixer2.Resolution").Binding.Combo;
    XParamSlider* derater = Entry(env, "Mixer2.Derater").Binding.Slider;
    ASSERT_NE(resolution, nullptr);
    ASSERT_NE(derater, nullptr);
    for (int l = 0; l < 4; ++l) p.Resolution[l] = p.Derater[l] = 0;
    const struct {
        int32_t Code;
        int32_t Mask, A, B, C, Active;
    } rows[] = {
        {0, -1, 0, -1, 0, 0},
        {1, ~1, 0, -1, 0, 1},
        {24, ~0xFFFFFF, 0, -1, 0, 1},
        {25, ~1, -1, -1, 0, 1},
        {60, ~0xFFF, -1, 0, 0, 1},
        {100, ~0xF, -1, 0x7FFFFFFF, -1, 1},
        {120, ~0xFFFFFF, -1, 0x7FFFFFFF, -1, 1},
        {121, -1, 0, -1, 0, 0},
        {-7, -1, 0, -1, 0, 0},
        {INT32_MIN, -1, 0, -1, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Code);
        if (r.Code >= 0 && r.Code <= 120) {
            resolution->SetValue(r.Code);
        } else {
            p.Resolution[1] = r.Code; // from a file or the randomizer
            XHookCall c{*env.form, nullptr, nullptr, nullptr, 2};
            FindHook(XHookId::ResolutionChanged)(c);
        }
        EXPECT_EQ(p.Derived.ResolutionMask[1], r.Mask);
        EXPECT_EQ(p.Derived.ResolutionGroupA[1], r.A);
        EXPECT_EQ(p.Derived.ResolutionGroupB[1], r.B);
        EXPECT_EQ(p.Derived.ResolutionGroupC[1], r.C);
        EXPECT_EQ(p.Derived.ResolutionActive, r.Active);
    }
    // Derater: shown n stores n - 1 and reloads every n samples.
    SetSlider(*derater, 4);
    EXPECT_EQ(p.Derater[1], 3);
    EXPECT_EQ(p.Derived.DeraterReload[1], 4);
    EXPECT_EQ(p.Derived.DeraterActive, 1);
    SetSlider(*derater, 1);
    EXPECT_EQ(p.Derater[1], 0);
    EXPECT_EQ(p.Derived.DeraterReload[1], 1);
    EXPECT_EQ(p.Derived.DeraterActive, 0);
}

// An operator envelope time below 0 shows and stores -1 (rate 0); the rates of every stage follow.
TEST(EditorHooksOsc, OperatorEnvelopeTimesSetTheRates) {
    EditorEnv env;
    XPatch& p = *env.form->CurrentPatch();
    XParamSlider* s = Entry(env, "OP3.EnvTime8R").Binding.Slider;
    ASSERT_NE(s, nullptr);
    const int32_t offset = s->Offset;
    float* cell = reinterpret_cast<float*>(reinterpret_cast<char*>(&p) + offset);
    const auto stage =
        size_t((reinterpret_cast<char*>(cell) - reinterpret_cast<char*>(&p.OPEnvTime[0][0][2])) /
               int32_t(sizeof(float) * 4));
    ASSERT_LT(stage, size_t(kStages)) << "group 1, lane 3";
    SetSlider(*s, -0.5f);
    EXPECT_EQ(*cell, -1.0f);
    EXPECT_EQ(p.Derived.OpEnvRate[0][stage][2], 0.0f);
    SetSlider(*s, 0.00001f);
    EXPECT_FLOAT_EQ(p.Derived.OpEnvRate[0][stage][2], 10000.0f);
    SetSlider(*s, 0.5f);
    EXPECT_FLOAT_EQ(p.Derived.OpEnvRate[0][stage][2], 2.0f);
}

// A button by its name and lane among a page's controls (the nth of them, in build order).
XParamButton* ButtonOn(EditorEnv& env, int32_t page, const std::string& name, int32_t lane, int nth = 0) {
    for (const auto& m : env.form->PageControls[size_t(page)])
        if (auto* b = dynamic_cast<XParamButton*>(m.View);
            b && b->Lane == lane && b->Name.size() >= name.size() &&
            b->Name.compare(b->Name.size() - name.size(), name.size(), name) == 0 && nth-- == 0)
            return b;
    return nullptr;
}

// Shows view 0, 1 or 2 of a page as the page buttons do.
void ShowView(EditorEnv& env, int32_t page, int view) {
    if (env.form->ShownPage != page) env.clickButton(page);
    for (int k = 0; k < 3 && env.form->PageView != view; ++k)
        env.clickButton(page, view == 2 ? ui::MouseButton::Right : ui::MouseButton::Left);
}

// The cycling buttons over whole cycles both ways: stored value, caption, down state and the
// derived masks after every click.
TEST(EditorHooksOsc, CyclingButtonsStepBothWays) {
    EditorEnv env(edtest::kMultiEngine);
    XPatch& p = *env.form->CurrentPatch();
    using B = ui::MouseButton;
    const B L = B::Left, R = B::Right;
    struct Step {
        B Button;
        int32_t Value;
        const char* Caption;
        bool Down;
    };
    struct Cycle {
        int32_t Page;
        int View;
        const char* Name;
        int32_t Lane;
        int32_t* Field;
        std::function<bool(int32_t)> Derived;
        std::vector<Step> Steps;
    };
    const std::vector<Step> trueFm = {
        {L, 1, "TrueFM", true},    {L, 2, "|FM2|", true}, {L, 3, "True|FM2|", true}, {L, 0, "TrueFM", false},
        {R, 3, "True|FM2|", true}, {R, 2, "|FM2|", true}, {R, 1, "TrueFM", true},    {R, 0, "TrueFM", false},
    };
    const XPatchDerived& d = p.Derived;
    auto masks = [](int32_t fm, int32_t fmMask, int32_t input2) {
        return fmMask == ((fm & 1) ? -1 : 0) && input2 == ((fm & 2) ? 0x7FFFFFFF : -1);
    };
    const Cycle cycles[] = {
        {OscPage,
         0,
         "WaveOver",
         2,
         &p.OscWaveOver[1],
         [&](int32_t v) {
             return d.OscFrameMin[1] == ((v & 1) ? -1.0e38f : 0.0f) && d.OscFoldMask[1] == ((v & 2) ? 0 : -1);
         },
         {{L, 1, "WaveOver", true},
          {L, 3, "WaveMirror", true},
          {L, 2, "WaveMirror", false},
          {L, 0, "WaveOver", false},
          {R, 2, "WaveMirror", false},
          {R, 3, "WaveMirror", true},
          {R, 1, "WaveOver", true},
          {R, 0, "WaveOver", false}}},
        {MixerPage, 1, "TrueFM", 3, &p.OscTrueFM[2],
         [&](int32_t v) { return masks(v, d.OscTrueFMMask[2], d.OscInput2Mask[2]); }, trueFm},
        {AuxOscPage, 1, "TrueFM", 1, &p.AuxOscTrueFM[0],
         [&](int32_t v) { return masks(v, d.AuxOscTrueFMMask[0], d.AuxOscInput2Mask[0]); }, trueFm},
    };
    for (const Cycle& c : cycles) {
        SCOPED_TRACE(std::string(EditorPageNames[size_t(c.Page)]) + " " + c.Name);
        ShowView(env, c.Page, c.View);
        ASSERT_EQ(env.form->PageView, c.View);
        XParamButton* b = ButtonOn(env, c.Page, c.Name, c.Lane);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->visible());
        *c.Field = 0;
        p.OPTrueFM[1][3] = 0;
        b->ReadFromData();
        int i = 0;
        for (const Step& s : c.Steps) {
            SCOPED_TRACE(i++);
            env.backend->click(*env.form, b->toForm({3, 3}), s.Button);
            env.pump();
            env.advance(600); // no double click
            EXPECT_EQ(*c.Field, s.Value);
            EXPECT_EQ(b->Caption, s.Caption);
            EXPECT_EQ(b->Down, s.Down);
            EXPECT_TRUE(c.Derived(*c.Field));
        }
    }
    // The operator pages have no page button: their group buttons are stepped as a click toggles
    // them; each works on its own group only.
    for (int g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        XParamButton* b = ButtonOn(env, OperatorPage1, "TrueFM", 4, g);
        ASSERT_NE(b, nullptr);
        p.OPTrueFM[0][3] = p.OPTrueFM[1][3] = 0;
        b->ReadFromData();
        for (int k = 1; k <= 4; ++k) {
            b->SetState(!b->State);
            EXPECT_EQ(p.OPTrueFM[g][3], k & 3);
            EXPECT_EQ(p.OPTrueFM[1 - g][3], 0);
            EXPECT_EQ(b->Down, (k & 3) != 0);
            EXPECT_EQ(b->Caption, (k & 3) == 2 ? "|FM2|" : (k & 3) == 3 ? "True|FM2|" : "TrueFM");
            EXPECT_TRUE(masks(k & 3, d.OpTrueFMMask[g][3], d.OpInput2Mask[g][3]));
        }
    }
    // A hostile WaveOver word: a left click gives 1, a right click 0.
    ShowView(env, OscPage, 0);
    XParamButton* waveOver = ButtonOn(env, OscPage, "WaveOver", 1);
    ASSERT_NE(waveOver, nullptr);
    p.OscWaveOver[0] = 7;
    env.backend->click(*env.form, waveOver->toForm({3, 3}), L);
    env.pump();
    env.advance(600);
    EXPECT_EQ(p.OscWaveOver[0], 1);
    p.OscWaveOver[0] = -4;
    env.backend->click(*env.form, waveOver->toForm({3, 3}), R);
    env.pump();
    env.advance(600);
    EXPECT_EQ(p.OscWaveOver[0], 0);
}

// A clock that moves 100 ms at every reading: the part lock gives up after a few rounds.
struct SteppingClock {
    int64_t Now = 0;
    PartLockWait Wait() {
        PartLockWait w;
        w.NowNs = [this] { return Now += 100'000'000; };
        w.Pause = [](int64_t) {};
        return w;
    }
};

// A per-lane preparation that needs the part lock while the part's renderer stays busy past the
// lock's limit waits for the renderer: nothing is touched meanwhile, and once the renderer lets go
// the next idle lands the edit, with the derived fields a full preparation gives.
TEST(EditorHooksOsc, LockedPreparationsWaitForABusyRendererAndLand) {
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi" : "single");
        EditorEnv env(multi ? edtest::kMultiEngine : "");
        XPatch& p = *env.form->CurrentPatch();
        struct Row {
            const char* Control;
            float Shown;
            std::function<bool(const XPatch&)> Stored;
        };
        const Row rows[] = {
            {"Osc2.Interpolate", 0.25f, [](const XPatch& q) { return q.OscInterpolate[1] == 0.25f; }},
            {"AuxOsc3Waveforms.Interpolate", 0.5f,
             [](const XPatch& q) { return q.AuxOscInterpolate[2] == 0.5f; }},
            {"OP5.Interpolate", 0.125f, [](const XPatch& q) { return q.OPInterpolate[1][0] == 0.125f; }},
            {"Osc1.XFade", 0.5f, [](const XPatch& q) { return q.OscCrossfade[0] == 0.5f; }},
        };
        SteppingClock clock;
        env.form->LockWait = clock.Wait();
        auto& busy = env.synth().Engine(EngineOfPart(env.form->ShownPart)).busy;
        const auto before = std::make_unique<XPatchDerived>();
        const auto prepared = std::make_unique<XPatchDerived>();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.Control);
            XParamSlider* s = Entry(env, row.Control).Binding.Slider;
            ASSERT_NE(s, nullptr);
            std::memcpy(before.get(), &p.Derived, sizeof(XPatchDerived));
            busy.store(1); // the renderer never leaves its block
            SetSlider(*s, row.Shown);
            EXPECT_TRUE(row.Stored(p)) << "the control stores its field";
            EXPECT_EQ(std::memcmp(before.get(), &p.Derived, sizeof(XPatchDerived)), 0)
                << "no derived field changes while the renderer may read them";
            env.editor->idle(); // still busy: the edit keeps waiting
            EXPECT_EQ(std::memcmp(before.get(), &p.Derived, sizeof(XPatchDerived)), 0);
            busy.store(0);
            env.editor->idle();
            EXPECT_NE(std::memcmp(before.get(), &p.Derived, sizeof(XPatchDerived)), 0) << "the edit landed";
            std::memcpy(prepared.get(), &p.Derived, sizeof(XPatchDerived));
            PreparePatch(p);
            EXPECT_EQ(std::memcmp(prepared.get(), &p.Derived, sizeof(XPatchDerived)), 0)
                << "the landed edit left what a full preparation computes";
            EXPECT_TRUE(env.form->DeferredEdits.empty());
        }
    }
}

} // namespace
