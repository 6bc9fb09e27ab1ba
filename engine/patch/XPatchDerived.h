#pragma once
// The values the patch preparation derives from a part's sound parameters for the voice engine:
// rates and phase scales for the part's sample rate and oversampling, wave-table shapes, pitch
// factors, filter coefficients, lane masks and the flags that let the renderers skip stages that
// nothing feeds. None of them is stored in patch files; PreparePatch renews them all.
//
// Lane arrays follow the record's convention (lane n of a module is instance n); rate values
// hold the same number in all four lanes so that kernels load them as vectors. Gather bases are
// 32-bit offsets in floats from the table set's origin (0 with no table set).
#include <cstdint>

#include "engine/patch/XRouteGroup.h"

namespace mv {

inline constexpr int kSuperVoiceCount = 16;
inline constexpr int kMorphBanks = 8;
inline constexpr int kVocoderSlots = 16;
inline constexpr int kMaxVocoderBands = 2 * kVocoderSlots;

// Render steps per output frame as a power of two: Oversample 0 renders one step, any other value
// two, or four when its value-2 bit is set. Every rate of the part is derived from this same
// count, so the derived rates always match the steps the frame renders.
constexpr int RenderStepShift(int32_t oversample) {
    return oversample == 0 ? 0 : (oversample & 2) ? 2 : 1;
}
// The same count for the effect stage: it runs per render step when the value-8 bit is set,
// else once per frame.
constexpr int EffectStepShift(int32_t oversample) {
    return (oversample & 8) ? RenderStepShift(oversample) : 0;
}

// The five coefficients of a biquad (a0 = 1), each in four lanes.
struct alignas(16) XBiquadLanes {
    float b0[4], b1[4], b2[4], a1[4], a2[4];
};

// A fourth-order low-pass as two sections with numerator 1 + 2z^-1 + z^-2 and one input gain.
struct alignas(16) XLowpassLanes {
    float Gain[4], c1[4], c2[4], c3[4], c4[4];
};

// Flags of one matrix row group (four routes).
struct XRouteGroupUse {
    int32_t InUse; // a route has a source and a destination
    int32_t Curve; // a route reads a curve
    int32_t Dest2; // a route has a second destination
    int32_t Shape; // a route is scaled by a shape source
};

// Biquad designs of one vocoder layout side: 16 slots of two bands, each band in two lanes.
struct alignas(16) XVocoderDesign {
    float b0[kVocoderSlots][4], b1[kVocoderSlots][4], b2[kVocoderSlots][4], a1[kVocoderSlots][4],
        a2[kVocoderSlots][4];
};

struct alignas(16) XPatchDerived {
    // ---- Rates (Part's base rate w, render rate C, generator rate O, effect rate v) ----------
    alignas(16) float RenderRate[4];
    alignas(16) float GeneratorRate[4];
    alignas(16) float GeneratorPeriod[4];
    alignas(16) float PhasePerHz[4];       // 2^32 / O
    alignas(16) float RenderPhasePerHz[4]; // 2^32 / C
    alignas(16) float HyperPhasePerHz[4];  // 2^32 / (O (L + 1))
    alignas(16) float HyperRate[4];        // O (L + 1)
    alignas(16) float HyperTwoOverSteps[4];
    alignas(16) float HyperOneOverSteps[4];
    alignas(16) float HyperHalfSteps[4];
    alignas(16) float HyperSyncPhasePerHz[4]; // 2^32 / (6 O)
    alignas(16) float HyperPeriod[4];         // 1 / O
    alignas(16) float HyperTwoPeriods[4];     // 2 / O
    alignas(16) float FmDepthScale[4];
    alignas(16) float NoiseMixGain[4];
    alignas(16) float AuxFormantGain[4];
    alignas(16) float AuxFormantLevel[4];
    alignas(16) float AuxFilterTuneScale[4];
    alignas(16) float FilterTuneScale[4];
    alignas(16) float CrossfadeStep[4];
    alignas(16) float CrossfadeRestart[4];
    alignas(16) float ControlTick[4];  // seconds per control tick
    alignas(16) float RateModScale[4]; // ControlTick x ControlModFactor
    alignas(16) float ControlSmoothing[4];
    alignas(16) float TransModCoeff[4];
    alignas(16) float RateRatio44k[4];
    alignas(16) float NyquistScale[4];
    alignas(16) float NyquistCorner[4];
    alignas(16) float OscHarmonicLimit[4];
    alignas(16) float FxRate[4];
    alignas(16) float FxRateInverse[4];
    alignas(16) float UndersampleFactor[4];
    int32_t HyperSteps;     // the hyper loop bound L
    int32_t ControlSteps;   // control stages per control tick
    int32_t MidiModSamples; // samples between MIDI-modulation ticks
    float MidiModStep;      // the same in seconds

