#include "engine/dsp/filters/VoiceKernel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <type_traits>

#include "common/RelaxedCells.h"
#include "engine/dsp/filters/Comb.h"
#include "engine/dsp/filters/FilterControl.h"
#include "engine/dsp/filters/MainFilterRun.h"
#include "engine/dsp/filters/StretchFrames.h"
#include "engine/dsp/filters/VocoderBank.h"
#include "engine/dsp/filters/VoiceFilters.h"
#include "engine/dsp/filters/VoiceMixerStage.h"
#include "engine/dsp/stages/SawSteps.h"
#include "engine/dsp/stages/WaveSteps.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/IdSpaces.h"

namespace mv {
namespace {

inline void StoreSignal(XSignal& s, F4 x) {
    x.Store(s.Lanes);
    s.Lane1 = x.Lane0();
}

// The envelopes point each lane's tap at its current stage's source; a lane not pointed yet
// reads 0.
inline F4 GatherTaps(const float* const (&taps)[4]) {
    const float* zero = FallbackCell();
    return F4(LoadFloatRelaxed(taps[0] ? taps[0] : zero), LoadFloatRelaxed(taps[1] ? taps[1] : zero),
              LoadFloatRelaxed(taps[2] ? taps[2] : zero), LoadFloatRelaxed(taps[3] ? taps[3] : zero));
}

// An averager: the source now and one step ago, each weighted, the sign dropped where unipolar.
inline void Average(XSignal& out, float (&previous)[4], F4 x, const float (&now)[4], const float (&before)[4],
                    const int32_t (&unipolar)[4]) {
    StoreSignal(out, (x * LoadLanesRelaxed(now) + F4::Load(previous) * LoadLanesRelaxed(before)) &
                         LoadMaskRelaxed(unipolar));
    x.Store(previous);
}

// Steps 1 to 4: the audio-rate modulation signals.
[[gnu::always_inline]] inline void ModulationSignals(XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XAmplifierBlock& a = v.Amp;
    if (d.SyncModActive) {
        const F4 x = Gather(v.Bind.SyncModSource) + LoadLanesRelaxed(p.SyncModBias);
        // An upward crossing out of the negative range resets the lane's sync destination.
        const M4 crossing = (AsInt(F4::Load(a.SyncMod.Lanes)) < I4::Zero()) & ~(AsInt(x) < I4::Zero());
        for (int lanes = crossing.Lanes(), l = 0; lanes != 0; lanes >>= 1, ++l)
            if (lanes & 1) *v.Bind.SyncModDest[l] = 0.0f;
        StoreSignal(a.SyncMod, x);
    }
    if (d.TransModActive) {
        const F4 t = F4::Load(a.TransMod.Lanes);
        StoreSignal(a.TransMod, t + (Gather(v.Bind.TransModSource) - t) * F4::Load(a.TransModCoeff));
    }
    if (d.EnvModActive) StoreSignal(a.EnvMod, GatherTaps(a.EnvModTap));
    if (d.AuxEnvModActive) StoreSignal(a.AuxEnvMod, GatherTaps(a.AuxEnvModTap));
    if (d.AveragerActive)
        Average(a.Averager, a.AveragerInput, Gather(v.Bind.AveragerSource), p.AveragerMultiplier1,
                p.AveragerMultiplier2, p.AveragerUnipolar);
    if (d.AuxAveragerActive)
        Average(a.AuxAverager, a.AuxAveragerInput, Gather(v.Bind.AuxAveragerSource), p.AuxAveragerMultiplier1,
                p.AuxAveragerMultiplier2, p.AuxAveragerUnipolar);
}

// The filter FM of one filter: its source times the effective FM level (scaled to the render
// steps per frame) plus the FM extra input; 0 when no lane has a source.
inline F4 FilterFm(int32_t mode, const float* const (&source)[4], const float (&level)[4],
                   const float (&levelMod)[4], const float (&extra)[4], const XPatchDerived& d) {
    if (!(mode & kFilterFmInput)) return F4::Zero();
    return Gather(source) * (Effective(level, levelMod) * LoadLanesRelaxed(d.FmDepthScale)) + F4::Load(extra);
}

// Runs a slot routine on x through the kernel's hand-over vector.
inline F4 ThroughSlot(XVoiceRoutine routine, XVoice& v, XPatch& p, XSynthGlobals* g, F4 x) {
    x.Store(v.KernelSignal);
    routine(&v, &p, g);
    return F4::Load(v.KernelSignal);
}

inline F4 Shaper(const XVoice& v, const XPatch& p, const float* origin, F4 y) {
    const XTransferCurve curve(v.Bind.ShaperCurve.Base, v.Bind.ShaperCurve.Size, v.Bind.ShaperCurve.Scale,
                               p.Derived.ShaperCurveMask);
    return SignedCurveLookup(
        origin, curve, y * Effective(p.ShaperLevel, v.Amp.ShaperLevelMod) + LoadLanesRelaxed(p.ShaperShift));
}

inline F4 Compressor(const XVoice& v, const XPatch& p, const float* origin, F4 y) {
    const XAmplifierBlock& a = v.Amp;
    const XTransferCurve curve(v.Bind.CompressorCurve.Base, v.Bind.CompressorCurve.Size,
                               v.Bind.CompressorCurve.Scale, p.Derived.CompressorCurveMask);
    const F4 threshold = Effective(p.CompressorThreshold, a.ThresholdMod);
    const F4 amount = Effective(p.CompressorAmount, a.RatioMod);
    const F4 thru = Effective(p.CompressorThru, a.ThruMod);
    const F4 level = Abs(y);
    const F4 over = Max(level - threshold, F4::Zero());
    if (LoadRelaxed(p.CompressorMode) == 2)
        return OrSign(CurveLookup(origin, curve, Abs(level * thru - over * amount)), y);
    return y * thru - amount * OrSign(CurveLookup(origin, curve, over), y);
}

// Steps 29 to 32: level, pan and the two stereo effect buses. Besides the lane-enable mask the
// voice's lane gate from the note routing applies here, so a muted lane (AmplifierMute) or a lane
// whose channel did not play the note stays silent. The terms are control-rate: a run that holds
// them (XVoice::HeldTerms) takes them once per tick, and both paths apply them alike.
inline void BusTermsOf(const XVoice& v, const XPatch& p, XBusTerms& t) {
    (M4::Load(v.LaneEnableMask) & M4::Load(v.UnisonMask)).Store(t.Gate);
    Effective(p.AmplifierLevel, v.Amp.LevelMod).Store(t.Level);
    // The audio thread writes the controller cells while a worker renders.
    const float panController =
        std::atomic_ref<float>(const_cast<float&>(p.ControllerValues[10])).load(std::memory_order_relaxed);
    const F4 pan = F4(panController) + F4::Load(v.Amp.LanePan);
    (F4(1.0f) - Abs(pan) * LoadLanesRelaxed(p.AmplifierPanComp)).Store(t.PanComp);
    const F4 half(0.5f);
    Clamp((F4(1.0f) - pan) * half, 0.0f, 1.0f).Store(t.Left);
    Clamp((F4(1.0f) + pan) * half, 0.0f, 1.0f).Store(t.Right);
    // (1 - b, 1 - b, 1 + b, 1 + b) x 0.5 of each balance b, the four lanes at once (1 + -b is 1 - b).
    const F4 sides(-1.0f, -1.0f, 1.0f, 1.0f);
    ((F4(1.0f) + F4(LoadRelaxed(p.FXBalance1[0]) + v.FXBalance1) * sides) * half).Store(t.Bus12);
    ((F4(1.0f) + F4(LoadRelaxed(p.FXBalance2[0]) + v.FXBalance2) * sides) * half).Store(t.Bus34);
}

[[gnu::always_inline]] inline F4 ApplyBusTerms(const XBusTerms& t, F4 out) {
    out = (out & M4::Load(t.Gate)) * F4::Load(t.Level);
    out = out * F4::Load(t.PanComp);
    const F4 left = out * F4::Load(t.Left);
    const F4 right = out * F4::Load(t.Right);
    // (L12, L34, R12, R34) into (L12, R12, L34, R34).
    const F4 pairs = Shuffle<0, 2, 1, 3>(PairSums(left, right));
    return Shuffle<0, 1, 0, 1>(pairs) * F4::Load(t.Bus12) + Shuffle<2, 3, 2, 3>(pairs) * F4::Load(t.Bus34);
}

template <bool Held>
[[gnu::always_inline]] inline F4 EffectBuses(const XVoice& v, const XPatch& p, F4 out) {
    if constexpr (Held) {
        return ApplyBusTerms(v.Bus, out);
    } else {
        XBusTerms t;
        BusTermsOf(v, p, t);
        return ApplyBusTerms(t, out);
    }
}

// The kernel's terms for the steps that hold them, computed as the steps compute them.
void TakeKernelTerms(XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XKernelTerms& t = v.Terms;
    auto take = [](float(&out)[4], F4 x) { x.Store(out); };
    const XMixerBlock& m = v.Mixer;
    const F4 a = Min(Abs(Effective(p.MixerShape, m.ShapeMod)), F4(0.9999f));
    take(t.MixerShape, a);
    take(t.MixerRestore, F4(1.0f) - Min(a, F4(0.99f)));
    take(t.MixerDc, Clamp(LoadLanesRelaxed(d.MixerDCCoefficient), 0.0f, 1.0f));
    take(t.MixerDistortion, Effective(p.MixerDistortion, m.DistortionMod));
    take(t.MixerOverdrive, Effective(p.MixerOverdrive, m.OverdriveMod));
    take(t.DriverLevel, Effective(p.DriverLevel, v.Amp.DriverLevelMod));
    const XMainFilterBlock& f = v.MainFilter;
    take(t.FilterGain, Effective(p.FilterGain, f.GainMod));
    take(t.AuxFilterMix, Effective(p.AuxFilterMix, v.AuxFilter.MixMod));
    take(t.FilterMix, Effective(p.FilterMix, f.MixMod));
    take(t.CombMix, Effective(p.CombMix, v.Comb.MixMod));
    take(t.FilterChain, Effective(p.FilterChain, f.ChainMod));
    take(t.FilterComb, Effective(p.FilterComb, v.Comb.FilterCombMod));
    take(t.Normalize, Effective(p.FilterNormalize, f.NormalizeMod));
    take(t.Qompensate,
         Max(Effective(p.FilterQompensate, f.QompensateMod) * LoadLanesRelaxed(d.RateRatio44k), F4::Zero()));
    take(t.Feedback, Effective(p.FilterFeedback, f.FeedbackMod));
    take(t.Poles[0], Effective(p.FilterPole0, f.PoleMod[0]));
    take(t.Poles[1], Effective(p.FilterPole1, f.PoleMod[1]));
    take(t.Poles[2], Effective(p.FilterPole2, f.PoleMod[2]));
    take(t.Poles[3], Effective(p.FilterPole3, f.PoleMod[3]));
    take(t.Poles[4], Effective(p.FilterPole4, f.PoleMod[4]));
    take(t.FilterCross, Effective(p.FilterCross, f.CrossMod));
    take(t.FilterLevel, Effective(p.FilterLevel, f.LevelMod));
    take(t.PreFilterMix, Effective(p.PreFilterMix, v.Amp.PreFilterMixMod));
    take(t.AmpDistortion, Effective(p.AmplifierDistortion, v.Amp.DistortMod));
    take(t.AmpOverdrive, Effective(p.AmplifierOverdrive, v.Amp.DriveMod));
    BusTermsOf(v, p, v.Bus);
}

template <class Model, bool Held>
[[gnu::always_inline]] inline void KernelStep(XVoice* vp, XPatch* pp, XSynthGlobals* g) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const XVoiceBindings& b = v.Bind;
    const float* origin = KernelTables().Origin;
    const int32_t auxMode = d.AuxFilterModeWord;
    const int32_t mainMode = d.FilterModeWord;

    ModulationSignals(v, p);

    // Filter coefficients of this step.
    if (auxMode) {
        XAuxFilterBlock& f = v.AuxFilter;
        const F4 fm = FilterFm(auxMode, b.AuxFilterFMInput, p.AuxFilterFMLevel, f.FMLevelMod, f.FMExtra, d);
        Abs(F4::Load(f.Base) + fm).Store(f.Step);
    }
    F4 diodeStep = F4::Zero();
    if (mainMode) {
        XMainFilterBlock& f = v.MainFilter;
        const F4 fm = FilterFm(mainMode, b.FilterFMInput, p.FilterFMLevel, f.FMLevelMod, f.FMExtra, d);
        Abs(F4::Load(f.Base) + fm).Store(f.Step);
        if (mainMode & kFilterDiode) diodeStep = Max(Abs(F4::Load(f.DiodeBase) + fm), F4(1e-7f));
    }

    // Mixer and pre-filter stages.
    F4 x = VoiceMixerStage<Held>(v, p, g);
    if (d.MorphBankSpan & 1) x = RunMorphBank(v, p, x);
    if (d.VocoderPreSpan) x = ThroughSlot(VoiceModules().VocoderBankPre, v, p, g, x);

    // Driver, comb and filters.
    F4 drive = x * Term<Held>(v.Terms.DriverLevel, p.DriverLevel, v.Amp.DriverLevelMod);
    if (LoadRelaxed(p.DriverMode)) {
        const XTransferCurve curve(b.DriverCurve.Base, b.DriverCurve.Size, b.DriverCurve.Scale,
                                   d.DriverCurveMask);
        drive = SignedCurveLookup(origin, curve, drive + LoadLanesRelaxed(p.DriverShift));
    }
    F4 comb = F4::Zero();
    if (d.CombModeWord) {
        drive = ThroughSlot(p.DspSlots.Comb, v, p, g, drive);
        comb = F4::Load(v.Comb.Output.Lanes);
        if (!auxMode && !mainMode) drive = F4::Zero();
    }
    const F4 noise = LoadLanesRelaxed(p.Render.ScaledNoise);
    F4 m = drive * Term<Held>(v.Terms.FilterGain, p.FilterGain, v.MainFilter.GainMod) + noise;
    F4 direct = m;
    if (auxMode) {
        const F4 a = drive * Effective(p.AuxFilterGain, v.AuxFilter.GainMod) + noise +
                     comb * Effective(p.AuxFilterComb, v.Comb.AuxFilterCombMod);
        m = m + RunAuxFilter<Model>(v, p, a) * Effective(p.FilterAuxInput, v.MainFilter.AuxInputMod);
        direct = F4::Zero();
    }
    if (mainMode)
        direct = RunMainFilter<Held>(v, p, m, comb, diodeStep) *
                 Term<Held>(v.Terms.FilterMix, p.FilterMix, v.MainFilter.MixMod);
    F4 y = F4::Load(v.AuxFilter.Output.Lanes) *
               Term<Held>(v.Terms.AuxFilterMix, p.AuxFilterMix, v.AuxFilter.MixMod) +
           direct + comb * Term<Held>(v.Terms.CombMix, p.CombMix, v.Comb.MixMod);

    // Post-filter stages.
    if (LoadRelaxed(p.RingModMode)) {
        const XRingModBlock& r = v.RingMod;
        const F4 left =
            Gather(b.RingModInput1) * Effective(p.RingModLevel1, r.Level1Mod) + F4::Load(r.Extra1);
        const F4 right = (Gather(b.RingModInput2) * Effective(p.RingModLevel2, r.Level2Mod) +
                          F4::Load(r.Extra2) + LoadLanesRelaxed(p.RingModOffset)) &
                         LoadMaskRelaxed(p.RingModUnipolar);
        StoreSignal(v.RingMod.Output, left * right);
    }
    // The FM slots stay empty in most patches: no call for them.
    if (p.DspSlots.OscFm != EmptyVoiceRoutine) p.DspSlots.OscFm(&v, &p, g);
    y = RouteUnlessIdentity(y, p.PostFilterRouter);
    if (d.MorphBankSpan & 2) y = RunMorphBank(v, p, y);
    if (LoadRelaxed(p.ShaperMode) == 1) y = Shaper(v, p, origin, y);
    if (p.DspSlots.AuxOscFm != EmptyVoiceRoutine) p.DspSlots.AuxOscFm(&v, &p, g);
    y = RouteUnlessIdentity(y, p.AmplifierRouter);
    if (d.PostFilterInputActive)
        y = y + Gather(b.PostFilterInput) * Effective(p.PostFilterInputMix, v.Amp.PostFilterInputMixMod);
    y = y + F4::Load(v.Mixer.PreFilter.Lanes) *
                Term<Held>(v.Terms.PreFilterMix, p.PreFilterMix, v.Amp.PreFilterMixMod);
    y = y + (y - Term<Held>(v.Terms.AmpDistortion, p.AmplifierDistortion, v.Amp.DistortMod)) *
                Term<Held>(v.Terms.AmpOverdrive, p.AmplifierOverdrive, v.Amp.DriveMod) * y * y;
    if (d.VocoderPostSpan) y = ThroughSlot(VoiceModules().VocoderBankPost, v, p, g, y);
    if (LoadRelaxed(p.ShaperMode) == 2) y = Shaper(v, p, origin, y);
    if (LoadRelaxed(p.CompressorMode) != 0) y = Compressor(v, p, origin, y);

    // DC filter, level, pan and buses.
    const F4 dc = F4::Load(v.Amp.Dc);
    const F4 out = y - dc;
    (dc + out * LoadLanesRelaxed(d.AmplifierDCCoefficient)).Store(v.Amp.Dc);
    StoreSignal(v.Amp.Output, out);
    EffectBuses<Held>(v, p, out).Store(v.Output);
}

// A run that holds the control-rate terms takes them at the first step after a tick.
template <class Model>
[[gnu::always_inline]] inline void VoiceKernel(XVoice* v, XPatch* p, XSynthGlobals* g) {
    if (v->HeldTerms == 0) return KernelStep<Model, false>(v, p, g);
    if (v->HeldTerms == 1) {
        TakeKernelTerms(*v, *p);
        v->HeldTerms = 2;
    }
    KernelStep<Model, true>(v, p, g);
}

// The default chain in one call: the Wave oscillator (with the sample oscillator's lanes of the
// sum, as the step sums them), the Saw/Wave aux oscillator and kernel A, as the step would call
// OscWaveRender, AuxOscSawWaveRender and VoiceKernelFilterA.
void WaveSawKernelA(XVoice* vp, XPatch* pp, XSynthGlobals* g) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    F4::Zero().Store(v.OscSum);
    osc::WaveRenderStep(v, p);
    const F4 sum = F4::Load(v.OscSum) + (F4::Load(v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix));
    sum.Store(v.OscSum);
    sum.Store(v.OscOutput);
    v.OscOutputScalar = sum.Lane0();
    osc::SawWaveRenderStep(v, p);
    VoiceKernel<AuxModelA>(vp, pp, g);
}

