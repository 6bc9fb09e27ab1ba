// The aux oscillator's note-on pitch and start, and its table members: Sine/Wave (one plain read)
// and the saw members, a one-frame table (normally the sine) phase-modulated by its own smoothed
// output, so that AuxOscMorph turns the sine into a saw. Saw/Wave, Saw/Wave+P/R, Saw/Wave-PW and
// the link members (at a ratio of the main oscillator's pitch, added into its signal) are
// instances of one step over the shaping and the sync.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/PackedTicks.h"
#include "engine/dsp/oscillators/VoicePack.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/stages/SawSteps.h"
#include "engine/dsp/voice/DspRoutines.h"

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

namespace {

// The keys and states of the Saw/Wave run: one voice's four lanes, or the first lanes of a pack.
struct SawWaveRun {
    I4 increment, syncIncrement, pm, base, width;
    WaveReader reader;
    F4 dcOffset, amountA, amountB, skew, sigma1, sigma2, cw, restore, gain, dcK;
    I4 phase, sync;
    F4 fbA, fbB, w, dc, y;
};

// The run form of SawStep<Shaping::Plain, SawSync::Hard>: the phases, feedback memories, shaping
// and DC states in locals, the keys read once; each operation is the step's own in its order.
// OneRead: the shaping weighs no pulse-width read, which is left out and whose memory rests until
// a stretch weighs it. Unsynced: the sync phase neither moves nor stands past its reset.
template <bool Unsynced, bool OneRead>
[[gnu::always_inline]] inline void SawWaveSteps(SawWaveRun& r, float (*out)[4], int32_t steps) {
    const I4 increment = r.increment, syncIncrement = r.syncIncrement, pm = r.pm, base = r.base;
    const I4 width = r.width;
    const WaveReader reader = r.reader;
    const F4 dcOffset = r.dcOffset, amountA = r.amountA, amountB = r.amountB;
    const F4 cw = r.cw, restore = r.restore, gain = r.gain, dcK = r.dcK;
    I4 phase = r.phase, sync = r.sync;
    F4 fbA = r.fbA, fbB = r.fbB, w = r.w, dc = r.dc, y = r.y;
    const auto read = [&](I4 at, F4 amount, F4& memory, M4 reset) {
        const F4 m = Unsynced ? memory : memory & ~reset;
        const F4 value = reader.Read(base, at + TruncToInt(amount * m * F4(kTwoPow31)));
        memory = (value + m) * F4(0.5f);
        return F4(2.5f) * memory - F4(1.5f) * m + dcOffset;
    };
    for (int32_t i = 0; i < steps; ++i) {
        M4 reset = M4::None();
        if constexpr (Unsynced) {
            phase = phase + increment;
        } else {
            const I4 next = phase + increment;
            const I4 s = sync + syncIncrement;
            reset = s < I4::Zero();
            phase = Select(reset, I4::Zero(), next);
            sync = Select(reset, I4::Zero(), s);
        }
        const I4 at = phase + pm;
        const F4 ra = read(at, amountA, fbA, reset);
        const F4 rb = OneRead ? F4::Zero() : read(at + width, amountB, fbB, reset);
        const F4 skew = r.skew * ra * rb;
        w = cw * w + r.sigma1 * ra + r.sigma2 * rb;
        y = (restore * w + skew) * gain - dc;
        dc = dc + y * dcK;
        y.Store(out[i]);
    }
    r.phase = phase;
    r.sync = sync;
    r.fbA = fbA;
    r.fbB = fbB;
    r.w = w;
    r.dc = dc;
    r.y = y;
}

template <bool Unsynced, bool OneRead>
[[gnu::flatten]] void SawWaveRunOf(XVoice& v, XPatch& p, float (*out)[4], int32_t steps) {
    XAuxOscBlock& a = v.AuxOsc;
    SawWaveRun r;
    r.increment = I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement);
    r.syncIncrement = I4::Load(a.SyncIncrement);
    r.pm = I4::Load(a.PmOffset);
    r.reader = AuxReader(p);
    r.base = I4::Load(a.TableBase);
    r.dcOffset = F4::Load(a.DcOffset);
    r.amountA = F4::Load(a.AmountA);
    r.amountB = F4::Load(a.AmountB);
    r.width = TruncToInt(Effective(p.AuxOscPW, a.PWMod) * F4(kTwoPow31));
    const ShapeKeys keys = SawShapeKeys(p, a);
    r.skew = keys.Skew;
    r.sigma1 = keys.Sigma1;
    r.sigma2 = keys.Sigma2;
    r.cw = Min(Abs(keys.Shape), F4(0.9999f));
    r.restore = F4(1.0f) - Min(r.cw, F4(0.99f));
    r.gain = F4::Load(a.OutputGain);
    r.dcK = Clamp(LoadLanesRelaxed(p.Derived.AuxOscDCCoefficient), 0.0f, 1.0f);
    r.phase = I4::Load(v.AuxOscPhase);
    r.sync = I4::Load(a.SyncPhase);
    r.fbA = F4::Load(a.FeedbackA);
    r.fbB = F4::Load(a.FeedbackB);
    r.w = F4::Load(a.SawState);
    r.dc = F4::Load(a.DcState);
    r.y = F4::Load(a.Signal.Lanes);
    SawWaveSteps<Unsynced, OneRead>(r, out, steps);
    r.phase.Store(v.AuxOscPhase);
    r.sync.Store(a.SyncPhase);
    r.fbA.Store(a.FeedbackA);
    r.fbB.Store(a.FeedbackB);
    r.w.Store(a.SawState);
    r.dc.Store(a.DcState);
    StoreSignal(a.Signal, r.y);
}

