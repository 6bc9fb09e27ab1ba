// The hyper saw members of both oscillators: a naive phase-accumulator saw run through N sub-steps
// per generator step and summed (a box-filter decimator), shaped on the raw sums, then a one-pole
// DC blocker whose corner follows the pitch. The Quant controls round the increment to a whole
// number of sub-steps per cycle.
#include "engine/dsp/OscStages.h"
#include "engine/dsp/Oscillators.h"

namespace mv {
namespace {

using namespace osc;

constexpr float kTwoPow32 = 4294967296.0f;

// N, the sub-steps per generator step (the preparation keeps N - 1).
int SubSteps(const XPatchDerived& d) {
    const int n = d.HyperSteps + 1;
    return n < 1 ? 1 : n > 32 ? 32 : n;
}

// The increments at the sub-step rate and the DC blocker's coefficient; returns the frequency.
F4 HyperControl(const OscSide& s, XVoice& v, const XPatch& p, float* dcCoefficient) {
    const XPatchDerived& d = p.Derived;
    CopySyncMasters(s);
    const F4 f = ControlFrequency(s, v, DriftOffset(s));
    StoreIncrementsAt(s, v, f, d.HyperPhasePerHz);
    // Held to [0, 1]: above f = 2R the one-pole would turn unstable.
    Clamp(Abs(f) * F4::Load(d.HyperPeriod), 0.0f, 1.0f).Store(dcCoefficient);
    return f;
}

// The Quant increment: 2^32 / P with P the whole sub-steps of one cycle. At or below 0 Hz (and
// for NaN) the phase stands; above the sub-step rate P is held at 2 (half a cycle per sub-step).
void QuantIncrement(const OscSide& s, const XPatch& p, F4 f) {
    const F4 period = Max(TruncFloat(F4::Load(p.Derived.HyperRate) * ReciprocalOrZero(f)), F4(2.0f));
    const M4 running = M4::Load(s.PhaseLocked) & (f > F4::Zero());
    (TruncToInt(Min(F4(kTwoPow32) / period, F4(2147483520.0f))) & running).Store(s.Increment);
}

// N sub-steps of the naive saw and of its pulse-width copy, summed as integers; the phase takes
// the FM increment once, a sync puts it exactly at 0.
template <bool TwoSaws>
void SawSums(const OscSide& s, int n, I4 pm, I4 width, F4& a, F4& b, const XPatchDerived& d) {
    I4 phase = I4::Load(s.Phase) + I4::Load(s.FmIncrement);
    I4 sync = I4::Load(s.SyncPhase);
    const I4 increment = I4::Load(s.Increment), syncIncrement = I4::Load(s.SyncIncrement);
    I4 sa = I4::Zero(), sb = I4::Zero();
    for (int k = 0; k < n; ++k) {
        sync = sync + syncIncrement;
        phase = phase + increment;
        const M4 reset = sync < I4::Zero();
        phase = Select(reset, I4::Zero(), phase);
        sync = Select(reset, I4::Zero(), sync);
        const I4 at = phase + pm;
        sa = sa + ShiftRightLogical(at, 8);
        if constexpr (TwoSaws) sb = sb + ShiftRightLogical(at + width, 8);
    }
    phase.Store(s.Phase);
    sync.Store(s.SyncPhase);
    const F4 centre = F4::Load(d.HyperHalfSteps);
    a = ToFloat(sa) * F4(1.0f / 16777216.0f) - centre;
    b = TwoSaws ? ToFloat(sb) * F4(1.0f / 16777216.0f) - centre : F4::Zero();
}

// The shaped sums through the DC blocker.
template <Shaping S>
F4 ShapeAndBlock(ShapeKeys keys, const OscSide& s, F4 a, F4 b, float* dcState, const float* dcCoefficient,
                 const XPatchDerived& d) {
    keys.Skew = keys.Skew * F4::Load(d.HyperTwoOverSteps); // the sums are N/2 times the saw
    const F4 x = Shape<S>(keys, s.WaveState, s.PulseState, s.RampState, a, b);
    const F4 dc = F4::Load(dcState);
    const F4 y = x - dc;
    (dc + y * F4::Load(dcCoefficient)).Store(dcState);
    return y;
}

template <Shaping S>
void MainSawStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    const OscSide s = MainSide(v, p);
    constexpr bool two = S != Shaping::OneRead;
    const I4 width = two ? TruncToInt(Effective(p.OscPW, o.PWMod) * F4(kTwoPow31)) : I4::Zero();
    F4 a, b;
    SawSums<two>(s, SubSteps(d), I4::Load(o.PmOffset), width, a, b, d);
    const F4 y = ShapeAndBlock<S>(WaveShapeKeys(p, o), s, a, b, o.HyperDcState, o.HyperDcCoefficient, d);
    const F4 out = y * F4::Load(d.HyperTwoOverSteps);
    out.Store(o.Output);
    (F4::Load(v.OscSum) + out * Effective(p.OscLevel, o.LevelMod)).Store(v.OscSum);
}

template <Shaping S>
void AuxSawStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    const OscSide s = AuxSide(v, p);
    constexpr bool two = S != Shaping::OneRead;
    const I4 width = two ? TruncToInt(Effective(p.AuxOscPW, a.PWMod) * F4(kTwoPow31)) : I4::Zero();
    F4 ra, rb;
    SawSums<two>(s, SubSteps(d), I4::Load(a.PmOffset), width, ra, rb, d);
    const F4 y = ShapeAndBlock<S>(SawShapeKeys(p, a), s, ra, rb, a.HyperDcState, a.HyperDcCoefficient, d);
    StoreSignal(a.Signal, y * F4::Load(a.HyperOutputScale));
}

