/*
 * Reduces a voice's filter keys and modulation to the coefficients its render step loads, and
 * prepares tracking and filter states when a note starts. TrackBoth stores the key tracking ratios
 * that BaseCoefficient later multiplies into the cutoff, so a note start has to come before the
 * voice's first control tick. FilterControl draws one drift value for both filters and fills a
 * filter's block only while that filter's mode word is non-zero. The results stay in the voice's
 * blocks, where RunAuxFilter, RunMainFilter and RunMorphBank pick them up.
 */
#include "engine/dsp/filters/FilterControl.h"

#include <cstring>
#include <limits>

#include "engine/dsp/filters/VoiceFilters.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/TuningTables.h"

namespace mv {
namespace {

constexpr int32_t kTanLast = 1024; // the last entry of the tangent table before its guard

// Each lane's uniform value in [-0.5, 0.5) from a step of its xorshift generator.
F4 NextDrift(uint32_t (&state)[4]) {
    // A lane whose state is 0 stays at 0 through the shifts and would yield -0.5 each time, so the
    // seeds have to be non-zero.
    I4 s = I4::Load(state);
    s = s ^ (s << 13);
    s = s ^ ShiftRightLogical(s, 17);
    s = s ^ (s << 5);
    s.Store(state);
    // The shift leaves 24 bits. The highest falls on an exponent bit that 0x3F800000 already sets,
    // so the OR gives a float in [1, 2).
    const I4 mantissa = ShiftRightLogical(s, 8) | I4(0x3F800000);
    return AsFloat(mantissa) - F4(1.5f);
}

// tan(pi x cutoff x tune / rate): the tangent table at min(cutoff x tuneScale, 1) x 1024, the
// index clamped after its conversion whatever the cutoff holds.
[[gnu::always_inline]] inline F4 CutoffCoefficient(F4 cut, F4 tuneScale) {
    // A product of 0.3 gives x = 307.2, so i = 307 and f = 0.2: the result lies a fifth of the way
    // from entry 307 to entry 308.
    const F4 x = Clamp(cut * tuneScale, 0.0f, 1.0f) * F4(float(kTanLast));
    const I4 i = ClampIndex(TruncToInt(x), 0, kTanLast);
    const F4 f = x - ToFloat(i);
    // Entries i and i + 1 of each lane in one load.
    const float* at[4];
    // At the top i is 1024 and the pair also reads entry 1025, the guard; f is 0 there, so the
    // guard carries no weight.
    GatherPointers(KernelTables().TanTable, i, at);
    F4 a, b;
    GatherPairs(at, a, b);
    return a + (b - a) * f;
}

// Borrowed pointers to one filter's rows of four lanes, which let BaseCoefficient serve both
// filters. Global is one value for all four lanes.
struct CutoffTerms {
    const float* Cutoff;
    const float* Ratio;
    const float* CutoffMod;
    const float* DirectMod;
    const float* Velocity;
    float Global; // FiltersACutoff or FiltersBCutoff
    // The relative range scales modulation with the cutoff, the absolute range does not. With
    // cutoff 0.5, ratio 1 and modulation 0.5, a relative range of 1 gives 0.75, while an absolute
    // range of 0.2 alone gives 0.6.
    const float* RangeRelative;
    const float* RangeAbsolute;
    const float* LowerClamp;
    const int32_t* Negative;
    const float* TuneScale;
};

// The base coefficient of one filter.
[[gnu::always_inline]] inline F4 BaseCoefficient(const CutoffTerms& t, F4 drift, F4 detune2) {
    // CutoffMod joins the tracking ratio and so multiplies the cutoff, unlike the terms of m,
    // which act through the ranges.
    const F4 c = LoadLanesRelaxed(t.Ratio) + F4::Load(t.CutoffMod);
    const F4 f = LoadLanesRelaxed(t.Cutoff) * c;
    const F4 m = F4::Load(t.DirectMod) + F4::Load(t.Velocity) + F4(t.Global);
    // Clamp, sign and tune cells are stored by the editor's hooks while voices run (a range's two
    // halves change with the part held).
    F4 cut = ((f * F4::Load(t.RangeRelative) + c * F4::Load(t.RangeAbsolute)) * m + f + drift) * detune2;
    // The clamp comes before the mask, which works on the bits of the clamped value. Whatever is
    // still negative afterwards ends at 0 in CutoffCoefficient.
    cut = Max(cut, LoadLanesRelaxed(t.LowerClamp)) & LoadMaskRelaxed(t.Negative);
    return CutoffCoefficient(cut, LoadLanesRelaxed(t.TuneScale));
}

// Stores the tracking amount whole and split at the centre key, so that Low + High equals Value
// and at least one of them is 0.
void Track(XFilterTracking& t, const float* lookup, F4 note, const float (&center)[4],
           const float (&scale)[4]) {
    // Note 72 with centre 60 and scale 0.5 gives k = 6: High is 6 and Low is 0. Note 48 gives -6,
    // with the two parts exchanged.
    const F4 k = (note - LoadLanesRelaxed(center)) * LoadLanesRelaxed(scale);
    alignas(16) float ratio[4];
    // Measured from the engine's own centre frequency: a tuned centre moves its own key alone.
    const float centre = PitchLookupCentreScale(lookup);
    for (int l = 0; l < 4; ++l) ratio[l] = PitchLookupRatio(lookup, k[l]) * centre;
    k.Store(t.Value);
    Min(k, F4::Zero()).Store(t.Low);
    Max(k, F4::Zero()).Store(t.High);
    F4::Load(ratio).Store(t.Ratio);
}

void TrackBoth(XVoice& v, const XPatch& p) {
    // The table is fetched once for both filters, so a change between the two calls cannot tune
    // them differently.
    const float* lookup = CurrentPitchLookup(p);
    if (!lookup) lookup = DefaultPitchLookup();
    const F4 note = F4::Load(v.NoteVector);
    Track(v.AuxFilter.Track, lookup, note, p.AuxFilterCenter, p.Derived.AuxFilterTrackingScale);
    Track(v.MainFilter.Track, lookup, note, p.FilterCenter, p.Derived.FilterTrackingScale);
}

// Keeps a state where the lane's declick mask is set, else takes the start value.
void Keep(float (&state)[4], M4 keep, F4 start) {
    Select(keep, F4::Load(state), start).Store(state);
}
void Keep(double (&state)[2], M2 keep, D2 start) {
    Select(keep, D2::Load(state), start).Store(state);
}

void ResetVocoder(XVoice& v, XPatch& p) {
    if (LoadRelaxed(p.VocoderBands) != 0) VoiceModules().VocoderReset(&v, &p, p.Globals);
}

} // namespace

// Relies on the ratios from TrackBoth. A section whose mode word or span is 0 is skipped and keeps
// the values of an earlier tick.
void FilterControl(XVoice* vp, XPatch* pp, XSynthGlobals* g) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const int32_t auxMode = d.AuxFilterModeWord;
    const int32_t mainMode = d.FilterModeWord;
    const F4 detune2 = F4::Load(v.DetuneRatio2);
    F4 drift = F4::Zero();
    if (auxMode | mainMode) {
        XFilterDrift& fd = v.FilterDrift;
        const F4 u = NextDrift(v.Bind.DriftState[2]);
        F4 thermal = F4::Load(fd.Thermal);
        // A one-pole low-pass on the noise, followed by a leaky sum. With thermal 0, noise 0.5 and
        // FilterThermalShape 0.1, thermal becomes 0.05; a stored Drift of 0.2 and FilterDriftShape
        // 0.9 then give a wander of 0.23. The sum decays only while FilterDriftShape is below 1 in
        // magnitude.
        thermal = thermal + (u - thermal) * LoadLanesRelaxed(p.FilterThermalShape);
        const F4 wander = F4::Load(fd.Drift) * LoadLanesRelaxed(p.FilterDriftShape) + thermal;
        thermal.Store(fd.Thermal);
        wander.Store(fd.Drift);
        // The depth is applied after the states are stored, so changing it takes effect at once
        // and leaves the wander itself undisturbed.
        drift = wander * LoadLanesRelaxed(p.FilterDrift);
        drift.Store(fd.Value);
    }
    if (auxMode) {
        XAuxFilterBlock& f = v.AuxFilter;
        const CutoffTerms t{p.AuxFilterCutoff,     f.Track.Ratio,
                            f.CutoffMod,           v.Matrix.DirectInput[kDirectFilterA],
                            v.AuxFilterVelocity,   v.FiltersACutoff,
                            d.AuxFilterRangeRel,   d.AuxFilterRangeAbs,
                            d.AuxFilterLowerClamp, p.AuxFilterNegative,
                            d.AuxFilterTuneScale};
        BaseCoefficient(t, drift, detune2).Store(f.Base);
        // Negative modulation can pull the sum below 0, which would turn the resonance feedback
        // round; the floor prevents that.
        const F4 reso = Max(Effective(p.AuxFilterReso, f.ResoMod) + F4(v.FiltersAResonance), F4::Zero());
        reso.Store(f.Reso);
        (reso * LoadLanesRelaxed(p.AuxFilterReso12)).Store(f.Reso12);
        (reso * LoadLanesRelaxed(p.AuxFilterReso24)).Store(f.Reso24);
        // Rows 0 to 2 modulate the keys common to both sections, 3 to 5 those of the first section
        // and 6 to 8 those of the second. A common low of 0.5 and a Low12 of 0.25 give Mix[0] =
        // 0.75.
        const float(&m)[9][4] = f.MixKeyMod;
        (Effective(p.AuxFilterLow, m[0]) + Effective(p.AuxFilterLow12, m[3])).Store(f.Mix[0]);
        (Effective(p.AuxFilterHigh, m[1]) + Effective(p.AuxFilterHigh12, m[4])).Store(f.Mix[1]);
        (Effective(p.AuxFilterBand, m[2]) + Effective(p.AuxFilterBand12, m[5])).Store(f.Mix[2]);
        (Effective(p.AuxFilterLow, m[0]) + Effective(p.AuxFilterLow24, m[6])).Store(f.Mix[3]);
        (Effective(p.AuxFilterHigh, m[1]) + Effective(p.AuxFilterHigh24, m[7])).Store(f.Mix[4]);
        (Effective(p.AuxFilterBand, m[2]) + Effective(p.AuxFilterBand24, m[8])).Store(f.Mix[5]);
    }
    if (mainMode) {
        XMainFilterBlock& f = v.MainFilter;
        const CutoffTerms t{
            p.FilterCutoff,     f.Track.Ratio,    f.CutoffMod,      v.Matrix.DirectInput[kDirectFilterB],
            v.FilterVelocity,   v.FiltersBCutoff, d.FilterRangeRel, d.FilterRangeAbs,
            d.FilterLowerClamp, p.FilterNegative, d.FilterTuneScale};
        const F4 base = BaseCoefficient(t, drift, detune2);
        base.Store(f.Base);
        (base * F4(0.87f) * Abs(Effective(p.DiodeDistance, f.DistanceMod))).Store(f.DiodeBase);
        LoadLanesRelaxed(d.FilterNormalizeMask).Store(f.NormalizeMask);
        const F4 reso = Max(Effective(p.FilterReso, f.ResoMod) + F4(v.FiltersBResonance), F4::Zero());
        if (mainMode & kFilterLadder) {
            // A resonance of 0.9 gives k = 4, the gain at which a plain linear four-pole ladder
            // begins to oscillate.
            const F4 k = reso * F4(40.0f / 9.0f);
            k.Store(f.LadderGain);
            const F4 g = Abs(base); // the step's g without filter FM
            g.Store(f.LadderTermsStep);
            // These terms depend on both g and k, yet RunMainFilter compares only g before it
            // reuses them, so they must be stored whenever LadderGain is. For g = 0.5 and k = 4, G
            // is 1/3 and Y4Gain about 0.953.
            const XLadderTerms t = LadderTerms(g, k);
            t.G1.Store(f.LadderG1);
            t.G.Store(f.LadderG);
            t.Y4Gain.Store(f.LadderY4Gain);
        }
        // A resonance of 0.5 gives a feedback gain of 6.5 and an output gain of 1.65, which
        // RunMainFilter applies after the diode step.
        if (mainMode & kFilterDiode) {
            (reso * F4(13.0f)).Store(f.DiodeGain);
            (F4(1.0f) + reso * F4(1.3f)).Store(f.DiodeOutputGain);
        }
    }
    if (d.MorphBankSpan != 0) {
        XMorphBankBlock& b = v.Morph;
        // Held as the lower bound; RunMorphBank negates it to get the upper one.
        LoadLanesRelaxed(d.MorphLimiter).Store(b.NegLimit);
        const F4 global = F4::Load(b.Position);
        float(*coefficients[5])[4] = {b.B0, b.B1, b.B2, b.A1, b.A2};
        // The span counts 16 per bank, so 48 runs three banks. The second test keeps k inside the
        // arrays.
        for (int32_t k = 0; k < (d.MorphBankSpan >> 4) && k < kMorphBankCount; ++k) {
            // A bank position of 0.7 and a global position of 0.5 are held at 1, so the design is
            // never extrapolated.
            const F4 m = Clamp(F4::Load(b.BankPosition[k]) + global, 0.0f, 1.0f);
            // Rows 0 to 4 hold the coefficients at position 0 and rows 5 to 9 their change up to
            // position 1, in the order of the pointers above.
            for (int c = 0; c < 5; ++c)
                (F4::Load(d.MorphBank[k][c]) + F4::Load(d.MorphBank[k][5 + c]) * m).Store(coefficients[c][k]);
        }
    }
    if (d.TransModActive) LoadLanesRelaxed(d.TransModCoeff).Store(v.Amp.TransModCoeff);
    (LoadLanesRelaxed(d.PanValue) + F4::Load(v.Amp.PanMod) + F4(v.StereoSpread)).Store(v.Amp.LanePan);
    if (d.VocoderFastSpan != 0) VoiceModules().VocoderControl(vp, pp, g);
}

