// The aux oscillator's note-on pitch and start, and its saw members: a one-frame table (normally
// the sine) phase-modulated by its own smoothed output, so that AuxOscMorph turns the sine into a
// saw. Saw/Wave, Saw/Wave+P/R and Saw/Wave-PW are instances of one step over the shaping.
#include "engine/dsp/OscStages.h"
#include "engine/dsp/Oscillators.h"

namespace mv {
namespace {

using namespace osc;

WaveReader AuxReader(const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    return {TableOrigin(), F4::Load(d.AuxOscIndexScale), I4::Load(p.AuxOscQuantize),
            I4::Load(d.AuxOscPhaseMask), F4::Load(d.AuxOscInterpScale)};
}

ShapeKeys SawShapeKeys(const XPatch& p, const XAuxOscBlock& a) {
    return {Effective(p.AuxOscSkew, a.SkewMod),
            Effective(p.AuxOscSawShape, a.SawShapeMod),
            Effective(p.AuxOscSawSigma1, a.SawSigma1Mod),
            Effective(p.AuxOscSawSigma2, a.SawSigma2Mod),
            Effective(p.AuxOscSawLevel, a.SawLevelMod),
            Effective(p.AuxOscPulseShape, a.PulseShapeMod),
            Effective(p.AuxOscPulseSigma1, a.PulseSigma1Mod),
            Effective(p.AuxOscPulseSigma2, a.PulseSigma2Mod),
            Effective(p.AuxOscPulseLevel, a.PulseLevelMod),
            Effective(p.AuxOscRampShape, a.RampShapeMod),
            Effective(p.AuxOscRampLevel, a.RampLevelMod)};
}

// The level of the aux table at frequency f. The main oscillator's band-limit ratio counts the
// harmonics that fit; a one-frame table's level index k holds k + 1 harmonics, so the level in use
// is the count less one, held to 0..the top level (a top of -1, from an overtone of 0, reads 0).
I4 AuxLevelAt(const XVoice& v, const XPatchDerived& d, F4 f) {
    const I4 top = Max(I4::Load(v.Bind.AuxOscHighLevel), I4::Zero());
    const F4 fit = Abs(F4::Load(d.OscHarmonicLimit) * ReciprocalOrZero(f));
    const I4 count = TruncToInt(Min(fit, ToFloat(top + I4(1))));
    return Min(Max(count - I4(1), I4::Zero()), top);
}

I4 AuxTableBase(const XVoice& v, const XPatchDerived& d, I4 level) {
    if (!TablesPresent()) return I4::Zero();
    alignas(16) int32_t l[4], base[4];
    level.Store(l);
    for (int k = 0; k < 4; ++k)
        base[k] = int32_t(int64_t(v.Bind.AuxOscTableBase[k]) + int64_t(l[k]) * d.AuxOscLevelStride[k]);
    return I4::Load(base);
}

// One feedback read: the memory (0 where the sync restarted the phase), the read at the phase
// moved by amount x memory, the memory's new average, and the read with its treble restored.
F4 FeedbackRead(const WaveReader& reader, I4 base, I4 phase, F4 amount, float* memory, M4 reset,
                F4 dcOffset) {
    const F4 m = F4::Load(memory) & ~reset;
    const F4 value = reader.Read(base, phase + TruncToInt(amount * m * F4(kTwoPow31)));
    const F4 average = (value + m) * F4(0.5f);
    average.Store(memory);
    return F4(2.5f) * average - F4(1.5f) * m + dcOffset;
}

template <Shaping S>
void SawStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    const PhaseStep step =
        AdvancePhase(v.AuxOscPhase, a.SyncPhase, I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement),
                     I4::Load(a.SyncIncrement));
    const I4 phase = step.Phase + I4::Load(a.PmOffset);
    const WaveReader reader = AuxReader(p);
    const I4 base = I4::Load(a.TableBase);
    const F4 dcOffset = F4::Load(a.DcOffset);
    const F4 ra = FeedbackRead(reader, base, phase, F4::Load(a.AmountA), a.FeedbackA, step.Reset, dcOffset);
    F4 rb = F4::Zero();
    if constexpr (S != Shaping::OneRead) {
        const I4 phase2 = phase + TruncToInt(Effective(p.AuxOscPW, a.PWMod) * F4(kTwoPow31));
        rb = FeedbackRead(reader, base, phase2, F4::Load(a.AmountB), a.FeedbackB, step.Reset, dcOffset);
    }
    const F4 out = Shape<S>(SawShapeKeys(p, a), a.SawState, a.PulseState, a.RampState, ra, rb);
    // The DC filter's coefficient is held to [0, 1], where the one-pole stays stable.
    const F4 dc = F4::Load(a.DcState);
    const F4 y = out * F4::Load(a.OutputGain) - dc;
    (dc + y * Clamp(F4::Load(d.AuxOscDCCoefficient), 0.0f, 1.0f)).Store(a.DcState);
    StoreSignal(a.Signal, y);
}

} // namespace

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

    // The feedback falls to 0 at half the generator rate.
    const F4 fn = f * F4::Load(d.GeneratorPeriod);
    const F4 t = F4(0.5f) - fn;
    const F4 t2 = t * t;
    const F4 w = t2 * t2 * t2 * F4::Load(d.AuxFormantLevel);
    const F4 m = Effective(p.AuxOscMorph, a.MorphMod);
    (m * w).Store(a.AmountA);
    ((F4::Load(p.AuxOscMorphPW) + m * F4::Load(p.AuxOscMorphWidth) + F4::Load(a.MorphPWMod)) * w)
        .Store(a.AmountB);
    ((F4(0.376f) - F4(0.752f) * fn) * m * F4::Load(d.AuxFormantGain)).Store(a.DcOffset);
    ((F4(1.0f) - F4(2.0f) * fn) * Effective(p.AuxOscLevel, a.LevelMod)).Store(a.OutputGain);
}

void AuxOscSawWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (p->AuxOscMode == 3)
        SawStep<Shaping::PulseRamp>(*v, *p);
    else
        SawStep<Shaping::Plain>(*v, *p);
}

void AuxOscSawWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawStep<Shaping::OneRead>(*v, *p);
}

} // namespace mv