    // ---- Rate scaling ---------------------------------------------------------------------
    alignas(16) float FxFilterScale[4];
    alignas(16) float AuxOscDCCoefficient[4];
    alignas(16) float MixerDCCoefficient[4];
    alignas(16) float AmplifierDCCoefficient[4];
    alignas(16) float OversampleFactor[4];
    alignas(16) float OversampleFactor24[4]; // 2^24 x OversampleFactor
    alignas(16) float PartDCCoefficient[4];
    alignas(16) float FxDCCoefficient[4];

    // ---- Oscillator waves (per lane) ------------------------------------------------------
    alignas(16) int32_t OscLevelStep[4]; // LevelSpacing + 1
    alignas(16) int32_t OscLowLevel[4];
    alignas(16) int32_t OscHighLevel[4];
    alignas(16) uint32_t OscPhaseMask[4];
    alignas(16) float OscIndexScale[4];
    alignas(16) float OscInterpScale[4];
    alignas(16) int32_t OscFrameCount[4];
    alignas(16) int32_t OscLastFrame[4];
    alignas(16) float OscFrame[4];        // the frame in use
    alignas(16) float OscFrameInverse[4]; // 1.00001 / frames
    alignas(16) float OscFrameMin[4];
    alignas(16) float OscFrameMax[4];
    alignas(16) int32_t OscFoldMask[4];
    alignas(16) int32_t OscLevelStride[4]; // size + 1
    alignas(16) int32_t OscFrameStride[4]; // floats of one frame
    alignas(16) int32_t OscWaveLog2[4];
    // The wave ids the shapes above were derived from. Voices bind these, never the cells: the
    // editor's drain thread writes a cell before the preparation that derives its shape.
    alignas(16) int32_t OscWaveId[4];

    // ---- Aux-oscillator and operator waves --------------------------------------------------
    alignas(16) int32_t AuxOscWaveSize[4];
    alignas(16) int32_t AuxOscWaveLog2[4];
    alignas(16) int32_t AuxOscHighLevel[4];
    alignas(16) uint32_t AuxOscPhaseMask[4];
    alignas(16) float AuxOscIndexScale[4];
    alignas(16) float AuxOscInterpScale[4];
    alignas(16) int32_t AuxOscLevelStride[4];
    alignas(16) int32_t AuxOscWaveId[4];
    alignas(16) int32_t OpWaveSize[2][4];
    alignas(16) int32_t OpWaveLog2[2][4];
    alignas(16) int32_t OpHighLevel[2][4];
    alignas(16) uint32_t OpFracMask[2][4];
    alignas(16) float OpIndexScale[2][4];
    alignas(16) float OpFracScale[2][4];
    alignas(16) int32_t OpMaxFrame[2][4];
    alignas(16) int32_t OpWaveId[2][4];

    // ---- Formants (aux oscillator, per lane) --------------------------------------------------
    alignas(16) int32_t FormantBase[4];
    alignas(16) uint32_t FormantPhaseMask[4];
    alignas(16) float FormantIndexScale[4];
    alignas(16) float FormantInterpScale[4];
    alignas(16) float FormantFeed[4];
    alignas(16) float FormantDC[4];
    alignas(16) float FormantSlope[4];
    alignas(16) float FormantRatioOffset[4];
    alignas(16) float FormantRatioScale[4];
    alignas(16) float FormantPitch[4];
    alignas(16) float FormantCorner[4];
    float FormantCurveStart, FormantCurveRange, FormantCurveScale;

    // ---- Super oscillators (sub-voice k, lane) ------------------------------------------------
    alignas(16) float SuperDetune[kSuperVoiceCount][4];
    alignas(16) float SuperLevel[kSuperVoiceCount][4];
    alignas(16) float SuperCrossWeight[kSuperVoiceCount][4];
    alignas(16) float AuxSuperDetune[kSuperVoiceCount][4];
    alignas(16) float AuxSuperLevel[kSuperVoiceCount][4];
    alignas(16) float AuxSuperCrossWeight[kSuperVoiceCount][4];
    alignas(16) float SuperFilterScale[4];
    alignas(16) float AuxSuperFilterScale[4];
    uint64_t GeneratorKey[4]; // what each generator wave was last built from
    int32_t SuperSaws;        // the largest count of the four lanes, 1..16
    int32_t AuxSuperSaws;
    int32_t SuperSawSpan; // SuperSaws x 16: the byte span of the sub-voice loops
    int32_t AuxSuperSawSpan;