// The Saw/Wave run on the first lanes of up to four voices (VoicePack), one voice a lane: the keys
// and states of each lane are those its voice's own run takes in lane 0, so each voice's lane 0 gets
// the samples its own run gives it (the pulse-width read, left out where it weighs nothing, differs
// at most by the sign of an exact zero).
// `resting`: the lanes whose voice's own run leaves the pulse-width read out (OneRead), whose
// memory rests there.
template <bool OneRead>
[[gnu::flatten]] void SawWavePackedRunOf(const VoicePack& pack, XPatch& p, float (*out)[4], int32_t steps,
                                         M4 resting) {
    const XPatchDerived& d = p.Derived;
    const auto aux = [](auto field) { return [field](XVoice& v) { return field(v.AuxOsc); }; };
    SawWaveRun r;
    r.increment = pack.IntLanes([](XVoice& v) { return v.AuxOscIncrement; }) +
                  pack.IntLanes(aux([](XAuxOscBlock& a) { return a.FmIncrement; }));
    r.syncIncrement = pack.IntLanes(aux([](XAuxOscBlock& a) { return a.SyncIncrement; }));
    r.pm = pack.IntLanes(aux([](XAuxOscBlock& a) { return a.PmOffset; }));
    r.reader = WaveReader{TableOrigin(), F4(d.AuxOscIndexScale[0]), LaneZeroIntCell(p.AuxOscQuantize),
                          I4(d.AuxOscPhaseMask[0]), F4(d.AuxOscInterpScale[0])};
    r.base = pack.IntLanes(aux([](XAuxOscBlock& a) { return a.TableBase; }));
    r.dcOffset = pack.Lanes(aux([](XAuxOscBlock& a) { return a.DcOffset; }));
    r.amountA = pack.Lanes(aux([](XAuxOscBlock& a) { return a.AmountA; }));
    r.amountB = pack.Lanes(aux([](XAuxOscBlock& a) { return a.AmountB; }));
    r.width = TruncToInt(PackedEffective(pack, p.AuxOscPW, aux([](XAuxOscBlock& a) { return a.PWMod; })) *
                         F4(kTwoPow31));
    r.skew = PackedEffective(pack, p.AuxOscSkew, aux([](XAuxOscBlock& a) { return a.SkewMod; }));
    r.sigma1 = PackedEffective(pack, p.AuxOscSawSigma1, aux([](XAuxOscBlock& a) { return a.SawSigma1Mod; }));
    r.sigma2 = PackedEffective(pack, p.AuxOscSawSigma2, aux([](XAuxOscBlock& a) { return a.SawSigma2Mod; }));
    r.cw =
        Min(Abs(PackedEffective(pack, p.AuxOscSawShape, aux([](XAuxOscBlock& a) { return a.SawShapeMod; }))),
            F4(0.9999f));
    r.restore = F4(1.0f) - Min(r.cw, F4(0.99f));
    r.gain = pack.Lanes(aux([](XAuxOscBlock& a) { return a.OutputGain; }));
    r.dcK = Clamp(F4(LoadRelaxed(d.AuxOscDCCoefficient[0])), 0.0f, 1.0f);
    r.phase = pack.IntLanes([](XVoice& v) { return v.AuxOscPhase; });
    r.sync = pack.IntLanes(aux([](XAuxOscBlock& a) { return a.SyncPhase; }));
    r.fbA = pack.Lanes(aux([](XAuxOscBlock& a) { return a.FeedbackA; }));
    const F4 fbB = pack.Lanes(aux([](XAuxOscBlock& a) { return a.FeedbackB; }));
    r.fbB = fbB;
    r.w = pack.Lanes(aux([](XAuxOscBlock& a) { return a.SawState; }));
    r.dc = pack.Lanes(aux([](XAuxOscBlock& a) { return a.DcState; }));
    r.y = pack.Lanes(aux([](XAuxOscBlock& a) { return a.Signal.Lanes; }));
    const bool unsynced = ((r.syncIncrement == I4::Zero()) & ~(r.sync < I4::Zero())).Lanes() == 0xF;
    if (unsynced)
        SawWaveSteps<true, OneRead>(r, out, steps);
    else
        SawWaveSteps<false, OneRead>(r, out, steps);
    pack.PutInt(r.phase, [](XVoice& v) { return v.AuxOscPhase; });
    pack.PutInt(r.sync, aux([](XAuxOscBlock& a) { return a.SyncPhase; }));
    pack.Put(r.fbA, aux([](XAuxOscBlock& a) { return a.FeedbackA; }));
    pack.Put(Select(resting, fbB, r.fbB), aux([](XAuxOscBlock& a) { return a.FeedbackB; }));
    pack.Put(r.w, aux([](XAuxOscBlock& a) { return a.SawState; }));
    pack.Put(r.dc, aux([](XAuxOscBlock& a) { return a.DcState; }));
    pack.Put(r.y, aux([](XAuxOscBlock& a) { return a.Signal.Lanes; }));
    for (int i = 0; i < pack.N; ++i)
        pack.Voices[i]->AuxOsc.Signal.Lane1 = pack.Voices[i]->AuxOsc.Signal.Lanes[0];
}

void SawWaveRampRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawStep<Shaping::PulseRamp, SawSync::Hard>(*v, *p);
}

// The P/R member step by step: each step's signal.
void SawWaveRampSteps(XVoice& v, XPatch& p, float (*out)[4], int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) {
        SawWaveRampRender(&v, &p, nullptr);
        F4::Load(v.AuxOsc.Signal.Lanes).Store(out[i]);
    }
}

void AuxOscSawWaveRun(XVoice* vp, XPatch* pp, float (*out)[4], int32_t steps) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    if (LoadRelaxed(p.AuxOscMode) == 3) return SawWaveRampSteps(v, p, out, steps);
    const XAuxOscBlock& a = v.AuxOsc;
    const bool unsynced =
        ((I4::Load(a.SyncIncrement) == I4::Zero()) & ~(I4::Load(a.SyncPhase) < I4::Zero())).Lanes() == 0xF;
    const ShapeKeys keys = SawShapeKeys(p, a);
    const bool oneRead = ((keys.Sigma2 == F4::Zero()) & (keys.Skew == F4::Zero())).Lanes() == 0xF;
    if (unsynced)
        return oneRead ? SawWaveRunOf<true, true>(v, p, out, steps)
                       : SawWaveRunOf<true, false>(v, p, out, steps);
    return oneRead ? SawWaveRunOf<false, true>(v, p, out, steps)
                   : SawWaveRunOf<false, false>(v, p, out, steps);
}

