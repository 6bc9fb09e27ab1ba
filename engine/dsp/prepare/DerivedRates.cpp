// Rates and phase scales of a part: its base rate w (the engine rate over Undersample + 1), the
// render rate C (w times the render steps per frame), the generator rate O (C over Reductor + 1)
// and the effect rate v (C when effects run per render step, else w).
#include <algorithm>
#include <cmath>

#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/voice/PartVoicing.h"

namespace mv {
namespace {

// Derives a part's rates and the per-lane constants scaled by them. PrepareRates takes the checked
// engine rates, applies Undersample, the render steps and Reductor, and fills the lanes with
// phase, period and smoothing factors. PrepareRateScaling converts DC filter and brightness
// settings to those rates and reads the effect rate that PrepareRates stored, so it belongs after
// it. The small Derive functions recompute single cells through relaxed access, and PrepareRates
// calls them too, so an edit and a full preparation agree.
constexpr float kTwoPow32 = 4294967296.0f;
constexpr float kDefaultRate = 44100.0f;

void Fill(float (&lanes)[4], float x) {
    for (float& v : lanes) v = x;
}

// A quotient that stays finite: the fallback where the divisor makes it infinite or NaN.
float SafeDiv(float a, float b, float fallback = 0.0f) {
    // The quotient is tested, not the divisor, because a tiny nonzero divisor can overflow to
    // infinity as well.
    const float q = a / b;
    return std::isfinite(q) ? q : fallback;
}

// Chooses the hyper oscillator's base multiplier, smaller as the render rate rises. The rate is
// truncated first, so 96000.4 still counts as 96000 and gives 4.
int32_t HyperBase(float renderRate) {
    const double c = std::trunc(double(renderRate));
    return c <= 96000.0 ? 4 : c <= 192000.0 ? 3 : 2;
}

// A one-pole DC filter (state += (x - state) x c) runs away outside 0..2: a patch value below 0 or
// far above its range (DCFilter=-1, 100) gives a coefficient held to 0..1, as the oscillators' and
// the mixer's are; NaN gives none.
float HeldDcCoefficient(float c) {
    return c > 0.0f ? std::min(c, 1.0f) : 0.0f;
}

} // namespace

XEngineRates PartEngineRates(const XPatch& p) {
    XEngineRates r{kDefaultRate, 22050.0f, kDefaultRate, kDefaultRate, 0};
    if (p.Cells.Rates) r = *p.Cells.Rates;
    // The negated comparison also catches NaN; infinity needs the separate test. This repair comes
    // first because the frequency limit below is chosen from the repaired rate.
    if (!(r.SampleRate > 0.0f) || !std::isfinite(r.SampleRate)) r.SampleRate = kDefaultRate;
    if (!(r.FrequencyLimit > 0.0f)) r.FrequencyLimit = r.SampleRate < 48000.0f ? 22050.0f : 24000.0f;
    if (!(r.RealSampleBase > 0.0f)) r.RealSampleBase = kDefaultRate;
    if (!(r.OversampleBase > 0.0f)) r.OversampleBase = kDefaultRate;
    return r;
}

void DeriveTransModSmoothing(XPatch& p, int l) {
    const int32_t controlRate = LoadRelaxed(p.ControlRate);
    const float steps = float(1 << RenderStepShift(LoadRelaxed(p.Oversample)));
    // One control slice as a fraction of the render steps: 4 steps and a control rate of 16 give
    // 1/64. A control rate of 0 or below gives 1, which also avoids the division by zero.
    const float slice = controlRate > 0 ? 1.0f / (steps * float(controlRate)) : 1.0f;
    StoreRelaxed(p.Derived.TransModCoeff[l], std::min(slice * LoadRelaxed(p.TransModFilter[l]), 0.5f));
}

void DeriveMidiModRate(XPatch& p) {
    const float rate = PartEngineRates(p).SampleRate;
    const int32_t code = LoadRelaxed(p.MidiModRate);
    const double step = code == 1 ? 0.01 : code == 2 ? 0.001 : 0.003;
    // Truncated to whole samples, at least 1: 44100 x 0.003 = 132.3 gives 132. The step stored
    // below is 132 / 44100, the time those samples really last, not the nominal 3 ms.
    const int32_t samples = std::max(int32_t(std::trunc(double(rate) * step)), 1);
    StoreRelaxed(p.Derived.MidiModSamples, samples);
    StoreRelaxed(p.Derived.MidiModStep, float(samples) / rate);
    StoreRelaxed(p.Render.MidiModPeriod, samples);
}

void DeriveFxControlPeriod(XPatch& p) {
    StoreRelaxed(p.Render.FxControlPeriod, std::max(LoadRelaxed(p.FXControlRate), 0));
}

void PrepareRates(XPatch& p) {
    XPatchDerived& d = p.Derived;
    const XEngineRates e = PartEngineRates(p);
    const float rate = e.SampleRate;
    const int32_t under = std::clamp(p.Undersample, 0, 3);
    const int shift = RenderStepShift(p.Oversample);
    const float steps = float(1 << shift);
    const float w = rate / float(under + 1);
    const float c = w * steps;
    // The 1 is added after the conversion to float, so the largest Reductor cannot overflow.
    // Example: 48000 with Undersample 1, 4 steps and Reductor 1 gives w = 24000, c = 96000, o =
    // 48000.
    const float o = c / (float(std::max(p.Reductor, 0)) + 1.0f);
    const float v = w * float(1 << EffectStepShift(p.Oversample));

    Fill(d.RenderRate, c);
    Fill(d.GeneratorRate, o);
    Fill(d.GeneratorPeriod, 1.0f / o);
    Fill(d.PhasePerHz, kTwoPow32 / o);
    Fill(d.RenderPhasePerHz, kTwoPow32 / c);

    const int32_t j = HyperBase(c);
    const int32_t k = p.HyperOscOversample & 31;
    // One less than the step count n used below. With j = 4, a setting of 0 gives 15 (n = 16) and
    // 2 gives 7 (n = 8); settings of 5 to 31 give 0, so n is 1 and never a zero divisor.
    d.HyperSteps = k == 0 ? 4 * j - 1 : k <= 4 ? j * k - 1 : 0;
    const float n = float(d.HyperSteps + 1);
    Fill(d.HyperPhasePerHz, kTwoPow32 / (o * n));
    Fill(d.HyperRate, o * n);
    Fill(d.HyperTwoOverSteps, 2.0f / n);
    Fill(d.HyperOneOverSteps, 1.0f / n);
    Fill(d.HyperHalfSteps, n * 0.5f);
    Fill(d.HyperSyncPhasePerHz, kTwoPow32 / (6.0f * o));
    Fill(d.HyperPeriod, 1.0f / o);
    Fill(d.HyperTwoPeriods, 2.0f / o);

    Fill(d.FmDepthScale, 1.0f / steps);
    Fill(d.NoiseMixGain, shift == 0 ? 0.75f : shift == 2 ? 1.5f : 1.0f);
    const float g = shift == 1 ? 0.875f : shift == 2 ? 0.75f : 1.0f;
    Fill(d.AuxFormantGain, g);
    Fill(d.AuxFormantLevel, std::pow(44100.0f / w, 0.2f) * 54.0f * g);

    const bool ticks = p.ControlRate > 0;
    // Seconds per control tick: ControlRate frames at the base rate, or one render step when there
    // is no control rate. ControlSteps below follows the same choice.
    const float tick = ticks ? float(p.ControlRate) / w : 1.0f / c;
    const float slice = ticks ? 1.0f / (steps * float(p.ControlRate)) : 1.0f;
    d.ControlSteps = ticks ? 1 : 1 << shift;
    for (int l = 0; l < 4; ++l) {
        // Divides by the level step that PrepareOscillatorWave stores; that function repeats the
        // call, so the limit is current whichever of the two ran last.
        PrepareHarmonicLimit(p, l);
        const float fade = p.OscCrossfade[l] == 0.0f ? 1.0f : p.OscCrossfade[l];
        // A fade of 0 counts as 1: at o = 48000 the step is 1/300. The restart value is one step
        // below zero, so the first advance lands on 0.
        d.CrossfadeStep[l] = SafeDiv(160.0f / o, fade);
        d.CrossfadeRestart[l] = -d.CrossfadeStep[l];
        d.ControlTick[l] = tick;
        d.RateModScale[l] = tick * p.ControlModFactor[l];
        d.ControlSmoothing[l] = (p.ControlSlice != 0 && p.ControlModSlicer[l] != 0) ? slice : 1.0f;
        DeriveTransModSmoothing(p, l);
    }
    Fill(d.RateRatio44k, e.OversampleBase / c);
    // Stays 1 up to a render rate of 96000, then falls: 192000 gives 0.5 and a corner of 0.025.
    const float nyquist = std::min(96000.0f / c, 1.0f);
    Fill(d.NyquistScale, nyquist);
    Fill(d.NyquistCorner, nyquist * 0.05f);
    Fill(d.FxRate, v);
    Fill(d.FxRateInverse, 1.0f / v);
    Fill(d.UndersampleFactor, 1.0f / float(under + 1));

    // Runs after RenderRate is filled, since the tune steps depend on it.
    DeriveFilterTuneSteps(p);
    DeriveMidiModRate(p);

    // The part frame's periods and interpolation follow the same settings.
    DeriveFxControlPeriod(p);
    Fill(p.Render.UnderCoefficient, d.UndersampleFactor[0]);
}

void PrepareRateScaling(XPatch& p) {
    XPatchDerived& d = p.Derived;
    const XEngineRates e = PartEngineRates(p);
    const float rate = e.SampleRate;
    const int renderShift = RenderStepShift(p.Oversample);
    const int fxShift = EffectStepShift(p.Oversample);
    const float exponent = fxShift == 2 ? 0.4f : fxShift == 1 ? 0.3030303f : 0.25f;
    const float v = d.FxRate[0] > 0.0f ? d.FxRate[0] : rate;
    // Scales brightness down as the effect rate rises above the base: with base 44100, rate 176400
    // and exponent 0.4 the factor is 0.25^0.4, about 0.574.
    const float brightness = p.FXBrightness * std::pow(e.RealSampleBase / v, exponent);
    const float factor = RateFromOversampleBase(renderShift, 1.0f, e.OversampleBase, rate);
    // The part's DC filter converts without a step shift; the effect filter below uses the effect
    // steps, and the lane filters in the loop use the render steps.
    const float partDc = HeldDcCoefficient(RateFromRealSampleBase(p.DCFilter, e.RealSampleBase, rate));
    const float fxDc =
        HeldDcCoefficient(RateFromOversampleBase(fxShift, p.FXDCFilter, e.OversampleBase, rate));
    for (int l = 0; l < 4; ++l) {
        d.FxFilterScale[l] = brightness;
        d.AuxOscDCCoefficient[l] = HeldDcCoefficient(
            RateFromOversampleBase(renderShift, p.AuxOscDCFilter[l], e.OversampleBase, rate));
        d.MixerDCCoefficient[l] = HeldDcCoefficient(
            RateFromOversampleBase(renderShift, p.MixerDCFilter[l], e.OversampleBase, rate));
        d.AmplifierDCCoefficient[l] = HeldDcCoefficient(
            RateFromOversampleBase(renderShift, p.AmplifierDCFilter[l], e.OversampleBase, rate));
        d.OversampleFactor[l] = factor;
        d.OversampleFactor24[l] = factor * 16777216.0f;
        d.PartDCCoefficient[l] = partDc;
        d.FxDCCoefficient[l] = fxDc;
        p.Render.DcCoefficient[l] = partDc;
    }
}

} // namespace mv
