// The hyper saw members of both oscillators: a naive phase-accumulator saw run through N sub-steps
// per generator step and summed (a box-filter decimator), shaped on the raw sums, then a one-pole
// DC blocker whose corner follows the pitch. The Quant controls round the increment to a whole
// number of sub-steps per cycle.
#include "engine/dsp/oscillators/OscHyperStages.h"
#include "engine/dsp/oscillators/Oscillators.h"

namespace mv {
namespace {

using namespace osc;

// The control step of the saw members at the hyper sub-step rate.
F4 SawControl(const OscSide& s, XVoice& v, const XPatch& p, float* dcCoefficient) {
    return HyperControl(s, v, p.Derived.HyperPhasePerHz, p.Derived.HyperPeriod, dcCoefficient);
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

template <Shaping S>
void MainSawStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    const OscSide s = MainSide(v, p);
    constexpr bool two = S != Shaping::OneRead;
    const I4 width = two ? WidthOffset(p.OscPW, o.PWMod) : I4::Zero();
    F4 a, b;
    SawSums<two>(s, SubSteps(d), I4::Load(o.PmOffset), width, a, b, d);
    const F4 y = ShapeAndBlock<S>(WaveShapeKeys(p, o), s, a, b, F4::Load(d.HyperTwoOverSteps), o.HyperDcState,
                                  o.HyperDcCoefficient);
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
    const I4 width = two ? WidthOffset(p.AuxOscPW, a.PWMod) : I4::Zero();
    F4 ra, rb;
    SawSums<two>(s, SubSteps(d), I4::Load(a.PmOffset), width, ra, rb, d);
    const F4 y = ShapeAndBlock<S>(SawShapeKeys(p, a), s, ra, rb, F4::Load(d.HyperTwoOverSteps),
                                  a.HyperDcState, a.HyperDcCoefficient);
    StoreSignal(a.Signal, y * F4::Load(a.HyperOutputScale));
}

void AuxOutputScale(XVoice& v, const XPatch& p) {
    (Effective(p.AuxOscLevel, v.AuxOsc.LevelMod) * F4::Load(p.Derived.HyperTwoOverSteps))
        .Store(v.AuxOsc.HyperOutputScale);
}

} // namespace

void OscHyperSawControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawControl(MainSide(*v, *p), *v, *p, v->Osc.HyperDcCoefficient);
}

void OscHyperSawQuantControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    const OscSide s = MainSide(*v, *p);
    QuantIncrement(s, *p, SawControl(s, *v, *p, v->Osc.HyperDcCoefficient));
}

void OscHyperSawRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->OscMode) & 1)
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
    SawControl(AuxSide(*v, *p), *v, *p, v->AuxOsc.HyperDcCoefficient);
    AuxOutputScale(*v, *p);
}

void AuxOscHyperSawQuantControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    const OscSide s = AuxSide(*v, *p);
    QuantIncrement(s, *p, SawControl(s, *v, *p, v->AuxOsc.HyperDcCoefficient));
    AuxOutputScale(*v, *p);
}

void AuxOscHyperSawRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->AuxOscMode) & 1)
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
