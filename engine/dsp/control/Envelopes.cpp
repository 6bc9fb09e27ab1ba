// The multi-stage envelopes and aux envelopes: per-tick increments, the control tick that reads
// each lane's stage curve and moves through the stages, and the note starts and release.
#include <algorithm>
#include <bit>

#include "common/RelaxedCells.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/VoiceGather.h"

namespace mv {
namespace {

using namespace control;

// One group of four envelopes: the voice's block and stage, and the patch keys, derived values
// and bindings of the main or the aux envelopes.
// Every patch cell is read with relaxed loads: the envelope editor and the host's automation write
// them cell by cell while voices start and change stages.
struct EnvGroup {
    XEnvBlock& B;
    int32_t (&Stage)[4];
    bool Amplifier; // lane 4 of the main group decides whether the voice sounds
    const float (&Start)[4];
    const float (&Smooth)[4];
    const float (&Depth)[4];
    const float (&Level)[kStages][4];
    const float (&Level2)[kStages][4];
    const int32_t (&Step)[kStages][4];
    const int32_t (&Clocked)[4];
    const int32_t (&Declick)[4];
    const int32_t (&Quantize)[4];
    const int32_t (&Retrigger)[4];
    const int32_t (&Release)[4];
    const int32_t (&Sequence)[4];
    const float (&Rate)[kStages][4];
    const int32_t (&Interp)[4]; // stage 0's curve limit decides for every stage
    const XCurveLanes (&Curve)[kVoiceStages];
    const float* const (&ModSource)[kVoiceStages][4];
    // The kernel's envelope-modulation taps and signal: the current stage's source, its value.
    const float* (&ModTap)[4];
    XSignal& Mod;
};

[[gnu::always_inline]] inline EnvGroup MainEnvelopes(XVoice& v, const XPatch& p) {
    return {v.Env,
            v.EnvStage,
            true,
            p.EnvStart,
            p.EnvSmooth,
            p.EnvDepth,
            p.EnvLevel,
            p.EnvLevel2,
            p.EnvStep,
            p.EnvClocked,
            p.EnvDeclick,
            p.EnvQuantize,
            p.EnvRetrigger,
            p.EnvRelease,
            p.EnvSequence,
            p.Derived.EnvRate,
            p.Derived.EnvCurveMask[0],
            v.Bind.EnvCurve,
            v.Bind.EnvModSource,
            v.Amp.EnvModTap,
            v.Amp.EnvMod};
}

[[gnu::always_inline]] inline EnvGroup AuxEnvelopes(XVoice& v, const XPatch& p) {
    return {v.AuxEnv,
            v.AuxEnvStage,
            false,
            p.AuxEnvStart,
            p.AuxEnvSmooth,
            p.AuxEnvDepth,
            p.AuxEnvLevel,
            p.AuxEnvLevel2,
            p.AuxEnvStep,
            p.AuxEnvClocked,
            p.AuxEnvDeclick,
            p.AuxEnvQuantize,
            p.AuxEnvRetrigger,
            p.AuxEnvRelease,
            p.AuxEnvSequence,
            p.Derived.AuxEnvRate,
            p.Derived.AuxEnvCurveMask[0],
            v.Bind.AuxEnvCurve,
            v.Bind.AuxEnvModSource,
            v.Amp.AuxEnvModTap,
            v.Amp.AuxEnvMod};
}

// The stage index of a stage word, held to the stage list.
int StageIndex(int32_t word) {
    return std::clamp(word >> 4, 0, kEnvStageCount - 1);
}

void SetStage(EnvGroup& g, XVoice& v, int lane, int32_t word) {
    if (g.Amplifier && lane == 3)
        SetVoiceState(v, word); // note routing reads the voice state from other threads
    else
        g.Stage[lane] = word;
}

float AndBitsScalar(float x, int32_t mask) {
    return std::bit_cast<float>(std::bit_cast<int32_t>(x) & (mask != 0 ? -1 : 0));
}

// Puts a lane at the start of stage s: its rate, curve and modulation tap.
void EnterStage(EnvGroup& g, XVoice& v, int lane, int s) {
    XEnvBlock& b = g.B;
    b.Rate[lane] = LoadRelaxed(g.Rate[s][lane]);
    b.CurveBase[lane] = g.Curve[s].Base[lane];
    b.PositionScale[lane] = g.Curve[s].Scale[lane];
    b.CurveSize[lane] = g.Curve[s].Size[lane];
    g.ModTap[lane] = g.ModSource[s][lane];
    b.Position[lane] = 0.0f;
    SetStage(g, v, lane, s * kEnvStageUnit);
}

float StageLevelInput(const XEnvBlock& b, int s, int lane) {
    return s < kEnvModStages ? b.StageLevelInput[s][lane] : 0.0f;
}

// A lane whose stage ended: the stage word moves by the stage's jump, held to the stage list (a
// patch may hold any jump), and the next stage starts from the level reached.
void NextStage(EnvGroup& g, XVoice& v, int lane, float value, float second) {
    XEnvBlock& b = g.B;
    const int32_t word = lane == 3 && g.Amplifier ? VoiceState(v) : g.Stage[lane];
    const int s = StageIndex(word);
    const int64_t target = int64_t(s) * kEnvStageUnit + int64_t(LoadRelaxed(g.Step[s][lane]));
    const int next = StageIndex(int32_t(std::clamp<int64_t>(target, 0, kEnvEndStage)));
    const float start = AndBitsScalar(value, LoadRelaxed(g.Sequence[lane]));
    b.Start[lane] = start;
    b.Span[lane] = BoundScalar(LoadRelaxed(g.Level[next][lane]) + StageLevelInput(b, next, lane) - start);
    b.Start2[lane] = second;
    b.Span2[lane] = BoundScalar(LoadRelaxed(g.Level2[next][lane]) - second);
    EnterStage(g, v, lane, next);
}

// The lanes whose stage ended go on to their next stage. Out of line: few ticks end a stage, and a
// call that took the group's record made every tick build it.
[[gnu::noinline]] void EndStages(XVoice& v, const XPatch& p, bool aux, int lanes, F4 value, F4 second) {
    EnvGroup g = aux ? AuxEnvelopes(v, p) : MainEnvelopes(v, p);
    alignas(16) float v1[4], v2[4];
    value.Store(v1);
    second.Store(v2);
    for (int l = 0; l < 4; ++l)
        if (lanes & (1 << l)) NextStage(g, v, l, v1[l], v2[l]);
}

// Each lane's rate input of its current stage (0 in the stages without one).
[[gnu::always_inline]] inline F4 StageRates(const EnvGroup& g, const XVoice& v) {
    const I4 words(g.Stage[0], g.Stage[1], g.Stage[2], g.Amplifier ? VoiceState(v) : g.Stage[3]);
    // A word below the stage list reads stage 0; the stages past the inputs (the end stage, and
    // words beyond the list) read 0 through the mask.
    const I4 s = Max(words >> 4, I4::Zero());
    const M4 has = s < I4(kEnvModStages);
    const I4 at = ((s & has) << 2) + I4(0, 1, 2, 3);
    return Gather(&g.B.StageRateInput[0][0], at) & has;
}

[[gnu::always_inline]] inline void Increments(EnvGroup& g, const XTickRates& rates) {
    XEnvBlock& b = g.B;
    const F4 inc =
        Bound(rates.Increment(L(b.Rate), g.Clocked, L(b.PhaseInput)), kLimit) & (L(b.Trigger) >= F4(1.0f));
    inc.Store(b.Increment);
}

[[gnu::always_inline]] inline void Tick(EnvGroup& g, XVoice& v, const XPatch& p) {
    XEnvBlock& b = g.B;
    const XPatchDerived& d = p.Derived;
    const F4 f = L(d.ControlSmoothing);
    const M4 sliced = Flag(p.ControlModSlicer);

    // The value at the current position of the stage's curve.
    const XLaneTables tables = LaneTables(b.CurveBase);
    const F4 position = L(b.Position);
    const F4 c = ReadCurve(tables, position * L(b.PositionScale), L(b.CurveSize),
                           LoadLanesRelaxed(g.Quantize), Flag(g.Interp));
    const F4 value = Bound(c * L(b.Span) + L(b.Start), kLimit);
    const F4 second = Bound(c * L(b.Span2) + L(b.Start2), kLimit);

    const F4 half = L(b.Half);
    const F4 halfStep = (second - half) * f;
    Bound(half + halfStep, kLimit).Store(b.Half);
    (Bound(halfStep, kLimit) & sliced).Store(b.HalfSliceIncrement);

    // A smoothing pole outside 0..1 grows without end (EnvSmooth=100 peaked at 1.2e7); NaN: none.
    const F4 smooth = Clamp(L(g.Smooth), 0.0f, 1.0f);
    const F4 state = Bound(value + smooth * L(b.SmoothState), kLimit);
    state.Store(b.SmoothState);
    const F4 smoothed = Bound(state * (F4(1.0f) - smooth), kLimit);

    // The sliced output: the render steps move the level before depth and the output (depth
    // included) alike, so the next tick goes on from where they arrived.
    const F4 pre = L(b.PreDepth);
    const F4 step = (smoothed - pre) * f;
    const F4 preNext = Bound(pre + step, kLimit);
    preNext.Store(b.PreDepth);
    const F4 depth = L(g.Depth) + L(b.DepthInput);
    const F4 out = Bound(preNext * depth, kLimit);
    out.Store(b.Output);
    Bound(out * ModWheel(p), kLimit).Store(b.MW);
    Bound(out * ChannelPressure(p), kLimit).Store(b.Pressure);
    (Bound(step, kLimit) & sliced).Store(b.PreSliceIncrement);
    (Bound(step * depth, kLimit) & sliced).Store(b.SliceIncrement);

    // Advance within the stage; the stage's own rate input joins the group's.
    const F4 m = Max(F4(1.0f) + (StageRates(g, v) + L(b.RateInput)) * L(p.ControlModFactor), F4(0.0f));
    F4 next = position + Min(L(b.Increment) * m, Max(F4(1.0f) - position, F4(0.00001f)));
    next = Select(L(b.ResetInput) >= F4(1.0f), F4(0.0f), next);
    const M4 ended = next > F4(1.0f);
    (F4(1.0f) & ended).Store(b.Sync);
    Clamp(next, 0.0f, 1.0f).Store(b.Position);

    if (ended.Any()) EndStages(v, p, !g.Amplifier, ended.Lanes(), smoothed, second);
}

// Starts one lane at stage 0: from the start level, or (declick) from where its output is.
void StartLane(EnvGroup& g, XVoice& v, int l, bool declick) {
    XEnvBlock& b = g.B;
    if (LoadRelaxed(g.Retrigger[l]) != 0 && v.Legato != 0) return; // a legato note leaves the lane running
    const float initial = BoundScalar(LoadRelaxed(g.Start[l]));
    const float start = declick ? b.PreDepth[l] : initial;
    const float start2 = declick ? b.Half[l] : initial;
    if (!declick) {
        b.PreDepth[l] = b.Output[l] = b.Half[l] = initial;
        b.SmoothState[l] = 0.0f;
    }
    b.Start[l] = start;
    b.Span[l] = BoundScalar(LoadRelaxed(g.Level[0][l]) + StageLevelInput(b, 0, l) - start);
    b.Start2[l] = start2;
    b.Span2[l] = BoundScalar(LoadRelaxed(g.Level2[0][l]) - start2);
    b.Sync[l] = 0.0f;
    b.SliceIncrement[l] = b.PreSliceIncrement[l] = b.HalfSliceIncrement[l] = 0.0f;
    g.Mod.Lanes[l] = 0.0f;
    if (l == 0) g.Mod.Lane1 = 0.0f;
    EnterStage(g, v, l, 0);
}

void Start(EnvGroup g, XVoice& v, bool declick) {
    for (int l = 3; l >= 0; --l) StartLane(g, v, l, declick && LoadRelaxed(g.Declick[l]) != 0);
}

// Every lane goes to the release stage 8 and moves from its level to the release level (or
// holds it where the release is off). A lane that has ended stays ended: a voice whose
// amplifier envelope ran out is not woken by its note-off.
void Release(EnvGroup g, XVoice& v) {
    XEnvBlock& b = g.B;
    constexpr int kRelease = kEnvReleaseStage / kEnvStageUnit;
    for (int l = 0; l < 4; ++l) {
        const int32_t word = l == 3 && g.Amplifier ? VoiceState(v) : g.Stage[l];
        if (word >= kEnvEndStage) continue;
        // The release starts from the level before depth, which is what the stage curve spans.
        const float start = b.PreDepth[l];
        b.Start[l] = start;
        b.Span[l] =
            AndBitsScalar(BoundScalar(LoadRelaxed(g.Level[kRelease][l]) - start), LoadRelaxed(g.Release[l]));
        b.Start2[l] = b.Half[l];
        b.Span2[l] = AndBitsScalar(BoundScalar(LoadRelaxed(g.Level2[kRelease][l]) - b.Half[l]),
                                   LoadRelaxed(g.Release[l]));
        b.ResetInput[l] = 0.0f;
        b.Sync[l] = 0.0f;
        EnterStage(g, v, l, kRelease);
    }
}

} // namespace

namespace control {

void EnvelopeIncrements(XVoice& v, const XPatch& p, const XTickRates& rates) {
    EnvGroup main = MainEnvelopes(v, p);
    Increments(main, rates);
    if (p.Voicing.AuxEnvActive) {
        EnvGroup aux = AuxEnvelopes(v, p);
        Increments(aux, rates);
    }
}

} // namespace control

void EnvControl(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    EnvGroup main = MainEnvelopes(v, p);
    Tick(main, v, p);
    if (p.Voicing.AuxEnvActive) {
        EnvGroup aux = AuxEnvelopes(v, p);
        Tick(aux, v, p);
    }
    if (control::LagOrSampleHoldActive(p)) control::LagAndSampleHoldTick(v, p);
}

void EnvNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    Start(MainEnvelopes(*v, *p), *v, false);
    Start(AuxEnvelopes(*v, *p), *v, false);
}

void EnvNoteOnDeclick(XVoice* v, XPatch* p, XSynthGlobals*) {
    Start(MainEnvelopes(*v, *p), *v, true);
    Start(AuxEnvelopes(*v, *p), *v, true);
}

void EnvNoteOff(XVoice* v, XPatch* p, XSynthGlobals*) {
    Release(MainEnvelopes(*v, *p), *v);
    // AuxEnvRelease lane 1 = 1 ("Continue"): the aux envelopes ignore the note-off.
    if (p->Voicing.AuxEnvActive && LoadRelaxed(p->AuxEnvRelease[0]) != 1) Release(AuxEnvelopes(*v, *p), *v);
}

} // namespace mv
