// The main oscillator's members without a table: Triangle (the difference of a parabolic wave),
// Ultrasine (two parabolic half steps per generator step), SyncOsc (a silent phase source and sync
// master) and AuxOsc Modulation (the aux oscillator's pitch input drives the main oscillator's).
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/stages/OscStages.h"

namespace mv {
namespace {

using namespace osc;

void AddOutput(XVoice& v, const XPatch& p, F4 out) {
    out.Store(v.Osc.Output);
    (F4::Load(v.OscSum) + out * Effective(p.OscLevel, v.Osc.LevelMod)).Store(v.OscSum);
}

} // namespace

void OscTriangleControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    const F4 f = PlainControl(MainSide(*vp, *pp), *vp, *pp);
    // Steps per cycle, from |f| so a negative frequency keeps the level (the wave turns over).
    const F4 cycle = Abs(f) * F4::Load(pp->Derived.PhasePerHz) * F4(1.0f / 4294967296.0f);
    RcpFast(Max(cycle, F4(0.0001f))).Store(vp->Osc.TriangleNorm);
}

void OscTriangleRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    XOscBlock& o = v.Osc;
    const PhaseStep step =
        AdvancePhase(v.OscPhase, o.SyncPhase, I4::Load(v.OscIncrement) + I4::Load(o.FmIncrement),
                     I4::Load(o.SyncIncrement));
    const F4 w = TriangleStep(step.Phase, step.Reset, o.TrianglePrevious, o.TriangleGain, o.WaveState,
                              Effective(p.OscWaveShape, o.WaveShapeMod));
    AddOutput(v, p, w * F4::Load(o.TriangleNorm));
}

void OscUltrasineControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    PlainControl(MainSide(*vp, *pp), *vp, *pp);
    // Two half steps per generator step.
    ShiftRightLogical(I4::Load(vp->OscIncrement), 1).Store(vp->OscIncrement);
}

void OscUltrasineRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XOscBlock& o = v.Osc;
    AddOutput(v, *pp,
              UltrasineStep(v.OscPhase, o.SyncPhase, I4::Load(v.OscIncrement), I4::Load(o.FmIncrement),
                            I4::Load(o.SyncIncrement), I4::Load(o.PmOffset)));
}

void OscSyncOscControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    PlainControl(MainSide(*vp, *pp), *vp, *pp);
}

void OscSyncOscRender(XVoice* vp, XPatch*, XSynthGlobals*) {
    AdvancePhase(vp->OscPhase, vp->Osc.SyncPhase, I4::Load(vp->OscIncrement),
                 I4::Load(vp->Osc.SyncIncrement));
}

void OscAuxModulationControl(XVoice* vp, XPatch*, XSynthGlobals*) {
    F4::Load(vp->AuxOsc.PitchMod).Store(vp->Osc.PitchMod);
}

} // namespace mv