void AuxOutputScale(XVoice& v, const XPatch& p) {
    (Effective(p.AuxOscLevel, v.AuxOsc.LevelMod) * F4::Load(p.Derived.HyperTwoOverSteps))
        .Store(v.AuxOsc.HyperOutputScale);
}

} // namespace

void OscHyperSawControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    HyperControl(MainSide(*v, *p), *v, *p, v->Osc.HyperDcCoefficient);
}

void OscHyperSawQuantControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    const OscSide s = MainSide(*v, *p);
    QuantIncrement(s, *p, HyperControl(s, *v, *p, v->Osc.HyperDcCoefficient));
}

void OscHyperSawRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (p->OscMode & 1)
        MainSawStep<Shaping::Plain>(*v, *p);
    else
        MainSawStep<Shaping::PulseRamp>(*v, *p);
}

void OscHyperSawPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    MainSawStep<Shaping::OneRead>(*v, *p);
}

void OscHyperSawStart(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    StartPhaseAndStates(MainSide(v, *pp));
    F4::Zero().Store(v.Osc.HyperDcState);
    F4::Zero().Store(v.Osc.Output);
    F4::Zero().Store(v.OscOutput);
    v.OscOutputScalar = 0.0f;
}

void AuxOscHyperSawControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    HyperControl(AuxSide(*v, *p), *v, *p, v->AuxOsc.HyperDcCoefficient);
    AuxOutputScale(*v, *p);
}

void AuxOscHyperSawQuantControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    const OscSide s = AuxSide(*v, *p);
    QuantIncrement(s, *p, HyperControl(s, *v, *p, v->AuxOsc.HyperDcCoefficient));
    AuxOutputScale(*v, *p);
}

void AuxOscHyperSawRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (p->AuxOscMode & 1)
        AuxSawStep<Shaping::Plain>(*v, *p);
    else
        AuxSawStep<Shaping::PulseRamp>(*v, *p);
}

void AuxOscHyperSawPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    AuxSawStep<Shaping::OneRead>(*v, *p);
}

void AuxOscHyperSawStart(XVoice* v, XPatch* p, XSynthGlobals* g) {
    AuxOscBasicStart(v, p, g);
    F4::Zero().Store(v->AuxOsc.HyperDcState);
}

} // namespace mv