// Whether the kernel's run (KernelRunState) covers the patch as it stands: every stage the run
// leaves out is off or neutral (the modulation signals, filter A, the diode, FM and side inputs,
// comb, morph bank, vocoder, driver curve, ring modulator, FM slots, routers, shaper, compressor,
// the mixer's inputs, vector, derater, resolution, balancer, noise, low-pass and extra call), and
// nothing holds the generators between steps.
bool KernelRunFits(const XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    const XDspSlots& s = p.DspSlots;
    // The four routers against the identity in one mask: every stretch of every voice asks.
    const I4 identity(0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);
    const M4 same = (LoadLanesRelaxed(p.PostFilterRouter) == identity) &
                    (LoadLanesRelaxed(p.AmplifierRouter) == identity) &
                    (LoadLanesRelaxed(p.MixerRouter) == identity) &
                    (LoadLanesRelaxed(p.PreFilterRouter) == identity);
    return LoadRelaxed(p.Reductor) == 0 && v.ReductionCountdown <= 0 && same.Lanes() == 0xF &&
           !d.SyncModActive && !d.TransModActive && !d.EnvModActive && !d.AuxEnvModActive &&
           !d.AveragerActive && !d.AuxAveragerActive && d.AuxFilterModeWord == 0 &&
           d.FilterModeWord == kFilterLadder && d.MorphBankSpan == 0 && d.VocoderPreSpan == 0 &&
           d.VocoderPostSpan == 0 && LoadRelaxed(p.DriverMode) == 0 && d.CombModeWord == 0 &&
           LoadRelaxed(p.RingModMode) == 0 && s.OscFm == EmptyVoiceRoutine &&
           s.AuxOscFm == EmptyVoiceRoutine && s.AuxOscExtra == EmptyVoiceRoutine &&
           LoadRelaxed(p.ShaperMode) == 0 && !d.PostFilterInputActive && LoadRelaxed(p.CompressorMode) == 0 &&
           LoadRelaxed(p.MixerMode) == 0 && (LoadRelaxed(p.VectorMode) & 2) == 0 && !d.DeraterActive &&
           !d.ResolutionActive && LoadRelaxed(p.BalancerMode) == 0 && LoadRelaxed(p.NoiseMode) == 0 &&
           !d.MixerFilterActive;
}

// Whether the default chain's run covers the patch: the kernel's run does, the oscillator runs its
// plain shaping without crossfade and the aux oscillator its plain Saw/Wave member.
bool DefaultChainFits(const XVoice& v, const XPatch& p) {
    return LoadRelaxed(p.OscMode) == 1 && LoadRelaxed(p.AuxOscMode) != 3 && KernelRunFits(v, p);
}
// DefaultChainFits or KernelRunFits of another voice of the part where it held for one: the
// voice's own part of either.
bool ChainFitsVoice(const XVoice& v, const XPatch&) {
    return v.ReductionCountdown <= 0;
}

// The plain shaping of one step with the keys' control-rate parts taken once (Shape<Plain>).
struct PlainShaping {
    F4 Skew, Sigma1, Sigma2, Pole, Restore;
    PlainShaping() = default;
    explicit PlainShaping(const osc::ShapeKeys& k)
        : Skew(k.Skew), Sigma1(k.Sigma1), Sigma2(k.Sigma2), Pole(Min(Abs(k.Shape), F4(0.9999f))),
          Restore(F4(1.0f) - Min(Pole, F4(0.99f))) {}
    [[gnu::always_inline]] F4 operator()(F4& w, F4 a, F4 b) const {
        const F4 skew = Skew * a * b;
        w = Pole * w + Sigma1 * a + Sigma2 * b;
        return Restore * w + skew;
    }
};

// The hard-synced phase step on phase and sync phase held in registers (osc::AdvancePhase).
struct SyncedStep {
    I4 Old, Phase;
    M4 Reset;
};
[[gnu::always_inline]] inline SyncedStep AdvanceSynced(I4& phase, I4& sync, I4 increment, I4 syncIncrement) {
    const I4 old = phase;
    I4 next = old + increment;
    I4 s = sync + syncIncrement;
    const M4 reset = s < I4::Zero();
    phase = Select(reset, I4::Zero(), next);
    sync = Select(reset, I4::Zero(), s);
    return {old, phase, reset};
}
// The same where no lane's sync phase moves or stands past its reset: the phase alone steps.
template <bool Unsynced>
[[gnu::always_inline]] inline SyncedStep Advance(I4& phase, I4& sync, I4 increment, I4 syncIncrement) {
    if constexpr (!Unsynced) return AdvanceSynced(phase, sync, increment, syncIncrement);
    const I4 old = phase;
    phase = old + increment;
    return {old, phase, M4::None()};
}

// Whether each lane's curve top converts to an index (0 <= top < 2^31): then the position held to
// 0..top truncates into 0..CurveLast, and CurveLookupInRange reads what CurveLookup reads.
inline M4 CurveTopInRange(const XCurveLanes& c) {
    const F4 top = F4::Load(c.Size);
    return (top >= F4::Zero()) & (top < F4(2147483648.0f));
}
[[gnu::always_inline]] inline F4 CurveLookupInRange(const float* origin, const XTransferCurve& c, F4 v) {
    const F4 position = Clamp(v * c.Scale, F4::Zero(), c.Top); // NaN goes to 0
    const I4 i = TruncToInt(position);
    const F4 f = (position - ToFloat(i)) & c.Smooth;
    const float* at[4];
    GatherPointers(origin, c.Base + i, at);
    F4 a, b;
    GatherPairs(at, a, b);
    return a + (b - a) * f;
}

// LadderStep where the feedback path has no normalisation, resonance path or shift and the pole
// mix is the fourth stage alone: the terms that weigh nothing are left out. The feedback curve's
// top is in range (CurveTopInRange); `feedIn` is ~fb.PostFeed. Odd: the symmetry is -1 in every
// lane and the curve reads 0 at 0 (KernelRunState::Usual), and the product with the symmetry is
// the sign flip it makes.
template <bool Odd>
[[gnu::always_inline]] inline F4 PlainLadderStep(XLadderState& s, const XLadderFeedback& fb, M4 feedIn, F4 g,
                                                 const XLadderTerms& t, F4 k, F4 x) {
    const F4 y4 = LadderFourth(s, g, t, x);
    const F4 v = ((x & feedIn) - (y4 - s.Q) * k) * fb.Feedback;
    const F4 curve = CurveLookupInRange(fb.Origin, fb.Curve, Abs(v));
    F4 shaped;
    if constexpr (Odd)
        shaped = curve ^ M4(SignBits(v).v);
    else
        shaped = curve * Select(v < F4::Zero(), fb.Symmetry, F4(1.0f));
    const F4 u = shaped + (x & fb.PostFeed);
    LadderAdvance(s, g, t.G1, u, y4);
    return y4;
}

// Which of the run's shortened forms the voice's terms allow for this stretch. A stage is left
// out only where it adds or multiplies exactly nothing: the samples are the full run's up to the
// sign of an exact zero.
struct RunShape {
    bool AuxOneRead; // the aux shaping weighs no pulse-width read
    bool Plain;      // all of the below, and no sync
};
// The lanes where the kernel's run may take its plain form: the mixer, ladder and amplifier stages
// around the ladder add and weigh nothing.
M4 KernelPlainLanes(const XVoice& v, const XPatch& p) {
    // The tests gather into lane masks, one branch at the end.
    auto zero = [](F4 x) { return x == F4::Zero(); };
    auto one = [](F4 x) { return x == F4(1.0f); };
    const XKernelTerms& t = v.Terms;
    const XBusTerms& bus = v.Bus;
    // The mixer's shaping, DC filter, extra input and overdrive.
    const M4 mixerNeutral = zero(F4::Load(t.MixerShape)) & one(F4::Load(t.MixerRestore)) &
                            zero(F4::Load(t.MixerDc)) & zero(F4::Load(v.Mixer.ExtraMod)) &
                            zero(F4::Load(t.MixerOverdrive));
    // Driver, chain, comb and aux shares, the diode's cross, the filter's levels, the pre-filter
    // mix, the amplifier's overdrive and DC filter, the bus level and pan compensation.
    const M4 levelsNeutral =
        one(F4::Load(t.DriverLevel)) & zero(F4::Load(t.FilterChain)) & zero(F4::Load(t.FilterCross)) &
        one(F4::Load(t.FilterLevel)) & one(F4::Load(t.FilterMix)) &
        zero(F4::Load(v.AuxFilter.Output.Lanes) * F4::Load(t.AuxFilterMix)) & zero(F4::Load(t.PreFilterMix)) &
        zero(F4::Load(t.AmpOverdrive)) & zero(LoadLanesRelaxed(p.Derived.AmplifierDCCoefficient)) &
        one(F4::Load(bus.Level)) & one(F4::Load(bus.PanComp));
    // The ladder's feedback without normalisation, resonance path and shift; the fourth stage alone;
    // a feedback curve read without the index's own clamp.
    const M4 ladderPlain = zero(F4::Load(t.Normalize)) & zero(F4::Load(t.Qompensate)) &
                           zero(LoadLanesRelaxed(p.FilterFeedbackShift)) & zero(F4::Load(t.Poles[0])) &
                           zero(F4::Load(t.Poles[1])) & zero(F4::Load(t.Poles[2])) &
                           zero(F4::Load(t.Poles[3])) & one(F4::Load(t.Poles[4])) &
                           CurveTopInRange(v.Bind.FilterFeedbackCurve);
    return mixerNeutral & levelsNeutral & ladderPlain;
}

RunShape RunShapeOf(const XVoice& v, const XPatch& p) {
    auto zero = [](F4 x) { return x == F4::Zero(); };
    auto one = [](F4 x) { return x == F4(1.0f); };
    // The shaping keys as SawShapeKeys and WaveShapeKeys take them, those the run weighs.
    const XAuxOscBlock& a = v.AuxOsc;
    const XOscBlock& o = v.Osc;
    const M4 auxOneRead = zero(osc::Effective(p.AuxOscSawSigma2, a.SawSigma2Mod)) &
                          zero(osc::Effective(p.AuxOscSkew, a.SkewMod));
    // Both shapings pass their first read through (pole 0, unit weight, no second read).
    const M4 shapingNeutral = zero(osc::Effective(p.AuxOscSawShape, a.SawShapeMod)) &
                              one(osc::Effective(p.AuxOscSawSigma1, a.SawSigma1Mod)) &
                              zero(osc::Effective(p.OscWaveSigma2, o.WaveSigma2Mod)) &
                              zero(osc::Effective(p.OscSkew, o.SkewMod)) &
                              zero(osc::Effective(p.OscWaveShape, o.WaveShapeMod)) &
                              one(osc::Effective(p.OscWaveSigma1, o.WaveSigma1Mod));
    // Neither oscillator's sync phase resets within the stretch: no lane's sync phase moves or
    // stands past its reset.
    const I4 syncs = I4::Load(o.SyncIncrement) | I4::Load(a.SyncIncrement);
    const I4 syncPhases = I4::Load(o.SyncPhase) | I4::Load(a.SyncPhase);
    const M4 syncOff = (syncs == I4::Zero()) & ~(syncPhases < I4::Zero());
    const bool oneRead = auxOneRead.Lanes() == 0xF;
    const M4 plain = auxOneRead & shapingNeutral & KernelPlainLanes(v, p) & syncOff;
    return {oneRead, plain.Lanes() == 0xF};
}

// The level under which a lane that nothing reaches counts as silent (-160 dB): the filters' noise
// floor (2e-10 as patches start) lies well below it.
constexpr float kQuietLane = 1e-8f;
// The small-signal loop gain under which a later lane's ladder rings down, not up: the four poles
// pass 1/4 where they turn the phase half a cycle, so 4 is the onset of oscillation; 3.6 keeps
// the resonance's peak gain (1/(4 - gain)) at 2.5.
constexpr float kSelfOscillation = 3.6f;

// A preparation changed the part's ids: the frame loop binds the voice before the frame.
[[gnu::always_inline]] inline bool Rebinding(XVoice& v) {
    return std::atomic_ref<int32_t>(v.Bind.Rebind).load(std::memory_order_acquire) != 0;
}

#define MV_FIELD(x) each([](auto& s) -> auto& { return s.x; })

// The kernel's share of a run (the mixer stage, filter B alone, the amplifier, the buses and the
// step's level) for a voice whose patch KernelRunFits covers, over the frames of a run that holds
// the control-rate terms: the states live in registers (or the stack) across the frames and go back
// to the voice at the end; the keys and terms are read once. Each operation is the step's own, in
// its order, so the samples are the same bits the step gives frame by frame (the plain form up to
// the sign of an exact zero). The generators' share is the caller's.
struct KernelRunState {
    XVoice& v;

    // The mixer stage.
    M4 oscMute, auxMute, opMix;
    F4 operators, mShapeK, mRestore, mDcK;
    M4 zone;
    F4 extra, mDistortion, mOverdrive;
    M4 mixerMute;
    F4 mShape, mDc, mOut, preFilter;

    // Filter B (the ladder alone) and the kernel's terms around it.
    XLadderFeedback fb;
    M4 feedIn; // ~fb.PostFeed
    I4 curveLast;
    F4 g, driverLevel, filterGain, chain, combIn;
    F4 cross, keep, diodeShare;
    F4 poles[5];
    F4 k;
    XLadderTerms terms;
    F4 filterLevel, filterMix, auxShare, combShare;
    XLadderState ls;
    F4 fOut;

    // The amplifier, the buses and the step's level.
    F4 preFilterMix, ampDistortion, ampOverdrive, ampDcK;
    M4 gate;
    F4 busLevel, panComp, left, right, bus12, bus34;
    F4 ampDc, ampOut, output;
    M4 sign, thru, enable;
    float heldVolume, heldVolumeMod, smoothing;
    const float* volumeSource;
    float smoothed;

    static XLadderFeedback FeedbackOf(const XVoice& v, const XPatch& p) {
        const XKernelTerms& t = v.Terms;
        const XMainFilterBlock& f = v.MainFilter;
        return XLadderFeedback{
            F4::Load(t.Normalize),
            M4::Load(f.NormalizeMask),
            LoadMaskRelaxed(p.FilterPostFeed),
            F4::Load(t.Qompensate),
            LoadLanesRelaxed(p.FilterFeedbackShift),
            F4::Load(t.Feedback),
            LoadLanesRelaxed(p.FilterFeedbackSymmetry),
            XTransferCurve(v.Bind.FilterFeedbackCurve.Base, v.Bind.FilterFeedbackCurve.Size,
                           v.Bind.FilterFeedbackCurve.Scale, p.Derived.FilterFeedbackCurveMask),
            KernelTables().Origin};
    }

    // The terms the full form weighs besides the plain form's.
    [[gnu::always_inline]] void FullTerms(const XPatch& p) {
        const XKernelTerms& t = v.Terms;
        mShapeK = F4::Load(t.MixerShape);
        mRestore = F4::Load(t.MixerRestore);
        mDcK = F4::Load(t.MixerDc);
        extra = F4::Load(v.Mixer.ExtraMod);
        mDistortion = F4::Load(t.MixerDistortion);
        mOverdrive = F4::Load(t.MixerOverdrive);
        driverLevel = F4::Load(t.DriverLevel);
        chain = F4::Load(t.FilterChain);
        combIn = F4::Zero() * F4::Load(t.FilterComb);
        cross = F4::Load(t.FilterCross);
        keep = F4(1.0f) - cross;
        diodeShare = F4::Zero() * cross;
        for (int i = 0; i < 5; ++i) poles[i] = F4::Load(t.Poles[i]);
        filterLevel = F4::Load(t.FilterLevel);
        filterMix = F4::Load(t.FilterMix);
        auxShare = F4::Load(v.AuxFilter.Output.Lanes) * F4::Load(t.AuxFilterMix);
        combShare = F4::Zero() * F4::Load(t.CombMix);
        preFilterMix = F4::Load(t.PreFilterMix);
        ampDistortion = F4::Load(t.AmpDistortion);
        ampOverdrive = F4::Load(t.AmpOverdrive);
        ampDcK = LoadLanesRelaxed(p.Derived.AmplifierDCCoefficient);
        busLevel = F4::Load(v.Bus.Level);
        panComp = F4::Load(v.Bus.PanComp);
    }

    // Plain: the run takes the plain form (Mix<true>, PlainFilter, PlainOut), and the terms only the
    // full form weighs are left unloaded.
    [[gnu::always_inline]] KernelRunState(XVoice& voice, XPatch& p, bool plain = false)
        : v(voice), fb(FeedbackOf(voice, p)), feedIn(~fb.PostFeed), curveLast(CurveLast(fb.Curve)) {
        XMixerBlock& mx = v.Mixer;
        oscMute = LoadMaskRelaxed(p.OscMute);
        auxMute = LoadMaskRelaxed(p.AuxOscMute);
        opMix = LoadMaskRelaxed(p.OperatorMix);
        zone = M4::Load(v.ZoneMask);
        mixerMute = LoadMaskRelaxed(p.MixerMute);
        mShape = F4::Load(mx.Shape);
        mDc = F4::Load(mx.Dc);
        mOut = F4::Load(mx.Output.Lanes);
        preFilter = F4::Load(mx.PreFilter.Lanes);

        TakeControl();
        XMainFilterBlock& f = v.MainFilter;
        ls = XLadderState{F4::Load(f.S1), F4::Load(f.S2), F4::Load(f.S3), F4::Load(f.S4), F4::Load(f.Q)};
        fOut = F4::Load(f.Output.Lanes);
        if (!plain) FullTerms(p);

        TakeOutTerms(p);
        ampDc = F4::Load(v.Amp.Dc);
        ampOut = F4::Load(v.Amp.Output.Lanes);
        output = F4::Load(v.Output);
        smoothed = v.SmoothedLevel;
    }

    // What a control tick may move of the plain form's reads (Control()), alone: the rest of the
    // record stays unloaded.
    struct ControlOnly {};
    [[gnu::always_inline]] KernelRunState(XVoice& voice, XPatch& p, ControlOnly)
        : v(voice), fb{F4::Zero(),
                       M4::None(),
                       M4::None(),
                       F4::Zero(),
                       F4::Zero(),
                       F4::Load(voice.Terms.Feedback),
                       F4::Zero(),
                       XTransferCurve(
                           voice.Bind.FilterFeedbackCurve.Base, voice.Bind.FilterFeedbackCurve.Size,
                           voice.Bind.FilterFeedbackCurve.Scale, p.Derived.FilterFeedbackCurveMask),
                       nullptr} {
        opMix = LoadMaskRelaxed(p.OperatorMix);
        TakeControl();
    }

    // The operators' input and the filter's coefficients and gain as the last tick left them (the
    // feedback's with the rest of the feedback path, FeedbackOf).
    [[gnu::always_inline]] void TakeControl() {
        operators = F4::Load(v.Op.Operators) & opMix;
        XMainFilterBlock& f = v.MainFilter;
        g = Abs(F4::Load(f.Base) + F4::Zero());
        g.Store(f.Step);
        filterGain = F4::Load(v.Terms.FilterGain);
        k = F4::Load(f.LadderGain);
        terms = (g == F4::Load(f.LadderTermsStep)).Lanes() == 0xF
                    ? XLadderTerms{F4::Load(f.LadderG1), F4::Load(f.LadderG), F4::Load(f.LadderY4Gain)}
                    : LadderTerms(g, k);
    }

    // The voice's gate, buses and level terms.
    [[gnu::always_inline]] void TakeOutTerms(const XPatch& p) {
        TakeTickedOutTerms();
        sign = M4::Load(v.OutputSignMask);
        thru = LoadMaskRelaxed(p.AmplifierThru);
        enable = M4::Load(v.LaneEnableMask);
        smoothing = p.Voicing.VolumeModCoefficient;
        volumeSource = v.VolumeSource;
    }
    // Of them, what a tick may move: the rest comes with the note, the binding or the part.
    [[gnu::always_inline]] void TakeTickedOutTerms() {
        const XBusTerms& bus = v.Bus;
        gate = M4::Load(bus.Gate);
        left = F4::Load(bus.Left);
        right = F4::Load(bus.Right);
        bus12 = F4::Load(bus.Bus12);
        bus34 = F4::Load(bus.Bus34);
        heldVolume = v.HeldVolume;
        heldVolumeMod = v.HeldVolumeMod;
    }