    // ---- Pitch ----------------------------------------------------------------------------
    alignas(16) float OscTunedRatio[4];
    alignas(16) int32_t OscKeyMask[4]; // all ones: the oscillator follows the keyboard
    alignas(16) float OscRangeRel[4];
    alignas(16) float OscRangeAbs[4];
    alignas(16) float OscNoteOffset[4];
    alignas(16) float OscDetuneSum[4];
    alignas(16) float OscTrackingScale[4];
    alignas(16) int32_t OscTrueFMMask[4];
    alignas(16) int32_t OscInput2Mask[4];
    alignas(16) float OscPitchExpCorrection[4];
    alignas(16) float AuxOscTunedRatio[4];
    alignas(16) int32_t AuxOscKeyMask[4];
    alignas(16) float AuxOscRangeRel[4];
    alignas(16) float AuxOscRangeAbs[4];
    alignas(16) float AuxOscNoteOffset[4];
    alignas(16) float AuxOscDetuneSum[4];
    alignas(16) float AuxOscTrackingScale[4];
    alignas(16) int32_t AuxOscTrueFMMask[4];
    alignas(16) int32_t AuxOscInput2Mask[4];
    alignas(16) float AuxOscPitchExpCorrection[4];
    int32_t OscSyncUsed;
    int32_t AuxOscSyncUsed;

    // ---- FM operators (group, lane) -----------------------------------------------------------
    alignas(16) float OpBaseFactor[2][4];
    alignas(16) float OpNoteOffset[2][4];
    alignas(16) int32_t OpKeyTrackMask[2][4];
    alignas(16) float OpRangeAbs[2][4];
    alignas(16) float OpRangeRel[2][4];
    alignas(16) float OpTrackingScale[2][4];
    alignas(16) float FopSkirtScale[2][4];
    alignas(16) float OpRateScale[2][4];
    alignas(16) float OpKeyScaleLeft[2][4];
    alignas(16) float OpKeyScaleRight[2][4];
    alignas(16) float OpKeyCurveLeft[2][4];
    alignas(16) float OpKeyCurveRight[2][4];
    alignas(16) int32_t OpTrueFMMask[2][4];
    alignas(16) int32_t OpInput2Mask[2][4];
    alignas(16) float OpPitchExpCorrection[2][4];
    alignas(16) int32_t FopWave[2][4]; // gather base of the formant wave
    alignas(16) int32_t FopMaskA[2][4];
    alignas(16) int32_t FopMaskB[2][4];
    alignas(16) float FopLevelC[2][4];
    int32_t FopUsesWave;

    // ---- Filters and comb -------------------------------------------------------------------
    alignas(16) float AuxFilterReso12x4[4];
    alignas(16) float AuxFilterReso24x4[4];
    alignas(16) float AuxFilterRangeRel[4];
    alignas(16) float AuxFilterRangeAbs[4];
    alignas(16) float FilterRangeRel[4];
    alignas(16) float FilterRangeAbs[4];
    alignas(16) float CombRangeRel[4];
    alignas(16) float CombRangeAbs[4];
    alignas(16) float AuxFilterTrackingScale[4];
    alignas(16) float FilterTrackingScale[4];
    alignas(16) float CombTrackingScale[4];
    alignas(16) float AuxFilterLowerClamp[4];
    alignas(16) float FilterLowerClamp[4];
    alignas(16) int32_t FilterNormalizeMask[4];
    alignas(16) float AuxFilterLimit12[4]; // the scaled limiter values
    alignas(16) float AuxFilterLimit24[4];
    alignas(16) int32_t DiodeMask[4][4];
    alignas(16) float CombDelaySamples[4];
    alignas(16) int32_t CombDelayBytes[4];
    alignas(16) int32_t CombDelayLast[4]; // CombDelayBytes - 4
    // The mode words the kernels branch on: the low six bits of the mode, 0x80 with an FM input
    // and 0x40 with a side input in use. The stored modes stay as the patch has them.
    int32_t AuxFilterModeWord;
    int32_t FilterModeWord;
    int32_t CombModeWord;

