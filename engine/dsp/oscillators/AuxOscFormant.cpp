// The aux oscillator's formant members: a short formant table (a half sine or a train of narrow
// sine pulses) read at a multiple of the oscillator's phase, faded out within each cycle and fed
// back into its own phase, which gives a saw-like spectrum with a movable resonance. FormantSaw,
// Formant+P/R and FormantSaw-PW are instances of one step over the shaping.
#include <cmath>

#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/stages/OscStages.h"

namespace mv {
namespace {

using namespace osc;

// The phase of the formant read: ratio x (ramp + feedback) cycles, wrapped into one cycle, so a
// product of a cycle or more keeps its fraction. NaN and infinities read at phase 0.
I4 FormantPhase(F4 cycles) {
    F4 fraction = cycles - TruncFloat(cycles);
    fraction = fraction + (F4(1.0f) & (fraction < F4::Zero()));
    return TruncToInt(fraction * F4(kTwoPow31)) << 1;
}

// One formant read: the feedback term, the wrapped read faded by the window, the new memory, and
// the read doubled about the DC term.
F4 FormantRead(const WaveReader& reader, I4 base, F4 ramp, F4 window, F4 ratio, float* memory, F4 feedGain,
               F4 dcOffset) {
    const F4 y = F4::Load(memory) * feedGain;
    const F4 s = reader.Read(base, FormantPhase(ratio * (ramp + y))) * window;
    (y + s).Store(memory);
    return F4(2.0f) * s + dcOffset;
}

F4 Ramp(I4 phase) {
    return ToFloat(ShiftRightLogical(phase, 1)) * F4(1.0f / kTwoPow31);
}

template <Shaping S>
void FormantStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    const PhaseStep step =
        AdvancePhase(v.AuxOscPhase, a.SyncPhase, I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement),
                     I4::Load(a.SyncIncrement));
    const I4 phase = step.Phase + I4::Load(a.PmOffset);
    const WaveReader reader{TableOrigin(), F4::Load(d.FormantIndexScale), LoadLanesRelaxed(p.AuxOscQuantize),
                            I4::Load(reinterpret_cast<const int32_t*>(d.FormantPhaseMask)),
                            F4::Load(d.FormantInterpScale)};
    const I4 base = TablesPresent() ? I4::Load(d.FormantBase) : I4::Zero();
    // The formant starts each cycle at full strength and fades out over the first 1/k of it (for
    // k < 0 it rises). k is held to +-64 so a huge, infinite or NaN peak keeps the window finite.
    const F4 k = Clamp(F4(3.0f) - Effective(p.AuxOscFormantPeak, a.FormantPeakMod), -64.0f, 64.0f);
    const F4 feedGain = F4::Load(a.FormantFeedGain);
    const F4 dcOffset = F4::Load(a.DcOffset);
    const F4 u1 = Ramp(phase);
    const F4 ra = FormantRead(reader, base, u1, Max(F4(1.0f) - u1 * k, F4::Zero()), F4::Load(a.AmountA),
                              a.FeedbackA, feedGain, dcOffset);
    F4 rb = F4::Zero();
    if constexpr (S != Shaping::OneRead) {
        const F4 u2 = Ramp(phase + TruncToInt(Effective(p.AuxOscPW, a.PWMod) * F4(kTwoPow31)));
        rb = FormantRead(reader, base, u2, Max(F4(1.0f) - u2 * k, F4::Zero()), F4::Load(a.AmountB),
                         a.FeedbackB, feedGain, dcOffset);
    }
    const F4 out = Shape<S>(SawShapeKeys(p, a), a.SawState, a.PulseState, a.RampState, ra, rb);
    const F4 dc = F4::Load(a.DcState);
    const F4 y = out * F4::Load(a.FormantGain) * Effective(p.AuxOscLevel, a.LevelMod) - dc;
    (dc + y * Clamp(LoadLanesRelaxed(d.AuxOscDCCoefficient), 0.0f, 1.0f)).Store(a.DcState);
    StoreSignal(a.Signal, y);
}

// The decay curve e^(-5x) at x = clamp(f x pitch factor - 100 Hz, 0, 23900 Hz) / 23900 Hz.
F4 DecayAt(const XPatchDerived& d, F4 f) {
    const F4 x = Clamp(f * F4::Load(d.FormantPitch) - F4(d.FormantCurveStart), 0.0f, d.FormantCurveRange) *
                 F4(d.FormantCurveScale);
    alignas(16) float at[4];
    x.Store(at);
    // Held again: a NaN frequency passes the clamp.
    for (float& z : at) z = std::exp(-5.0f * (z >= 0.0f && z <= 8192.0f ? z : 0.0f) / 8192.0f);
    return F4::Load(at);
}

} // namespace

void AuxOscFormantSawControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    const OscSide side = AuxSide(v, p);
    CopySyncMasters(side);
    const F4 f = ControlFrequency(side, v, DriftOffset(side));
    StoreIncrements(side, v, p, f);
    // As in the saw modes: |f| held to half the rate keeps the DC term bounded (NaN holds there too).
    const F4 fn = Min(Abs(f) * F4::Load(d.GeneratorPeriod), F4(0.5f));
    const F4 dcBase = (F4(0.376f) - F4(0.752f) * fn) * F4::Load(d.FormantSlope);
    // 1 up to the corner, falling with the square of the frequency above it.
    const F4 corner = F4::Load(d.FormantCorner);
    const F4 g = corner * RcpFast(Max(fn, corner));
    (g * g).Store(a.FormantGain);
    const F4 curve = DecayAt(d, f);
    const F4 scale = F4::Load(d.FormantRatioScale), offset = F4::Load(d.FormantRatioOffset);
    const F4 m = Effective(p.AuxOscMorph, a.MorphMod);
    (m * curve * scale + offset).Store(a.AmountA);
    ((LoadLanesRelaxed(p.AuxOscMorphPW) + m * LoadLanesRelaxed(p.AuxOscMorphWidth) + F4::Load(a.MorphPWMod)) *
         curve * scale +
     offset)
        .Store(a.AmountB);
    const F4 feed = Effective(p.AuxOscFormantFeed, a.FormantFeedMod);
    (dcBase * feed + F4::Load(d.FormantDC)).Store(a.DcOffset);
    (feed * F4::Load(d.FormantFeed) * curve).Store(a.FormantFeedGain);
}

void AuxOscFormantSawRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->AuxOscMode) & 1)
        FormantStep<Shaping::Plain>(*v, *p);
    else
        FormantStep<Shaping::PulseRamp>(*v, *p);
}

void AuxOscFormantSawPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    FormantStep<Shaping::OneRead>(*v, *p);
}

} // namespace mv