    // A preparation changed the part's ids: the frame loop binds the voice before the frame.
    [[gnu::always_inline]] bool Rebinding() const { return mv::Rebinding(v); }

    // (L12, L34, R12, R34) into (L12, R12, L34, R34), weighed by the bus balance.
    [[gnu::always_inline]] F4 Buses(F4 bused) const {
        const F4 sums = PairSums(bused * left, bused * right); // (L12, L34, R12, R34)
        return Shuffle<0, 2, 0, 2>(sums) * bus12 + Shuffle<1, 3, 1, 3>(sums) * bus34;
    }

    // The mixer stage on the generators' outputs: the stage's output, which the filter takes.
    // Keep: the step records the signals the plain form only hands on (the stretch's last step
    // does; the others leave them to it).
    // Usual (the plain form): the masks pass every lane and the DC filter's state is +0 (Usual()),
    // so they leave the bits as they are.
    template <bool Plain, bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 Mix(F4 osc, F4 aux, F4 ops) {
        F4 x = Usual ? osc + aux + ops : (osc & oscMute) + (aux & auxMute) + ops;
        if constexpr (Plain) {
            const F4 shaped = x;
            if constexpr (!Usual) x = x - mDc;
            const F4 out = x;
            if constexpr (!Usual) x = x & zone;
            if constexpr (Keep) {
                mShape = shaped;
                mOut = out;
                preFilter = x;
            }
        } else {
            mShape = x + mShape * mShapeK;
            x = mShape * mRestore;
            x = x - mDc;
            mDc = mDc + x * mDcK;
            mOut = x;
            x = (x & zone) + extra;
            x = x + (x - mDistortion) * mOverdrive * x * x;
            preFilter = x;
        }
        return x;
    }

    // The plain form's filter and amplifier on the mixer stage's output x: the amplifier's output.
    // Usual: the mute passes every lane and the feedback is odd (Usual()). Keep: as Mix.
    template <bool Usual = false, bool Keep = true>
    [[gnu::always_inline]] F4 PlainFilter(F4 x, F4 noise) {
        if constexpr (!Usual) x = x & mixerMute;
        const F4 y4 = PlainLadderStep<Usual>(ls, fb, feedIn, g, terms, k, x * filterGain + noise);
        const F4 amp = y4 - ampDc;
        if constexpr (Keep) {
            fOut = y4;
            ampOut = amp;
        }
        return amp;
    }

    // The plain form's gate, buses and level on the amplifier's output: what the step adds to its
    // sum. Usual: no lane passes the level by (Usual()).
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 PlainOut(F4 amp) {
        return PlainOutBy<Keep, Usual>(amp, LoadRelaxed(*volumeSource));
    }
    // PlainOut on the level source as the caller read it.
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 PlainOutBy(F4 amp, float volume) {
        const F4 out = Buses(amp & gate);
        if constexpr (Keep) output = out;
        return LeveledBy<Usual>(out, volume);
    }

    // The filter, the amplifier and the level on the mixer stage's output x: what the step adds
    // to its sum. Usual and Keep: as PlainFilter and PlainOut, for the plain form.
    template <bool Plain, bool Usual = false, bool Keep = true>
    [[gnu::always_inline]] F4 Filter(F4 x, F4 noise) {
        if constexpr (Plain) {
            return PlainOut<Keep, Usual>(PlainFilter<Usual, Keep>(x, noise));
        } else {
            x = x & mixerMute;

            // Driver and filter B.
            const F4 drive = x * driverLevel;
            F4 m = drive * filterGain + noise;
            m = m + RotateUp(fOut) * chain;
            m = m + combIn;
            const F4 ladder = LadderStep(ls, fb, poles, g, terms, k, m);
            fOut = (ladder * keep + diodeShare) * filterLevel;
            F4 y = auxShare + fOut * filterMix + combShare;

            // The amplifier, DC filter, level, pan and buses.
            y = y + preFilter * preFilterMix;
            y = y + (y - ampDistortion) * ampOverdrive * y * y;
            ampOut = y - ampDc;
            ampDc = ampDc + ampOut * ampDcK;
            F4 bused = (ampOut & gate) * busLevel;
            bused = bused * panComp;
            output = Buses(bused);
            return Leveled(output);
        }
    }

    // The step's level (the frame loop's step) on the buses' output. NoThru: no lane passes it by.
    template <bool NoThru = false>
    [[gnu::always_inline]] F4 Leveled(F4 out) {
        return LeveledBy<NoThru>(out, LoadRelaxed(*volumeSource));
    }
    template <bool NoThru = false>
    [[gnu::always_inline]] F4 LeveledBy(F4 out, float volume) {
        const float level = heldVolume * volume * heldVolumeMod;
        smoothed = smoothed + (level - smoothed) * smoothing;
        const F4 gain = NoThru ? F4(smoothed) : Select(thru, F4(1.0f), F4(smoothed));
        return ((out ^ sign) * gain) & enable;
    }

    // Whether the plain form may take its usual form: the feedback is odd, its symmetry -1 in every
    // lane and its curve 0 at 0, so that the symmetry's product is a sign flip (PlainLadderStep) and
    // where v is -0 the flip leaves a zero too; no lane passes the level by; the mixer's mutes and
    // zone pass every lane and its DC filter rests at +0 (Mix).
    [[gnu::always_inline]] bool Usual() const {
        return UsualButMutes() && (oscMute & auxMute).Lanes() == 0xF;
    }
    // Usual() but for the oscillators' mutes, where the caller masks the mixer's inputs itself.
    [[gnu::always_inline]] bool UsualButMutes() const {
        const M4 zeroAtZero = CurveLookup(fb.Origin, fb.Curve, CurveLast(fb.Curve), F4::Zero()) == F4::Zero();
        const M4 passes = mixerMute & zone & M4(AsInt(mDc) == I4::Zero());
        return ((fb.Symmetry == F4(-1.0f)) & zeroAtZero & ~thru & passes).Lanes() == 0xF;
    }

    [[gnu::always_inline]] float Volume() const { return LoadRelaxed(*volumeSource); }

    // The signals the kernel hands on, as the step leaves them: a generator that reads one in the
    // next step (an operator's FM input) reads this step's.
    [[gnu::always_inline]] void Publish() {
        StoreSignal(v.Mixer.Output, mOut);
        StoreSignal(v.Mixer.PreFilter, preFilter);
        StoreSignal(v.MainFilter.Output, fOut);
        StoreSignal(v.Amp.Output, ampOut);
        output.Store(v.Output);
    }

    // Whether the lanes past the first are silent for the stretch: nothing reaches their mixer
    // stage, and their filter, fed at most the part's noise floor (QuietLaterNoise), rests at it. Their
    // filters stay there whatever the resonance while the feedback loop cannot oscillate
    // (kSelfOscillation): its gain for small signals is resonance x feedback x the curve's slope
    // at 0 (an odd curve through 0). What such a lane adds stays under about -150 dB.
    // The feedback curve's reads at 0 and one step up, which the test weighs: voices of a group
    // mostly share their curve, and one pair of reads then serves them all.
    struct CurveAtZero {
        I4 Base;
        F4 Top, Scale, Smooth; // the curve's keys as bits
        F4 At0, Rise;
    };
    [[gnu::always_inline]] CurveAtZero ReadCurveAtZero() const {
        const XTransferCurve& c = fb.Curve;
        const F4 t0 = CurveLookup(fb.Origin, c, curveLast, F4::Zero());
        const F4 t1 = CurveLookup(fb.Origin, c, curveLast, F4(1.0f) / c.Scale);
        return {c.Base, c.Top, c.Scale, F4(c.Smooth.v), t0, t1 - t0};
    }
    // Whether `c` was read from this voice's curve: the same bits in every key the reads take.
    [[gnu::always_inline]] bool ReadsCurve(const CurveAtZero& c) const {
        const auto same = [](F4 a, F4 b) { return AsInt(a) == AsInt(b); };
        const M4 s = (fb.Curve.Base == c.Base) & same(fb.Curve.Top, c.Top) & same(fb.Curve.Scale, c.Scale) &
                     same(F4(fb.Curve.Smooth.v), c.Smooth);
        return s.Lanes() == 0xF;
    }
    // What of it the feedback curve and the part's symmetry decide: it holds while the binding and
    // the part's cells do.
    struct CurveStability {
        F4 Rise, Scale;
        M4 Lanes; // the curve's first point is linear through 0, the symmetry odd
    };
    [[gnu::always_inline]] CurveStability StabilityOf(const CurveAtZero& c) const {
        const auto zero = [](F4 x) { return x == F4::Zero(); };
        const M4 firstPointLinear = (fb.Curve.Top >= F4(1.0f)) | zero(fb.Curve.Scale);
        return {c.Rise, fb.Curve.Scale, zero(c.At0) & firstPointLinear & (fb.Symmetry == F4(-1.0f))};
    }
    // The lanes whose feedback loop cannot oscillate (StabilityOf, its small-signal gain under
    // kSelfOscillation): what sets them apart from a signal near them rings down.
    [[gnu::always_inline]] M4 RingsDown(const CurveAtZero& c) const {
        const CurveStability s = StabilityOf(c);
        const F4 loop = k * fb.Feedback * s.Rise * s.Scale;
        return s.Lanes & (loop >= F4::Zero()) & (loop < F4(kSelfOscillation)) & (Abs(g) < F4(1e4f));
    }
    [[gnu::always_inline]] bool LaterLanesSilent(const CurveStability& c) const {
        const F4 quiet(kQuietLane);
        const auto zero = [](F4 x) { return x == F4::Zero(); };
        const auto small = [&](F4 x) { return Abs(x) <= quiet; }; // NaN is not small
        const M4 silent = ~oscMute & ~auxMute & zero(mDc) & small(ls.S1) & small(ls.S2) & small(ls.S3) &
                          small(ls.S4) & small(ls.Q) & small(fOut) & small(ampDc) & TickedLanesSilent(c);
        return (silent.Lanes() & 0xE) == 0xE;
    }
    // The lanes that what a tick may move (Control()) keeps silent: no operator reaches their
    // filter (the mixer takes none there, or the filter's gain is 0: it takes the noise alone) and
    // the filter's gain and loop gain stay low.
    [[gnu::always_inline]] M4 TickedLanesSilent(const CurveStability& c) const {
        const F4 quiet(kQuietLane);
        const auto zero = [](F4 x) { return x == F4::Zero(); };
        const auto small = [&](F4 x) { return Abs(x) <= quiet; }; // NaN is not small
        const F4 loop = k * fb.Feedback * c.Rise * c.Scale;
        const M4 stable = c.Lanes & (loop >= F4::Zero()) & (loop < F4(kSelfOscillation)) &
                          (Abs(g) < F4(1e4f)) & small(terms.Y4Gain * quiet);
        return (zero(operators) | zero(filterGain)) & small(filterGain * quiet) & stable;
    }

    // What the plain form's mixer stage and PlainFilter read, by lane: `each` takes a getter of one
    // field. The states they move come after, from Moved().
    template <class Each>
    [[gnu::always_inline]] static void Read(Each&& each) {
        Control(each);
        MV_FIELD(mDc), MV_FIELD(zone), MV_FIELD(ampDc), MV_FIELD(ls.Q);
        MV_FIELD(fb.Curve.Base), MV_FIELD(fb.Curve.Top), MV_FIELD(fb.Curve.Scale), MV_FIELD(fb.Curve.Smooth);
        Moved(each);
    }
    // Of them, what a control tick may move (TakeControl); the others are states the plain form
    // leaves, the note's zone and the binding's curve.
    template <class Each>
    [[gnu::always_inline]] static void Control(Each&& each) {
        MV_FIELD(operators), MV_FIELD(g), MV_FIELD(filterGain), MV_FIELD(k);
        MV_FIELD(terms.G1), MV_FIELD(terms.G), MV_FIELD(terms.Y4Gain), MV_FIELD(fb.Feedback);
    }
    // The part's cells among them: lane 0 of each is the patch's, the same in every voice.
    template <class Each>
    [[gnu::always_inline]] static void Shared(Each&& each) {
        MV_FIELD(oscMute), MV_FIELD(auxMute), MV_FIELD(mixerMute), MV_FIELD(fb.PostFeed), MV_FIELD(feedIn),
            MV_FIELD(fb.Symmetry);
    }
    template <class Each>
    [[gnu::always_inline]] static void Moved(Each&& each) {
        MV_FIELD(mShape), MV_FIELD(mOut), MV_FIELD(preFilter);
        MV_FIELD(ls.S1), MV_FIELD(ls.S2), MV_FIELD(ls.S3), MV_FIELD(ls.S4), MV_FIELD(fOut), MV_FIELD(ampOut);
    }

    // The kernel's states back to the voice.
    void FinishKernel(const XPatch& p) {
        XMixerBlock& mx = v.Mixer;
        mShape.Store(mx.Shape);
        mDc.Store(mx.Dc);
        XMainFilterBlock& f = v.MainFilter;
        ls.S1.Store(f.S1);
        ls.S2.Store(f.S2);
        ls.S3.Store(f.S3);
        ls.S4.Store(f.S4);
        ls.Q.Store(f.Q);
        ampDc.Store(v.Amp.Dc);
        Publish();
        v.SmoothedLevel = smoothed;
        v.ReductionCountdown = LoadRelaxed(p.Reductor);
    }
};

// The default chain (WaveSawKernelA, in the modes DefaultChainFits allows) for one voice over the
// frames of a run that holds the control-rate terms: the generators' phases and shaping states live
// in registers beside the kernel's (KernelRunState).
// AuxOneRead: the aux shaping weighs no pulse-width read (RunShapeOf). Plain: every stage around
// the generators and the ladder is neutral and the run leaves it out (RunShapeOf).
template <bool AuxOneRead, bool Plain>
struct DefaultChainVoice : KernelRunState {
    // The oscillator (Wave member, plain shaping).
    I4 oIncrement, oSyncIncrement, oPm;
    osc::WaveReader oReader;
    I4 oBase;
    PlainShaping oShape;
    bool twoReads;
    I4 oPw;
    F4 oLevel, sampleShare;
    I4 oPhase, oSync;
    F4 oSequence, oWave, oOut, oSum;

    // The aux oscillator (Saw/Wave member, plain shaping, hard sync).
    I4 aIncrement, aSyncIncrement, aPm;
    osc::WaveReader aReader;
    I4 aBase;
    F4 aDcOffset, amountA, amountB;
    I4 aPw;
    PlainShaping aShape;
    F4 aGain, aDcK;
    I4 aPhase, aSync;
    F4 fbA, fbB, aSaw, aDc, aSignal;

    [[gnu::always_inline]] DefaultChainVoice(XVoice& voice, XPatch& p)
        : KernelRunState(voice, p, Plain),
          oShape(Plain ? PlainShaping{} : PlainShaping(osc::WaveShapeKeys(p, voice.Osc))),
          aShape(Plain ? PlainShaping{} : PlainShaping(osc::SawShapeKeys(p, voice.AuxOsc))) {
        const XPatchDerived& d = p.Derived;

        TakeGeneratorControl(p);
        XOscBlock& o = v.Osc;
        oSyncIncrement = I4::Load(o.SyncIncrement);
        oReader = osc::MainReader(p);
        // The shaping holds the keys' weights as WaveShapeKeys gives them; the plain form weighs
        // neither the shaping nor the second reads.
        if constexpr (!Plain) {
            twoReads = ((oShape.Sigma2 != F4::Zero()) | (oShape.Skew != F4::Zero())).Any();
            oPw = TruncToInt(osc::Effective(p.OscPW, o.PWMod) * F4(osc::kTwoPow31));
            amountB = F4::Load(v.AuxOsc.AmountB);
            aPw = TruncToInt(osc::Effective(p.AuxOscPW, v.AuxOsc.PWMod) * F4(osc::kTwoPow31));
        }
        oPhase = I4::Load(v.OscPhase);
        oSync = I4::Load(o.SyncPhase);
        oSequence = F4::Load(o.Sequence);
        oWave = F4::Load(o.WaveState);
        oOut = F4::Load(o.Output);
        oSum = F4::Load(v.OscSum);

        XAuxOscBlock& a = v.AuxOsc;
        aSyncIncrement = I4::Load(a.SyncIncrement);
        aReader = osc::AuxReader(p);
        aDcK = Clamp(LoadLanesRelaxed(d.AuxOscDCCoefficient), 0.0f, 1.0f);
        aPhase = I4::Load(v.AuxOscPhase);
        aSync = I4::Load(a.SyncPhase);
        fbA = F4::Load(a.FeedbackA);
        if constexpr (!Plain) fbB = F4::Load(a.FeedbackB);
        aSaw = F4::Load(a.SawState);
        aDc = F4::Load(a.DcState);
        aSignal = F4::Load(a.Signal.Lanes);
    }

    // What a control tick may move of the plain form's reads (Control()), alone.
    [[gnu::always_inline]] DefaultChainVoice(XVoice& voice, XPatch& p, ControlOnly only)
        : KernelRunState(voice, p, only) {
        TakeGeneratorControl(p);
    }