    // ---- Biquad designs ----------------------------------------------------------------------
    XBiquadLanes PartEq[3];
    int32_t PartEqSpan; // 16 x the highest band in use
    // Morph banks: per bank the five base coefficients, then the five morph differences.
    alignas(16) float MorphBank[kMorphBanks][10][4];
    alignas(16) float MorphLimiter[4]; // the negated FilterLimiter
    int32_t MorphBankSpan;
    int32_t MixerFilterActive;
    XLowpassLanes MixerFilter;
    // The mixer's lo-fi stages: the derater's reload (Derater + 1) and the bit reduction's words
    // per lane (Resolution n: the bit mask of the kept bits and the three group masks that choose
    // the correction before the quantisation).
    int32_t DeraterActive, ResolutionActive;
    alignas(16) int32_t DeraterReload[4];
    alignas(16) int32_t ResolutionMask[4];
    alignas(16) int32_t ResolutionGroupA[4];
    alignas(16) int32_t ResolutionGroupB[4];
    alignas(16) int32_t ResolutionGroupC[4];
    XLowpassLanes UpsampleFilter;
    // Vocoder: modulator and carrier of the band layout, then of the morph layout.
    XVocoderDesign VocoderBandModulator, VocoderBandCarrier, VocoderMorphModulator, VocoderMorphCarrier;
    int32_t VocoderPreSpan, VocoderPostSpan, VocoderFastSpan, VocoderSlowSpan;

    // ---- Control and modulation ---------------------------------------------------------------
    alignas(16) float LfoRateValue[4];
    alignas(16) float AuxLfoRateValue[4];
#define MV_FX_DERIVED
#include "engine/patch/EffectFields.inc"
    alignas(16) float EnvRate[11][4];
    alignas(16) float AuxEnvRate[11][4];
    alignas(16) float OpEnvRate[2][11][4];
    alignas(16) float LagRate[4];
    alignas(16) float SampleHoldRate[4];
    // Interpolation masks of the curve and shape limits: all ones where the limit is 0 or above.
    alignas(16) int32_t EnvCurveMask[11][4];
    alignas(16) int32_t AuxEnvCurveMask[11][4];
    alignas(16) int32_t OpEnvCurveMask[2][11][4];
    alignas(16) int32_t OpLevelCurveMask[2][4];
    alignas(16) int32_t LagCurveMask[4];
    alignas(16) int32_t LfoShapeMask[4];
    alignas(16) int32_t AuxLfoShapeMask[4];
#define MV_FX_ROW_MASK(mask, limit) alignas(16) int32_t mask[2][4];
#define MV_FX_DERIVED_MASKS
#include "engine/patch/EffectFields.inc"
#undef MV_FX_ROW_MASK
    alignas(16) int32_t AuxFilterFeedback12CurveMask[4];
    alignas(16) int32_t AuxFilterFeedback24CurveMask[4];
    alignas(16) int32_t FilterFeedbackCurveMask[4];
    alignas(16) int32_t CombFeedbackCurveMask[4];
    alignas(16) int32_t DriverCurveMask[4];
    alignas(16) int32_t ShaperCurveMask[4];
    alignas(16) int32_t CompressorCurveMask[4];
    alignas(16) int32_t ModCurveMask[8][4];
    alignas(16) int32_t MidiModCurveMask[4][4];
    alignas(16) int32_t NoteModCurveMask[4][4];
    alignas(16) int32_t OffModCurveMask[4];
    alignas(16) int32_t FXModCurveMask[4];
    alignas(16) float FX2CrossFadeComplement[4];
    alignas(16) float FX3CrossFadeComplement[4];
    alignas(16) int32_t AltSignMask[4];
    alignas(16) float PanValue[4];
    alignas(16) float PartLevelLanes[4];
    alignas(16) float ExtInputMixLanes[4];
    alignas(16) float DelayMatrix[4][4]; // the delay's mixing matrix, row-major
    // The effect matrix: part-level routes.
    XRouteGroup FxRoute;
    // Activity flags.
    int32_t LagActive, SampleHoldActive, PostFilterInputActive, SyncModActive, TransModActive, AveragerActive,
        AuxAveragerActive, EnvModActive, AuxEnvModActive, FxModActive, LimiterActive;
    XRouteGroupUse ModGroups[8];
    XRouteGroupUse MidiModGroups[4];
    XRouteGroupUse NoteModGroups[4];
    XRouteGroupUse OffModGroup;
    int32_t ModGroupCount, MidiModGroupCount, NoteModGroupCount; // the last group in use, at least 1
    int32_t ModAudioGroups, ModFastGroups; // AudioModMatrix and FastModMatrix held to ModGroupCount
    // Direct modulation: the OR of the six target ids, and each target's voice offset.
    int32_t DirectModInUse;
    int32_t DirectModOffset[6];
    int32_t VoiceLfoCount, VoiceAuxLfoCount;
    int32_t TransposeAbs;
    int32_t StepSeqLastStep;
    int32_t EditModRows; // the editor matrix's rows the drain walks: the last one with a target
    const float* PartModSourceCell;
};

} // namespace mv
