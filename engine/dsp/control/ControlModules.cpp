/*
 * Moves the voice's stored modulation outputs by one increment per render step, and fills the
 * routine tables the control modules are called through. AdvanceSlicers reads the wheel and
 * pressure, then passes each running group to Slide, which writes the moved value over the old
 * one. The next control tick therefore starts from where these steps arrived.
 */
#include "engine/dsp/control/ControlModules.h"

#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv {
namespace {

using namespace control;

// A sliced output moves by its increment; its products with the mod wheel and the channel
// pressure follow.
void Slide(float* output, const float* increment, float* mw, float* pressure, F4 wheel, F4 touch) {
    const F4 out = Bound(L(output) + L(increment), kLimit);
    out.Store(output);
    // The products come from the moved, bounded output: 0.50 plus 0.01 with the wheel at 0.5
    // stores 0.51 and 0.255.
    if (mw) Bound(out * wheel, kLimit).Store(mw);
    if (pressure) Bound(out * touch, kLimit).Store(pressure);
}

void SlideEnvelopes(XEnvBlock& b, F4 wheel, F4 touch) {
    Slide(b.Output, b.SliceIncrement, b.MW, b.Pressure, wheel, touch);
    // The envelope tick smooths onward from PreDepth and Half, so they must move with the output.
    // PreDepth's increment lacks the depth: at depth 0.5 it moves 0.02 while Output moves 0.01.
    Slide(b.PreDepth, b.PreSliceIncrement, nullptr, nullptr, wheel, touch);
    Slide(b.Half, b.HalfSliceIncrement, nullptr, nullptr, wheel, touch);
}

// The operator envelopes' outputs slide as the other sliced outputs do; the operators' envelope
// tick sets their increments.
void SlideOperatorEnvelopes(XVoice& v, const XPatch& p) {
    if (LoadRelaxed(p.OperatorMode) == 0) return;
    for (XOpGroup& o : v.Op.Group) {
        const F4 env = Bound(L(o.Env.Lanes) + L(o.EnvSliceIncrement), kLimit);
        env.Store(o.Env.Lanes);
        // Lane1 is a scalar copy of the first lane and would go stale if only the vector were
        // stored.
        o.Env.Lane1 = env.Lane0();
    }
}

} // namespace

void AdvanceSlicers(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    const F4 wheel = ModWheel(p);
    const F4 touch = ChannelPressure(p);
    Slide(v.Lfo.Output, v.Lfo.SliceIncrement, v.Lfo.MW, v.Lfo.Pressure, wheel, touch);
    if (p.Voicing.AuxLfoActive)
        Slide(v.AuxLfo.Output, v.AuxLfo.SliceIncrement, v.AuxLfo.MW, v.AuxLfo.Pressure, wheel, touch);
    SlideEnvelopes(v.Env, wheel, touch);
    // EnvControl ticks the aux envelopes under this same flag, so while it is off their increments
    // are not renewed.
    if (p.Voicing.AuxEnvActive) SlideEnvelopes(v.AuxEnv, wheel, touch);
    if (LoadRelaxed(p.Derived.LagActive))
        Slide(v.Lag.Output, v.Lag.SliceIncrement, nullptr, nullptr, wheel, touch);
    SlideOperatorEnvelopes(v, p);
}

void InstallControlModules() {
    VoiceModuleRoutines& m = VoiceModules();
    m.EnvNoteOn = EnvNoteOn;
    m.EnvNoteOnDeclick = EnvNoteOnDeclick;
    m.EnvNoteOff = EnvNoteOff;
    m.EnvControl = EnvControl;
    m.LagNoteOn = LagNoteOn;
    m.LagNoteOnTrueMono = LagNoteOnTrueMono;
    m.LfoControl = LfoControl;
    m.LfoNoteOn = LfoNoteOn;
    m.LfoNoteOff = LfoNoteOff;
    m.ModMatrixControl = ModMatrixControl;
    m.ModMatrixRender = ModMatrixRender;
    m.ModMatrixNoteOn = ModMatrixNoteOn;
    m.NoteModNoteOn = NoteModNoteOn;
    m.OffModNoteOff = OffModNoteOff;
    m.OffModControl = OffModControl;
    m.MidiModControl = MidiModControl;
    m.AdvanceSlicers = AdvanceSlicers;

    InstallRoutine(XRoutine::ModifierChain1, ModifierChain1);
    InstallRoutine(XRoutine::ModifierChain2, ModifierChain2);
    InstallRoutine(XRoutine::ModifierChain3, ModifierChain3);
    InstallRoutine(XRoutine::ModifierChain4, ModifierChain4);
    // Operation 0 is not installed here.
    for (int32_t op = 1; op < kModifierOpCount; ++op) InstallModifierOp(op, ModifierOperation(op));
}

} // namespace mv