    // The generators' increments, offsets, table bases and levels as the last tick left them.
    [[gnu::always_inline]] void TakeGeneratorControl(const XPatch& p) {
        const XOscBlock& o = v.Osc;
        oIncrement = I4::Load(v.OscIncrement) + I4::Load(o.FmIncrement);
        oPm = I4::Load(o.PmOffset);
        oBase = I4::Load(v.Bind.OscTableBase);
        oLevel = osc::Effective(p.OscLevel, o.LevelMod);
        sampleShare = F4::Load(v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix);
        const XAuxOscBlock& a = v.AuxOsc;
        aIncrement = I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement);
        aPm = I4::Load(a.PmOffset);
        aBase = I4::Load(a.TableBase);
        aDcOffset = F4::Load(a.DcOffset);
        amountA = F4::Load(a.AmountA);
        aGain = F4::Load(a.OutputGain);
    }

    // One feedback read (osc::FeedbackRead) on its memory in a register.
    [[gnu::always_inline]] F4 FeedbackRead(I4 phase, F4 amount, F4& memory, M4 reset) const {
        const F4 m = Plain ? memory : memory & ~reset;
        const F4 value = aReader.Read(aBase, phase + TruncToInt(amount * m * F4(osc::kTwoPow31)));
        memory = (value + m) * F4(0.5f);
        return F4(2.5f) * memory - F4(1.5f) * m + aDcOffset;
    }

    // One render step: what it adds to the step's sum. Usual and Keep: as KernelRunState::Filter.
    template <bool Usual = false, bool Keep = true>
    [[gnu::always_inline]] F4 Step(F4 noise) {
        return Filter<Usual, Keep>(Generators<Keep, Usual>(), noise);
    }

    // The generators and the mixer stage: the stage's output, which the filter takes. Keep: the
    // plain form records the outputs it only hands on; Usual: as KernelRunState::Mix.
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 Generators() {
        // The oscillator.
        const SyncedStep os = Advance<Plain>(oPhase, oSync, oIncrement, oSyncIncrement);
        // A new cycle where the phase leaves the upper half for the lower: the sign bit set in the
        // old phase and clear in the new one.
        const M4 newCycle((os.Old & (os.Old ^ os.Phase)) >> 31);
        oSequence = oSequence + (F4(1.0f) & newCycle);
        const I4 oAt = os.Phase + oPm;
        const F4 ra = oReader.Read(oBase, oAt);
        F4 sum;
        if constexpr (Plain) {
            // The shaping with pole 0 and unit weights: its state is the read itself.
            sum = ra * oLevel + sampleShare;
            if constexpr (Keep) {
                oWave = ra;
                oOut = ra;
                oSum = sum;
            }
        } else {
            const F4 rb = twoReads ? oReader.Read(oBase, oAt + oPw) : F4::Zero();
            oOut = oShape(oWave, ra, rb);
            oSum = F4::Zero() + oOut * oLevel;
            oSum = oSum + sampleShare;
            sum = oSum;
        }

        // The aux oscillator.
        const SyncedStep as = Advance<Plain>(aPhase, aSync, aIncrement, aSyncIncrement);
        const I4 aAt = as.Phase + aPm;
        const F4 xa = FeedbackRead(aAt, amountA, fbA, as.Reset);
        F4 saw = xa;
        if constexpr (Plain) {
            if constexpr (Keep) aSaw = xa;
        } else {
            // Without a weight on it the second read's memory rests until a stretch weighs it.
            const F4 xb = AuxOneRead ? F4::Zero() : FeedbackRead(aAt + aPw, amountB, fbB, as.Reset);
            saw = aShape(aSaw, xa, xb);
        }
        const F4 signal = saw * aGain - aDc;
        aDc = aDc + signal * aDcK;
        if constexpr (Keep || !Plain) aSignal = signal;

        return Mix<Plain, Keep, Usual>(sum, signal, operators);
    }

    // The filter, the amplifier and the level on the mixer stage's output x: what the step adds
    // to its sum. Usual and Keep: as KernelRunState::Filter.
    template <bool Usual = false, bool Keep = true>
    [[gnu::always_inline]] F4 Filter(F4 x, F4 noise) {
        return KernelRunState::Filter<Plain, Usual, Keep>(x, noise);
    }

    // What the plain form's generators and PlainFilter read, by lane: `each` takes a getter of one
    // field. The states they move come after, from Moved().
    template <class Each>
    [[gnu::always_inline]] static void Read(Each&& each) {
        GeneratorControl(each);
        KernelRunState::Read(each);
        GeneratorsMoved(each);
    }
    // Of them, what a control tick may move (TakeGeneratorControl, TakeControl).
    template <class Each>
    [[gnu::always_inline]] static void Control(Each&& each) {
        GeneratorControl(each);
        KernelRunState::Control(each);
    }
    template <class Each>
    [[gnu::always_inline]] static void GeneratorControl(Each&& each) {
        MV_FIELD(oIncrement), MV_FIELD(oPm), MV_FIELD(oBase), MV_FIELD(oLevel), MV_FIELD(sampleShare);
        MV_FIELD(aIncrement), MV_FIELD(aPm), MV_FIELD(aBase), MV_FIELD(amountA), MV_FIELD(aDcOffset);
        MV_FIELD(aGain);
    }
    // What of it the part alone sets (Read names the rest).
    template <class Each>
    [[gnu::always_inline]] static void Shared(Each&& each) {
        MV_FIELD(oReader.IndexScale), MV_FIELD(oReader.Quantize), MV_FIELD(oReader.FractionMask);
        MV_FIELD(oReader.FractionScale), MV_FIELD(aDcK);
        MV_FIELD(aReader.IndexScale), MV_FIELD(aReader.Quantize), MV_FIELD(aReader.FractionMask);
        MV_FIELD(aReader.FractionScale);
        KernelRunState::Shared(each);
    }
    template <class Each>
    [[gnu::always_inline]] static void Moved(Each&& each) {
        GeneratorsMoved(each);
        KernelRunState::Moved(each);
    }
    template <class Each>
    [[gnu::always_inline]] static void GeneratorsMoved(Each&& each) {
        MV_FIELD(oPhase), MV_FIELD(oSequence), MV_FIELD(oWave), MV_FIELD(oOut), MV_FIELD(oSum);
        MV_FIELD(aPhase), MV_FIELD(fbA), MV_FIELD(aSaw), MV_FIELD(aSignal), MV_FIELD(aDc);
    }

    // The states back to the voice.
    void Finish(const XPatch& p) {
        XOscBlock& o = v.Osc;
        oPhase.Store(v.OscPhase);
        oSync.Store(o.SyncPhase);
        oSequence.Store(o.Sequence);
        oWave.Store(o.WaveState);
        oOut.Store(o.Output);
        oSum.Store(v.OscSum);
        oSum.Store(v.OscOutput);
        v.OscOutputScalar = oSum.Lane0();
        XAuxOscBlock& a = v.AuxOsc;
        aPhase.Store(v.AuxOscPhase);
        aSync.Store(a.SyncPhase);
        fbA.Store(a.FeedbackA);
        if constexpr (!Plain) fbB.Store(a.FeedbackB); // the plain form leaves it
        aSaw.Store(a.SawState);
        aDc.Store(a.DcState);
        osc::StoreSignal(a.Signal, aSignal);
        FinishKernel(p);
    }
};
#undef MV_FIELD

// One voice over `count` frames from `from`; a pending binding ends the stretch before its frame.
// OneStep: one render step a frame, the common case, without the step loop.
template <bool OneStep, bool AuxOneRead, bool Plain, bool Usual>
int32_t WaveSawKernelAFrames(DefaultChainVoice<AuxOneRead, Plain>& s, XVoiceRun& run, int32_t from,
                             int32_t count) {
    const int steps = OneStep ? 1 : run.Steps;
    return StretchFrames(
        count, [&] { return s.Rebinding(); },
        [&](int32_t done, auto keep) __attribute__((always_inline)) {
            constexpr bool Keep = decltype(keep)::value;
            const int32_t frame = from + done;
            const F4 noise = F4::Load(run.ScaledNoise[frame]);
            for (int step = 0; step < steps; ++step)
                (F4::Load(run.Sums[frame][step]) + s.template Step<Usual, Keep>(noise))
                    .Store(run.Sums[frame][step]);
            run.LevelSums[frame] += s.Volume();
        });
}

template <bool OneStep, bool AuxOneRead, bool Plain>
int32_t WaveSawKernelAFrames(XVoice& v, XPatch& p, XVoiceRun& run, int32_t from, int32_t count) {
    DefaultChainVoice<AuxOneRead, Plain> s(v, p);
    int32_t done;
    if constexpr (Plain)
        done = s.Usual() ? WaveSawKernelAFrames<OneStep, AuxOneRead, Plain, true>(s, run, from, count)
                         : WaveSawKernelAFrames<OneStep, AuxOneRead, Plain, false>(s, run, from, count);
    else
        done = WaveSawKernelAFrames<OneStep, AuxOneRead, Plain, false>(s, run, from, count);
    s.Finish(p);
    return done;
}

// osc::WaveReader::Read through an origin the caller holds (every table counts from the one
// origin, KernelTables().Origin).
[[gnu::always_inline]] inline F4 ReadFrom(const float* origin, const osc::WaveReader& r, I4 base, I4 phase) {
    const I4 index = TruncToInt(ToFloat(ShiftRightLogical(phase, 19)) * r.IndexScale) & r.Quantize;
    const F4 fraction = ToFloat(phase & r.FractionMask) * r.FractionScale;
    const float* points[4];
    GatherPointers(origin, base + index, points);
    F4 lo, hi;
    GatherPairsRelaxed(points, lo, hi);
    return lo + (hi - lo) * fraction;
}

// DefaultChainVoice::Generators<Keep, true> of the plain form, reading its tables through
// `origin`. `feedbackScale` is the aux feedback amount times 2^31: the power of two scales the
// product exactly, whichever factor takes it.
template <bool Keep, class Voice>
[[gnu::always_inline]] inline F4 UsualGenerators(Voice& s, const float* origin, F4 feedbackScale) {
    const I4 oOld = s.oPhase;
    s.oPhase = oOld + s.oIncrement;
    const M4 newCycle((oOld & (oOld ^ s.oPhase)) >> 31);
    s.oSequence = s.oSequence + (F4(1.0f) & newCycle);
    const F4 ra = ReadFrom(origin, s.oReader, s.oBase, s.oPhase + s.oPm);
    const F4 sum = ra * s.oLevel + s.sampleShare;
    s.aPhase = s.aPhase + s.aIncrement;
    const F4 m = s.fbA;
    const F4 value = ReadFrom(origin, s.aReader, s.aBase, s.aPhase + s.aPm + TruncToInt(feedbackScale * m));
    s.fbA = (value + m) * F4(0.5f);
    const F4 xa = F4(2.5f) * s.fbA - F4(1.5f) * m + s.aDcOffset;
    const F4 signal = xa * s.aGain - s.aDc;
    s.aDc = s.aDc + signal * s.aDcK;
    if constexpr (Keep) {
        s.oWave = ra;
        s.oOut = ra;
        s.oSum = sum;
        s.aSaw = xa;
        s.aSignal = signal;
    }
    return s.template Mix<true, Keep, true>(sum, signal, s.operators);
}

// PlainFilter<true, Keep> and PlainOutBy<Keep, true> of the plain form, reading the feedback curve
// through `origin`, on bus weights that carry the output's sign flip: a flip of both products
// flips their sum exactly, but for the sign of an exact zero.
template <bool Keep, class Voice>
[[gnu::always_inline]] inline F4 UsualFilter(Voice& s, const float* origin, F4 x, F4 noise, float volume) {
    const F4 in = x * s.filterGain + noise;
    const F4 y4 = LadderFourth(s.ls, s.g, s.terms, in);
    const F4 v = ((in & s.feedIn) - (y4 - s.ls.Q) * s.k) * s.fb.Feedback;
    const F4 curve = CurveLookupInRange(origin, s.fb.Curve, Abs(v));
    const F4 u = (curve ^ M4(SignBits(v).v)) + (in & s.fb.PostFeed);
    LadderAdvance(s.ls, s.g, s.terms.G1, u, y4);
    const F4 amp = y4 - s.ampDc;
    // The bus weights carry the output's sign flip (UsualFramePairs).
    const F4 flipped = s.Buses(amp & s.gate);
    if constexpr (Keep) {
        s.fOut = y4;
        s.ampOut = amp;
        s.output = flipped ^ s.sign;
    }
    const float level = s.heldVolume * volume * s.heldVolumeMod;
    s.smoothed = s.smoothed + (level - s.smoothed) * s.smoothing;
    return (flipped * F4(s.smoothed)) & s.enable;
}

// Two voices' stretch as WaveSawKernelAFramePairs (below) takes it, in the plain form's usual case
// (Usual()): the one table origin, the voices' binding cells and level sources held apart from the
// records, which the sums' stores may alias, and each level source read once a frame.
template <bool OneStep, class Voice>
[[gnu::noinline]] int32_t UsualFramePairs(Voice& a, Voice& b, XVoiceRun& run, int32_t from, int32_t count) {
    const int steps = OneStep ? 1 : run.Steps;
    const float* const origin = KernelTables().Origin;
    XVoice* const va = &a.v;
    XVoice* const vb = &b.v;
    const float* const volumeA = a.volumeSource;
    const float* const volumeB = b.volumeSource;
    const F4 scaleA = a.amountA * F4(osc::kTwoPow31), scaleB = b.amountA * F4(osc::kTwoPow31);
    // The run's copies of the bus weights end with it: the voice's own (XVoice::Bus) stay as they are.
    for (Voice* s : {&a, &b}) {
        s->bus12 = s->bus12 ^ s->sign;
        s->bus34 = s->bus34 ^ s->sign;
    }
    return StretchFrames(
        count,
        [&] {
            // Both cells read and tested once: a binding of either ends the stretch.
            const auto cell = [](XVoice* v) {
                return std::atomic_ref<int32_t>(v->Bind.Rebind).load(std::memory_order_acquire);
            };
            return (cell(va) | cell(vb)) != 0;
        },
        [&](int32_t done, auto keep) __attribute__((always_inline)) {
            constexpr bool Keep = decltype(keep)::value;
            const int32_t frame = from + done;
            const F4 noise = F4::Load(run.ScaledNoise[frame]);
            const float levelA = LoadRelaxed(*volumeA), levelB = LoadRelaxed(*volumeB);
            for (int step = 0; step < steps; ++step) {
                const F4 xa = UsualGenerators<Keep>(a, origin, scaleA);
                const F4 xb = UsualGenerators<Keep>(b, origin, scaleB);
                const F4 first =
                    F4::Load(run.Sums[frame][step]) + UsualFilter<Keep>(a, origin, xa, noise, levelA);
                (first + UsualFilter<Keep>(b, origin, xb, noise, levelB)).Store(run.Sums[frame][step]);
            }
            run.LevelSums[frame] = (run.LevelSums[frame] + levelA) + levelB;
        });
}

// Two voices of one part over the same frames, a step of each in turn: the ladder's feedback is a
// chain of dependent operations each step, and the other voice's step fills the processor while
// one waits. Each frame's sums take the first voice's share and then the second's, as the voice
// loop adds them one voice after the other. A pending binding of either ends the stretch.
template <bool OneStep, bool AuxOneRead, bool Plain, bool Usual>
int32_t WaveSawKernelAFramePairs(DefaultChainVoice<AuxOneRead, Plain>& a,
                                 DefaultChainVoice<AuxOneRead, Plain>& b, XVoiceRun& run, int32_t from,
                                 int32_t count) {
    const int steps = OneStep ? 1 : run.Steps;
    return StretchFrames(
        count, [&] { return a.Rebinding() || b.Rebinding(); },
        [&](int32_t done, auto keep) __attribute__((always_inline)) {
            constexpr bool Keep = decltype(keep)::value;
            const int32_t frame = from + done;
            const F4 noise = F4::Load(run.ScaledNoise[frame]);
            for (int step = 0; step < steps; ++step) {
                // Each voice's generators, then each one's filter: the filters' chains stand side by
                // side.
                const F4 xa = a.template Generators<Keep, Usual>(), xb = b.template Generators<Keep, Usual>();
                const F4 first = F4::Load(run.Sums[frame][step]) + a.template Filter<Usual, Keep>(xa, noise);
                (first + b.template Filter<Usual, Keep>(xb, noise)).Store(run.Sums[frame][step]);
            }
            run.LevelSums[frame] = (run.LevelSums[frame] + a.Volume()) + b.Volume();
        });
}

template <bool OneStep, bool AuxOneRead, bool Plain>
int32_t WaveSawKernelAFramePairs(XVoice& va, XVoice& vb, XPatch& p, XVoiceRun& run, int32_t from,
                                 int32_t count) {
    DefaultChainVoice<AuxOneRead, Plain> a(va, p), b(vb, p);
    int32_t done;
    if constexpr (Plain)
        done = a.Usual() && b.Usual()
                   ? UsualFramePairs<OneStep>(a, b, run, from, count)
                   : WaveSawKernelAFramePairs<OneStep, AuxOneRead, Plain, false>(a, b, run, from, count);
    else
        done = WaveSawKernelAFramePairs<OneStep, AuxOneRead, Plain, false>(a, b, run, from, count);
    a.Finish(p);
    b.Finish(p);
    return done;
}

// The bits of a lane vector of any kind, and back.
[[gnu::always_inline]] inline F4 BitsOf(F4 x) {
    return x;
}
[[gnu::always_inline]] inline F4 BitsOf(M4 x) {
    return x.v;
}
[[gnu::always_inline]] inline F4 BitsOf(I4 x) {
    return AsFloat(x);
}
template <class T>
[[gnu::always_inline]] inline T FromBits(F4 x) {
    if constexpr (std::is_same_v<T, I4>)
        return AsInt(x);
    else
        return T(x.v);
}

// Packs one field: lane n from the first lane of voice n.
template <class Voice>
[[gnu::always_inline]] inline auto FirstLanesOf(Voice& packed, Voice* const (&s)[4]) {
    return [&packed, &s](auto field) {
        auto& out = field(packed);
        using T = std::remove_reference_t<decltype(out)>;
        out = FromBits<T>(FirstLanes(BitsOf(field(*s[0])), BitsOf(field(*s[1])), BitsOf(field(*s[2])),
                                     BitsOf(field(*s[3]))));
    };
}

// Lane n of every field the run's plain form reads (Voice::Read) from the first lane of voice n;
// a field the part alone sets (Voice::Shared) holds the first voice's lane 0 in every lane, which
// is every voice's.
template <class Voice>
[[gnu::always_inline]] inline void PackFirstLanes(Voice& packed, Voice* const (&s)[4]) {
    Voice::Read(FirstLanesOf(packed, s));
    Voice::Shared([&](auto field) {
        auto& out = field(packed);
        using T = std::remove_reference_t<decltype(out)>;
        out = FromBits<T>(Broadcast0(BitsOf(field(*s[0]))));
    });
}

// Each of the `n` voices' first lane of the states the plain form moves (Voice::Moved) back from its
// lane of the pack.
template <class Voice>
[[gnu::always_inline]] inline void UnpackFirstLanes(const Voice& packed, Voice* const (&s)[4], int n) {
    Voice::Moved([&](auto field) {
        const F4 x = BitsOf(field(const_cast<Voice&>(packed)));
        auto put = [&](Voice& v, F4 lane) {
            auto& to = field(v);
            using T = std::remove_reference_t<decltype(to)>;
            to = FromBits<T>(WithLane0(BitsOf(to), lane));
        };
        put(*s[0], x);
        put(*s[1], Shuffle<1, 0, 0, 0>(x));
        if (n > 2) put(*s[2], Shuffle<2, 0, 0, 0>(x));
        if (n > 3) put(*s[3], Shuffle<3, 0, 0, 0>(x));
    });
}

// Up to four voices of one part whose lanes past the first are silent (LaterLanesSilent), rendered
// as one: lane n of every vector is the first lane of voice n. The plain form's generators, filter
// and amplifier run once for all of them; then each voice's gate, buses and level take its lane,
// with 0 in the silent lanes, which is what its own run hands them there. So each voice adds the
// same sums, in the voices' order (up to the sign of an exact zero), for a quarter of the work.
// The silent lanes are not rendered: their filters and amplifiers stay at 0 as they would, and
// their oscillators, which nothing hears, rest where they were (no control-rate source reads
// them: kReadsRunState). `n` voices (2..4); lanes past them repeat the first voice, unheard.
// Every stretch leaves the voices' states unpacked in the voices; the pack itself may stay for the
// next run (KeptPack).
using PackedVoice = DefaultChainVoice<true, true>;

// The voices' own gate, buses and level on their lanes of a pack (PlainOut on a lane alone): voice
// n's first-lane gate is lane n of one mask, its share LaneOut(n) on lane n. Lane n of the levels is
// voice n's smoothed level, each lane the step's scalar operations in their order (Leveled);
// Finish hands them back to the voices.
template <class Voice>
struct PackedOuts {
    Voice* s[4];
    int n;
    M4 gate;
    F4 pan[4];
    // Each voice's own terms and output, held here for the stretch: a store through the voice
    // would keep every state of the pack in memory.
    F4 bus12[4], output[4];
    M4 thru[4], sign[4], enable[4];
    F4 held, heldMod, smoothed, smoothing;
    const float* source[4];
    F4 sources; // the level sources as the last step read them
    const int32_t* rebind[4];

