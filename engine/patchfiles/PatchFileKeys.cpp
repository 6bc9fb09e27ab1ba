#include "engine/patchfiles/PatchFileKeys.h"

#include <array>
#include <iterator>
#include <string>
#include <utility>

#include "engine/patch/XPatchFieldList.h"

namespace mv {
namespace {

// Keys take their text, position and number kind from the field's line in XPatchSound.inc; the
// tables here add only what files do with them (order, options, renumbering, rules).
enum class XKeyHalf : uint8_t {
    First,  // the field's key: a lane field, the first operator group, a pair's main half, main left
    Second, // the second operator group's key, or a PairLR's main right
    Aux,    // a pair's aux half, or a PairLR's aux left
    Aux2,   // a PairLR's aux right
};

constexpr XPatchKey FieldKey(XFieldIndex index, XKeyHalf half) {
    const XPatchField& f = SoundField(index);
    const XKeyKind kind = f.Kind == XFieldKind::Float ? XKeyKind::Float : XKeyKind::Int;
    const bool lr = f.Shape == XFieldShape::PairLR;
    const char* name = nullptr;
    uint32_t at = 0;
    switch (half) {
    case XKeyHalf::First:
        name = f.Key;
        break;
    case XKeyHalf::Second:
        name = f.Key2;
        at = lr ? 4 : 0; // a second operator group lies a unit group further on
        break;
    case XKeyHalf::Aux:
        name = f.AuxKey;
        at = 8;
        break;
    case XKeyHalf::Aux2:
        name = f.AuxKey2;
        at = 12;
        break;
    }
    if (name == nullptr) throw "the field has no key of that half";
    XPatchKey key{name, f.Offset + at, kind};
    // A pair key without L/R fills both channels of its half; an equal field fills every copy.
    if (f.Shape == XFieldShape::Pair) key.Copies = 2;
    if (f.Shape == XFieldShape::Equal) key.Copies = uint8_t(f.Count);
    return key;
}

// A key the record names differently (an older name, a name the file format gives a field
// of another module, a trim of the voice slots): its own text at a field's position.
constexpr XPatchKey NamedKey(std::string_view name, XFieldIndex index, uint32_t at = 0) {
    const XPatchField& f = SoundField(index);
    if (at >= 4 * f.Count) throw "the position lies outside the field";
    return XPatchKey{name, f.Offset + at, f.Kind == XFieldKind::Float ? XKeyKind::Float : XKeyKind::Int};
}

#define K(field) FieldKey(XFieldIndex::field, XKeyHalf::First)
#define K2(field) FieldKey(XFieldIndex::field, XKeyHalf::Second)
#define AUX(field) FieldKey(XFieldIndex::field, XKeyHalf::Aux)
#define AUX2(field) FieldKey(XFieldIndex::field, XKeyHalf::Aux2)
#define N(name, field, ...) NamedKey(name, XFieldIndex::field __VA_OPT__(, ) __VA_ARGS__)

// Fields outside the sound parameters (the sample file names, the equalizer).
#define O(field) uint32_t(offsetof(XPatch, field))
constexpr XPatchKey F(std::string_view name, uint32_t offset) {
    return XPatchKey{name, offset, XKeyKind::Float};
}
constexpr XPatchKey P(std::string_view name, uint32_t offset) {
    return XPatchKey{name, offset, XKeyKind::SamplePath};
}

// Operator stage arrays hold 11 stages of four lanes per operator group.
constexpr int kOpStageGroup = kStages * 16;

constexpr XPatchKey kOscKeys[] = {
    K(OscWaveform).With(XRenumber::OscWaveform),
    K(OscWaveIndex),
    K(OscWaveOver),
    K(OscWavePos),
    K(OscSemitone),
    K(OscTranspose),
    K(OscDetune),
    K(OscFixedFreq),
    K(OscCrossfade),
    K(OscCrosswave),
    K(OscInterpolate),
    K(OscRange),
    K(OscBandlimit),
    K(OscCenter),
    K(OscTracking),
    K(OscRatio),
    K(OscPW),
    K(OscSkew),
    K(OscStartPhase),
    K(OscSync),
    K(OscLevel),
    K(OscWaveShape),
    K(OscWaveSigma1),
    K(OscWaveSigma2),
    K(OscWaveLevel),
    K(OscWaveStartLevel),
    K(OscPulseShape),
    K(OscPulseSigma1),
    K(OscPulseSigma2),
    K(OscPulseLevel),
    K(OscPulseStartLevel),
    K(OscRampShape),
    K(OscRampLevel),
    K(OscRampStartLevel),
    K(OscQuantize),
    K(OscUndertone),
    K(OscOvertone).With(XKeyRule::OvertoneFloat),
    K(OscFMInput1).With(XRenumber::SignalSource),
    K(OscFMInput2).With(XRenumber::SignalSource),
    K(OscFMLevel1),
    K(OscFMLevel2),
    K(OscFMDelay2),
    K(OscMute),
    K(OscPhaseLocked),
    K(OscTrueFM).With(XKeyRule::TrueFM),
    K(OscPitchExp),
    K(OscSyncMaster),
};

constexpr XPatchKey kSampleOscKeys[] = {
    P("SampleOscFile", O(SampleOscFile)).Units(sizeof(XOwnedText), 4 * sizeof(XOwnedText)),
    K(SampleOscLoop),
    K(SampleOscLevel),
    K(SampleOscFMLevel),
    K(SampleOscStart),
    K(SampleOscLoopStart).With(XKeyRule::LoopStart, O(SampleOscStart)),
    K(SampleOscLoopLength),
    K(SampleOscMix),
    K(SampleOscMod),
    K(SampleOscSync),
};

constexpr XPatchKey kGrainOscKeys[] = {
    K(GrainOscMode),  K(GrainOscStart), K(GrainOscEnd),     K(GrainOscDuration), K(GrainOscLength),
    K(GrainOscSweep), K(GrainOscRound), K(GrainOscDensity), K(GrainOscWindow),   K(GrainOscFunction),
};

constexpr XPatchKey kAuxOscKeys[] = {
    K(AuxOscWaveform).With(XRenumber::AuxWaveform),
    K(AuxOscSemitone),
    K(AuxOscTranspose),
    K(AuxOscDetune),
    K(AuxOscFixedFreq),
    K(AuxOscInterpolate),
    K(AuxOscRange),
    K(AuxOscCenter),
    K(AuxOscTracking),
    K(AuxOscRatio),
    K(AuxOscStartPhase),
    K(AuxOscPW),
    K(AuxOscSkew),
    K(AuxOscSync),
    K(AuxOscLevel),
    K(AuxOscSawShape),
    K(AuxOscSawSigma1),
    K(AuxOscSawSigma2),
    K(AuxOscSawLevel),
    K(AuxOscSawStartLevel),
    K(AuxOscPulseShape),
    K(AuxOscPulseSigma1),
    K(AuxOscPulseSigma2),
    K(AuxOscPulseLevel),
    K(AuxOscPulseStartLevel),
    K(AuxOscRampShape),
    K(AuxOscRampLevel),
    K(AuxOscRampStartLevel),
    K(AuxOscQuantize),
    K(AuxOscOvertone).With(XKeyRule::OvertoneUnsigned),
    K(AuxOscMorph),
    K(AuxOscMorphPW),
    K(AuxOscMorphWidth).With(XKeyRule::MorphWidth),
    K(AuxOscDCFilter),
    K(AuxOscFMInput1).With(XRenumber::SignalSource),
    K(AuxOscFMInput2).With(XRenumber::SignalSource),
    K(AuxOscFMLevel1),
    K(AuxOscFMLevel2),
    K(AuxOscFMDelay2),
    K(AuxOscMute),
    K(AuxOscPhaseLocked),
    K(AuxOscTrueFM).With(XKeyRule::TrueFM),
    K(AuxOscPitchExp),
    K(AuxOscSyncMaster),
    K(AuxOscFormants),
    K(AuxOscFormantFeed),
    K(AuxOscFormantPeak),
    N("AuxOscMix", MixerBalance).Never().With(XKeyRule::InterimAuxOnly),
};

// The keys of the super oscillator and of its aux twin (A: nothing or Aux).
#define MV_SUPEROSC_KEYS(A)                                                                                  \
    K(A##SuperOscSaws), K(A##SuperOscLevel), K(A##SuperOscTune), K(A##SuperOscFilter), K(A##SuperOscCross),  \
        K(A##SuperOscType).With(XKeyRule::SuperOscType, O(A##SuperOscShape)), K(A##SuperOscShape),           \
        K(A##SuperOscSpread)
constexpr XPatchKey kSuperOscKeys[] = {MV_SUPEROSC_KEYS()};

constexpr XPatchKey kAuxSuperOscKeys[] = {MV_SUPEROSC_KEYS(Aux)};

constexpr XPatchKey kOperatorKeys[] = {
    K(OPWaveform),
    K(OPTranspose),
    K(OPCoarse),
    K(OPFine),
    K(OPDetune),
    K(OPFixedFreq),
    K(OPInterpolate),
    K(OPRange),
    K(OPCenter),
    K(OPTracking),
    K(OPStartPhase),
    K(OPLevel),
    K(OPGain),
    K(OPLeveler),
    K(OPLoweler),
    K(OPQuantize),
    K(OPOvertone),
    K(OPFMInput1).With(XRenumber::SignalSource),
    K(OPFMInput2).With(XRenumber::SignalSource),
    K(OPFMLevel1),
    K(OPFMLevel2),
    K(OPFMDelay2),
    K(OPFMRoute1),
    K(OPFMRoute2),
    K(OPFMRoute3),
    K(OPFMRoute4),
    K(OPBreakpoint),
    K(OPScaleLR),
    K(OPDepthL),
    K(OPDepthR),
    K(OPAmpModSense),
    K(OPPitchModSense),
    K(OPVelocitySense),
    K(OPRateScaling),
    K(OPCarrier),
    K(OPXCurve).OnlyUnits(0x0F, 0x0F),
    K(OPXCurveLimit).OnlyUnits(0x0F, 0x0F),
    K(OPMute),
    K(OPEnvDeclick),
    K(OPEnvQuantize).With(XKeyTransform::Quantize),
    K(OPEnvRetrigger),
    K(OPPhaseLocked),
    K(OPTrueFM).With(XKeyRule::TrueFM),
    K(OPPitchExp),
    K(FOPMode),
    K(FOPStrength),
    K(FOPWidth),
    K(FOPSkirt),
    K(FOPCenter),
    K(FOPBandwidth),
    K(OPEnvStart),
    K(OPEnvTime).At(0, 9, 16).Units(4, kOpStageGroup).InBlock(1),
    K(OPEnvLevel).At(0, 9, 16).Units(4, kOpStageGroup).InBlock(1),
    K(OPEnvCurve).At(0, 9, 16).Units(4, kOpStageGroup).InBlock(1),
    K(OPEnvCurveLimit).At(0, 9, 16).Units(4, kOpStageGroup).InBlock(1),
    K(OPEnvStep).At(0, 9, 16).Units(4, kOpStageGroup).With(XKeyTransform::Step16).InBlock(1),
    K2(OPXCurve).OnlyUnits(0xF0, 0xF0),
    K2(OPXCurveLimit).OnlyUnits(0xF0, 0xF0),
};

constexpr XPatchKey kRingModKeys[] = {
    K(RingModInput1).With(XRenumber::SignalSource),
    K(RingModInput2).With(XRenumber::SignalSource),
    K(RingModLevel1),
    K(RingModLevel2),
    K(RingModOffset),
    K(RingModUnipolar),
};

constexpr XPatchKey kMixerKeys[] = {
    K(MixerInput1).With(XRenumber::SignalSource),
    K(MixerInput2).With(XRenumber::SignalSource),
    K(MixerInput3).With(XRenumber::SignalSource),
    K(MixerInput4).With(XRenumber::SignalSource),
    K(MixerLevel1),
    K(MixerLevel2),
    K(MixerLevel3),
    K(MixerLevel4),
    K(MixerVectorX),
    K(MixerVectorY),
    K(MixerCutoff),
    K(MixerShape),
    K(MixerOverdrive),
    K(MixerDistortion),
    K(MixerDCFilter),
    K(MixerLevel),
    K(MixerBalance),
    K(MixerCrossMix),
    K(MixerMute),
    K(MixerOscMix),
    K(OperatorMix),
    K(Derater),
    K(Resolution),
};

constexpr XPatchKey kNoiseKeys[] = {
    K(NoiseColor),
    K(NoiseLevel),
    K(NoiseMix),
    K(OscDrift),
    K(OscThermalShape),
    K(OscDriftShape),
    K(AuxOscDrift),
    K(AuxOscThermalShape),
    K(AuxOscDriftShape),
    K(FilterDrift),
    K(FilterThermalShape),
    K(FilterDriftShape),
    K(FilterNoise).Stored(XKeyKind::FloatGeneral),
    K(NoiseOscSync),
    K(NoiseAuxOscSync),
    K(NoiseSyncSeed),
};

constexpr XPatchKey kExtInputKeys[] = {
    K(DigitizerOn),
    K(ExternalMixer),
    K(ExternalFX),
};

constexpr XPatchKey kRouterKeys[] = {
    K(MixerRouter),
    K(PreFilterRouter),
    K(PostFilterRouter),
    K(AmplifierRouter),
};

constexpr XPatchKey kMorphBankKeys[] = {
    K(FilterLimiter),
    K(BankFilterInput).At(1, 8, 16).InBlock(1),
    K(BankFilterChain).At(1, 8, 16).InBlock(1),
    K(BankFilterOutput).At(1, 8, 16).InBlock(1),
    K(BankFilterType).At(1, 8, 16).InBlock(1),
    K(BankFilterFrequency).At(1, 8, 16).InBlock(1),
    K(BankFilterQ).At(1, 8, 16).InBlock(1),
    K(BankFilterGain).At(1, 8, 16).InBlock(1),
    K(BankFilterTypeMorph).At(1, 8, 16).InBlock(1),
    K(BankFilterFrequencyMorph).At(1, 8, 16).InBlock(1),
    K(BankFilterQMorph).At(1, 8, 16).InBlock(1),
    K(BankFilterGainMorph).At(1, 8, 16).InBlock(1),
};

constexpr XPatchKey kAuxFilterKeys[] = {
    K(AuxFilterBypass),
    K(AuxFilterCutoff),
    K(AuxFilterTune),
    K(AuxFilterVelocity),
    K(AuxFilterNegative),
    K(AuxFilterDeclick),
    K(AuxFilterRange),
    K(AuxFilterCenter),
    K(AuxFilterTracking),
    K(AuxFilterReso),
    K(AuxFilterReso12),
    K(AuxFilterReso24),
    K(AuxFilterGain),
    K(AuxFilterFeedback12),
    K(AuxFilterFeedback12Curve).With(XRenumber::ShaperCurve),
    K(AuxFilterFeedback12CurveLimit),
    K(AuxFilterFeedback12Symmetry),
    K(AuxFilterFeedback12Shift),
    K(AuxFilterFeedback24),
    K(AuxFilterFeedback24Curve).With(XRenumber::ShaperCurve),
    K(AuxFilterFeedback24CurveLimit),
    K(AuxFilterFeedback24Symmetry),
    K(AuxFilterFeedback24Shift),
    K(AuxFilterLimiter12),
    K(AuxFilterLimiter24),
    K(AuxFilterLow),
    K(AuxFilterHigh),
    K(AuxFilterBand),
    K(AuxFilterLow12),
    K(AuxFilterHigh12),
    K(AuxFilterBand12),
    K(AuxFilterLow24),
    K(AuxFilterHigh24),
    K(AuxFilterBand24),
    K(AuxFilter12Level),
    K(AuxFilter24Level),
    K(AuxFilterBand12Init),
    K(AuxFilterLow12Init),
    K(AuxFilterBand24Init),
    K(AuxFilterLow24Init),
    K(AuxFilterDistance),
    K(AuxFilterRouting),
    K(AuxFilterChain),
    K(AuxFilterFMInput).With(XRenumber::SignalSource),
    K(AuxFilterFMLevel),
    K(AuxFilterSideInput).With(XRenumber::SignalSource),
    K(AuxFilterSideLevel),
};

constexpr XPatchKey kFilterKeys[] = {
    K(FilterType),
    K(FilterCutoff),
    K(FilterTune),
    K(FilterVelocity),
    K(FilterNegative),
    K(FilterDeclick),
    K(FilterRange),
    K(FilterCenter),
    K(FilterTracking),
    K(FilterReso),
    K(FilterGain),
    K(FilterAuxInput),
    K(FilterQompensate),
    K(FilterNormalize),
    K(FilterFeedback),
    K(FilterFeedbackCurve).With(XRenumber::ShaperCurve),
    K(FilterFeedbackCurveLimit),
    K(FilterFeedbackSymmetry),
    K(FilterFeedbackShift),
    K(FilterPostFeed),
    K(FilterPole0),
    K(FilterPole1),
    K(FilterPole2),
    K(FilterPole3),
    K(FilterPole4),
    K(FilterPole1Init),
    K(FilterPole2Init),
    K(FilterPole3Init),
    K(FilterPole4Init),
    K(FilterLevel),
    K(FilterChain),
    K(FilterFMInput).With(XRenumber::SignalSource),
    K(FilterFMLevel),
    K(FilterSideInput).With(XRenumber::SignalSource),
    K(FilterSideLevel),
    K(DiodeType).OnlyUnits(0x3, 0x3),
    K(DiodeRouting).OnlyUnits(~0u, 0x3),
    K(DiodeDistance).OnlyUnits(~0u, 0x3),
    K(FilterCross).OnlyUnits(~0u, 0x3),
    N("FilterDrive", DriverLevel).Never(),
    N("FilterDriveCurve", DriverCurve).Never(),
    N("FilterDriveCurveLimit", DriverCurveLimit).Never(),
    N("FilterDriveShift", DriverShift).Never(),
    N("FilterPan", AmplifierPan).Never(),
    N("FilterShaperCurve", ShaperCurve).Never(),
    N("FilterShaperCurveLimit", ShaperCurveLimit).Never(),
    N("FilterShaperShift", ShaperShift).Never(),
    N("FilterDCFilter", AmplifierDCFilter).Never(),
    K(FilterMix).Never(),
    K(AuxFilterMix).Never(),
    N("PostFilterMix", AmplifierLevel).Never(),
    K(PreFilterMix).Never(),
    K(PostFilterInput).Never(),
    K(PostFilterInputMix).Never(),
};

constexpr XPatchKey kCombKeys[] = {
    K(CombFrequency),
    K(CombVelocity),
    K(CombRange),
    K(CombCenter),
    K(CombTracking),
    K(CombFeedback),
    K(CombDelay).With(XKeyRule::CombDelay),
    K(CombFeedbackCurve),
    K(CombFeedbackCurveLimit),
    K(CombPostFeed),
    K(CombForward),
    K(CombAfterward),
    K(CombFMInput),
    K(CombFMLevel),
    K(CombSideInput),
    K(CombSideLevel),
    K(CombGain),
    K(CombDamp),
    K(CombShape),
    K(CombInterpolate),
    K(CombLevel),
    K(CombChain),
    K(AuxFilterComb),
    K(FilterComb),
    K(CombAuxFilter),
    K(CombFilter),
    K(CombMix).Never(),
};

constexpr XPatchKey kDriverKeys[] = {
    K(DriverLevel),
    K(DriverCurve).With(XRenumber::ShaperCurve),
    K(DriverCurveLimit),
    K(DriverShift),
};

constexpr XPatchKey kShaperKeys[] = {
    K(ShaperLevel),
    K(ShaperCurve).With(XRenumber::ShaperCurve),
    K(ShaperCurveLimit),
    K(ShaperShift),
};

constexpr XPatchKey kCompressorKeys[] = {
    K(CompressorCurve).With(XRenumber::ShaperCurve),
    K(CompressorCurveLimit),
    K(CompressorThreshold),
    K(CompressorAmount).Never(),
    N("CompressorRatio", CompressorAmount),
    K(CompressorThru),
};

constexpr XPatchKey kAmplifierKeys[] = {
    K(AmplifierPan),
    K(AmplifierPanComp),
    K(AmplifierDCFilter),
    K(AuxFilterMix),
    K(FilterMix),
    K(CombMix),
    K(AmplifierLevel),
    K(AmplifierOverdrive),
    K(AmplifierDistortion),
    K(PreFilterMix),
    K(PostFilterInput).With(XRenumber::SignalSource),
    K(PostFilterInputMix),
    K(AmplifierMute),
    K(AmplifierThru),
};

// The keys of the LFO and of its aux twin (A: nothing or Aux).
#define MV_LFO_KEYS(A)                                                                                       \
    K(A##LfoShape).With(XRenumber::LfoShape), K(A##LfoShapeLimit), K(A##LfoRate), K(A##LfoStartPhase),       \
        K(A##LfoResetPhase), K(A##LfoLevel), K(A##LfoRandom), K(A##LfoSkew), K(A##LfoMin), K(A##LfoMax),     \
        K(A##LfoOffset), K(A##LfoSmooth), K(A##LfoFadeIn), K(A##LfoFadeOut), K(A##LfoFadeShift),             \
        K(A##LfoFadeStart), K(A##LfoDepth), K(A##LfoClocked), K(A##LfoFlipSign), K(A##LfoQuantize),          \
        K(A##LfoOneShot), K(A##LfoRealtimeSync), K(Voice##A##Lfo)
constexpr XPatchKey kLfoKeys[] = {MV_LFO_KEYS()};

constexpr XPatchKey kAuxLfoKeys[] = {MV_LFO_KEYS(Aux)};

// The keys of the envelope and of its aux twin (A: nothing or Aux).
#define MV_ENV_KEYS(A)                                                                                       \
    K(A##EnvStart), K(A##EnvSmooth), K(A##EnvDepth), K(A##EnvTime).At(0, 9, 16).InBlock(1),                  \
        K(A##EnvLevel).At(0, 9, 16).InBlock(1),                                                              \
        K(A##EnvCurve).At(0, 9, 16).With(XRenumber::EnvCurve).InBlock(1),                                    \
        K(A##EnvCurveLimit).At(0, 9, 16).InBlock(1),                                                         \
        K(A##EnvStep).At(0, 9, 16).With(XKeyTransform::Step16).InBlock(1),                                   \
        K(A##EnvLevel2).At(0, 9, 16).InBlock(1), K(A##EnvClocked), K(A##EnvDeclick),                         \
        K(A##EnvQuantize).With(XKeyTransform::Quantize), K(A##EnvRetrigger), K(A##EnvRelease),               \
        K(A##EnvSequence)
constexpr XPatchKey kEnvKeys[] = {MV_ENV_KEYS()};

constexpr XPatchKey kAuxEnvKeys[] = {MV_ENV_KEYS(Aux)};

constexpr XPatchKey kLagKeys[] = {
    K(LagTime),  K(LagCurve),   K(LagCurveLimit),
    K(LagLevel), K(LagOffset),  K(LagSmooth),
    K(LagDepth), K(LagClocked), K(LagQuantize).With(XKeyTransform::Quantize),
    K(LagGlide),
};

constexpr XPatchKey kSampleHoldKeys[] = {
    K(SampleHoldTime),   K(SampleHoldSource).With(XRenumber::ModSource),
    K(SampleHoldLevel),  K(SampleHoldOffset),
    K(SampleHoldSmooth), K(SampleHoldClocked),
};

constexpr XPatchKey kDirectModLaneKeys[] = {
    N("PostFilterModAmount", CombModAmount).Never(),
    K(OscModAmount),
    K(AuxOscModAmount),
    K(FilterModAmount),
    K(AuxFilterModAmount),
    K(CombModAmount),
    N("AmplifierModAmount", CombModAmount),
};

constexpr XPatchKey kModMatrixKeys[] = {
    K(ModSource).With(XRenumber::ModSource),
    K(ModDest).With(XRenumber::ModDest),
    K(ModDest2).With(XRenumber::ModDest),
    K(ModScale),
    K(ModShift),
    K(ModAmount),
    K(ModAmount2),
    K(ModOffset2),
    K(ModCurve).With(XRenumber::ModCurve),
    K(ModCurveLimit),
    K(ModCurvePositive),
    K(ModCurveNegative),
    K(ModUnipolar),
    K(ModMin),
    K(ModMax),
    K(ModOffset),
    K(ModSmooth),
    K(ModFadeIn),
    K(ModFadeOut),
    K(ModFadeStart),
    K(ModShape),
    K(ModShapeScale),
};

constexpr XPatchKey kMidiModMatrixKeys[] = {
    K(MidiModSource).With(XRenumber::ModSource),
    K(MidiModDest).With(XRenumber::ModDest),
    K(MidiModDest2).With(XRenumber::ModDest),
    K(MidiModScale),
    K(MidiModShift),
    K(MidiModAmount),
    K(MidiModAmount2),
    K(MidiModOffset2),
    K(MidiModCurve).With(XRenumber::ModCurve),
    K(MidiModCurveLimit),
    K(MidiModCurvePositive),
    K(MidiModCurveNegative),
    K(MidiModUnipolar),
    K(MidiModMin),
    K(MidiModMax),
    K(MidiModOffset),
    K(MidiModSmooth),
    K(MidiModFadeIn),
    K(MidiModFadeOut),
    K(MidiModFadeStart),
    K(MidiModShape),
    K(MidiModShapeScale),
};

constexpr XPatchKey kNoteModMatrixKeys[] = {
    K(NoteModSource).With(XRenumber::ModSource),
    K(NoteModDest).With(XRenumber::ModDest),
    K(NoteModDest2).With(XRenumber::ModDest),
    K(NoteModScale),
    K(NoteModShift),
    K(NoteModAmount),
    K(NoteModAmount2),
    K(NoteModOffset2),
    K(NoteModCurve).With(XRenumber::ModCurve),
    K(NoteModCurveLimit),
    K(NoteModCurvePositive),
    K(NoteModCurveNegative),
    K(NoteModUnipolar),
    K(NoteModMin),
    K(NoteModMax),
    K(NoteModOffset),
    K(NoteModSmooth),
    K(NoteModShape),
    K(NoteModShapeScale),
};

constexpr XPatchKey kOffModMatrixKeys[] = {
    K(OffModSource).With(XRenumber::ModSource),
    K(OffModDest).With(XRenumber::ModDest),
    K(OffModDest2).With(XRenumber::ModDest),
    K(OffModScale),
    K(OffModShift),
    K(OffModAmount),
    K(OffModAmount2),
    K(OffModOffset2),
    K(OffModCurve).With(XRenumber::ModCurve),
    K(OffModCurveLimit),
    K(OffModCurvePositive),
    K(OffModCurveNegative),
    K(OffModUnipolar),
    K(OffModMin),
    K(OffModMax),
    K(OffModOffset),
    K(OffModSmooth),
    K(OffModFadeOut),
    K(OffModShape),
    K(OffModShapeScale),
};

// The keys of the envelope modulation matrix and of its aux twin (A: nothing or Aux).
#define MV_ENVMOD_KEYS(A) K(A##EnvModSource).At(0, 9, 16).With(XRenumber::ModSource)
constexpr XPatchKey kEnvModMatrixKeys[] = {MV_ENVMOD_KEYS()};

constexpr XPatchKey kAuxEnvModMatrixKeys[] = {MV_ENVMOD_KEYS(Aux)};

constexpr XPatchKey kFxModMatrixKeys[] = {
    K(FXModSource).With(XRenumber::ModSource),
    K(FXModDest).With(XRenumber::FXModDest),
    K(FXModDest2).With(XRenumber::FXModDest),
    K(FXModScale),
    K(FXModShift),
    K(FXModAmount),
    K(FXModAmount2),
    K(FXModOffset2),
    K(FXModCurve),
    K(FXModCurveLimit),
    K(FXModCurvePositive),
    K(FXModCurveNegative),
    K(FXModUnipolar),
    K(FXModMin),
    K(FXModMax),
    K(FXModOffset),
    K(FXModSmooth),
    K(FXModShape),
    K(FXModShapeScale),
};

constexpr XPatchKey kEditModMatrixKeys[] = {
    K(EditModSource).With(XKeyRule::EditTargets),
    K(EditModShift),
    K(EditModAmount),
    K(EditModAmount2),
    K(EditModOffset2),
    K(EditModOffset),
};

constexpr XPatchKey kModifierKeys[] = {
    K(ModifierSource1).With(XRenumber::ModSource),
    K(ModifierSource2).With(XRenumber::ModSource),
    K(ModifierOperation),
    K(ModifierConstant1),
    K(ModifierConstant2),
};

constexpr XPatchKey kSyncModKeys[] = {
    K(SyncModSource).With(XRenumber::SignalSource),
    K(SyncModDest),
};

constexpr XPatchKey kTransModKeys[] = {
    K(TransModSource).With(XRenumber::ModSource),
    K(TransModFilter),
};

// The keys of the averager and of its aux twin (A: nothing or Aux).
#define MV_AVERAGER_KEYS(A)                                                                                  \
    K(A##AveragerSource).With(XRenumber::SignalSource), K(A##AveragerMultiplier1),                           \
        K(A##AveragerMultiplier2), K(A##AveragerUnipolar)
constexpr XPatchKey kAveragerKeys[] = {MV_AVERAGER_KEYS()};

constexpr XPatchKey kAuxAveragerKeys[] = {MV_AVERAGER_KEYS(Aux)};

constexpr XPatchKey kKeyboardKeys[] = {
    K(NoteLow).Stored(XKeyKind::IntFromFloat),
    K(NoteHigh).Stored(XKeyKind::IntFromFloat),
    K(VelocityLow).Stored(XKeyKind::IntFromFloat),
    K(VelocityHigh).Stored(XKeyKind::IntFromFloat),
};

constexpr XPatchKey kVoiceKeys[] = {
    K(ControlRate).With(XKeyRule::ControlRate),
    K(ControlSlice),
    K(ControlModFactor).At(1, 4, 4).InBlock(1),
    K(ControlModSlicer).At(1, 4, 4).InBlock(1),
    K(FXControlRate),
    K(Oversample),
    K(HyperOscOversample),
    K(Upsample),
    K(SampleFilter),
    K(Reductor),
    K(Transpose),
    K(Volume),
    K(VolumeModFilter),
    K(VolumeModSource).With(XRenumber::ModSource),
    K(VolumeModAmount),
    K(VolumeVelocity),
    K(DCFilter),
    K(Rotary),
    K(MonoMode),
    K(Polyphony).With(XKeyRule::Polyphony, O(MonoMode)),
    K(Oscillate),
    K(Priority),
    K(AltSign),
    K(Declicker),
    K(UnisonoVoices),
    K(UnisonoDetune),
    K(UnisonoDetuneType),
    K(UnisonoModType),
    K(VelocityScale),
    K(AudioModMatrix),
    K(FastModMatrix),
    K(MidiModRate),
    K(ModWheelCurve),
    K(AftertouchCurve),
    K(PolyPressureCurve),
    K(VelocityCurve),
    K(PlayNote),
    K(Randomizator),
    K(FXConfig),
    K(FXBalance1),
    K(FXBalance2),
    K(FX2CrossFade),
    K(FX3CrossFade),
    K(FXBrightness),
    K(FXDCFilter),
};

constexpr XPatchKey kModulesKeys[] = {
    K(OscMode),
    K(AuxOscMode),
    K(MixerMode),
    K(VectorMode),
    K(BalancerMode),
    K(NoiseMode),
    K(OscFMMode),
    K(AuxOscFMMode),
    K(RingModMode),
    K(MorphFilterMode),
    K(AuxFilterMode).With(XKeyTransform::Mode),
    K(FilterMode).With(XKeyTransform::Mode).With(XKeyRule::FilterModeFlags, O(FilterModeFlags)),
    N("HyperFilter", AuxFilterType).Never(),
    K(AuxFilterType),
    K(CombMode).With(XKeyTransform::Mode),
    K(DriverMode),
    K(ShaperMode),
    K(CompressorMode),
    K(OperatorMode),
    K(OperatorAlgorithm),
};

constexpr XPatchKey kDirectModKeys[] = {
    K(OscDirectMod),       K(AuxOscDirectMod), K(FilterDirectMod),
    K(AuxFilterDirectMod), K(CombDirectMod),   N("PostFilterDirectMod", AmplifierDirectMod).Never(),
    K(AmplifierDirectMod),
};

constexpr XPatchKey kPathKeys[] = {
    K(Channel).At(1, 4, 4),
};

constexpr XPatchKey kEqualizerKeys[] = {
    F("EqualizerFrequency", O(EqualizerFrequency)).At(1, 3, 4).InBlock(1),
    F("EqualizerWidth", O(EqualizerWidth)).At(1, 3, 4).InBlock(1),
    F("EqualizerGain", O(EqualizerGain)).At(1, 3, 4).InBlock(1),
};

constexpr XPatchKey kOverdriveKeys[] = {
    K(Overdrive),
    AUX(Overdrive),
    K(Distortion),
    AUX(Distortion),
};

constexpr XPatchKey kLimiterKeys[] = {
    K(Threshold),
    AUX(Threshold),
    K(Ratio),
    AUX(Ratio),
};

constexpr XPatchKey kVocoderKeys[] = {
    K(VocoderBands),
    K(VocoderFastMod),
    K(VocoderPostFilter),
    K(VocoderLowBand),
    K(VocoderHighBand),
    K(VocoderBandistrib),
    K(VocoderBandFilter),
    K(VocoderBandwidth),
    K(VocoderBandLink),
    K(VocoderResonance),
    K(VocoderMorphLowBand),
    K(VocoderMorphHighBand),
    K(VocoderMorphDistrib),
    K(VocoderMorphWidth),
    K(VocoderMorphLink),
    K(VocoderMorphResonance),
    K(VocoderMix).At(1, 4, 4).InBlock(1),
    K(VocoderThru).At(1, 4, 4).InBlock(1),
};

// One half of the delay block, main (K, K2) or aux (AUX, AUX2).
#define MV_DELAY_HALF(H, H2)                                                                                 \
    H(DelayWet), H(DelayDry), H(DelayCross), H(DelayTime), H2(DelayTime), H(DelayLevel), H2(DelayLevel),     \
        H(DelayFeedback), H2(DelayFeedback), H(DelayCrossFeedback), H(DelayDamp), H(DelayLowPass),           \
        H(DelayLowPass2), H(DelayHighPass), H(DelayHighPass2), H(DelayInterpolate), H(DelayStereoWidth),     \
        H(DelayPan), H(DelayInput), H(DelayMix)
constexpr XPatchKey kDelayKeys[] = {
    K(DelayLength), MV_DELAY_HALF(K, K2),     K(DelayRouting),   K(DelayClocked),
    K(MatrixDelay), MV_DELAY_HALF(AUX, AUX2), AUX(DelayClocked), K(AuxMatrixDelay),
};

// One half of the phaser block, main (K, K2) or aux (AUX, AUX2), and its switches.
#define MV_PHASER_HALF(H, H2)                                                                                \
    H(PhaserWet), H(PhaserDry), H(PhaserCross), H(PhaserCenter), H(PhaserSpacing), H(PhaserPitch),           \
        H(PhaserDistance), H(PhaserFeedback), H2(PhaserFeedback), H(PhaserRate), H2(PhaserRate),             \
        H(PhaserStartPhase), H2(PhaserStartPhase), H(PhaserShape).With(XRenumber::PhaserShape),              \
        H(PhaserShapeLimit), H(PhaserSmooth), H(PhaserLowPass), H(PhaserLowPass2), H(PhaserHighPass),        \
        H(PhaserHighPass2), H(PhaserStereoWidth), H(PhaserPan), H(PhaserInput), H(PhaserMix)
#define MV_PHASER_SWITCHES(H) H(PhaserFlanger), H(PhaserClocked), H(PhaserReverbMod), H(PhaserRealtimeSync)
constexpr XPatchKey kPhaserKeys[] = {
    K(PhaserStages),       MV_PHASER_HALF(K, K2),     K(PhaserRouting),
    MV_PHASER_SWITCHES(K), MV_PHASER_HALF(AUX, AUX2), MV_PHASER_SWITCHES(AUX),
};

// One half of the reverb block, main (K, K2) or aux (AUX, AUX2).
#define MV_REVERB_HALF(H, H2)                                                                                \
    H(ReverbDensity), H(ReverbDispersion), H(ReverbDiffuse), H(ReverbStereoSpread), H(ReverbEarlyDensity),   \
        H(ReverbEarlyDispersion), H(ReverbEarlyDiffuse), H(ReverbEarlyStereoSpread), H(ReverbWet),           \
        H(ReverbDry), H(ReverbCross), H(ReverbRoomSize), H(ReverbEarlyDelay), H(ReverbEarlyLevel),           \
        H(ReverbEarlyDamp), H(ReverbEarlyFeedback), H(ReverbEarlyLate), H(ReverbEarlyThru),                  \
        H(ReverbInputLate), H(ReverbLowPass), H(ReverbLowPass2), H(ReverbHighPass), H(ReverbHighPass2),      \
        H(ReverbReflections), H2(ReverbReflections), H(ReverbFeedback), H(ReverbDamp), H(ReverbDistance),    \
        H2(ReverbDistance), H(ReverbInterpolate), H(ReverbMod), H(ReverbRate), H(ReverbRandom),              \
        H(ReverbSmooth), H(ReverbStereoWidth), H(ReverbPan), H(ReverbInput), H(ReverbGain), H(ReverbMix)
constexpr XPatchKey kReverbKeys[] = {
    K(ReverbEarlyCombLines), K(ReverbCombLines), K(ReverbAllPassLines),     K(MatrixReverb),
    MV_REVERB_HALF(K, K2),   K(ReverbRouting),   MV_REVERB_HALF(AUX, AUX2),
};

constexpr XPatchKey kReverbInternalKeys[] = {
    K(ReverbCombBase).As(XKeyForm::BaseTwo),           K(ReverbEarlyCombBase).As(XKeyForm::BaseTwo),
    K(ReverbAllPassBase).As(XKeyForm::BaseTwo),        K(AuxReverbCombBase).As(XKeyForm::BaseTwo),
    K(AuxReverbEarlyCombBase).As(XKeyForm::BaseTwo),   K(AuxReverbAllPassBase).As(XKeyForm::BaseTwo),
    K(ReverbEarlyCombTap).At(1, 16, 4).InBlock(1),     K(ReverbEarlyCombTapL).At(1, 16, 4).InBlock(1),
    K(ReverbEarlyCombTapR).At(1, 16, 4).InBlock(1),    K(ReverbEarlyCombOut).At(1, 16, 4).InBlock(1),
    K(ReverbCombTap).At(1, 16, 4).InBlock(1),          K(ReverbCombTapL).At(1, 16, 4).InBlock(1),
    K(ReverbCombTapR).At(1, 16, 4).InBlock(1),         K(ReverbCombOut).At(1, 16, 4).InBlock(1),
    K(ReverbAllPassTap).At(1, 16, 4).InBlock(1),       K(ReverbAllPassOut).At(1, 16, 4).InBlock(1),
    K(ReverbAllPassTapOut).At(1, 16, 4).InBlock(1),    K(AuxReverbEarlyCombTap).At(1, 16, 4).InBlock(1),
    K(AuxReverbEarlyCombTapL).At(1, 16, 4).InBlock(1), K(AuxReverbEarlyCombTapR).At(1, 16, 4).InBlock(1),
    K(AuxReverbEarlyCombOut).At(1, 16, 4).InBlock(1),  K(AuxReverbCombTap).At(1, 16, 4).InBlock(1),
    K(AuxReverbCombTapL).At(1, 16, 4).InBlock(1),      K(AuxReverbCombTapR).At(1, 16, 4).InBlock(1),
    K(AuxReverbCombOut).At(1, 16, 4).InBlock(1),       K(AuxReverbAllPassTap).At(1, 16, 4).InBlock(1),
    K(AuxReverbAllPassOut).At(1, 16, 4).InBlock(1),    K(AuxReverbAllPassTapOut).At(1, 16, 4).InBlock(1),
};

constexpr XPatchKey kTimeverbKeys[] = {
    K(TimeverbWet).CopiesTo(2),
    K(TimeverbThru).CopiesTo(2),
    K(TimeverbWetInput).CopiesTo(2),
    K(TimeverbDryInput).CopiesTo(2),
    K(TimeverbPass).CopiesTo(2),
    K(TimeverbOutput).CopiesTo(2),
    K(TimeverbCrossover),
    K(TimeverbDamp),
    K(TimeverbFeedback),
    K(TimeverbLowTime),
    K(TimeverbMidTime),
    K(TimeverbDelayTap).At(1, 8, 4).InBlock(1),
    K(TimeverbDiffusorTap).At(1, 8, 4).InBlock(1),
    K(TimeverbOutputL).At(1, 8, 4).InBlock(1),
    K(TimeverbOutputR).At(1, 8, 4).InBlock(1),
};

constexpr XPatchKey kArpeggiatorKeys[] = {
    K(ArpClock), K(ArpGate),  K(ArpMode), K(ArpNotes),   K(ArpPattern),  K(ArpLength),
    K(ArpRange), K(ArpReset), K(ArpSort), K(ArpNoteLow), K(ArpNoteHigh), K(ArpDivision).At(1, 8, 4),
};

constexpr XPatchKey kChordMemKeys[] = {
    K(ChordMemNoteLow),
    K(ChordMemNoteHigh),
    K(ChordMemNote).At(1, 8, 4),
};

constexpr XPatchKey kStepSeqKeys[] = {
    K(StepSeqLength),
    K(StepSequencers),
    K(StepSeqNoteLow),
    K(StepSeqNoteHigh),
};

constexpr XPatchKey kStepSeqStepKeys[] = {
    K(StepSeqClock),    K(StepSeqNote).At(1, 8, 4).Units(32, 128), K(StepSeqGate),
    K(StepSeqVelocity), K(StepSeqValue).At(1, 4, 4).Units(16, 64),
};
// Section "Chorus": six plain keys, the line keys of both chorus instances (written voice by
// voice, all 16 keys of one line before the next), then the three per-instance pairs.
constexpr XPatchKey kChorusKeys[] = {
    K(ChorusWet),
    K(ChorusDry),
    K(ChorusPan),
    K(ChorusStereoWidth),
    K(ChorusMix1),
    K(ChorusMix2),
    K(ChorusTime).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusRate1).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusDepth1).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusStartPhase1).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusShape1).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusShapeLimit1).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusRate2).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusDepth2).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusStartPhase2).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusShape2).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusShapeLimit2).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusSmooth).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusInterpolate).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusFeedback).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusDamp).As(XKeyForm::ChorusLine).InBlock(1),
    K(ChorusLevel).As(XKeyForm::ChorusLine).InBlock(1),
    K(Chorusize).As(XKeyForm::Joined).At(1, 2, 4),
    K(Choruspeed).As(XKeyForm::Joined).At(1, 2, 4),
    K(MatrixChorus).As(XKeyForm::Joined).At(1, 2, 4),
};

// Section "Trimmers": six trims per voice slot 1..16, voice by voice.
constexpr int kTrimUnit = 6 * 4;
constexpr XPatchKey kTrimmerKeys[] = {
    N("Osc", Trimmers).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Filter", Trimmers, 4).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Mod1", Trimmers, 8).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Mod2", Trimmers, 12).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Mod3", Trimmers, 16).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Mod4", Trimmers, 20).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
};
static_assert(sizeof(XPatch::Trimmers) == 16 * kTrimUnit);

#undef O
#undef K
#undef K2
#undef AUX
#undef AUX2
#undef N
#undef MV_ENVMOD_KEYS
#undef MV_AVERAGER_KEYS
#undef MV_ENV_KEYS
#undef MV_LFO_KEYS
#undef MV_SUPEROSC_KEYS
#undef MV_DELAY_HALF
#undef MV_PHASER_HALF
#undef MV_PHASER_SWITCHES
#undef MV_REVERB_HALF

using R = XSectionRule;
// The sections with the keys listed above: those that take options or lie out of record order.
constexpr XSectionKind kListedSections[] = {
    {"Osc.", 4, kOscKeys},
    {"SampleOsc.", 4, kSampleOscKeys},
    {"GrainOsc.", 4, kGrainOscKeys},
    {"AuxOsc.", 4, kAuxOscKeys},
    {"SuperOsc.", 4, kSuperOscKeys},
    {"AuxSuperOsc.", 4, kAuxSuperOscKeys},
    {"OP.", 8, kOperatorKeys},
    {"RingMod.", 4, kRingModKeys},
    {"Mixer.", 4, kMixerKeys},
    {"Noise.", 4, kNoiseKeys},
    {"ExtInput.", 4, kExtInputKeys},
    {"Router.", 4, kRouterKeys},
    {"MorphBank.", 4, kMorphBankKeys},
    {"AuxFilter.", 4, kAuxFilterKeys},
    {"Filter.", 4, kFilterKeys},
    {"Comb.", 4, kCombKeys},
    {"Driver.", 4, kDriverKeys},
    {"Shaper.", 4, kShaperKeys},
    {"Compressor.", 4, kCompressorKeys},
    {"Amplifier.", 4, kAmplifierKeys},
    {"LFO.", 4, kLfoKeys},
    {"AuxLFO.", 4, kAuxLfoKeys},
    {"Env.", 4, kEnvKeys},
    {"AuxEnv.", 4, kAuxEnvKeys},
    {"Lag.", 4, kLagKeys},
    {"SampleHold.", 4, kSampleHoldKeys},
    {"DirectMod.", 4, kDirectModLaneKeys, R::DirectMod, "EnvMod."},
    {"ModMatrix.", 32, kModMatrixKeys},
    {"MidiModMatrix.", 16, kMidiModMatrixKeys},
    {"NoteModMatrix.", 16, kNoteModMatrixKeys},
    {"OffModMatrix.", 4, kOffModMatrixKeys},
    {"EnvModMatrix.", 4, kEnvModMatrixKeys},
    {"AuxEnvModMatrix.", 4, kAuxEnvModMatrixKeys},
    {"Modifier.", 4, kModifierKeys},
    {"SyncMod.", 4, kSyncModKeys},
    {"TransMod.", 4, kTransModKeys},
    {"Averager.", 4, kAveragerKeys},
    {"AuxAverager.", 4, kAuxAveragerKeys},
    {"Keyboard.", 4, kKeyboardKeys},
    {"Voice", 0, kVoiceKeys},
    {"Modules", 0, kModulesKeys},
    {"DirectMod", 0, kDirectModKeys},
    {"Overdrive", 0, kOverdriveKeys},
    {"Limiter", 0, kLimiterKeys},
    {"Vocoder", 0, kVocoderKeys},
    {"Chorus", 0, kChorusKeys},
    {"Delay", 0, kDelayKeys},
    {"Phaser", 0, kPhaserKeys},
    {"Reverb", 0, kReverbKeys, R::Reverb},
    {"Reverb.Internal", 0, kReverbInternalKeys},
    {"Timeverb", 0, kTimeverbKeys},
    {"FXModMatrix.", 4, kFxModMatrixKeys},
    {"EditModMatrix.", 16, kEditModMatrixKeys},
    {"Equalizer", 0, kEqualizerKeys, R::Equalizer},
    {"Arpeggiator", 0, kArpeggiatorKeys, R::Arpeggiator},
    {"ChordMem", 0, kChordMemKeys},
    {"StepSeq", 0, kStepSeqKeys},
    {"StepSeq.", 32, kStepSeqStepKeys, R::StepSequencer},
    {"Trimmers", 0, kTrimmerKeys},
    {"Path", 0, kPathKeys},
};

// Single fields the [Engine] section and the list sections store.
constexpr XFieldIndex kStoredElsewhere[] = {XFieldIndex::Optimize, XFieldIndex::Center, XFieldIndex::Octave,
                                            XFieldIndex::TouchView, XFieldIndex::Category};

constexpr size_t kFieldCount = size_t(XFieldIndex::Count);
constexpr size_t kSectionCount = std::size(kListedSections);

// The field whose cells hold the key's first cell, or kFieldCount.
constexpr size_t FieldOfKey(const XPatchKey& key) {
    // Fields lie in record order: the last one starting at or before the key's cell.
    size_t lo = 0, hi = kFieldCount;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        (SoundField(XFieldIndex(mid)).Offset <= key.Offset ? lo : hi) = mid;
    }
    const XPatchField& f = SoundField(XFieldIndex(lo));
    return key.Offset >= f.Offset && key.Offset < f.Offset + 4 * f.Count ? lo : kFieldCount;
}

// A key laid out as a field's own key is: one value per unit of its section, no index, every unit.
constexpr bool LaidOutPlainly(const XPatchKey& key, XFieldIndex field) {
    const XPatchKey own = FieldKey(field, XKeyHalf::First);
    return key.Offset == own.Offset && key.Form == own.Form && key.First == own.First &&
           key.Copies == own.Copies && key.UnitStride == own.UnitStride &&
           key.GroupStride == own.GroupStride && key.ReadUnits == own.ReadUnits &&
           key.WriteUnits == own.WriteUnits && key.Block == own.Block;
}

constexpr bool KeyedShape(XFieldShape shape) {
    return shape != XFieldShape::Local && shape != XFieldShape::Table;
}

// The order rule that joins a field to its section without an entry above: a stored field no
// listed key reaches takes a plain key in the section of the nearest keyed field before it in
// the record, when that field has the same shape and a plain key there; such keys follow the
// section's listed keys in record order. A field that fits no section stays without a key and
// the check below refuses it.
constexpr auto kFieldSections = [] {
    constexpr int16_t kNone = -1, kElsewhere = -2;
    std::array<int16_t, kFieldCount> listed{}, joined{};
    std::array<bool, kFieldCount> plain{};
    for (size_t f = 0; f < kFieldCount; ++f) listed[f] = joined[f] = kNone;
    for (size_t s = 0; s < kSectionCount; ++s)
        for (const XPatchKey& key : kListedSections[s].Keys) {
            const size_t f = FieldOfKey(key);
            if (f == kFieldCount || listed[f] != kNone) continue;
            listed[f] = int16_t(s);
            plain[f] = LaidOutPlainly(key, XFieldIndex(f));
        }
    for (XFieldIndex e : kStoredElsewhere) listed[size_t(e)] = kElsewhere;
    size_t last = kFieldCount;
    for (size_t f = 0; f < kFieldCount; ++f) {
        const XPatchField& field = SoundField(XFieldIndex(f));
        if (listed[f] != kNone) {
            last = f;
        } else if (KeyedShape(field.Shape) && last != kFieldCount && listed[last] >= 0 && plain[last] &&
                   SoundField(XFieldIndex(last)).Shape == field.Shape) {
            joined[f] = listed[last];
        }
    }
    return std::pair{listed, joined};
}();

constexpr size_t JoinedCount(size_t section) {
    size_t n = 0;
    for (int16_t s : kFieldSections.second) n += s == int16_t(section) ? 1 : 0;
    return n;
}

// Every section's keys in one array: its listed keys, then the keys the order rule joins to it.
constexpr auto kAllKeys = [] {
    constexpr size_t total = [] {
        size_t n = 0;
        for (size_t s = 0; s < kSectionCount; ++s) n += kListedSections[s].Keys.size() + JoinedCount(s);
        return n;
    }();
    std::array<XPatchKey, total> all{};
    size_t at = 0;
    for (size_t s = 0; s < kSectionCount; ++s) {
        for (const XPatchKey& key : kListedSections[s].Keys) all[at++] = key;
        for (size_t f = 0; f < kFieldCount; ++f)
            if (kFieldSections.second[f] == int16_t(s)) all[at++] = FieldKey(XFieldIndex(f), XKeyHalf::First);
    }
    return all;
}();

template <size_t... S>
constexpr auto SectionKinds(std::index_sequence<S...>) {
    std::array<size_t, kSectionCount> first{};
    for (size_t s = 1; s < kSectionCount; ++s)
        first[s] = first[s - 1] + kListedSections[s - 1].Keys.size() + JoinedCount(s - 1);
    std::array<XSectionKind, kSectionCount> kinds{kListedSections[S]...};
    for (size_t s = 0; s < kSectionCount; ++s)
        kinds[s].Keys = std::span<const XPatchKey>(kAllKeys.data() + first[s],
                                                   kListedSections[s].Keys.size() + JoinedCount(s));
    return kinds;
}
constexpr auto kSectionKinds = SectionKinds(std::make_index_sequence<kSectionCount>());

// The first stored field of the record that no key reaches, or XFieldIndex::Count.
constexpr size_t FirstFieldWithoutKey() {
    for (size_t f = 0; f < kFieldCount; ++f)
        if (KeyedShape(SoundField(XFieldIndex(f)).Shape) && kFieldSections.first[f] == -1 &&
            kFieldSections.second[f] == -1)
            return f;
    return kFieldCount;
}
static_assert(FirstFieldWithoutKey() == size_t(XFieldIndex::Count),
              "a stored field of the record has no key: list it in its section above");

} // namespace

std::string KeyText(const XPatchKey& key, int unit, int index) {
    std::string text;
    switch (key.Form) {
    case XKeyForm::ChorusLine:
        text.append(key.Name).append(".").append(std::to_string(unit / 4)).append(".");
        text.append(std::to_string(unit % 4 + 1));
        return text;
    case XKeyForm::Trimmer:
        return "Voice" + std::to_string(unit + 1) + "." + std::string(key.Name);
    case XKeyForm::Joined:
        return std::string(key.Name) + std::to_string(index);
    case XKeyForm::BaseTwo:
    case XKeyForm::Plain:
        break;
    }
    text = key.Name;
    if (key.Indexed()) text.append(".").append(std::to_string(index));
    return text;
}

std::span<const XSectionKind> PatchSectionKinds() {
    return kSectionKinds;
}

std::string SectionName(const XSectionKind& kind, int unit, bool interim) {
    const std::string_view name = interim && !kind.InterimName.empty() ? kind.InterimName : kind.Name;
    if (kind.Single()) return std::string(name);
    return std::string(name) + std::to_string(unit + 1);
}

} // namespace mv
