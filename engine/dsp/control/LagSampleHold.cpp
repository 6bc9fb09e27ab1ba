// The lag generators (glide) and the sample-and-hold units: increments, control tick and note
// start.
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceGather.h"

namespace mv {
namespace {

using namespace control;

// The increment of a unit that runs once from 0 to 1: at most one run per tick, and none while
// its trigger is below 1.0.
F4 RunIncrement(const XTickRates& rates, F4 rate, const int32_t* clocked, F4 phaseInput, F4 trigger) {
    return Min(Bound(rates.Increment(rate, clocked, phaseInput), kLimit), F4(1.0f)) & (trigger >= F4(1.0f));
}

void LagTick(XVoice& v, const XPatch& p) {
    XLagBlock& b = v.Lag;
    const XCurveLanes& curve = v.Bind.LagCurve;
    const F4 cmf = L(p.ControlModFactor);

    // The curve is read where the tick starts; the position then moves on.
    const F4 position = L(b.Position);
    const F4 c = ReadCurve(LaneTables(curve.Base), position * L(curve.Scale), L(curve.Size),
                           LoadLanesRelaxed(p.LagQuantize), Flag(p.Derived.LagCurveMask));
    F4 next = position + L(b.Increment) * Max(F4(1.0f) + L(b.RateInput) * cmf, F4(0.0f));
    next = Select(L(b.ResetInput) >= F4(1.0f), F4(0.0f), next);
    next = Clamp(next, 0.0f, 1.0f);
    next.Store(b.Position);
    (F4(1.0f) & (next == F4(1.0f))).Store(b.Sync);

    const F4 value = (c * (L(p.LagLevel) + L(b.LevelInput)) + L(p.LagOffset)) * L(b.DeltaPitch);
    const F4 smooth = L(p.LagSmooth);
    const F4 state = Bound(value + smooth * L(b.SmoothState), kLimit);
    state.Store(b.SmoothState);
    const F4 target = state * (F4(1.0f) - smooth) * (L(p.LagDepth) + L(b.DepthInput));
    const F4 out = L(b.Output);
    const F4 step = Bound((target - out) * L(p.Derived.ControlSmoothing), kLimit);
    Bound(out + step, kLimit).Store(b.Output);
    (step & Flag(p.ControlModSlicer)).Store(b.SliceIncrement);
}

void SampleHoldTick(XVoice& v, const XPatch& p) {
    XSampleHoldBlock& b = v.SampleHold;
    const F4 source = LoadCells(v.Bind.SampleHoldSource);
    F4 phase = L(b.Phase);
    phase = Select((phase >= F4(1.0f)) | (L(b.ResetInput) >= F4(1.0f)), F4(0.0f), phase);
    const M4 take = phase == F4(0.0f);
    const F4 held = Bound(Select(take, source, L(b.Held)), kLimit);
    held.Store(b.Held);
    (F4(1.0f) & take).Store(b.Sync);
    const F4 value = held * (L(p.SampleHoldLevel) + L(b.LevelInput)) + L(p.SampleHoldOffset);
    const F4 m = Max(F4(1.0f) + L(b.RateInput) * L(p.ControlModFactor), F4(0.0f));
    Clamp(phase + L(b.Increment) * m, 0.0f, 1.0f).Store(b.Phase);
    const F4 smooth = L(p.SampleHoldSmooth);
    const F4 state = Bound(value + smooth * L(b.SmoothState), kLimit);
    state.Store(b.SmoothState);
    Bound(state * (F4(1.0f) - smooth), kLimit).Store(b.Output);
}

void ClearLag(XLagBlock& b) {
    for (int l = 0; l < 4; ++l) {
        b.Output[l] = b.SmoothState[l] = b.Position[l] = 0.0f;
        b.ResetInput[l] = b.Sync[l] = b.SliceIncrement[l] = 0.0f;
    }
}

// The glide ratio of the new note against the part's previous one; a secondary unison voice
// glides with its group but leaves the previous frequency to the first voice.
void StartGlide(XVoice& v, XPatch& p) {
    float* previous = p.Voicing.PreviousFrequency;
    for (int l = 0; l < 4; ++l) {
        const float frequency = v.TuningFrequency[l];
        // Without a previous note (or a usable frequency) there is nothing to glide from.
        const float ratio =
            previous[l] > 0.0f && frequency > 0.0f ? BoundScalar(previous[l] / frequency - 1.0f) : 0.0f;
        if (v.UnisonVoiceNumber == 0) previous[l] = frequency;
        v.Lag.DeltaPitch[l] = LoadRelaxed(p.LagGlide[l]) != 0 ? ratio : 1.0f;
    }
}

} // namespace

namespace control {

void LagAndSampleHoldIncrements(XVoice& v, const XPatch& p, const XTickRates& rates) {
    const XPatchDerived& d = p.Derived;
    // The lag time hook stores the rates and the flag while the renderer runs.
    if (LoadRelaxed(d.LagActive)) {
        XLagBlock& b = v.Lag;
        RunIncrement(rates, LoadLanesRelaxed(d.LagRate), p.LagClocked, L(b.PhaseInput), L(b.Trigger))
            .Store(b.Increment);
    }
    if (d.SampleHoldActive) {
        XSampleHoldBlock& b = v.SampleHold;
        const F4 trigger = L(b.Trigger);
        RunIncrement(rates, L(d.SampleHoldRate), p.SampleHoldClocked, L(b.PhaseInput), trigger)
            .Store(b.Increment);
        // A unit whose trigger is low follows its source.
        (L(b.Phase) & (trigger >= F4(1.0f))).Store(b.Phase);
    }
}

void LagAndSampleHoldTick(XVoice& v, const XPatch& p) {
    if (LoadRelaxed(p.Derived.LagActive)) LagTick(v, p);
    if (p.Derived.SampleHoldActive) SampleHoldTick(v, p);
}

} // namespace control

void LagNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    StartGlide(*v, *p);
    ClearLag(v->Lag);
    XSampleHoldBlock& s = v->SampleHold;
    for (int l = 0; l < 4; ++l) {
        s.Held[l] = s.Output[l] = s.SmoothState[l] = s.Phase[l] = 0.0f;
        s.ResetInput[l] = s.Sync[l] = 0.0f;
    }
}

void LagNoteOnTrueMono(XVoice* v, XPatch* p, XSynthGlobals*) {
    StartGlide(*v, *p);
    ClearLag(v->Lag);
}

} // namespace mv