    PackedOuts() = default;
    PackedOuts(Voice* const (&voices)[4], int count)
        : s{voices[0], voices[1], voices[2], voices[3]}, n(count) {
        gate = M4(FirstLanes(F4(s[0]->gate.v), F4(s[1]->gate.v), F4(s[2]->gate.v), F4(s[3]->gate.v)).v);
        for (int i = 0; i < 4; ++i) {
            pan[i] = FirstLanes(s[i]->left, s[i]->right, s[i]->left, s[i]->right);
            bus12[i] = s[i]->bus12;
            output[i] = s[i]->output;
            thru[i] = s[i]->thru;
            sign[i] = s[i]->sign;
            enable[i] = s[i]->enable;
        }
        held = F4(s[0]->heldVolume, s[1]->heldVolume, s[2]->heldVolume, s[3]->heldVolume);
        heldMod = F4(s[0]->heldVolumeMod, s[1]->heldVolumeMod, s[2]->heldVolumeMod, s[3]->heldVolumeMod);
        smoothed = F4(s[0]->smoothed, s[1]->smoothed, s[2]->smoothed, s[3]->smoothed);
        // The part's coefficient: every voice took the same.
        smoothing = F4(s[0]->smoothing);
        for (int i = 0; i < 4; ++i) source[i] = s[i]->volumeSource;
        sources = F4::Zero();
        for (int i = 0; i < 4; ++i) rebind[i] = &s[i]->v.Bind.Rebind;
    }

    // Whether a preparation changed the part's ids for any of the voices (Rebinding).
    [[gnu::always_inline]] bool Rebinding() const {
        const auto pending = [](const int32_t* cell) {
            return std::atomic_ref<int32_t>(*const_cast<int32_t*>(cell)).load(std::memory_order_acquire);
        };
        int32_t any = pending(rebind[0]) | pending(rebind[1]);
        if (n > 2) any |= pending(rebind[2]);
        if (n > 3) any |= pending(rebind[3]);
        return any != 0;
    }

    // The frame's level sum on `level`, the voices' sources in their order as the frame's last
    // step read them (Volume).
    [[gnu::always_inline]] float AddVolumes(float level) const {
        alignas(16) float v[4];
        sources.Store(v);
        level += v[0];
        level += v[1];
        if (n > 2) level += v[2];
        if (n > 3) level += v[3];
        return level;
    }

    // The step's sum and each voice's share of the pack's amplifier output, in the voices' order.
    // Keep and Usual: as KernelRunState::PlainOut.
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 Add(F4 sum, F4 amp) {
        const F4 a = amp & gate;
        sources = F4(LoadRelaxed(*source[0]), LoadRelaxed(*source[1]), LoadRelaxed(*source[2]),
                     LoadRelaxed(*source[3]));
        const F4 level = held * sources * heldMod;
        smoothed = smoothed + (level - smoothed) * smoothing;
        const F4 l = smoothed;
        sum = sum + LaneOut<Keep, Usual>(0, Shuffle<0, 0, 0, 0>(a), Shuffle<0, 0, 0, 0>(l));
        sum = sum + LaneOut<Keep, Usual>(1, Shuffle<1, 1, 1, 1>(a), Shuffle<1, 1, 1, 1>(l));
        if (n > 2) sum = sum + LaneOut<Keep, Usual>(2, Shuffle<2, 2, 2, 2>(a), Shuffle<2, 2, 2, 2>(l));
        if (n > 3) sum = sum + LaneOut<Keep, Usual>(3, Shuffle<3, 3, 3, 3>(a), Shuffle<3, 3, 3, 3>(l));
        return sum;
    }

    // Voice i's PlainOut where the amplifier's output holds a value in its first lane alone: `lane`
    // is that lane, gated, in every lane, pan[i] the first lane's (left, right, left, right) pan
    // gains. Each output lane is the products Buses forms there, without the sums of lanes that
    // hold 0 (up to the sign of an exact zero). `level` is the smoothed level Leveled would reach,
    // in every lane. Keep and Usual: as KernelRunState::PlainOut.
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 LaneOut(int i, F4 lane, F4 level) {
        const F4 out = lane * pan[i] * bus12[i];
        if constexpr (Keep) output[i] = out;
        const F4 gain = Usual ? level : Select(thru[i], F4(1.0f), level);
        return ((out ^ sign[i]) * gain) & enable[i];
    }

    // Each voice's smoothed level and output back to it.
    void Finish() const {
        alignas(16) float levels[4];
        smoothed.Store(levels);
        for (int i = 0; i < n; ++i) {
            s[i]->smoothed = levels[i];
            s[i]->output = output[i];
        }
    }
};

// A packed group kept from one run to the next, in the part's room for it: with blocks shorter
// than the control rate a stretch ends at every run's end, and loading, checking and packing the
// voices anew for each would cost more than the frames. The pack goes on in the next run where
// nothing could have changed what it holds: the same voices in the same order at the run's first
// frame, no tick, binding or MIDI tick of theirs since, no note, cell write, voice request or
// preparation of the part (XPartRender::VoiceTouches) and no frame of theirs rendered elsewhere
// (XPartRender::VoiceRunSerial).
struct KeptPack {
    XVoice* Voices[4];
    int32_t N;
    int32_t Open; // the last stretch ran to its run's end in the run of Serial
    uint32_t Serial;
    uint32_t Touches;
    int32_t Steps;
    int32_t Countdown[4]; // each voice's control countdown after the stretch
    int32_t Age[4];
    // The frame after the last stretch of a fresh or continued pack (ContinuedPackFrames), in the
    // run of NextSerial; -1: none.
    int32_t Next;
    uint32_t NextSerial;
    // Whether its stretches take the usual form (PackedFrames), once a stretch asked: 1 yes, 2 no,
    // 0 not asked since it was packed. Neither the plain form nor a tick moves what decides it (the
    // part's cells, the binding's curve, the note's zone and the mixer's resting DC state), and
    // the pack goes on only where nothing touched the part.
    int32_t Usual;
    PackedVoice::CurveStability Stability[4]; // each voice's, as the group was packed
    // The voices' own terms and outputs as the part's one-frame calls carry them from frame to
    // frame (KeptPacksFrame): gathered from the voices at the first call, handed back at each.
    // OutsHeld 0: not gathered since anything else rendered, packed or took on the voices.
    int32_t OutsHeld;
    PackedOuts<PackedVoice> Outs;
    alignas(PackedVoice) unsigned char Bytes[4][sizeof(PackedVoice)];

    PackedVoice* Voice(int i) { return std::launder(reinterpret_cast<PackedVoice*>(Bytes[i])); }
    // The first voice's room holds the pack (WaveSawKernelAPackedFrames).
    PackedVoice& Packed() { return *Voice(0); }
};
static_assert(sizeof(KeptPack) <= kKeptPackBytes && alignof(KeptPack) <= 16);
static_assert(std::is_trivially_destructible_v<PackedVoice>);

KeptPack& KeptPackAt(XPatch& p, int i) {
    return *std::launder(reinterpret_cast<KeptPack*>(p.Render.KeptPacks[i]));
}

// The kept pack of these voices, or none.
KeptPack* KeptPackOf(XPatch& p, XVoice* const* voices, int n) {
    for (int i = 0; i < kKeptPackGroups; ++i) {
        KeptPack& k = KeptPackAt(p, i);
        if (k.N != n || k.Voices[0] != voices[0]) continue;
        bool same = true;
        for (int j = 1; j < n; ++j) same = same && k.Voices[j] == voices[j];
        if (same) return &k;
    }
    return nullptr;
}

// Room to keep the voices' pack in: their own, else one that no group took in this run.
KeptPack* KeptPackRoom(XPatch& p, XVoice* const* voices, int n) {
    if (KeptPack* k = KeptPackOf(p, voices, n)) return k;
    for (int i = 0; i < kKeptPackGroups; ++i) {
        KeptPack& k = KeptPackAt(p, i);
        if (k.N == 0 || k.Serial != p.Render.VoiceRunSerial) return &k;
    }
    return nullptr;
}

// Whether the kept pack goes on at frame `from` of this run (see KeptPack).
bool KeptPackGoesOn(const KeptPack& k, const XPatch& p, const XVoiceRun& run, int32_t from) {
    if (!k.Open || from != 0 || k.Serial + 1 != p.Render.VoiceRunSerial || k.Steps != run.Steps ||
        run.MidiTick[from] != 0 || k.Touches != p.Render.VoiceTouches.load(std::memory_order_relaxed))
        return false;
    for (int i = 0; i < k.N; ++i) {
        const XVoice& v = *k.Voices[i];
        // A tick starts the countdown again at the control rate, never below where it stood.
        if (v.ControlCountdown != k.Countdown[i] - 1 || v.Age != k.Age[i]) return false;
    }
    return true;
}

template <bool OneStep, bool Usual>
int32_t PackedFrames(PackedVoice* const (&s)[4], PackedVoice& packed, int n, XVoiceRun& run, int32_t from,
                     int32_t count) {
    const int steps = OneStep ? 1 : run.Steps;
    PackedOuts<PackedVoice> outs(s, n);
    const int32_t done = StretchFrames(
        count, [&] { return outs.Rebinding(); },
        [&](int32_t done, auto keep) __attribute__((always_inline)) {
            constexpr bool Keep = decltype(keep)::value;
            const int32_t frame = from + done;
            const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[frame]));
            for (int step = 0; step < steps; ++step) {
                const F4 amp = packed.PlainFilter<Usual, Keep>(packed.Generators<Keep, Usual>(), noise);
                outs.template Add<Keep, Usual>(F4::Load(run.Sums[frame][step]), amp)
                    .Store(run.Sums[frame][step]);
            }
            run.LevelSums[frame] = outs.AddVolumes(run.LevelSums[frame]);
        });
    outs.Finish();
    return done;
}
// One frame of a pack, its voices' own terms and outputs in `outs` (PackedOuts): without a loop,
// none of the pack's states held for later frames.
template <bool OneStep, bool Usual>
[[gnu::always_inline]] inline void OneFrame(PackedOuts<PackedVoice>& outs, PackedVoice& packed,
                                            XVoiceRun& run, int32_t frame) {
    const int steps = OneStep ? 1 : run.Steps;
    const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[frame]));
    for (int step = 0; step < steps; ++step) {
        const F4 amp = packed.PlainFilter<Usual, true>(packed.Generators<true, Usual>(), noise);
        outs.template Add<true, Usual>(F4::Load(run.Sums[frame][step]), amp).Store(run.Sums[frame][step]);
    }
    run.LevelSums[frame] = outs.AddVolumes(run.LevelSums[frame]);
    outs.Finish();
}

// A stretch of one frame (the host's shortest blocks on a kept pack): the voices' terms go from
// their records into the frame.
template <bool OneStep, bool Usual>
int32_t PackedFrame(PackedVoice* const (&s)[4], PackedVoice& packed, int n, XVoiceRun& run, int32_t frame) {
    PackedOuts<PackedVoice> outs(s, n);
    if (outs.Rebinding()) return 0;
    OneFrame<OneStep, Usual>(outs, packed, run, frame);
    return 1;
}

// Two usual kept packs' frames at once (OneFrame<true, true> of a, then of b): one's chain of
// reads and filter poles beside the other's, which a frame alone leaves waiting on its latency.
// The sums take a's voices, then b's, as the two frames one after the other.
void KeptFramePair(PackedOuts<PackedVoice>& outsA, PackedVoice& a, PackedOuts<PackedVoice>& outsB,
                   PackedVoice& b, XVoiceRun& run) {
    const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[0]));
    const F4 ga = a.Generators<true, true>();
    const F4 gb = b.Generators<true, true>();
    const F4 ampA = a.PlainFilter<true, true>(ga, noise);
    const F4 ampB = b.PlainFilter<true, true>(gb, noise);
    const F4 sum = outsA.Add<true, true>(F4::Load(run.Sums[0][0]), ampA);
    outsB.Add<true, true>(sum, ampB).Store(run.Sums[0][0]);
    run.LevelSums[0] = outsB.AddVolumes(outsA.AddVolumes(run.LevelSums[0]));
    outsA.Finish();
    outsB.Finish();
}

// Whether the pack's stretches take the usual form: each voice's level takes its own mask of the
// lanes that pass it by.
bool PackedUsual(PackedVoice* const (&s)[4], const PackedVoice& packed, int n) {
    bool usual = packed.Usual();
    for (int i = 0; i < n; ++i) usual = usual && s[i]->thru.Lanes() == 0;
    return usual;
}
template <bool OneStep>
int32_t PackedFrames(PackedVoice* const (&s)[4], PackedVoice& packed, int n, XVoiceRun& run, int32_t from,
                     int32_t count, bool usual) {
    return usual ? PackedFrames<OneStep, true>(s, packed, n, run, from, count)
                 : PackedFrames<OneStep, false>(s, packed, n, run, from, count);
}

// Each voice's lane of what the pack moved (PackedVoice::Moved), into the voice's first lane, and
// what each voice's own gate, buses and level moved. The voices' later lanes and the fields the
// plain form leaves as they are hold what they held when the voices were packed (PackedFinish),
// and nothing else writes them while the pack is kept (KeptPackGoesOn).
// Voices `first` up to `last` of the pack.
[[gnu::always_inline]] inline void KeptWriteBack(const PackedVoice& packed, PackedVoice* const (&s)[4],
                                                 int first, int last, const XPatch& p) {
    XVoice* v[4];
    for (int i = first; i < last; ++i) v[i] = &s[i]->v;
    const auto put = [&](auto x, auto... fields) {
        alignas(16) float lanes[4];
        BitsOf(x).Store(lanes);
        for (int i = first; i < last; ++i) (std::memcpy(fields(*v[i]), &lanes[i], sizeof(float)), ...);
    };
    const auto at = [](auto member) { return [member](XVoice& x) -> void* { return member(x); }; };
    put(packed.oPhase, at([](XVoice& x) { return x.OscPhase; }));
    put(packed.oSequence, at([](XVoice& x) { return x.Osc.Sequence; }));
    put(packed.oWave, at([](XVoice& x) { return x.Osc.WaveState; }));
    put(packed.oOut, at([](XVoice& x) { return x.Osc.Output; }));
    put(packed.oSum, at([](XVoice& x) { return x.OscSum; }), at([](XVoice& x) { return x.OscOutput; }),
        at([](XVoice& x) { return &x.OscOutputScalar; }));
    put(packed.aPhase, at([](XVoice& x) { return x.AuxOscPhase; }));
    put(packed.fbA, at([](XVoice& x) { return x.AuxOsc.FeedbackA; }));
    put(packed.aSaw, at([](XVoice& x) { return x.AuxOsc.SawState; }));
    put(packed.aDc, at([](XVoice& x) { return x.AuxOsc.DcState; }));
    put(packed.mShape, at([](XVoice& x) { return x.Mixer.Shape; }));
    put(packed.ls.S1, at([](XVoice& x) { return x.MainFilter.S1; }));
    put(packed.ls.S2, at([](XVoice& x) { return x.MainFilter.S2; }));
    put(packed.ls.S3, at([](XVoice& x) { return x.MainFilter.S3; }));
    put(packed.ls.S4, at([](XVoice& x) { return x.MainFilter.S4; }));
    // A signal's scalar twin (StoreSignal) with its first lane.
    const auto signal = [&](F4 x, XSignal& (*of)(XVoice&)) {
        put(
            x, [of](XVoice& y) -> void* { return of(y).Lanes; },
            [of](XVoice& y) -> void* { return &of(y).Lane1; });
    };
    signal(packed.aSignal, [](XVoice& x) -> XSignal& { return x.AuxOsc.Signal; });
    signal(packed.mOut, [](XVoice& x) -> XSignal& { return x.Mixer.Output; });
    signal(packed.preFilter, [](XVoice& x) -> XSignal& { return x.Mixer.PreFilter; });
    signal(packed.fOut, [](XVoice& x) -> XSignal& { return x.MainFilter.Output; });
    signal(packed.ampOut, [](XVoice& x) -> XSignal& { return x.Amp.Output; });
    const auto reduction = LoadRelaxed(p.Reductor);
    for (int i = first; i < last; ++i) {
        s[i]->output.Store(v[i]->Output);
        v[i]->SmoothedLevel = s[i]->smoothed;
        v[i]->ReductionCountdown = reduction;
    }
}

// The whole pack's voices, and one run of them.
void KeptWriteBack(const PackedVoice& packed, PackedVoice* const (&s)[4], int n, const XPatch& p) {
    KeptWriteBack(packed, s, 0, n, p);
}
void KeptWriteBackRange(const PackedVoice& packed, PackedVoice* const (&s)[4], int first, int last,
                        const XPatch& p) {
    KeptWriteBack(packed, s, first, last, p);
}

// The packed voices' states back to them after a fresh pack's stretch. Every field the full
// write-back (DefaultChainVoice::Finish) stores holds what the pack was loaded from, but for each
// voice's first lane of what the plain form moved and the oscillator output, which Finish takes
// from the sum: the moved lanes and that copy leave the voices as Finish would, with no store of
// what stood still.
void PackedFinish(const PackedVoice& packed, PackedVoice* const (&s)[4], int n, const XPatch& p) {
    KeptWriteBack(packed, s, n, p);
    for (int i = 0; i < n; ++i) {
        XVoice& v = s[i]->v;
        F4::Load(v.OscSum).Store(v.OscOutput);
    }
}

// After a stretch in the kept room: whether and how the pack stays for the next run.
// `usual`: KeptPack::Usual as the stretch asked it.
void KeepPack(KeptPack& k, XVoice* const* voices, int n, const XPatch& p, const XVoiceRun& run,
              uint32_t touches, int32_t from, int32_t done, int32_t count, int32_t usual) {
    k.N = n;
    for (int i = 0; i < n; ++i) {
        k.Voices[i] = voices[i];
        // The frame loop takes the stretch's later frames off the countdown after the stretch.
        const int32_t countdown = voices[i]->ControlCountdown;
        k.Countdown[i] = countdown != 0 ? countdown - (done - 1) : 0;
        k.Age[i] = voices[i]->Age;
    }
    k.Open = done == count && from + done == run.Frames && done > 0;
    k.Serial = p.Render.VoiceRunSerial;
    k.Touches = touches;
    k.Steps = run.Steps;
    k.Next = done > 0 ? from + done : -1;
    k.NextSerial = k.Serial;
    k.Usual = usual;
    k.OutsHeld = 0;
}

// Whether the group's pack goes on at frame `from` from the stretch before in this run: nothing
// but the frame heads ran since (the frame loop renders a voice's frames in order, so no other
// form took these voices' frames from there on), and nothing touched the part. A run's first frame
// goes on likewise from the run before where that stretch ran to its end (Open) and the voices
// rendered nowhere between (the serials follow): packing anew at every run's first tick cost a
// fresh pack on a quarter of the ticks.
bool PackContinues(const KeptPack& k, const XPatch& p, const XVoiceRun& run, int32_t from, uint32_t touches) {
    if (k.Touches != touches || k.Steps != run.Steps) return false;
    const uint32_t serial = p.Render.VoiceRunSerial;
    return (k.Next == from && k.NextSerial == serial) || (from == 0 && k.Open && k.Serial + 1 == serial);
}

