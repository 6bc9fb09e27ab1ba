// The aux oscillator's note-on pitch and start, and its table members: Sine/Wave (one plain read)
// and the saw members, a one-frame table (normally the sine) phase-modulated by its own smoothed
// output, so that AuxOscMorph turns the sine into a saw. Saw/Wave, Saw/Wave+P/R, Saw/Wave-PW and
// the link members (at a ratio of the main oscillator's pitch, added into its signal) are
// instances of one step over the shaping and the sync.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/stages/SawSteps.h"

namespace mv {
namespace {

using namespace osc;

// The feedback amounts, the DC offset term and the output gain at frequency f; level is the
// output level the gain carries.
void FeedbackTerms(XAuxOscBlock& a, const XPatch& p, F4 f, F4 level) {
    const XPatchDerived& d = p.Derived;
    // The feedback falls to 0 at half the generator rate. The terms are polynomials in f meant for
    // 0 .. R/2: a negative or higher frequency (the table's mirror) would make the gain grow without
    // bound, so they take |f| held to R/2 (NaN holds there too, which silences the lane).
    const F4 fn = Min(Abs(f) * F4::Load(d.GeneratorPeriod), F4(0.5f));
    const F4 t = F4(0.5f) - fn;
    const F4 t2 = t * t;
    const F4 w = t2 * t2 * t2 * F4::Load(d.AuxFormantLevel);
    const F4 m = Effective(p.AuxOscMorph, a.MorphMod);
    (m * w).Store(a.AmountA);
    ((LoadLanesRelaxed(p.AuxOscMorphPW) + m * LoadLanesRelaxed(p.AuxOscMorphWidth) + F4::Load(a.MorphPWMod)) *
     w)
        .Store(a.AmountB);
    ((F4(0.376f) - F4(0.752f) * fn) * m * F4::Load(d.AuxFormantGain)).Store(a.DcOffset);
    ((F4(1.0f) - F4(2.0f) * fn) * level).Store(a.OutputGain);
}

} // namespace

F4 osc::AuxLinkFrequency(const XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    const F4 x = F4::Load(v.Osc.PitchMod) + F4::Load(v.PitchOffset);
    const F4 e = PitchCurve(x, PitchExponent(p.AuxOscPitchExp), F4::Load(d.AuxOscPitchExpCorrection));
    const F4 base = F4::Load(v.Osc.BaseFrequency);
    const F4 main = (base * F4::Load(d.OscRangeRel) + F4::Load(d.OscRangeAbs)) * e + base;
    return main * Effective(p.AuxOscTracking, v.AuxOsc.PitchMod) * F4::Load(v.DetuneRatio);
}

F4 osc::AuxLinkLevel(const XVoice& v, const XPatch& p) {
    return Effective(p.OscLevel, v.Osc.LevelMod) * Effective(p.AuxOscLevel, v.AuxOsc.LevelMod);
}

void AuxOscNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    NotePitch(AuxSide(*v, *p), *v, *p);
}

void AuxOscBasicStart(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XAuxOscBlock& a = vp->AuxOsc;
    StartPhaseAndStates(AuxSide(*vp, *pp));
    F4::Zero().Store(a.FeedbackA);
    F4::Zero().Store(a.FeedbackB);
    F4::Zero().Store(a.TriangleGain);
    StoreSignal(a.Signal, F4::Zero());
    F4::Zero().Store(a.DcState);
}

void AuxOscSawWaveControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    const OscSide side = AuxSide(v, p);
    CopySyncMasters(side);
    const F4 f = ControlFrequency(side, v, DriftOffset(side));
    StoreIncrements(side, v, p, f);
    AuxTableBase(v, d, AuxLevelAt(v, d, f)).Store(a.TableBase);

    FeedbackTerms(a, p, f, Effective(p.AuxOscLevel, a.LevelMod));
}

void AuxOscSineWaveControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const OscSide side = AuxSide(v, p);
    CopySyncMasters(side);
    const F4 undetuned = UndetunedFrequency(side, v, F4::Zero());
    StoreIncrements(side, v, p, undetuned * F4::Load(v.DetuneRatio));
    AuxTableBase(v, d, AuxLevelAt(v, d, undetuned)).Store(v.AuxOsc.TableBase);
}

void AuxOscSineWaveRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    XAuxOscBlock& a = v.AuxOsc;
    const PhaseStep step =
        AdvancePhase(v.AuxOscPhase, a.SyncPhase, I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement),
                     I4::Load(a.SyncIncrement));
    const F4 value = AuxReader(p).Read(I4::Load(a.TableBase), step.Phase + I4::Load(a.PmOffset));
    const F4 out =
        Shape<Shaping::OneRead>(SawShapeKeys(p, a), a.SawState, a.PulseState, a.RampState, value, F4::Zero());
    StoreSignal(a.Signal, out * Effective(p.AuxOscLevel, a.LevelMod));
}

void AuxOscSawLinkControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const F4 f = AuxLinkFrequency(v, p);
    IncrementOf(f, d.PhasePerHz, p.AuxOscPhaseLocked).Store(v.AuxOscIncrement);
    AuxTableBase(v, d, AuxLevelAt(v, d, f)).Store(v.AuxOsc.TableBase);
    FeedbackTerms(v.AuxOsc, p, f, AuxLinkLevel(v, p));
}

void AuxOscSawLinkRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawStep<Shaping::Plain, SawSync::None>(*v, *p);
}

void AuxOscSawLinkPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawStep<Shaping::OneRead, SawSync::None>(*v, *p);
}

void AuxOscSawWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawWaveRenderStep(*v, *p);
}

void AuxOscSawWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawStep<Shaping::OneRead, SawSync::Hard>(*v, *p);
}

} // namespace mv