void FilterNoteOn(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    TrackBoth(v, *pp);
    I4(1).Store(v.Mixer.DeraterCountdown);
    F4::Zero().Store(v.Mixer.DeraterHeld);
}

void FilterRetune(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    TrackBoth(*vp, *pp);
}

// Ignores the mode words, unlike the declicked start, so a filter switched on later finds defined
// states.
void FilterResetNoteOn(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    F4::Zero().Store(v.Mixer.Dc);
    F4::Zero().Store(v.Amp.Dc);
    XAuxFilterBlock& a = v.AuxFilter;
    LoadLanesRelaxed(p.AuxFilterBand12Init).Store(a.Band12);
    LoadLanesRelaxed(p.AuxFilterLow12Init).Store(a.Low12);
    LoadLanesRelaxed(p.AuxFilterBand24Init).Store(a.Band24);
    LoadLanesRelaxed(p.AuxFilterLow24Init).Store(a.Low24);
    F4::Zero().Store(a.Out12);
    F4::Zero().Store(a.Out24);
    XMainFilterBlock& m = v.MainFilter;
    const float(*init[4])[4] = {&p.FilterPole1Init, &p.FilterPole2Init, &p.FilterPole3Init,
                                &p.FilterPole4Init};
    float(*ladder[4])[4] = {&m.S1, &m.S2, &m.S3, &m.S4};
    double(*diode[4])[2] = {&m.Z1, &m.Z2, &m.Z3, &m.Z4};
    // The same four pole values seed both ladders; the diode takes only lanes 1 and 2, widened to
    // double.
    for (int k = 0; k < 4; ++k) {
        const F4 start = LoadLanesRelaxed(*init[k]);
        start.Store(*ladder[k]);
        LowToDouble(start).Store(*diode[k]);
    }
    F4::Zero().Store(m.Q);
    // No step takes the ladder's tick terms before the control stage has computed them.
    F4(std::numeric_limits<float>::quiet_NaN()).Store(m.LadderTermsStep);
    D2(0.0).Store(m.W);
    F4::Zero().Store(m.DiodeQ);
    ResetVocoder(v, p);
}