// The group's pack on from the stretch before, past the ticks between: its states are the voices'
// (the stretch wrote them back, and neither the ticks nor the frame heads move one), the part's
// cells and the voices' bindings stand (no touch), and what a tick may move is taken anew (Control()
// and each voice's gate, buses and level terms). The later lanes rest as they were when the group
// was packed: what a tick may move decides alone whether they stay silent. `scratch` holds the
// voices' fresh control fields. 0: the group does not pack on, and nothing was rendered.
template <bool OneStep>
int32_t ContinuedPackFrames(KeptPack& k, unsigned char (&scratch)[4][sizeof(PackedVoice)], XPatch& p,
                            XVoiceRun& run, int32_t from, int32_t count, uint32_t touches) {
    const int n = k.N;
    PackedVoice* c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = i < n ? new (scratch[i]) PackedVoice(*k.Voices[i], p, PackedVoice::ControlOnly{}) : c[0];
        if (i < n && (c[i]->TickedLanesSilent(k.Stability[i]).Lanes() & 0xE) != 0xE) {
            k.Next = -1;
            return 0;
        }
    }
    PackedVoice* s[4];
    for (int i = 0; i < 4; ++i) s[i] = i < n ? k.Voice(i) : k.Voice(0);
    PackedVoice& packed = k.Packed();
    PackedVoice::Control(FirstLanesOf(packed, c));
    // The first voice's terms are its own in the pack too (PlainOut reads no packed field).
    for (int i = 0; i < n; ++i) s[i]->TakeTickedOutTerms();
    if (k.Usual == 0) k.Usual = PackedUsual(s, packed, n) ? 1 : 2;
    const int32_t usual = k.Usual;
    const int32_t done = PackedFrames<OneStep>(s, packed, n, run, from, count, usual == 1);
    PackedFinish(packed, s, n, p);
    KeepPack(k, k.Voices, n, p, run, touches, from, done, count, usual);
    return done;
}

template <bool OneStep>
int32_t WaveSawKernelAPackedFrames(XVoice* const* voices, int n, XPatch& p, XVoiceRun& run, int32_t from,
                                   int32_t count, uint32_t touches) {
    alignas(PackedVoice) unsigned char bytes[4][sizeof(PackedVoice)];
    KeptPack* own = KeptPackOf(p, voices, n);
    if (own && PackContinues(*own, p, run, from, touches))
        return ContinuedPackFrames<OneStep>(*own, bytes, p, run, from, count, touches);
    KeptPack* kept = own ? own : KeptPackRoom(p, voices, n);
    const auto room = [&](int i) -> void* { return kept ? kept->Bytes[i] : bytes[i]; };
    if (kept) {
        kept->Open = 0;
        kept->Next = -1;
        kept->Usual = 0;
        kept->OutsHeld = 0;
    }
    PackedVoice* s[4];
    // A voice whose later lanes may sound ends the attempt before the next one is loaded: a patch
    // that sounds them pays one load a stretch here, not four.
    PackedVoice::CurveAtZero curve;
    for (int i = 0; i < 4; ++i) {
        s[i] = i < n ? new (room(i)) PackedVoice(*voices[i], p) : s[0];
        if (i >= n) continue;
        if (i == 0 || !s[i]->ReadsCurve(curve)) curve = s[i]->ReadCurveAtZero();
        const PackedVoice::CurveStability stability = s[i]->StabilityOf(curve);
        if (!s[i]->LaterLanesSilent(stability)) return 0;
        if (kept) kept->Stability[i] = stability;
    }
    // The first voice's record takes the pack in place: the pack reads and moves only the fields
    // Read() and Shared() name, and what each voice does alone (its gate, buses and level,
    // PlainOut) and what its write-back takes from it read none of them. Each field is packed from
    // the four voices' values before it is stored.
    PackedVoice& packed = *s[0];
    PackFirstLanes(packed, s);
    const bool usual = PackedUsual(s, packed, n);
    const int32_t done = PackedFrames<OneStep>(s, packed, n, run, from, count, usual);
    // Anything outside the render (the editor, a note, a tick) finds the voices' own states.
    PackedFinish(packed, s, n, p);
    if (kept) KeepPack(*kept, voices, n, p, run, touches, from, done, count, usual ? 1 : 2);
    return done;
}

// Voice v's record from the kept pack that holds it (XVoice::KeptIn): its lane of what the pack
// moved. Without a voice, every bound voice of the part whose record lags, a pack's run of such
// voices at once. Only the voices looked at are read: a pack may name voices gone since.
void WriteBackKeptVoices(XPatch& p, XVoice* v) {
    uint32_t lagging[kKeptPackGroups] = {};
    // Another pack may still name the voice from an earlier grouping: the one that marked it.
    const auto take = [&](XVoice& x) {
        x.KeptIn = nullptr;
        lagging[x.KeptLane >> 2] |= 1u << (x.KeptLane & 3);
    };
    if (v) {
        take(*v);
    } else {
        for (int32_t k = std::min(p.LastVoice, kMaxPartVoices - 1); k >= 0; --k)
            if (XVoice* x = p.BoundVoices[k]; x && x->KeptIn == &p) take(*x);
    }
    for (int g = 0; g < kKeptPackGroups; ++g) {
        KeptPack& k = KeptPackAt(p, g);
        PackedVoice* s[4];
        for (int j = 0; j < 4; ++j) s[j] = j < k.N ? k.Voice(j) : k.Voice(0);
        for (uint32_t bits = lagging[g]; bits != 0;) {
            const int first = std::countr_zero(bits);
            const int last = first + std::countr_one(bits >> first);
            if (first == 0 && last == k.N)
                KeptWriteBack(k.Packed(), s, last, p);
            else
                KeptWriteBackRange(k.Packed(), s, first, last, p);
            bits &= ~((1u << last) - 1);
        }
    }
}

int32_t QuietLaterNoise(const XVoiceRun& run, int32_t from, int32_t count);

// Each group's pack where the voice pass of kept.Serial left it to go on in the next run (what
// WaveSawKernelAPackedRun asks of a kept group's pack), taken on as KeptPackFrames takes it: the
// voices' level terms as the pass took them, the form decided, the records marked as lagging.
// False where a group has none: nothing was changed.
bool FindKeptPacks(XPatch& p, XRunGroups& kept) {
    KeptPack* packs[kKeptPackGroups];
    for (int first = 0, group = 0; first < kept.Count; first += 4, ++group) {
        const int n = std::min(4, kept.Count - first);
        KeptPack* k = KeptPackOf(p, kept.Voices + first, n);
        if (!k || !k->Open || k->Serial != kept.Serial || k->Steps != 1) return false;
        packs[group] = k;
    }
    XPartRender& r = p.Render;
    for (int first = 0, group = 0; first < kept.Count; first += 4, ++group) {
        KeptPack& k = *packs[group];
        const int n = k.N;
        const auto room = int32_t((reinterpret_cast<unsigned char*>(&k) - r.KeptPacks[0]) / kKeptPackBytes);
        kept.Rooms[group] = int8_t(room);
        PackedVoice* s[4];
        for (int i = 0; i < 4; ++i) s[i] = i < n ? k.Voice(i) : k.Voice(0);
        for (int i = 0; i < n; ++i) {
            s[i]->heldVolume = s[i]->v.HeldVolume;
            s[i]->heldVolumeMod = s[i]->v.HeldVolumeMod;
            s[i]->v.KeptIn = &p;
            s[i]->v.KeptLane = room * 4 + i;
        }
        k.OutsHeld = 0;
        if (k.Usual == 0) k.Usual = PackedUsual(s, k.Packed(), n) ? 1 : 2;
    }
    r.KeptWriteBack = WriteBackKeptVoices;
    r.KeptAhead.store(1, std::memory_order_relaxed);
    kept.FrameReady = 1;
    return true;
}

// The part's one-frame call where the last voice pass left every group in a kept pack that goes
// on (XPartRender::KeptFrame): each group's frame as RunGroupsGoOn and KeptPackFrames take it,
// without looking for the groups, their packs or their forms again. What they would look at
// moves only at a touch, a tick, a MIDI tick or a frame rendered elsewhere: the groups' serial
// and touch count and the next tick say none came. The level terms and the forms stand as the
// pass before left them in the packs.
bool KeptPacksFrame(XPatch& p, XVoiceRun& run, uint32_t touches) {
    XPartRender& r = p.Render;
    XRunGroups& kept = r.RunGroups;
    if (!kept.FrameReady || kept.Serial != r.VoiceRunSerial || kept.Touches != touches ||
        kept.LastVoice != p.LastVoice || (kept.NextTick != 0 && kept.NextTick <= 1) || run.Steps != 1)
        return false;
    // A binding under way (its flags stand before its touch) or noise the later lanes would hear
    // leaves the frame to the voice pass, before anything moved.
    int32_t rebind = 0;
    for (int32_t i = 0; i < kept.Count; ++i)
        rebind |= std::atomic_ref<int32_t>(kept.Voices[i]->Bind.Rebind).load(std::memory_order_acquire);
    if (rebind != 0 || QuietLaterNoise(run, 0, 1) == 0) return false;
    // Groups formed anew, or packs whose records were written back since the pass that kept them
    // (KeptAhead 0: at a tick the pass ends with the records current, and a lock's holder writes
    // them back before its work): the packs as KeptPackFrames would take them on, the records
    // marked as lagging again (once, not at every frame). What a holder changes in the records
    // that the packs hold (a rate's new tables bound, a cell written) touches the part, above.
    if ((kept.FrameReady != 1 || r.KeptAhead.load(std::memory_order_relaxed) == 0) &&
        !FindKeptPacks(p, kept)) {
        kept.FrameReady = 0;
        return false;
    }
    const uint32_t serial = ++r.VoiceRunSerial;
    F4::Load(run.InputVector[0]).Store(p.InputVector);
    F4::Load(run.ScaledNoise[0]).Store(r.ScaledNoise);
    for (int l = 0; l < 4; ++l) StoreRelaxed(p.Noise[l], run.Noise[0][l]);
    run.Sounding[0] = int16_t(run.Sounding[0] + kept.Count);
    KeptPack* groups[kKeptPackGroups];
    int count = 0;
    for (int first = 0, group = 0; first < kept.Count; first += 4, ++group) {
        KeptPack& k = KeptPackAt(p, kept.Rooms[group]);
        groups[count++] = &k;
        const int n = k.N;
        if (!k.OutsHeld) {
            PackedVoice* s[4];
            for (int i = 0; i < 4; ++i) s[i] = i < n ? k.Voice(i) : k.Voice(0);
            k.Outs = PackedOuts<PackedVoice>(s, n);
            k.OutsHeld = 1;
        }
        for (int i = 0; i < n; ++i) {
            XVoice& v = k.Outs.s[i]->v;
            if (v.ControlCountdown != 0) --v.ControlCountdown;
            k.Countdown[i] = v.ControlCountdown;
        }
        k.Serial = serial;
    }
    // Two usual packs at a time: a frame alone is one chain of latencies, two overlap.
    for (int g = 0; g < count; ++g) {
        KeptPack& a = *groups[g];
        if (a.Usual == 1 && g + 1 < count && groups[g + 1]->Usual == 1) {
            KeptPack& b = *groups[++g];
            KeptFramePair(a.Outs, a.Packed(), b.Outs, b.Packed(), run);
        } else if (a.Usual == 1) {
            OneFrame<true, true>(a.Outs, a.Packed(), run, 0);
        } else {
            OneFrame<true, false>(a.Outs, a.Packed(), run, 0);
        }
    }
    kept.Serial = serial;
    if (kept.NextTick != 0) --kept.NextTick;
    return true;
}

// The kept pack through the next stretch: the voices' level terms as this run took them. It
// stays kept as KeepPack would keep it: the same voices, ages and steps (KeptPackGoesOn), their
// countdowns on by the stretch.
template <bool OneStep>
int32_t KeptPackFrames(KeptPack& k, XPatch& p, XVoiceRun& run, int32_t from, int32_t count,
                       uint32_t touches) {
    PackedVoice* s[4];
    const int n = k.N;
    for (int i = 0; i < 4; ++i) s[i] = i < n ? k.Voice(i) : k.Voice(0);
    for (int i = 0; i < n; ++i) {
        s[i]->heldVolume = s[i]->v.HeldVolume;
        s[i]->heldVolumeMod = s[i]->v.HeldVolumeMod;
    }
    k.OutsHeld = 0;
    if (k.Usual == 0) k.Usual = PackedUsual(s, k.Packed(), n) ? 1 : 2;
    int32_t done;
    if (count == 1)
        done = k.Usual == 1 ? PackedFrame<OneStep, true>(s, k.Packed(), n, run, from)
                            : PackedFrame<OneStep, false>(s, k.Packed(), n, run, from);
    else
        done = PackedFrames<OneStep>(s, k.Packed(), n, run, from, count, k.Usual == 1);
    for (int i = 0; i < n; ++i) {
        const int32_t countdown = s[i]->v.ControlCountdown;
        k.Countdown[i] = countdown != 0 ? countdown - (done - 1) : 0;
    }
    k.Open = done == count && from + done == run.Frames && done > 0;
    k.Serial = p.Render.VoiceRunSerial;
    k.Touches = touches;
    if (k.Open) {
        // The pack goes on in the next run: the records wait until something reads them
        // (FlushKeptVoices, TakeVoiceLock).
        const auto room =
            int32_t((reinterpret_cast<unsigned char*>(&k) - p.Render.KeptPacks[0]) / kKeptPackBytes);
        for (int i = 0; i < n; ++i) {
            s[i]->v.KeptIn = &p;
            s[i]->v.KeptLane = room * 4 + i;
        }
        p.Render.KeptWriteBack = WriteBackKeptVoices;
        p.Render.KeptFrame = KeptPacksFrame;
        p.Render.KeptAhead.store(1, std::memory_order_relaxed);
        run.KeptRoom = room;
    } else {
        // The frame loop takes the voices on from here.
        KeptWriteBack(k.Packed(), s, n, p);
        for (int i = 0; i < n; ++i) s[i]->v.KeptIn = nullptr;
    }
    return done;
}

// Whether the voice's run can start: it holds its terms (taken here after a tick) and the run
// covers the patch (Fits).
template <bool (*Fits)(const XVoice&, const XPatch&)>
bool RunReady(XVoice& v, XPatch& p) {
    if (v.HeldTerms == 0 || !Fits(v, p)) return false;
    if (v.HeldTerms == 1) {
        TakeKernelTerms(v, p);
        v.HeldTerms = 2;
    }
    return true;
}

// The kernel's run for one voice over `count` frames from `from`, the generators called each step
// as the step calls them; a pending binding ends the stretch before its frame. The kernel hands its
// signals on each step and the part cells stand as in the frame, for generators that read them.
template <bool OneStep, bool Plain>
int32_t KernelFrames(XVoice& v, XPatch& p, XSynthGlobals* g, XVoiceRun& run, int32_t from, int32_t count) {
    KernelRunState s(v, p);
    const int steps = OneStep ? 1 : run.Steps;
    int32_t done = 0;
    for (; done < count; ++done) {
        const int32_t frame = from + done;
        if (s.Rebinding()) break;
        F4::Load(run.InputVector[frame]).Store(p.InputVector);
        const F4 noise = F4::Load(run.ScaledNoise[frame]);
        noise.Store(p.Render.ScaledNoise);
        for (int l = 0; l < 4; ++l) StoreRelaxed(p.Noise[l], run.Noise[frame][l]);
        for (int step = 0; step < steps; ++step) {
            VoiceGenerators(v, p, g);
            const F4 x = s.Mix<Plain>(F4::Load(v.OscOutput), F4::Load(v.AuxOsc.Signal.Lanes),
                                      F4::Load(v.Op.Operators) & s.opMix);
            (F4::Load(run.Sums[frame][step]) + s.Filter<Plain>(x, noise)).Store(run.Sums[frame][step]);
            s.Publish();
        }
        run.LevelSums[frame] += s.Volume();
    }
    s.FinishKernel(p);
    return done;
}

// The frames of one generator run: a run hands its samples over through a buffer on the stack.
constexpr int32_t kGeneratorRunFrames = 16;

