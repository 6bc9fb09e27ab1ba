// The aux oscillator's note-on pitch and start, and its table members: Sine/Wave (one plain read)
// and the saw members, a one-frame table (normally the sine) phase-modulated by its own smoothed
// output, so that AuxOscMorph turns the sine into a saw. Saw/Wave, Saw/Wave+P/R, Saw/Wave-PW and
// the link members (at a ratio of the main oscillator's pitch, added into its signal) are
// instances of one step over the shaping and the sync.
#include "engine/dsp/oscillators/OscStages.h"
#include "engine/dsp/oscillators/Oscillators.h"

namespace mv {
namespace {

using namespace osc;

// One feedback read: the memory (0 where the sync restarted the phase), the read at the phase
// moved by amount x memory, the memory's new average, and the read with its treble restored.
[[gnu::always_inline]] inline F4 FeedbackRead(const WaveReader& reader, I4 base, I4 phase, F4 amount,
                                              float* memory, M4 reset, F4 dcOffset) {
    const F4 m = F4::Load(memory) & ~reset;
    const F4 value = reader.Read(base, phase + TruncToInt(amount * m * F4(kTwoPow31)));
    const F4 average = (value + m) * F4(0.5f);
    average.Store(memory);
    return F4(2.5f) * average - F4(1.5f) * m + dcOffset;
}

// The link members run without the sync phase.
enum class Sync { Hard, None };

template <Shaping S, Sync Y>
void SawStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    const I4 increment = I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement);
    const PhaseStep step =
        Y == Sync::Hard ? AdvancePhase(v.AuxOscPhase, a.SyncPhase, increment, I4::Load(a.SyncIncrement))
                        : AdvanceFree(v.AuxOscPhase, increment);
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
    if constexpr (Y == Sync::None) AddToOscillators(v, y);
}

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
    ((F4::Load(p.AuxOscMorphPW) + m * F4::Load(p.AuxOscMorphWidth) + F4::Load(a.MorphPWMod)) * w)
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
    SawStep<Shaping::Plain, Sync::None>(*v, *p);
}

void AuxOscSawLinkPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawStep<Shaping::OneRead, Sync::None>(*v, *p);
}

void AuxOscSawWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (p->AuxOscMode == 3)
        SawStep<Shaping::PulseRamp, Sync::Hard>(*v, *p);
    else
        SawStep<Shaping::Plain, Sync::Hard>(*v, *p);
}

void AuxOscSawWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawStep<Shaping::OneRead, Sync::Hard>(*v, *p);
}

} // namespace mv
