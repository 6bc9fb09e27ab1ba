// The aux oscillator's members without a table: Triangle, Ultrasine, SyncOsc (a silent phase
// source and sync master) and Triangle/Link (at a ratio of the main oscillator's pitch, added into
// its signal).
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/stages/OscStages.h"

namespace mv {
namespace {

using namespace osc;

// The triangle's normalising gain: the steps per cycle from |f|, so a negative frequency keeps
// the level (the wave turns over).
F4 TriangleGain(const XPatch& p, F4 f, F4 level) {
    return RcpFast(Max(Abs(f) * F4::Load(p.Derived.GeneratorPeriod), F4(0.0001f))) * level;
}

template <bool Link>
F4 TriangleOut(XVoice& v, XPatch& p) {
    XAuxOscBlock& a = v.AuxOsc;
    const I4 increment = I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement);
    const PhaseStep step =
        Link ? AdvanceFree(v.AuxOscPhase, increment)
             : AdvancePhase(v.AuxOscPhase, a.SyncPhase, increment, I4::Load(a.SyncIncrement));
    const F4 w = TriangleStep(step.Phase, step.Reset, a.FeedbackA, a.TriangleGain, a.SawState,
                              Effective(p.AuxOscSawShape, a.SawShapeMod));
    const F4 y = w * F4::Load(a.OutputGain);
    StoreSignal(a.Signal, y);
    return y;
}

} // namespace

void AuxOscTriangleControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    const F4 f = PlainControl(AuxSide(*vp, *pp), *vp, *pp);
    TriangleGain(*pp, f, Effective(pp->AuxOscLevel, vp->AuxOsc.LevelMod)).Store(vp->AuxOsc.OutputGain);
}

void AuxOscTriangleRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    TriangleOut<false>(*vp, *pp);
}

void AuxOscTriangleLinkControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const F4 f = AuxLinkFrequency(v, p);
    IncrementOf(f, p.Derived.PhasePerHz, p.AuxOscPhaseLocked).Store(v.AuxOscIncrement);
    TriangleGain(p, f, AuxLinkLevel(v, p)).Store(v.AuxOsc.OutputGain);
}

void AuxOscTriangleLinkRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    AddToOscillators(*vp, TriangleOut<true>(*vp, *pp));
}

void AuxOscUltrasineControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    PlainControl(AuxSide(*vp, *pp), *vp, *pp);
    // Two half steps per generator step.
    ShiftRightLogical(I4::Load(vp->AuxOscIncrement), 1).Store(vp->AuxOscIncrement);
}

void AuxOscUltrasineRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XAuxOscBlock& a = v.AuxOsc;
    const F4 out = UltrasineStep(v.AuxOscPhase, a.SyncPhase, I4::Load(v.AuxOscIncrement),
                                 I4::Load(a.FmIncrement), I4::Load(a.SyncIncrement), I4::Load(a.PmOffset));
    StoreSignal(a.Signal, out * Effective(pp->AuxOscLevel, a.LevelMod));
}

void AuxOscSyncOscRender(XVoice* vp, XPatch*, XSynthGlobals*) {
    AdvancePhase(vp->AuxOscPhase, vp->AuxOsc.SyncPhase, I4::Load(vp->AuxOscIncrement),
                 I4::Load(vp->AuxOsc.SyncIncrement));
}

} // namespace mv