// KernelFrames where every generator of the part has a run form (XVoicePlan::GeneratorRuns): each
// runs a chunk of steps with its state in locals, then the kernel takes the chunk's steps. Nothing
// in the run reads the generators' states or the kernel's signals between steps (KernelRunFits), so
// the samples are the step-by-step ones. A pending binding ends the stretch before a chunk.
// The lanes of a generator's chunk a voice takes: its own four, or where the chunk is packed (one
// voice a lane) its lane in all four, which the mixer's mute keeps to the first.
alignas(16) constexpr int32_t kOwnLanes[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
inline I4 ChunkLanes(bool packed, int voice) {
    return packed ? I4(0x03020100 + 0x04040404 * voice) : I4::Load(kOwnLanes);
}

// The generators' outputs of one chunk of a voice's run and what a generator without a render
// routine holds.
struct GeneratorChunk {
    const float (*Osc)[4];
    const float (*Aux)[4];
    const float (*Ops)[4];
    F4 OscHeld, AuxHeld, OpsHeld, SampleShare;
    I4 OscLanes = I4::Load(kOwnLanes), AuxLanes = I4::Load(kOwnLanes);

    GeneratorChunk(const XVoice& v, const XPatch& p, const KernelRunState& s)
        : OscHeld(F4::Load(v.OscOutput)), AuxHeld(F4::Load(v.AuxOsc.Signal.Lanes)),
          OpsHeld(F4::Load(v.Op.Operators) & s.opMix),
          SampleShare(F4::Load(v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix)) {}
};

// The kernel's steps of one chunk of `frames` frames from `frame` on the generators' outputs;
// `sum` ends as the last step's oscillator sum. Taken: the oscillators' chunks go through
// GeneratorChunk::OscLanes and AuxLanes.
template <bool OneStep, bool Plain, bool Taken = false, bool AllRuns = false>
[[gnu::always_inline]] inline void KernelChunk(KernelRunState& s, const XVoicePlan& plan,
                                               const GeneratorChunk& c, XVoiceRun& run, int32_t frame,
                                               int32_t frames, F4& sum) {
    const int steps = OneStep ? 1 : run.Steps;
    const auto take = [](const float* x, I4 lanes) {
        if constexpr (Taken)
            return TakeLanes(F4::Load(x), lanes);
        else
            return F4::Load(x);
    };
    const auto oscAt = [&](int32_t i) {
        return AllRuns || plan.OscRun ? take(c.Osc[i], c.OscLanes) + c.SampleShare : c.OscHeld;
    };
    const auto auxAt = [&](int32_t i) {
        return AllRuns || plan.AuxOscRun ? take(c.Aux[i], c.AuxLanes) : c.AuxHeld;
    };
    const auto opsAt = [&](int32_t i) {
        return AllRuns || plan.OpRun ? F4::Load(c.Ops[i]) & s.opMix : c.OpsHeld;
    };
    int32_t i = 0;
    for (int32_t k = 0; k < frames; ++k, ++frame) {
        const F4 noise = F4::Load(run.ScaledNoise[frame]);
        for (int step = 0; step < steps; ++step, ++i) {
            const F4 x = s.Mix<Plain>(oscAt(i), auxAt(i), opsAt(i));
            (F4::Load(run.Sums[frame][step]) + s.Filter<Plain>(x, noise)).Store(run.Sums[frame][step]);
        }
        run.LevelSums[frame] += s.Volume();
    }
    // The last step's oscillator sum, and the plain mixer's states (its inputs' sums alone) as that
    // step leaves them: taken once here, the frames keep none of them.
    if (i == 0) return;
    sum = oscAt(i - 1);
    if constexpr (Plain) s.Mix<true>(sum, auxAt(i - 1), opsAt(i - 1));
}

// The oscillator sum a run leaves, as the step leaves it.
inline void FinishOscillatorSum(XVoice& v, F4 sum) {
    sum.Store(v.OscSum);
    sum.Store(v.OscOutput);
    v.OscOutputScalar = sum.Lane0();
}

template <bool OneStep, bool Plain>
int32_t GeneratorRunFrames(XVoice& v, XPatch& p, XVoiceRun& run, int32_t from, int32_t count) {
    const XVoicePlan& plan = p.VoicePlan;
    KernelRunState s(v, p);
    const int steps = OneStep ? 1 : run.Steps;
    alignas(16) float osc[kGeneratorRunFrames * 4][4];
    alignas(16) float aux[kGeneratorRunFrames * 4][4];
    alignas(16) float ops[kGeneratorRunFrames * 4][4];
    GeneratorChunk c(v, p, s);
    c.Osc = osc;
    c.Aux = aux;
    c.Ops = ops;
    F4 sum = c.OscHeld;
    int32_t done = 0;
    while (done < count) {
        if (s.Rebinding()) break;
        const int32_t frames = std::min(count - done, kGeneratorRunFrames);
        const int32_t n = frames * steps;
        if (plan.OscRun) plan.OscRun(&v, &p, osc, n);
        if (plan.AuxOscRun) plan.AuxOscRun(&v, &p, aux, n);
        if (plan.OpRun) plan.OpRun(&v, &p, ops, n);
        KernelChunk<OneStep, Plain>(s, plan, c, run, from + done, frames, sum);
        done += frames;
    }
    if (done > 0 && plan.OscRun) FinishOscillatorSum(v, sum);
    s.FinishKernel(p);
    return done;
}

// GeneratorRunFrames for 2..4 voices of a part whose operators take the group form of their run
// (XVoicePlan::OpGroupRun: heard operators one voice a lane) where it pays, each voice's own run
// form where not. Each voice's kernel then takes its own lanes for the chunk, the voices in their
// order, so every frame's sums take their shares in the voice loop's order. A pending binding of
// any voice ends the stretch before a chunk.
// Whether the kernel's run hears a generator's lanes past the first nowhere but at the mixer, which
// mutes them (`mute`): no ring modulation, mixer mode or sync takes them and no source reads the
// generators' states. The operators' inputs of OperatorGroupFrames hold still: they read none.
bool MixerAloneMutesLaterLanes(XVoice* const* voices, int n, const XPatch& p, const int32_t* mute) {
    const XPatchDerived& d = p.Derived;
    if ((M4(LoadLanesRelaxed(mute) == I4::Zero()).Lanes() & 0xE) != 0xE || LoadRelaxed(p.RingModMode) != 0 ||
        LoadRelaxed(p.MixerMode) != 0 || d.OscSyncUsed || d.AuxOscSyncUsed)
        return false;
    for (int i = 0; i < n; ++i)
        if ((voices[i]->Bind.ReadMarks & kReadsRunState) != 0) return false;
    return true;
}

// One voice's kernel over one chunk of OperatorGroupFrames: its states taken from the voice and
// handed back around the chunk, as a stretch of the voice's own run takes and hands them back. A
// record of the chunk's own keeps them in registers across the frames (the voices' records side by
// side would keep them in memory, loaded and stored every frame).
template <bool OneStep, bool Plain, bool AllRuns>
void OperatorVoiceChunk(XVoice& v, XPatch& p, const GeneratorChunk& c, XVoiceRun& run, int32_t frame,
                        int32_t frames, F4& sum) {
    KernelRunState s(v, p, Plain);
    KernelChunk<OneStep, Plain, true, AllRuns>(s, p.VoicePlan, c, run, frame, frames, sum);
    s.FinishKernel(p);
}

int32_t QuietLaterNoise(const XVoiceRun& run, int32_t from, int32_t count);

// Lanes 1 and 2 of a, then lanes 1 and 2 of b, of a lane vector of any kind.
template <class T>
[[gnu::always_inline]] inline T LowPairsOf(T a, T b) {
    return FromBits<T>(LowPairs(BitsOf(a), BitsOf(b)));
}

// Whether lane 2 of the voice's plain form may render for lanes 2 to 4 (OperatorPairChunk): the
// mixer hears no oscillator there, so each takes the operators' sum (the same in every lane) and
// nothing else; every key and term the form reads holds the same bits there; the ladders' states
// stand within the noise floor (kQuietLane) of lane 2's, and no loop can ring that apart
// (RingsDown). Lanes 3 and 4 then take lane 2's noise, itself under the floor (QuietLaterNoise),
// and leave with lane 2's states: they part from their own render by no more than the floor.
// `curve` is the feedback curve's reads at 0 (ReadCurveAtZero) where `read`, taken again where
// the voice's curve is another: the group's voices mostly share one.
bool LaterLanesAlike(const KernelRunState& s, const GeneratorChunk& c, KernelRunState::CurveAtZero& curve,
                     bool& read) {
    // The lanes' bits against lane 2's, gathered into one vector of differences.
    I4 differ = I4::Zero();
    const auto same = [&](auto x) {
        const F4 b = BitsOf(x);
        differ = differ | (AsInt(b) ^ AsInt(Shuffle<1, 1, 1, 1>(b)));
    };
    same(s.opMix), same(c.SampleShare), same(s.mDc), same(s.zone), same(s.mixerMute);
    same(s.g), same(s.filterGain), same(s.k), same(s.ampDc), same(s.ls.Q);
    same(s.terms.G1), same(s.terms.G), same(s.terms.Y4Gain);
    same(s.fb.Feedback), same(s.fb.PostFeed), same(s.feedIn), same(s.fb.Symmetry);
    same(s.fb.Curve.Base), same(s.fb.Curve.Top), same(s.fb.Curve.Scale), same(s.fb.Curve.Smooth);
    const F4 quiet(kQuietLane);
    const auto near = [&](F4 x) { return Abs(x - Shuffle<1, 1, 1, 1>(x)) <= quiet; }; // NaN is not near
    const M4 states = near(s.ls.S1) & near(s.ls.S2) & near(s.ls.S3) & near(s.ls.S4);
    const M4 heard = s.oscMute | s.auxMute;
    const M4 alike = (differ == I4::Zero()) & states & ~heard;
    if ((alike.Lanes() & 0xE) != 0xE) return false;
    if (!read || !s.ReadsCurve(curve)) curve = s.ReadCurveAtZero();
    read = true;
    return (s.RingsDown(curve).Lanes() & 0xE) == 0xE;
}

// Two voices' kernels over one chunk of OperatorGroupFrames where both take the plain form and
// LaterLanesAlike holds for each: `pair` holds lanes 1 and 2 of voice a, then of voice b, and its
// mixer stage and ladder run once for both; each voice's gate, buses and level take its lane 1 and
// its lane 2 in lanes 2 to 4. The oscillators' chunks are packed (one voice a lane; `lanes` takes
// a's lane, then b's) or held. Every step adds a's share, then b's, as their chunks one after the
// other add them. Usual: the pair's UsualButMutes() holds and neither voice's level is passed by;
// the oscillators' mutes go into what takes their lanes (a muted lane takes 0, as the mask leaves
// it), and the mixer stage, filter and level take their usual forms.
template <bool OneStep, bool AllRuns, bool Usual>
void OperatorPairChunk(KernelRunState& pair, KernelRunState& a, KernelRunState& b, const XVoicePlan& plan,
                       const GeneratorChunk& ca, const GeneratorChunk& cb, I4 lanes, XVoiceRun& run,
                       int32_t from, int32_t frames) {
    const int steps = OneStep ? 1 : run.Steps;
    // In locals: read through the records, they would load again every step.
    const float(*const osc)[4] = ca.Osc;
    const float(*const aux)[4] = ca.Aux;
    const float(*const opsA)[4] = ca.Ops;
    const float(*const opsB)[4] = cb.Ops;
    const float* const sourceA = a.volumeSource;
    const float* const sourceB = b.volumeSource;
    const bool oscRuns = AllRuns || plan.OscRun, auxRuns = AllRuns || plan.AuxOscRun;
    const auto muted = [&](M4 mute) { return AsInt(BitsOf(~mute)) & I4(int32_t(0x80808080u)); };
    const I4 oscLanes = Usual ? lanes | muted(pair.oscMute) : lanes;
    const I4 auxLanes = Usual ? lanes | muted(pair.auxMute) : lanes;
    const M4 oscMask = Usual ? pair.oscMute : M4::All(), auxMask = Usual ? pair.auxMute : M4::All();
    const F4 share = LowPairsOf(ca.SampleShare, cb.SampleShare) & oscMask;
    const F4 oscHeld = LowPairsOf(ca.OscHeld, cb.OscHeld) & oscMask;
    const F4 auxHeld = LowPairsOf(ca.AuxHeld, cb.AuxHeld) & auxMask;
    // Each step reads the voices' level sources once, for its level and the frame's sum: the
    // frame sums what its last step read, as PackedOuts does.
    const auto frameOf = [&](int32_t k, auto keep) __attribute__((always_inline)) {
        constexpr bool Keep = decltype(keep)::value;
        const int32_t frame = from + k;
        const F4 noise = LowPairTwice(F4::Load(run.ScaledNoise[frame]));
        float volumeA = 0.0f, volumeB = 0.0f;
        for (int step = 0; step < steps; ++step) {
            const int32_t i = k * steps + step;
            const F4 o = oscRuns ? TakeLanes(F4::Load(osc[i]), oscLanes) + share : oscHeld;
            const F4 x = auxRuns ? TakeLanes(F4::Load(aux[i]), auxLanes) : auxHeld;
            const F4 ops = LowPairsOf(F4::Load(opsA[i]), F4::Load(opsB[i])) & pair.opMix;
            const F4 amp = pair.PlainFilter<Usual, Keep>(pair.Mix<true, Keep, Usual>(o, x, ops), noise);
            volumeA = LoadRelaxed(*sourceA);
            const F4 sum = F4::Load(run.Sums[frame][step]) +
                           a.PlainOutBy<Keep, Usual>(Shuffle<0, 1, 1, 1>(amp), volumeA);
            volumeB = LoadRelaxed(*sourceB);
            (sum + b.PlainOutBy<Keep, Usual>(Shuffle<2, 3, 3, 3>(amp), volumeB)).Store(run.Sums[frame][step]);
        }
        run.LevelSums[frame] = run.LevelSums[frame] + volumeA + volumeB;
    };
    // The signals a step only hands on, at the chunk's last frame alone.
    int32_t k = 0;
    for (; k < frames - 1; ++k) frameOf(k, std::false_type{});
    frameOf(k, std::true_type{});
}

// OperatorPairChunk for voices i and i + 1 of the group where it holds (see there); false, with
// neither rendered, where not. `sum` ends as each voice's last oscillator sum, as KernelChunk's.
template <bool OneStep, bool AllRuns>
bool OperatorPair(XVoice* const* voices, int i, XPatch& p, GeneratorChunk* const (&c)[4], XVoiceRun& run,
                  int32_t frame, int32_t frames, F4 (&sum)[4], KernelRunState::CurveAtZero& curve,
                  bool& read) {
    KernelRunState a(*voices[i], p, true), b(*voices[i + 1], p, true);
    if (!LaterLanesAlike(a, *c[i], curve, read) || !LaterLanesAlike(b, *c[i + 1], curve, read)) return false;
    KernelRunState pair = a;
    const auto both = [&](auto field) {
        auto& out = field(pair);
        out = LowPairsOf(field(a), field(b));
    };
    KernelRunState::Read(both);
    KernelRunState::Shared(both);
    pair.opMix = LowPairsOf(a.opMix, b.opMix);
    const XVoicePlan& plan = p.VoicePlan;
    const I4 lanes(0x03020100 + 0x04040404 * i, 0x03020100 + 0x04040404 * i,
                   0x03020100 + 0x04040404 * (i + 1), 0x03020100 + 0x04040404 * (i + 1));
    if (pair.UsualButMutes() && b.thru.Lanes() == 0)
        OperatorPairChunk<OneStep, AllRuns, true>(pair, a, b, plan, *c[i], *c[i + 1], lanes, run, frame,
                                                  frames);
    else
        OperatorPairChunk<OneStep, AllRuns, false>(pair, a, b, plan, *c[i], *c[i + 1], lanes, run, frame,
                                                   frames);
    // Lane 1 of each voice's states from its first lane of the pair, lanes 2 to 4 from its second.
    KernelRunState::Moved([&](auto field) {
        using T = std::remove_reference_t<decltype(field(a))>;
        const F4 x = BitsOf(field(pair));
        field(a) = FromBits<T>(Shuffle<0, 1, 1, 1>(x));
        field(b) = FromBits<T>(Shuffle<2, 3, 3, 3>(x));
    });
    a.FinishKernel(p);
    b.FinishKernel(p);
    const int32_t last = frames * (OneStep ? 1 : run.Steps) - 1;
    for (int v = i; v < i + 2; ++v)
        if (AllRuns || plan.OscRun)
            sum[v] = TakeLanes(F4::Load(c[v]->Osc[last]), c[v]->OscLanes) + c[v]->SampleShare;
    return true;
}

template <bool OneStep>
int32_t OperatorGroupFrames(XVoice* const* voices, int n, const bool (&plain)[4], XPatch& p, XVoiceRun& run,
                            int32_t from, int32_t count) {
    const XVoicePlan& plan = p.VoicePlan;
    const int steps = OneStep ? 1 : run.Steps;
    alignas(16) float osc[kGeneratorRunFrames * 4][4];
    alignas(16) float aux[kGeneratorRunFrames * 4][4];
    alignas(16) float ops[4][kGeneratorRunFrames * 4][4];
    float(*const opsOf[4])[4] = {ops[0], ops[1], ops[2], ops[3]};
    alignas(GeneratorChunk) unsigned char chunkBytes[4][sizeof(GeneratorChunk)];
    GeneratorChunk* c[4];
    F4 sum[4];
    for (int i = 0; i < n; ++i) {
        // The chunk's held signals and the opMix that OpsHeld takes, as the voice's record gives them.
        const KernelRunState s(*voices[i], p, plain[i]);
        c[i] = new (chunkBytes[i]) GeneratorChunk(*voices[i], p, s);
        c[i]->Ops = ops[i];
        sum[i] = c[i]->OscHeld;
    }
    // Where the mixer alone takes an oscillator and mutes its later lanes, its packed form renders
    // the voices' first lanes side by side and each voice's kernel takes its lane; those later
    // lanes rest.
    alignas(16) float oscPacked[kGeneratorRunFrames * 4][4];
    alignas(16) float auxPacked[kGeneratorRunFrames * 4][4];
    const bool oscPacks = plan.OscPackedRun && MixerAloneMutesLaterLanes(voices, n, p, p.OscMute);
    const bool auxPacks = plan.AuxOscPackedRun && MixerAloneMutesLaterLanes(voices, n, p, p.AuxOscMute);
    bool oscWasPacked = false;
    // Every generator has a run form (the operators always): the chunks read each one's buffer.
    const bool allRuns = plan.OscRun && plan.AuxOscRun;
    KernelRunState::CurveAtZero curve;
    bool curveRead = false;
    int32_t done = 0;
    while (done < count) {
        bool rebinding = false;
        for (int i = 0; i < n; ++i) rebinding |= Rebinding(*voices[i]);
        if (rebinding) break;
        const int32_t frames = std::min(count - done, kGeneratorRunFrames);
        const int32_t chunk = frames * steps;
        if (!plan.OpGroupRun(voices, n, &p, opsOf, chunk))
            for (int i = 0; i < n; ++i) plan.OpRun(voices[i], &p, ops[i], chunk);
        const bool oscIsPacked = oscPacks && plan.OscPackedRun(voices, n, &p, oscPacked, chunk);
        const bool auxIsPacked = auxPacks && plan.AuxOscPackedRun(voices, n, &p, auxPacked, chunk);
        // Voices two by two where their later lanes take the same work (OperatorPair): the
        // oscillators' chunks must serve both at once, and the later lanes' noise stay under the
        // floor.
        const bool pairs = (!plan.OscRun || oscIsPacked) && (!plan.AuxOscRun || auxIsPacked) &&
                           QuietLaterNoise(run, from + done, frames) == frames;
        for (int i = 0; i < n; ++i) {
            XVoice& v = *voices[i];
            c[i]->Osc = oscIsPacked ? oscPacked : osc;
            c[i]->Aux = auxIsPacked ? auxPacked : aux;
            c[i]->OscLanes = ChunkLanes(oscIsPacked, i);
            c[i]->AuxLanes = ChunkLanes(auxIsPacked, i);
            if (pairs && i + 1 < n && plain[i] && plain[i + 1]) {
                c[i + 1]->Osc = c[i]->Osc;
                c[i + 1]->Aux = c[i]->Aux;
                c[i + 1]->OscLanes = ChunkLanes(oscIsPacked, i + 1);
                c[i + 1]->AuxLanes = ChunkLanes(auxIsPacked, i + 1);
                if (allRuns ? OperatorPair<OneStep, true>(voices, i, p, c, run, from + done, frames, sum,
                                                          curve, curveRead)
                            : OperatorPair<OneStep, false>(voices, i, p, c, run, from + done, frames, sum,
                                                           curve, curveRead)) {
                    ++i;
                    continue;
                }
            }
            if (plan.OscRun && !oscIsPacked) plan.OscRun(&v, &p, osc, chunk);
            if (plan.AuxOscRun && !auxIsPacked) plan.AuxOscRun(&v, &p, aux, chunk);
            if (allRuns && plain[i])
                OperatorVoiceChunk<OneStep, true, true>(v, p, *c[i], run, from + done, frames, sum[i]);
            else if (plain[i])
                OperatorVoiceChunk<OneStep, true, false>(v, p, *c[i], run, from + done, frames, sum[i]);
            else if (allRuns)
                OperatorVoiceChunk<OneStep, false, true>(v, p, *c[i], run, from + done, frames, sum[i]);
            else
                OperatorVoiceChunk<OneStep, false, false>(v, p, *c[i], run, from + done, frames, sum[i]);
        }
        oscWasPacked = oscIsPacked;
        done += frames;
    }
    for (int i = 0; i < n; ++i) {
        XVoice& v = *voices[i];
        // A packed chunk moved the voice's first lane alone: its later lanes keep their sum.
        if (done > 0 && plan.OscRun)
            FinishOscillatorSum(v, oscWasPacked ? WithLane0(F4::Load(v.OscSum), sum[i]) : sum[i]);
    }
    return done;
}

// GeneratorRunFrames for up to four voices whose lanes past the first are silent, packed as the
// default chain's packed run packs them: each voice's generators run their chunk as its own run
// runs them, then lane n of the plain form's mixer stage and filter takes the first lane of voice
// n, and each voice's gate, buses and level take its lane. The later lanes' kernel states rest
// (the packing's conditions: KernelPackedRun). Operators run their chunk in their group form where
// it pays, and their sum (all lanes of a voice's) goes to the voice's lane like the oscillators'.
// `n` voices (2..4); lanes past them repeat the first voice, unheard.
template <bool OneStep>
int32_t GeneratorPackedFrames(XVoice* const* voices, int n, XPatch& p, XVoiceRun& run, int32_t from,
                              int32_t count) {
    const XVoicePlan& plan = p.VoicePlan;
    using Voice = KernelRunState;
    alignas(Voice) unsigned char bytes[4][sizeof(Voice)];
    Voice* s[4];
    Voice::CurveAtZero curve;
    for (int i = 0; i < 4; ++i) {
        // The pack takes the plain form alone (KernelPackedRun): the full form's terms stay unloaded.
        s[i] = i < n ? new (bytes[i]) Voice(*voices[i], p, true) : s[0];
        if (i >= n) continue;
        if (i == 0 || !s[i]->ReadsCurve(curve)) curve = s[i]->ReadCurveAtZero();
        if (!s[i]->LaterLanesSilent(s[i]->StabilityOf(curve))) return 0;
    }
    Voice packed = *s[0];
    PackFirstLanes(packed, s);
    const int steps = OneStep ? 1 : run.Steps;
    alignas(16) float osc[4][kGeneratorRunFrames * 4][4];
    alignas(16) float aux[4][kGeneratorRunFrames * 4][4];
    alignas(16) float ops[4][kGeneratorRunFrames * 4][4];
    float(*const opsOf[4])[4] = {ops[0], ops[1], ops[2], ops[3]};
    // The mixer takes the operators' sum in the first lane alone (KernelPackedRun).
    const M4 opMix = M4(Broadcast0(F4(s[0]->opMix.v)).v);
    // Where a generator's packed form covers the voices, its chunk comes packed already: lane n is
    // voice n's first lane.
    alignas(16) float oscPacked[kGeneratorRunFrames * 4][4];
    alignas(16) float auxPacked[kGeneratorRunFrames * 4][4];
    bool oscIsPacked = false;
    // Each voice's oscillator share and the signals a generator without a render routine holds.
    F4 share[4];
    for (int i = 0; i < 4; ++i)
        share[i] = F4::Load(s[i]->v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix);
    const auto firstLanes = [&](auto lanes) { return FirstLanes(lanes(0), lanes(1), lanes(2), lanes(3)); };
    const F4 sharePacked = firstLanes([&](int i) { return share[i]; });
    const F4 oscHeld = firstLanes([&](int i) { return F4::Load(s[i]->v.OscOutput); });
    const F4 auxHeld = firstLanes([&](int i) { return F4::Load(s[i]->v.AuxOsc.Signal.Lanes); });
    PackedOuts<Voice> outs(s, n);
    int32_t done = 0, last = 0;
    while (done < count) {
        if (outs.Rebinding()) break;
        const int32_t frames = std::min(count - done, kGeneratorRunFrames);
        const int32_t chunk = frames * steps;
        oscIsPacked = plan.OscPackedRun && plan.OscPackedRun(voices, n, &p, oscPacked, chunk);
        const bool auxIsPacked =
            plan.AuxOscPackedRun && plan.AuxOscPackedRun(voices, n, &p, auxPacked, chunk);
        for (int i = 0; i < n; ++i) {
            if (plan.OscRun && !oscIsPacked) plan.OscRun(voices[i], &p, osc[i], chunk);
            if (plan.AuxOscRun && !auxIsPacked) plan.AuxOscRun(voices[i], &p, aux[i], chunk);
        }
        if (plan.OpRun && !(plan.OpGroupRun && plan.OpGroupRun(voices, n, &p, opsOf, chunk)))
            for (int i = 0; i < n; ++i) plan.OpRun(voices[i], &p, ops[i], chunk);
        // Lanes past the voices read the first voice's chunk.
        const int o[4] = {0, 1, n > 2 ? 2 : 0, n > 3 ? 3 : 0};
        for (int32_t f = 0, i = 0; f < frames; ++f) {
            const int32_t frame = from + done + f;
            const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[frame]));
            for (int step = 0; step < steps; ++step, ++i) {
                const F4 sum = !plan.OscRun ? oscHeld
                               : oscIsPacked
                                   ? F4::Load(oscPacked[i]) + sharePacked
                                   : firstLanes([&](int l) { return F4::Load(osc[o[l]][i]); }) + sharePacked;
                const F4 signal = !plan.AuxOscRun ? auxHeld
                                  : auxIsPacked   ? F4::Load(auxPacked[i])
                                                  : firstLanes([&](int l) { return F4::Load(aux[o[l]][i]); });
                const F4 operators = plan.OpRun
                                         ? firstLanes([&](int l) { return F4::Load(ops[o[l]][i]); }) & opMix
                                         : packed.operators;
                const F4 amp = packed.PlainFilter(packed.Mix<true>(sum, signal, operators), noise);
                outs.Add(F4::Load(run.Sums[frame][step]), amp).Store(run.Sums[frame][step]);
            }
            run.LevelSums[frame] = outs.AddVolumes(run.LevelSums[frame]);
        }
        last = chunk - 1;
        done += frames;
    }
    outs.Finish();
    UnpackFirstLanes(packed, s, n);
    for (int i = 0; i < n; ++i) {
        XVoice& v = s[i]->v;
        if (done > 0 && plan.OscRun) {
            // A packed chunk moved the voice's first lane alone: its later lanes keep their sum.
            const F4 sum = oscIsPacked ? WithLane0(F4::Load(v.OscSum), F4(oscPacked[last][i]) + share[i])
                                       : F4::Load(osc[i][last]) + share[i];
            sum.Store(v.OscSum);
            sum.Store(v.OscOutput);
            v.OscOutputScalar = sum.Lane0();
        }
        s[i]->FinishKernel(p);
    }
    return done;
}