// Skips a filter whose mode word is 0 and leaves both DC states running.
void FilterResetNoteOnDeclick(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    if (d.AuxFilterModeWord) {
        XAuxFilterBlock& a = v.AuxFilter;
        const M4 keep = LoadMaskRelaxed(p.AuxFilterDeclick);
        Keep(a.Band12, keep, LoadLanesRelaxed(p.AuxFilterBand12Init));
        Keep(a.Low12, keep, LoadLanesRelaxed(p.AuxFilterLow12Init));
        Keep(a.Band24, keep, LoadLanesRelaxed(p.AuxFilterBand24Init));
        Keep(a.Low24, keep, LoadLanesRelaxed(p.AuxFilterLow24Init));
        Keep(a.Out12, keep, F4::Zero());
        Keep(a.Out24, keep, F4::Zero());
    }
    if (d.FilterModeWord) {
        XMainFilterBlock& m = v.MainFilter;
        const M4 keep = LoadMaskRelaxed(p.FilterDeclick);
        const float(*init[4])[4] = {&p.FilterPole1Init, &p.FilterPole2Init, &p.FilterPole3Init,
                                    &p.FilterPole4Init};
        float(*ladder[4])[4] = {&m.S1, &m.S2, &m.S3, &m.S4};
        for (int k = 0; k < 4; ++k) Keep(*ladder[k], keep, LoadLanesRelaxed(*init[k]));
        Keep(m.Q, keep, F4::Zero());
        if (d.FilterModeWord & kFilterDiode) {
            // The diode states are 64 bits wide, so the masks of lanes 1 and 2 are widened to
            // match.
            const M2 keep2 = WidenLow(keep);
            double(*diode[4])[2] = {&m.Z1, &m.Z2, &m.Z3, &m.Z4};
            for (int k = 0; k < 4; ++k) Keep(*diode[k], keep2, LowToDouble(LoadLanesRelaxed(*init[k])));
            Keep(m.W, keep2, D2(0.0));
            Keep(m.DiodeQ, keep, F4::Zero());
        }
    }
    // The vocoder has no declick mask here, so its states are cleared as in a plain start.
    ResetVocoder(v, p);
}

} // namespace mv
