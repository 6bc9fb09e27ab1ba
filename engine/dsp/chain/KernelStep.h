#pragma once
// The kernel's render step: one voice's chain from the mixer stage to the effect buses for one
// step, as the five kernels run it (VoiceKernel.h). Each model of filter A is an instance of
// KernelStep; the runs (KernelRunState.h) repeat its operations in its order, so both give the
// same bits. Held: the step reads the control-rate terms a run took once a tick (XKernelTerms).
#include <algorithm>
#include <atomic>
#include <type_traits>

#include "common/RelaxedCells.h"
#include "engine/dsp/filters/MainFilterRun.h"
#include "engine/dsp/filters/VoiceFilters.h"
#include "engine/dsp/filters/VoiceMixerStage.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/IdSpaces.h"

namespace mv::chain {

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
void TakeKernelTerms(XVoice& v, const XPatch& p);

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

} // namespace mv::chain