int32_t KernelRun(XVoice* vp, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp, int32_t from, int32_t count) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    if (!RunReady<KernelRunFits>(v, p)) return 0;
    const bool plain = KernelPlainLanes(v, p).Lanes() == 0xF;
    // Operators whose inputs read a cell that moves within the run take their steps one by one.
    if (p.VoicePlan.GeneratorRuns && (!p.VoicePlan.OpRun || v.Bind.OpInputsHeld)) {
        if (rp->Steps == 1)
            return plain ? GeneratorRunFrames<true, true>(v, p, *rp, from, count)
                         : GeneratorRunFrames<true, false>(v, p, *rp, from, count);
        return plain ? GeneratorRunFrames<false, true>(v, p, *rp, from, count)
                     : GeneratorRunFrames<false, false>(v, p, *rp, from, count);
    }
    if (rp->Steps == 1)
        return plain ? KernelFrames<true, true>(v, p, g, *rp, from, count)
                     : KernelFrames<true, false>(v, p, g, *rp, from, count);
    return plain ? KernelFrames<false, true>(v, p, g, *rp, from, count)
                 : KernelFrames<false, false>(v, p, g, *rp, from, count);
}

// Where the default chain's run leaves the oscillators out (their crossfades, the aux pulse and
// ramp), the kernel's run may still cover the patch, calling the oscillators' slots.
int32_t WaveSawKernelARun(XVoice* vp, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp, int32_t from,
                          int32_t count) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    if (!RunReady<DefaultChainFits>(v, p)) return KernelRun(vp, pp, g, rp, from, count);
    const RunShape shape = RunShapeOf(v, p);
    if (rp->Steps == 1) {
        if (shape.Plain) return WaveSawKernelAFrames<true, true, true>(v, p, *rp, from, count);
        if (shape.AuxOneRead) return WaveSawKernelAFrames<true, true, false>(v, p, *rp, from, count);
        return WaveSawKernelAFrames<true, false, false>(v, p, *rp, from, count);
    }
    if (shape.Plain) return WaveSawKernelAFrames<false, true, true>(v, p, *rp, from, count);
    if (shape.AuxOneRead) return WaveSawKernelAFrames<false, true, false>(v, p, *rp, from, count);
    return WaveSawKernelAFrames<false, false, false>(v, p, *rp, from, count);
}

// Both voices through one stretch where both take the run in the same form; 0 otherwise, and
// neither has rendered (each may have taken its terms, as its own run would).
int32_t WaveSawKernelAPairRun(XVoice* ap, XVoice* bp, XPatch* pp, XSynthGlobals*, XVoiceRun* rp, int32_t from,
                              int32_t count) {
    XVoice& a = *ap;
    XVoice& b = *bp;
    XPatch& p = *pp;
    // The patch's part of the fit holds for both where it holds for one.
    if (!RunReady<DefaultChainFits>(a, p) || !RunReady<ChainFitsVoice>(b, p)) return 0;
    const RunShape shape = RunShapeOf(a, p);
    const RunShape other = RunShapeOf(b, p);
    if (shape.Plain != other.Plain || shape.AuxOneRead != other.AuxOneRead) return 0;
    if (rp->Steps == 1) {
        if (shape.Plain) return WaveSawKernelAFramePairs<true, true, true>(a, b, p, *rp, from, count);
        if (shape.AuxOneRead) return WaveSawKernelAFramePairs<true, true, false>(a, b, p, *rp, from, count);
        return WaveSawKernelAFramePairs<true, false, false>(a, b, p, *rp, from, count);
    }
    if (shape.Plain) return WaveSawKernelAFramePairs<false, true, true>(a, b, p, *rp, from, count);
    if (shape.AuxOneRead) return WaveSawKernelAFramePairs<false, true, false>(a, b, p, *rp, from, count);
    return WaveSawKernelAFramePairs<false, false, false>(a, b, p, *rp, from, count);
}

// How many frames from `from` (of `count`) bring the lanes past the first no more than a noise
// floor: the filter noise the part adds (2e-10 as patches start) keeps filters off denormals.
int32_t QuietLaterNoise(const XVoiceRun& run, int32_t from, int32_t count) {
    const F4 quiet(kQuietLane);
    const auto quietAt = [&](int32_t k) { return Abs(F4::Load(run.ScaledNoise[from + k])) <= quiet; };
    // Four frames a test while all of them pass (every stretch of every group asks), then the
    // first that does not, frame by frame.
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
        if (((quietAt(k) & quietAt(k + 1) & quietAt(k + 2) & quietAt(k + 3)).Lanes() & 0xE) != 0xE) break;
    for (; k < count; ++k)
        if ((quietAt(k).Lanes() & 0xE) != 0xE) return k;
    return count;
}

// Whether the mixer takes an oscillator in a lane past the first: no voice's later lanes are silent
// then (LaterLanesSilent), and a group need not load one to learn it.
bool LaterLanesHeard(const XPatch& p) {
    return ((LoadMaskRelaxed(p.OscMute) | LoadMaskRelaxed(p.AuxOscMute)).Lanes() & 0xE) != 0;
}

// The voices through one stretch of the kernel's run with their operators' group form
// (OperatorGroupFrames) where each voice's own run would take the stretch with its generators' run
// forms; 0 otherwise, and none has rendered (each may have taken its terms, as its own run would).
int32_t OperatorGroupRun(XVoice* const* voices, int32_t n, XPatch& p, XVoiceRun& run, int32_t from,
                         int32_t count) {
    if (!p.VoicePlan.OpGroupRun) return 0;
    // The patch's part of the fit is the same for every voice of the group: asked once.
    const bool fits = KernelRunFits(*voices[0], p);
    bool plain[4] = {};
    for (int i = 0; i < n; ++i) {
        XVoice& v = *voices[i];
        if (!fits || !RunReady<ChainFitsVoice>(v, p) || !v.Bind.OpInputsHeld) return 0;
        plain[i] = KernelPlainLanes(v, p).Lanes() == 0xF;
    }
    return run.Steps == 1 ? OperatorGroupFrames<true>(voices, n, plain, p, run, from, count)
                          : OperatorGroupFrames<false>(voices, n, plain, p, run, from, count);
}

// The voices through one stretch of the kernel's run packed by lanes (GeneratorPackedFrames) where
// every generator has a run form, each voice takes the kernel's plain form, nothing reads its
// generators' or kernel's states and its lanes past the first are silent; 0 otherwise, and none
// has rendered.
int32_t KernelPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, XSynthGlobals*, XVoiceRun* rp,
                        int32_t from, int32_t count) {
    XPatch& p = *pp;
    if (n < 2 || n > 4 || !p.VoicePlan.GeneratorRuns) return 0;
    // An operator voice uses its lanes as its operators: where its voice cannot pack, the voices'
    // kernels run apart and their operators together.
    const bool ops = p.VoicePlan.OpRun != nullptr;
    const auto apart = [&] { return ops ? OperatorGroupRun(voices, n, p, *rp, from, count) : 0; };
    // The operators' sum reaches every lane the mixer takes it in: a voice's later lanes can be
    // silent only where that is the first lane alone or the later lanes' filters take none of it
    // (their gain 0; the voices' terms, which modulation may move, decide: LaterLanesSilent).
    const M4 opsFiltered = LoadMaskRelaxed(p.OperatorMix) & ~(LoadLanesRelaxed(p.FilterGain) == F4::Zero());
    if (ops && (opsFiltered.Lanes() & 0xE) != 0) return apart();
    if (LaterLanesHeard(p)) return apart();
    const int32_t quiet = QuietLaterNoise(*rp, from, count);
    if (quiet <= 0) return apart();
    // The patch's part of the fit is the same for every voice of the group: asked once.
    if (!KernelRunFits(*voices[0], p)) return apart();
    for (int i = 0; i < n; ++i) {
        XVoice& v = *voices[i];
        if ((v.Bind.ReadMarks & kReadsRunState) != 0 || !RunReady<ChainFitsVoice>(v, p)) return apart();
        if (KernelPlainLanes(v, p).Lanes() != 0xF || (ops && !v.Bind.OpInputsHeld)) return apart();
    }
    const int32_t done = rp->Steps == 1 ? GeneratorPackedFrames<true>(voices, n, p, *rp, from, quiet)
                                        : GeneratorPackedFrames<false>(voices, n, p, *rp, from, quiet);
    return done > 0 ? done : apart();
}

// The voices through one stretch in the packed form where each takes the plain form, nothing reads
// its generators' states and its lanes past the first are silent; where the default chain's run
// leaves a voice to the kernel's run (another oscillator member, a shaping that weighs more), the
// kernel's packed run may take them. 0 otherwise, and none has rendered.
int32_t WaveSawKernelAPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp,
                                int32_t from, int32_t count) {
    XPatch& p = *pp;
    if (n < 2 || n > 4) return 0;
    // The frames whose later lanes' noise stays under the floor, scanned where a pack may take
    // them: a part whose mixer hears its later lanes packs none.
    int32_t quiet = -1;
    const auto quietFrames = [&] {
        if (quiet < 0) quiet = QuietLaterNoise(*rp, from, count);
        return quiet;
    };
    // The part vouches for the voices, the touches and the ticks (XVoiceRun::KeptGoOn): what is
    // left is whether this group's pack was kept from the run before.
    if (rp->KeptGoOn) {
        KeptPack* kept = KeptPackOf(p, voices, n);
        if (kept && kept->Open && kept->Serial + 1 == p.Render.VoiceRunSerial && kept->Steps == rp->Steps) {
            if (quietFrames() <= 0) return 0;
            return rp->Steps == 1 ? KeptPackFrames<true>(*kept, p, *rp, from, quiet, kept->Touches)
                                  : KeptPackFrames<false>(*kept, p, *rp, from, quiet, kept->Touches);
        }
    }
    // Every way on from here reads the voices' records (a fresh pack may take a kept one's room).
    FlushKeptVoices(p, false);
    // Read before the voices are: a write meanwhile is seen by the next run.
    const uint32_t touches = p.Render.VoiceTouches.load(std::memory_order_relaxed);
    if (KeptPack* kept = KeptPackOf(p, voices, n); kept && KeptPackGoesOn(*kept, p, *rp, from)) {
        if (quietFrames() <= 0) return 0;
        return rp->Steps == 1 ? KeptPackFrames<true>(*kept, p, *rp, from, quiet, touches)
                              : KeptPackFrames<false>(*kept, p, *rp, from, quiet, touches);
    }
    // The chain has no operators: every way on from here packs the voices' first lanes.
    if (LaterLanesHeard(p) || quietFrames() <= 0) return 0;
    // The patch's part of the fit is the same for every voice of the group: asked once.
    const bool chainFits = DefaultChainFits(*voices[0], p);
    for (int i = 0; i < n; ++i) {
        XVoice& v = *voices[i];
        if ((v.Bind.ReadMarks & kReadsRunState) != 0) return 0;
        if (!chainFits || !RunReady<ChainFitsVoice>(v, p) || !RunShapeOf(v, p).Plain)
            return KernelPackedRun(voices, n, pp, g, rp, from, count);
    }
    return rp->Steps == 1 ? WaveSawKernelAPackedFrames<true>(voices, n, p, *rp, from, quiet, touches)
                          : WaveSawKernelAPackedFrames<false>(voices, n, p, *rp, from, quiet, touches);
}

} // namespace

ChainRunForm DefaultChainRunForm(XVoice& v, const XPatch& p) {
    TakeKernelTerms(v, p);
    const RunShape shape = RunShapeOf(v, p);
    return shape.Plain        ? ChainRunForm::Plain
           : shape.AuxOneRead ? ChainRunForm::AuxOneRead
                              : ChainRunForm::Full;
}

void VoiceKernelFilterA(XVoice* v, XPatch* p, XSynthGlobals* g) {
    VoiceKernel<AuxModelA>(v, p, g);
}
void VoiceKernelFilterC(XVoice* v, XPatch* p, XSynthGlobals* g) {
    VoiceKernel<AuxModelC>(v, p, g);
}
void VoiceKernelFilterX(XVoice* v, XPatch* p, XSynthGlobals* g) {
    VoiceKernel<AuxModelX>(v, p, g);
}
void VoiceKernelFilterQ(XVoice* v, XPatch* p, XSynthGlobals* g) {
    VoiceKernel<AuxModelQ>(v, p, g);
}
void VoiceKernelFilterH(XVoice* v, XPatch* p, XSynthGlobals* g) {
    VoiceKernel<AuxModelH>(v, p, g);
}

void InstallVoiceKernels() {
    InstallRoutine(XRoutine::VoiceKernelFilterA, VoiceKernelFilterA);
    InstallRoutine(XRoutine::VoiceKernelFilterC, VoiceKernelFilterC);
    InstallRoutine(XRoutine::VoiceKernelFilterX, VoiceKernelFilterX);
    InstallRoutine(XRoutine::VoiceKernelFilterQ, VoiceKernelFilterQ);
    InstallRoutine(XRoutine::VoiceKernelFilterH, VoiceKernelFilterH);
    InstallChainStep(XRoutine::OscWaveRender, XRoutine::AuxOscSawWaveRender, XRoutine::VoiceKernelFilterA,
                     WaveSawKernelA, WaveSawKernelARun, WaveSawKernelAPairRun, WaveSawKernelAPackedRun);
    // Filter A is off wherever the kernel's run takes a voice: one run serves the five kernels.
    for (XRoutine kernel :
         {XRoutine::VoiceKernelFilterA, XRoutine::VoiceKernelFilterC, XRoutine::VoiceKernelFilterX,
          XRoutine::VoiceKernelFilterQ, XRoutine::VoiceKernelFilterH})
        InstallKernelRun(kernel, KernelRun, KernelPackedRun);
    VoiceModuleRoutines& m = VoiceModules();
    m.FilterControl = FilterControl;
    m.FilterNoteOn = FilterNoteOn;
    m.FilterRetune = FilterRetune;
    m.FilterResetNoteOn = FilterResetNoteOn;
    m.FilterResetNoteOnDeclick = FilterResetNoteOnDeclick;
    InstallComb();
    InstallVocoder();
}

} // namespace mv