bool AuxOscSawWavePackedRun(XVoice* const* voices, int32_t n, XPatch* pp, float (*out)[4], int32_t steps) {
    XPatch& p = *pp;
    if (LoadRelaxed(p.AuxOscMode) == 3) return false;
    const VoicePack pack{voices, n};
    // Each voice's own run weighs the pulse-width read where any of its lanes does.
    alignas(16) int32_t rests[4];
    for (int l = 0; l < 4; ++l) {
        const XAuxOscBlock& a = pack[l].AuxOsc;
        const ShapeKeys keys = SawShapeKeys(p, a);
        rests[l] = ((keys.Sigma2 == F4::Zero()) & (keys.Skew == F4::Zero())).Lanes() == 0xF ? -1 : 0;
    }
    const M4 resting(I4::Load(rests));
    if (resting.Lanes() == 0xF)
        SawWavePackedRunOf<true>(pack, p, out, steps, resting);
    else
        SawWavePackedRunOf<false>(pack, p, out, steps, resting);
    return true;
}

} // namespace

// AuxOscSawWaveControl's lane 0 for up to four voices at once, lane n of each vector the first lane
// of voice n: the same operations in the same order, so each voice's first lane gets the bits its
// own control step gives it. Lanes past the first are left as they were, but for their table bases:
// the caller runs this only where nothing hears them (AuxOscSawPackedFits).
void AuxOscSawWaveControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const VoicePack v{voices, n};

    // Drift (DriftOffset).
    const I4 state = XorShiftLanes(v.IntLanes([](XVoice& x) { return x.Bind.DriftState[1]; }));
    F4 thermal = v.Lanes([](XVoice& x) { return x.AuxOsc.Thermal; });
    thermal =
        thermal + (UniformOfState(state) - thermal) * Clamp(LaneZeroCell(p.AuxOscThermalShape), 0.0f, 1.0f);
    const F4 drift = v.Lanes([](XVoice& x) { return x.AuxOsc.Drift; }) *
                         Clamp(LaneZeroCell(p.AuxOscDriftShape), -0.9999999f, 0.9999999f) +
                     thermal;
    const F4 driftOffset = drift * LaneZeroCell(p.AuxOscDrift);

    // The frequency (ControlFrequency).
    const F4 pitchOffset = v.Lanes([](XVoice& x) { return x.PitchOffset; });
    const F4 detune = v.Lanes([](XVoice& x) { return x.DetuneRatio; });
    const F4 x = v.Lanes([](XVoice& y) { return y.AuxOsc.PitchMod; }) + pitchOffset;
    const I4 expBits = LaneZeroIntCell(p.AuxOscPitchExp);
    const F4 exponent = Select(expBits == I4(1), F4(1.0f), AsFloat(expBits));
    const F4 e = PitchCurve(x, exponent, Derived0(d.AuxOscPitchExpCorrection));
    const F4 base = v.Lanes([](XVoice& y) { return y.AuxOsc.BaseFrequency; });
    const F4 f =
        ((base * Derived0(d.AuxOscRangeRel) + Derived0(d.AuxOscRangeAbs)) * e + base + driftOffset) * detune;

    // The increments (StoreIncrementsAt).
    const F4 phasePerHz = Derived0(d.PhasePerHz);
    const I4 increment = TruncToInt(f * phasePerHz) & LaneZeroIntCell(p.AuxOscPhaseLocked);
    const F4 sync =
        Max(LaneZeroCell(p.AuxOscSync) + v.Lanes([](XVoice& y) { return y.AuxOsc.SyncMod; }), F4::Zero());
    const F4 step = v.Lanes([](XVoice& y) { return y.AuxOsc.TrackedFrequency; }) * (F4(1.0f) + pitchOffset) *
                    detune * phasePerHz * sync;
    const I4 syncIncrement = ShiftRightLogical(
        TruncToInt(step) + v.IntLanes([](XVoice& y) { return y.AuxOsc.SyncMasterIncrement; }), 1);

    // The band-limit level (AuxLevelAt) and the table base (AuxTableBase).
    const I4 top = Max(v.IntLanes([](XVoice& y) { return y.Bind.AuxOscHighLevel; }), I4::Zero());
    const F4 fit = Abs(Derived0(d.OscHarmonicLimit) * ReciprocalOrZero(f));
    const I4 count = TruncToInt(Min(fit, ToFloat(top + I4(1))));
    const I4 level = Min(Max(count - I4(1), I4::Zero()), top);
    I4 tableBase = I4::Zero();
    if (TablesPresent()) {
        alignas(16) int32_t l[4], b[4];
        level.Store(l);
        for (int k = 0; k < 4; ++k)
            b[k] = int32_t(int64_t(v[k].Bind.AuxOscTableBase[0]) + int64_t(l[k]) * d.AuxOscLevelStride[0]);
        tableBase = I4::Load(b);
    }

    // The feedback terms (FeedbackTerms) at the output level.
    const F4 fn = Min(Abs(f) * Derived0(d.GeneratorPeriod), F4(0.5f));
    const F4 t = F4(0.5f) - fn;
    const F4 t2 = t * t;
    const F4 w = t2 * t2 * t2 * Derived0(d.AuxFormantLevel);
    const F4 m = LaneZeroCell(p.AuxOscMorph) + v.Lanes([](XVoice& y) { return y.AuxOsc.MorphMod; });
    const F4 amountB = (LaneZeroCell(p.AuxOscMorphPW) + m * LaneZeroCell(p.AuxOscMorphWidth) +
                        v.Lanes([](XVoice& y) { return y.AuxOsc.MorphPWMod; })) *
                       w;
    const F4 dcOffset = (F4(0.376f) - F4(0.752f) * fn) * m * Derived0(d.AuxFormantGain);
    const F4 level0 = LaneZeroCell(p.AuxOscLevel) + v.Lanes([](XVoice& y) { return y.AuxOsc.LevelMod; });
    const F4 outputGain = (F4(1.0f) - F4(2.0f) * fn) * level0;

    v.PutInt(state, [](XVoice& y) { return y.Bind.DriftState[1]; });
    v.Put(thermal, [](XVoice& y) { return y.AuxOsc.Thermal; });
    v.Put(drift, [](XVoice& y) { return y.AuxOsc.Drift; });
    v.PutInt(increment, [](XVoice& y) { return y.AuxOscIncrement; });
    v.PutInt(syncIncrement, [](XVoice& y) { return y.AuxOsc.SyncIncrement; });
    // The later lanes' bases take their own table's first level. Nothing hears those lanes, but a
    // run that renders all four (pairs, a voice alone) gathers through them: a fresh voice's 0 is the
    // middle of the process's reservation, no table, and a table swapped while the voice sounds
    // leaves the old one's.
    alignas(16) int32_t bases[4];
    tableBase.Store(bases);
    for (int i = 0; i < n; ++i) {
        XVoice& y = v[i];
        I4::Load(y.Bind.AuxOscTableBase).Store(y.AuxOsc.TableBase);
        y.AuxOsc.TableBase[0] = bases[i];
    }
    v.Put(m * w, [](XVoice& y) { return y.AuxOsc.AmountA; });
    v.Put(amountB, [](XVoice& y) { return y.AuxOsc.AmountB; });
    v.Put(dcOffset, [](XVoice& y) { return y.AuxOsc.DcOffset; });
    v.Put(outputGain, [](XVoice& y) { return y.AuxOsc.OutputGain; });
}

bool AuxOscSawPackedFits(const XVoice& v, const XPatch& p) {
    return PatchLeavesLaterLanesUnheard(p, p.AuxOscMute) &&
           VoiceLeavesLaterLanesUnheard(v, OperatorsRendered(p));
}

// AuxOscSawWaveControl on each voice, those that AuxOscSawPackedFits packed.
void AuxOscSawWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<AuxOscSawWaveControl, AuxOscSawWaveControlPacked>(voices, count, patch, globals,
                                                                patch->AuxOscMute);
}

void InstallAuxSawRuns() {
    InstallGeneratorRun(XRoutine::AuxOscSawWaveRender, AuxOscSawWaveRun);
    InstallGroupControl(XRoutine::AuxOscSawWaveControl, AuxOscSawWaveControlGroup);
    InstallGeneratorPackedRun(XRoutine::AuxOscSawWaveRender, AuxOscSawWavePackedRun);
}

void AuxOscSawWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawStep<Shaping::OneRead, SawSync::Hard>(*v, *p);
}

} // namespace mv
