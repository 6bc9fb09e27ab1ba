// Pitch factors of the oscillators and operators: tuned ratios from the part's tuning table,
// keyboard and range terms, TrueFM masks and the pitch-exponent corrections.
#include <algorithm>
#include <bit>
#include <cmath>

#include "common/CommonUnit.h"
#include "engine/dsp/prepare/DerivedValues.h"

namespace mv {
namespace {

constexpr float kPitchExpCorrection = 0.24264069f;

// The tuning table's frequency at a centre note; centres outside the table read its ends (also
// those too large for an integer), NaN reads note 0.
float TunedAt(const XPatch& p, float center) {
    if (!(center >= 0.0f)) return p.TuningTable[0];
    if (center >= float(kTuningNotes - 1)) return p.TuningTable[kTuningNotes - 1];
    return p.TuningTable[TruncToInt(center)];
}

bool IsUnitExponent(int32_t value) {
    // The field holds 1 as an integer; a file may have stored the float 1.0.
    return value == 1 || value == std::bit_cast<int32_t>(1.0f);
}

float QuotientOrZero(float a, float b) {
    const float q = a / b;
    return std::isfinite(q) ? q : 0.0f;
}

void SetTunedRatios(XPatch& p, int l) {
    p.Derived.OscTunedRatio[l] = p.OscRatio[l] * TunedAt(p, p.OscCenter[l]);
    p.Derived.AuxOscTunedRatio[l] = p.AuxOscRatio[l] * TunedAt(p, p.AuxOscCenter[l]);
}

// With the engine setting LegacyQFM the detune joins the tuned frequency instead of the note.
void SetOperatorBase(XPatch& p, int g, int l) {
    XPatchDerived& d = p.Derived;
    const float tuned = TunedAt(p, p.OPCenter[g][l]);
    if (PartEngineRates(p).LegacyQFM != 0) {
        d.OpBaseFactor[g][l] = p.OPCoarse[g][l] * (tuned + p.OPDetune[g][l]) * (1.0f + p.OPFine[g][l]);
        d.OpNoteOffset[g][l] = p.OPTranspose[g][l] - p.OPCenter[g][l];
    } else {
        d.OpBaseFactor[g][l] = p.OPCoarse[g][l] * tuned * (1.0f + p.OPFine[g][l]);
        d.OpNoteOffset[g][l] = p.OPTranspose[g][l] - p.OPCenter[g][l] + p.OPDetune[g][l];
    }
}

} // namespace

namespace {

// The pitch terms of one oscillator lane from its own keys (the main and the aux oscillator derive
// the same terms from their own keys).
struct OscPitchKeys {
    float FixedFreq, Range, Transpose, Center, Detune, Semitone, Tracking;
    int32_t TrueFM;
};
struct OscPitchTerms {
    int32_t &KeyMask, &TrueFMMask, &Input2Mask;
    float &RangeRel, &RangeAbs, &NoteOffset, &DetuneSum, &Tracking;
};
void DeriveOscPitch(const OscPitchKeys& k, const OscPitchTerms& t) {
    t.KeyMask = k.FixedFreq > 0.0f ? 0 : -1;
    RangePair(k.Range, t.RangeRel, t.RangeAbs);
    t.NoteOffset = k.Transpose - k.Center;
    t.DetuneSum = k.Detune + k.Semitone;
    t.Tracking = k.Tracking / 12.0f;
    t.TrueFMMask = (k.TrueFM & 1) ? -1 : 0;
    t.Input2Mask = (k.TrueFM & 2) ? 0x7FFFFFFF : -1;
}

} // namespace

void PrepareMainOscPitch(XPatch& p, int l) {
    XPatchDerived& d = p.Derived;
    d.OscTunedRatio[l] = p.OscRatio[l] * TunedAt(p, p.OscCenter[l]);
    DeriveOscPitch({p.OscFixedFreq[l], p.OscRange[l], p.OscTranspose[l], p.OscCenter[l], p.OscDetune[l],
                    p.OscSemitone[l], p.OscTracking[l], p.OscTrueFM[l]},
                   {d.OscKeyMask[l], d.OscTrueFMMask[l], d.OscInput2Mask[l], d.OscRangeRel[l],
                    d.OscRangeAbs[l], d.OscNoteOffset[l], d.OscDetuneSum[l], d.OscTrackingScale[l]});
}

void PrepareAuxOscPitch(XPatch& p, int l) {
    XPatchDerived& d = p.Derived;
    d.AuxOscTunedRatio[l] = p.AuxOscRatio[l] * TunedAt(p, p.AuxOscCenter[l]);
    DeriveOscPitch({p.AuxOscFixedFreq[l], p.AuxOscRange[l], p.AuxOscTranspose[l], p.AuxOscCenter[l],
                    p.AuxOscDetune[l], p.AuxOscSemitone[l], p.AuxOscTracking[l], p.AuxOscTrueFM[l]},
                   {d.AuxOscKeyMask[l], d.AuxOscTrueFMMask[l], d.AuxOscInput2Mask[l], d.AuxOscRangeRel[l],
                    d.AuxOscRangeAbs[l], d.AuxOscNoteOffset[l], d.AuxOscDetuneSum[l],
                    d.AuxOscTrackingScale[l]});
}

void PrepareOscillatorPitch(XPatch& p, int l) {
    PrepareMainOscPitch(p, l);
    PrepareAuxOscPitch(p, l);
}

void PrepareOperatorPitch(XPatch& p, int g, int l) {
    XPatchDerived& d = p.Derived;
    SetOperatorBase(p, g, l);
    d.OpKeyTrackMask[g][l] = p.OPFixedFreq[g][l] > 0.0f ? 0 : -1;
    RangePair(p.OPRange[g][l], d.OpRangeRel[g][l], d.OpRangeAbs[g][l]);
    d.OpTrackingScale[g][l] = p.OPTracking[g][l] / 12.0f;
    d.FopSkirtScale[g][l] = p.FOPSkirt[g][l] / 2147483648.0f;
    d.OpRateScale[g][l] = p.OPRateScaling[g][l] * 3.0f / 103.0f;
    // The breakpoint is a key 0..127 (a file or the randomizer may hold anything; 128 would divide
    // by zero, NaN counts as 0).
    const float b = p.OPBreakpoint[g][l];
    const float breakpoint = b >= 0.0f ? (b <= 127.0f ? b : 127.0f) : 0.0f;
    d.OpKeyScaleLeft[g][l] = QuotientOrZero(1.0f, breakpoint + 1.0f);
    d.OpKeyScaleRight[g][l] = QuotientOrZero(1.0f, 128.0f - breakpoint);
    d.OpKeyCurveLeft[g][l] = (p.OPScaleLR[g][l] & 1) ? 0.0f : 1.0f;
    d.OpKeyCurveRight[g][l] = (p.OPScaleLR[g][l] & 2) ? 0.0f : 1.0f;
    d.OpTrueFMMask[g][l] = (p.OPTrueFM[g][l] & 1) ? -1 : 0;
    d.OpInput2Mask[g][l] = (p.OPTrueFM[g][l] & 2) ? 0x7FFFFFFF : -1;
}

void RecalcTunedPitches(XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        SetTunedRatios(p, l);
        for (int g = 0; g < 2; ++g) SetOperatorBase(p, g, l);
    }
}

void PreparePitchExpCorrection(XPatch& p) {
    XPatchDerived& d = p.Derived;
    for (int l = 0; l < 4; ++l) {
        d.OscPitchExpCorrection[l] = IsUnitExponent(p.OscPitchExp[l]) ? 0.0f : kPitchExpCorrection;
        d.AuxOscPitchExpCorrection[l] = IsUnitExponent(p.AuxOscPitchExp[l]) ? 0.0f : kPitchExpCorrection;
        for (int g = 0; g < 2; ++g)
            d.OpPitchExpCorrection[g][l] = IsUnitExponent(p.OPPitchExp[g][l]) ? 0.0f : kPitchExpCorrection;
    }
    d.OscSyncUsed = 0;
    d.AuxOscSyncUsed = 0;
    for (int l = 0; l < 4; ++l) {
        if (p.OscSyncMaster[l] != 0) d.OscSyncUsed = 1;
        if (p.AuxOscSyncMaster[l] != 0) d.AuxOscSyncUsed = 1;
    }
}

} // namespace mv
