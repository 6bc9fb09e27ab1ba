// Filter, comb and vocoder values and the biquad designs of the part's equaliser, the morph banks,
// the mixer and upsampling low-passes and the vocoder bands.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/patch/Biquad.h"

namespace mv {
namespace {

// Turns the filter, comb, equaliser, mixer and vocoder settings of an XPatch into values in its
// Derived block, nearly all in four lanes. The Derive functions recompute a small group of values
// through relaxed loads and stores, so one can be rerun alone after a setting changes; the Prepare
// functions combine them or design whole filters. Derived.RenderRate must be set before the tune
// steps, the aux filter scaling and the bank, mixer and vocoder designs, which all read it. The
// vocoder's designs and its spans rest on the same clamped band count.
constexpr float kLowestFloat = -3.4028235e38f;
// Floor for a vocoder band's centre frequency, applied to modulator and carrier alike. With a low
// edge of 0 the first band is designed at 8, not at 0.
constexpr float kLowestBand = 8.0f;
// Both input flags lie above the six bits that ModeWord keeps of the mode, so adding them cannot
// disturb the mode number.
constexpr int32_t kFmInputFlag = 0x80;
constexpr int32_t kSideInputFlag = 0x40;

void StoreBiquad(XBiquadLanes& out, int lane, const BiquadCoefficients& c) {
    out.b0[lane] = c.b0;
    out.b1[lane] = c.b1;
    out.b2[lane] = c.b2;
    out.a1[lane] = c.a1;
    out.a2[lane] = c.a2;
}

void StoreLowpass(XLowpassLanes& out, int lane, const ButterworthSections& s) {
    out.Gain[lane] = s.gain;
    out.c1[lane] = s.c1;
    out.c2[lane] = s.c2;
    out.c3[lane] = s.c3;
    out.c4[lane] = s.c4;
}

// Packs a filter's mode and its input use into one word. Mode 5 with an FM input on some lane
// gives 5 + 128 = 133, and a side input as well gives 197. One routed lane is enough to set a flag
// for all four.
int32_t ModeWord(int32_t mode, const int32_t (&fm)[4], const int32_t (&side)[4]) {
    int32_t word = mode & 63;
    // A filter that is off yields 0 even when inputs are routed to it, so a word other than 0
    // means that a mode is set. A stored mode of 64 is masked to 0 and counts as off too.
    if (word == 0) return 0;
    auto any = [](const int32_t(&lanes)[4]) {
        return lanes[0] != 0 || lanes[1] != 0 || lanes[2] != 0 || lanes[3] != 0;
    };
    if (any(fm)) word += kFmInputFlag;
    if (any(side)) word += kSideInputFlag;
    return word;
}

// The distribution curve of the vocoder bands at position x in 0..1: registry curve 1..20, a
// linear ramp for 21, else 0 (every band at the low edge).
float Distribution(int32_t curve, float x) {
    // Answered before the tables are fetched, so the ramp works without them. Here x is returned
    // as it is, without the clamp used for the table curves.
    if (curve == 21) return x;
    const XLookupTables* lookup = PreparationLookup();
    const float* table = nullptr;
    if (lookup && curve >= 1 && curve <= 10 && lookup->LogCurves) table = lookup->LogCurve(curve);
    if (lookup && curve >= 11 && curve <= 20 && lookup->ExpCurves) table = lookup->ExpCurve(curve - 10);
    // A curve in 1..20 whose table is not available falls back to the linear ramp, so the bands
    // still spread out. Other numbers collapse to 0.
    if (!table) return (curve >= 1 && curve <= 20) ? x : 0.0f;
    const float pos = std::clamp(x, 0.0f, 1.0f) * 8192.0f;
    // The index stops at 8191 because the interpolation also reads the next entry. At x = 1 the
    // position is 8192, the index 8191 and the fraction 1, which returns table[8192] exactly, so a
    // table needs 8193 entries.
    const int32_t i = std::min(int32_t(pos), 8191);
    return table[i] + (table[i + 1] - table[i]) * (pos - float(i));
}

// One complete set of band settings. PrepareVocoder fills it by position from a brace list, so the
// order of the fields must match both lists there.
struct VocoderLayout {
    int32_t Curve;
    float Low, High, Width, Link, Resonance;
};

// Designs one band after another, for the modulator when bit 1 of flags is set and for the carrier
// when bit 2 is. It writes only the lanes of bands below the count, so the caller has to clear the
// rest.
void DesignVocoderLayout(const VocoderLayout& layout, int32_t bands, float rate, int flags,
                         XVocoderDesign& modulator, XVocoderDesign& carrier) {
    for (int32_t i = 0; i < bands; ++i) {
        // A single band sits at the low edge: its position i / (bands - 1) has no value.
        const float x = bands > 1 ? float(i) / float(bands - 1) : 0.0f;
        // With the linear curve, edges 100 and 5100 and three bands, x is 0, 0.5 and 1 and the
        // centres are 100, 2600 and 5100.
        const float centre =
            std::max(Distribution(layout.Curve, x) * (layout.High - layout.Low) + layout.Low, kLowestBand);
        // A slot of four lanes holds two bands, each doubled into two neighbouring lanes. Band 5
        // goes to slot 2, lanes 2 and 3.
        const int slot = i / 2;
        const int lane = (i % 2) * 2;
        auto put = [&](XVocoderDesign& design, const BiquadCoefficients& c) {
            for (int k = lane; k < lane + 2; ++k) {
                design.b0[slot][k] = c.b0;
                design.b1[slot][k] = c.b1;
                design.b2[slot][k] = c.b2;
                design.a1[slot][k] = c.a1;
                design.a2[slot][k] = c.a2;
            }
        };
        if (flags & 1) put(modulator, ComputeBiquad(1, 0.0f, layout.Width, centre, rate));
        // The link moves the carrier band relative to the modulator's centre, so the floor is
        // applied again: a centre of 10 with a link of 0.5 would be 5 and becomes 8.
        if (flags & 2)
            put(carrier,
                ComputeBiquad(1, 0.0f, layout.Resonance, std::max(centre * layout.Link, kLowestBand), rate));
    }
}

// The clamp keeps a stored count of any size within the fixed design arrays, and a negative one
// becomes 0 bands.
int32_t VocoderBandCount(const XPatch& p) {
    return std::clamp(p.VocoderBands, 0, kMaxVocoderBands);
}

} // namespace

namespace {

// The pair is worked out in locals, so each shared cell receives just one finished value through a
// relaxed store.
void StoreRange(float range, float& relative, float& absolute) {
    float rel = 0.0f, abs = 0.0f;
    RangePair(range, rel, abs);
    StoreRelaxed(relative, rel);
    StoreRelaxed(absolute, abs);
}

// Only the exact value -1 gives a lower bound of 0. Any other value gives the lowest finite float,
// which in effect leaves the signal unbounded below.
float LowerClamp(int32_t negative) {
    return negative == -1 ? 0.0f : kLowestFloat;
}

} // namespace

void DeriveCombRange(XPatch& p, int l) {
    StoreRange(LoadRelaxed(p.CombRange[l]), p.Derived.CombRangeRel[l], p.Derived.CombRangeAbs[l]);
}
void DeriveAuxFilterRange(XPatch& p, int l) {
    StoreRange(LoadRelaxed(p.AuxFilterRange[l]), p.Derived.AuxFilterRangeRel[l],
               p.Derived.AuxFilterRangeAbs[l]);
}
void DeriveFilterRange(XPatch& p, int l) {
    StoreRange(LoadRelaxed(p.FilterRange[l]), p.Derived.FilterRangeRel[l], p.Derived.FilterRangeAbs[l]);
}

void DeriveFilterTracking(XPatch& p, int l) {
    StoreRelaxed(p.Derived.AuxFilterTrackingScale[l], LoadRelaxed(p.AuxFilterTracking[l]) / 12.0f);
    StoreRelaxed(p.Derived.FilterTrackingScale[l], LoadRelaxed(p.FilterTracking[l]) / 12.0f);
}
void DeriveCombTracking(XPatch& p, int l) {
    StoreRelaxed(p.Derived.CombTrackingScale[l], LoadRelaxed(p.CombTracking[l]) / 12.0f);
}

void DeriveAuxFilterClamp(XPatch& p, int l) {
    StoreRelaxed(p.Derived.AuxFilterLowerClamp[l], LowerClamp(LoadRelaxed(p.AuxFilterNegative[l])));
}
void DeriveFilterClamp(XPatch& p, int l) {
    StoreRelaxed(p.Derived.FilterLowerClamp[l], LowerClamp(LoadRelaxed(p.FilterNegative[l])));
}

void DeriveAuxFilterResonance(XPatch& p, int l) {
    StoreRelaxed(p.Derived.AuxFilterReso12x4[l], LoadRelaxed(p.AuxFilterReso12[l]) * 4.0f);
    StoreRelaxed(p.Derived.AuxFilterReso24x4[l], LoadRelaxed(p.AuxFilterReso24[l]) * 4.0f);
}

// Yields all bits set for a negative setting and no bits otherwise, ready for bitwise selection.
// Zero and NaN both give 0.
void DeriveFilterNormalize(XPatch& p, int l) {
    StoreRelaxed(p.Derived.FilterNormalizeMask[l], LoadRelaxed(p.FilterNormalize[l]) < 0.0f ? -1 : 0);
}

// The limiter value negated as a number (-1 or -8): flipping the sign bit of the integer's bits
// would give a denormal that flush-to-zero reads as 0.
void DeriveMorphLimiter(XPatch& p, int l) {
    StoreRelaxed(p.Derived.MorphLimiter[l], -LoadRelaxed(p.FilterLimiter[l]));
}

// Scales the tunes of all four lanes by the render rate of lane 0, so it has to run again when
// that rate changes. A tune of 12000 at 48000 gives 12000 * 4 / 48000 = 1.
void DeriveFilterTuneSteps(XPatch& p) {
    const float c = LoadRelaxed(p.Derived.RenderRate[0]);
    auto step = [c](float tune) {
        const float q = tune * 4.0f / c;
        // A rate of 0 would give infinity, or NaN for a tune of 0; both are stored as 0.
        return std::isfinite(q) ? q : 0.0f;
    };
    for (int l = 0; l < 4; ++l) {
        StoreRelaxed(p.Derived.AuxFilterTuneScale[l], step(LoadRelaxed(p.AuxFilterTune[l])));
        StoreRelaxed(p.Derived.FilterTuneScale[l], step(LoadRelaxed(p.FilterTune[l])));
    }
}

// The part's pan enters the sum of every lane, so a change of PartPan needs this for all four
// lanes. The sum is not clamped here.
void DerivePan(XPatch& p, int l) {
    StoreRelaxed(p.Derived.PanValue[l], LoadRelaxed(p.AmplifierPan[l]) + LoadRelaxed(p.PartPan));
}

void PrepareFilterLane(XPatch& p, int l) {
    DeriveAuxFilterResonance(p, l);
    DeriveAuxFilterRange(p, l);
    DeriveFilterRange(p, l);
    DeriveCombRange(p, l);
    DeriveFilterTracking(p, l);
    DeriveCombTracking(p, l);
    DeriveAuxFilterClamp(p, l);
    DeriveFilterClamp(p, l);
    DeriveFilterNormalize(p, l);
    // Part indices up to 8 get the longer length; from index 9 on it is 192000.
    p.Voicing.CombBufferLength[l] = p.PartIndex + 1 <= 9 ? 384000.0f : 192000.0f;
}

// The filter type picks the unit of the limiter settings. A setting of 500 becomes 0.5 with the
// default scale and 0.05 for types 4, 5, 8 and 9, while types 1 and 7 take the first limiter
// unscaled.
void PrepareAuxFilterScaling(XPatch& p) {
    XPatchDerived& d = p.Derived;
    const int32_t h = LoadRelaxed(p.AuxFilterType);
    float scale12 = 0.001f, scale24 = 0.001f;
    if (h == 1 || h == 7) {
        scale12 = 1.0f;
        // The second limiter depends on the rate as well, so a rate change needs this function
        // again. A setting of 2 becomes 3 at 48000 and 2.5 at 192000; exactly 96000 still uses
        // 1.5.
        scale24 = LoadRelaxed(d.RenderRate[0]) > 96000.0f ? 1.25f : 1.5f;
    } else if (h == 4 || h == 5 || h == 8 || h == 9) {
        scale12 = scale24 = 0.0001f;
    }
    // The editor refreshes its filter pages through here while voices read the limits.
    for (int l = 0; l < 4; ++l) {
        StoreRelaxed(d.AuxFilterLimit12[l], LoadRelaxed(p.AuxFilterLimiter12[l]) * scale12);
        StoreRelaxed(d.AuxFilterLimit24[l], LoadRelaxed(p.AuxFilterLimiter24[l]) * scale24);
    }
}

void PrepareFilterModes(XPatch& p) {
    XPatchDerived& d = p.Derived;
    d.AuxFilterModeWord = ModeWord(p.AuxFilterMode, p.AuxFilterFMInput, p.AuxFilterSideInput);
    d.FilterModeWord = ModeWord(p.FilterMode, p.FilterFMInput, p.FilterSideInput);
    d.CombModeWord = ModeWord(p.CombMode, p.CombFMInput, p.CombSideInput);
    // The loop only sets bits, so without this clearing the row of a previous type would stay
    // selected.
    std::memset(d.DiodeMask, 0, sizeof d.DiodeMask);
    for (int i = 0; i < 2; ++i) {
        const int32_t type = p.DiodeType[i];
        // Each diode type governs two lanes, and exactly one row is set per lane. Types 3 and 0
        // set row 0 in lanes 0 and 1 and row 3 in lanes 2 and 3; unknown types share row 3.
        const int row = type == 3 ? 0 : type == 2 ? 1 : type == 1 ? 2 : 3;
        d.DiodeMask[row][2 * i] = -1;
        d.DiodeMask[row][2 * i + 1] = -1;
    }
}

// Bands count from 1, and other numbers are ignored. The span is worked out from all three
// frequencies on each call, so the bands may be prepared in any order.
void PreparePartEqualizerBand(XPatch& p, int band) {
    if (band < 1 || band > 3) return;
    XPatchDerived& d = p.Derived;
    const int b = band - 1;
    const float rate = PartEngineRates(p).SampleRate * d.UndersampleFactor[0];
    const BiquadCoefficients c =
        EqualizerBand(band, p.EqualizerFrequency[b], p.EqualizerWidth[b], p.EqualizerGain[b], rate);
    for (int l = 0; l < 4; ++l) StoreBiquad(d.PartEq[b], l, c);
    d.PartEqSpan = 0;
    // The highest band with a frequency decides the span, and lower bands stay inside it even when
    // theirs is 0. Frequencies 100, 0 and 3000 give 48.
    for (int i = 3; i >= 1; --i)
        if (p.EqualizerFrequency[i - 1] != 0.0f) {
            d.PartEqSpan = 16 * i;
            break;
        }
}

// Writes one lane of one bank: the base design in rows 0 to 4 and the way to the morph design in
// rows 5 to 9. With the morph filter off it leaves the coefficients alone and only zeroes the
// span.
void PrepareMorphBankFilter(XPatch& p, int bank, int lane, bool last) {
    XPatchDerived& d = p.Derived;
    if (p.MorphFilterMode == 0) {
        d.MorphBankSpan = 0;
        return;
    }
    float(&out)[10][4] = d.MorphBank[bank];
    const int32_t type = p.BankFilterType[bank][lane];
    if (type != 0) {
        const float rate = d.RenderRate[lane];
        const BiquadCoefficients base =
            ComputeBiquad(type, p.BankFilterGain[bank][lane], p.BankFilterQ[bank][lane],
                          p.BankFilterFrequency[bank][lane], rate);
        // Without a morph type the target is the base itself, so all differences are 0 and
        // morphing leaves the lane unchanged.
        const int32_t morphType = p.BankFilterTypeMorph[bank][lane];
        const BiquadCoefficients morph =
            morphType != 0
                ? ComputeBiquad(morphType, p.BankFilterGainMorph[bank][lane], p.BankFilterQMorph[bank][lane],
                                p.BankFilterFrequencyMorph[bank][lane], rate)
                : base;
        const float b[5] = {base.b0, base.b1, base.b2, base.a1, base.a2};
        const float m[5] = {morph.b0, morph.b1, morph.b2, morph.a1, morph.a2};
        for (int k = 0; k < 5; ++k) {
            out[k][lane] = b[k];
            // Storing the difference makes base plus amount times difference run from the base at
            // 0 to the morph design at 1. Values 0.2 and 0.5 are stored as 0.2 and 0.3.
            out[5 + k][lane] = m[k] - b[k];
        }
    } else {
        for (auto& row : out) row[lane] = 0.0f;
    }
    // The span depends on every bank, so a run over many lanes computes it once, at the end. A
    // caller that changes a single lane must pass last as true to have it updated.
    if (!last) return;
    int32_t highest = 0;
    for (int k = kMorphBanks; k >= 1 && highest == 0; --k)
        for (int l = 0; l < 4; ++l)
            if (p.BankFilterType[k - 1][l] != 0) highest = k;
    // The mode sits in the low four bits and the highest used bank above them: mode 2 with bank 3
    // gives 2 | 48 = 50. This stays separable only for modes below 16.
    d.MorphBankSpan = p.MorphFilterMode | (16 * highest);
}

void PrepareMorphBanks(XPatch& p) {
    XPatchDerived& d = p.Derived;
    if (p.MorphFilterMode != 0) {
        for (int b = 0; b < kMorphBanks; ++b)
            for (int l = 0; l < 4; ++l) PrepareMorphBankFilter(p, b, l, b == kMorphBanks - 1 && l == 3);
    } else {
        d.MorphBankSpan = 0;
    }
    // The limiters are derived even when the morph filter is off.
    for (int l = 0; l < 4; ++l) DeriveMorphLimiter(p, l);
}

void PrepareMixerFilters(XPatch& p) {
    XPatchDerived& d = p.Derived;
    const float c = d.RenderRate[0];
    d.MixerFilterActive = 0;
    // One cutoff other than 0 switches the stage on for all lanes, and a lane whose own cutoff is
    // 0 is then designed with that 0.
    for (float cutoff : p.MixerCutoff)
        if (cutoff != 0.0f) d.MixerFilterActive = 1;
    for (int l = 0; l < 4; ++l) {
        StoreLowpass(d.MixerFilter, l,
                     d.MixerFilterActive ? ButterworthLowpass(c, p.MixerCutoff[l]) : ButterworthSections{});
        // Designed whether or not the mixer filter is active, at the raised rate: 48000 with an
        // upsample of 4 gives 192000. A negative factor counts as 0.
        StoreLowpass(d.UpsampleFilter, l, ButterworthLowpass(c * float(std::max(p.Upsample, 0)), 20000.0f));
    }
}

// Bit 1 of flags rebuilds the modulator side and bit 2 the carrier side, each for the band and the
// morph layout. A side whose bit is clear keeps its earlier design.
void PrepareVocoder(XPatch& p, int flags) {
    XPatchDerived& d = p.Derived;
    const int32_t bands = VocoderBandCount(p);
    const float rate = d.RenderRate[0];
    // Bands beyond the count (the second band of an odd count's last slot) stay silent.
    if (flags & 1) {
        std::memset(&d.VocoderBandModulator, 0, sizeof d.VocoderBandModulator);
        std::memset(&d.VocoderMorphModulator, 0, sizeof d.VocoderMorphModulator);
    }
    if (flags & 2) {
        std::memset(&d.VocoderBandCarrier, 0, sizeof d.VocoderBandCarrier);
        std::memset(&d.VocoderMorphCarrier, 0, sizeof d.VocoderMorphCarrier);
    }
    DesignVocoderLayout({p.VocoderBandistrib, p.VocoderLowBand, p.VocoderHighBand, p.VocoderBandwidth,
                         p.VocoderBandLink, p.VocoderResonance},
                        bands, rate, flags, d.VocoderBandModulator, d.VocoderBandCarrier);
    DesignVocoderLayout({p.VocoderMorphDistrib, p.VocoderMorphLowBand, p.VocoderMorphHighBand,
                         p.VocoderMorphWidth, p.VocoderMorphLink, p.VocoderMorphResonance},
                        bands, rate, flags, d.VocoderMorphModulator, d.VocoderMorphCarrier);
}

// Each pair of spans has one holder of the full length and one 0, so a setting moves the work from
// one place to the other. Five bands give 40, and a full slot of two bands counts 16.
void PrepareVocoderSpans(XPatch& p) {
    XPatchDerived& d = p.Derived;
    const int32_t span = VocoderBandCount(p) * 8;
    d.VocoderPreSpan = p.VocoderPostFilter ? 0 : span;
    d.VocoderPostSpan = p.VocoderPostFilter ? span : 0;
    d.VocoderFastSpan = p.VocoderFastMod ? span : 0;
    d.VocoderSlowSpan = p.VocoderFastMod ? 0 : span;
}

} // namespace mv
