// The main oscillator's members without a table: Triangle (the difference of a parabolic wave),
// Ultrasine (two parabolic half steps per generator step), SyncOsc (a silent phase source and sync
// master) and AuxOsc Modulation (the aux oscillator's pitch input drives the main oscillator's).
#include "engine/dsp/OscStages.h"
#include "engine/dsp/Oscillators.h"

namespace mv {
namespace {

using namespace osc;

// The control step of the members without drift and table; returns the frequency.
F4 PlainControl(XVoice& v, XPatch& p) {
    const OscSide side = MainSide(v, p);
    CopySyncMasters(side);
    const F4 f = ControlFrequency(side, v, F4::Zero());
    StoreIncrements(side, v, p, f);
    return f;
}

void AddOutput(XVoice& v, const XPatch& p, F4 out) {
    out.Store(v.Osc.Output);
    (F4::Load(v.OscSum) + out * Effective(p.OscLevel, v.Osc.LevelMod)).Store(v.OscSum);
}

// A parabolic sine of peak 0.25 from a phase read as a signed fraction of a cycle.
F4 Parabola(I4 phase) {
    const F4 s = ToFloat(phase) * F4(1.0f / kTwoPow31);
    return s - s * Abs(s);
}

} // namespace

void OscTriangleControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    const F4 f = PlainControl(*vp, *pp);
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
    const F4 s = ToFloat(ShiftRightLogical(step.Phase, 1)) * F4(2.0f / kTwoPow31) - F4(1.0f);
    const F4 parabola = s * (F4(1.0f) - Abs(s));
    // The first step of a note (gain 0) and a sync reset give no jump.
    const F4 difference = parabola * F4::Load(o.TriangleGain) - (F4::Load(o.TrianglePrevious) & ~step.Reset);
    parabola.Store(o.TrianglePrevious);
    F4(1.0f).Store(o.TriangleGain);
    const F4 cw = Min(Abs(Effective(p.OscWaveShape, o.WaveShapeMod)), F4(0.9999f));
    const F4 state = cw * F4::Load(o.WaveState) + difference;
    state.Store(o.WaveState);
    AddOutput(v, p, state * F4::Load(o.TriangleNorm) * (F4(1.0f) - Min(cw, F4(0.99f))));
}

void OscUltrasineControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    PlainControl(*vp, *pp);
    // Two half steps per generator step.
    ShiftRightLogical(I4::Load(vp->OscIncrement), 1).Store(vp->OscIncrement);
}

void OscUltrasineRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XOscBlock& o = v.Osc;
    const I4 increment = I4::Load(v.OscIncrement);
    const PhaseStep step =
        AdvancePhase(v.OscPhase, o.SyncPhase, increment + I4::Load(o.FmIncrement), I4::Load(o.SyncIncrement));
    const I4 pm = I4::Load(o.PmOffset);
    const I4 second = step.Phase + increment;
    second.Store(v.OscPhase);
    AddOutput(v, *pp, F4(2.0f) * (Parabola(step.Phase + pm) + Parabola(second + pm)));
}

void OscSyncOscControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    PlainControl(*vp, *pp);
}

void OscSyncOscRender(XVoice* vp, XPatch*, XSynthGlobals*) {
    AdvancePhase(vp->OscPhase, vp->Osc.SyncPhase, I4::Load(vp->OscIncrement),
                 I4::Load(vp->Osc.SyncIncrement));
}

void OscAuxModulationControl(XVoice* vp, XPatch*, XSynthGlobals*) {
    F4::Load(vp->AuxOsc.PitchMod).Store(vp->Osc.PitchMod);
}

} // namespace mv
