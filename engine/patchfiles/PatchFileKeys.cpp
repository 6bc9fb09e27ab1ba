#include "engine/patchfiles/PatchFileKeys.h"

#include <array>
#include <iterator>
#include <string>
#include <utility>

#include "engine/patch/XPatchFieldList.h"

namespace mv {
namespace {

// Keys take their text, position and number kind from the field's line in XPatchSound.inc; the
// tables here add only what files do with them (order, options, renumbering, rules). A section
// lists a key only where its file leaves record order, takes options or names a field otherwise:
// the keys of a run in record order follow the listed one by the order rule below (kPlan).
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
    K(OscCrossfade),
    K(OscRange),
    K(OscPW),
    K(OscSkew),
    K(OscStartPhase),
    K(OscSync),
    K(OscWaveShape),
    K(OscWaveLevel),
    K(OscWaveStartLevel),
    K(OscPulseShape),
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
    K(SampleOscLoopStart).With(XKeyRule::LoopStart, O(SampleOscStart)),
    K(SampleOscMix),
};

constexpr XPatchKey kGrainOscKeys[] = {
    K(GrainOscMode),
};

constexpr XPatchKey kAuxOscKeys[] = {
    K(AuxOscWaveform).With(XRenumber::AuxWaveform),
    K(AuxOscSemitone),
    K(AuxOscInterpolate),
    K(AuxOscRange),
    K(AuxOscPW),
    K(AuxOscSkew),
    K(AuxOscSync),
    K(AuxOscLevel),
    K(AuxOscSawShape),
    K(AuxOscSawLevel),
    K(AuxOscSawStartLevel),
    K(AuxOscPulseShape),
    K(AuxOscPulseLevel),
    K(AuxOscPulseStartLevel),
    K(AuxOscRampShape),
    K(AuxOscRampLevel),
    K(AuxOscRampStartLevel),
    K(AuxOscQuantize),
    K(AuxOscOvertone).With(XKeyRule::OvertoneUnsigned),
    K(AuxOscMorph),
    K(AuxOscMorphWidth).With(XKeyRule::MorphWidth),
    K(AuxOscDCFilter),
    K(AuxOscFMInput1).With(XRenumber::SignalSource),
    K(AuxOscFMInput2).With(XRenumber::SignalSource),
    K(AuxOscFMLevel1),
    K(AuxOscMute),
    K(AuxOscPhaseLocked),
    K(AuxOscTrueFM).With(XKeyRule::TrueFM),
    K(AuxOscPitchExp),
    K(AuxOscSyncMaster),
    K(AuxOscFormants),
    N("AuxOscMix", MixerBalance).Never().With(XKeyRule::InterimAuxOnly),
};

// The keys of the super oscillator and of its aux twin (A: nothing or Aux).
#define MV_SUPEROSC_KEYS(A)                                                                                  \
    K(A##SuperOscSaws), K(A##SuperOscLevel),                                                                 \
        K(A##SuperOscType).With(XKeyRule::SuperOscType, O(A##SuperOscShape))
constexpr XPatchKey kSuperOscKeys[] = {MV_SUPEROSC_KEYS()};

constexpr XPatchKey kAuxSuperOscKeys[] = {MV_SUPEROSC_KEYS(Aux)};

constexpr XPatchKey kOperatorKeys[] = {
    K(OPWaveform),
    K(OPTranspose),
    K(OPCoarse),
    K(OPDetune),
    K(OPInterpolate),
    K(OPRange),
    K(OPLevel),
    K(OPGain),
    K(OPLeveler),
    K(OPQuantize),
    K(OPOvertone),
    K(OPFMInput1).With(XRenumber::SignalSource),
    K(OPFMInput2).With(XRenumber::SignalSource),
    K(OPFMLevel1),
    K(OPBreakpoint),
    K(OPScaleLR),
    K(OPDepthL),
    K(OPAmpModSense),
    K(OPVelocitySense),
    K(OPRateScaling),
    K(OPCarrier),
    K(OPXCurve).OnlyUnits(0x0F, 0x0F),
    K(OPXCurveLimit).OnlyUnits(0x0F, 0x0F),
    K(OPMute),
    K(OPEnvQuantize).With(XKeyTransform::Quantize),
    K(OPTrueFM).With(XKeyRule::TrueFM),
    K(OPPitchExp),
    K(FOPStrength),
    K(OPEnvStart),
    K(OPEnvTime).At(0, 9, 16).Units(4, kOpStageGroup).InBlock(1),
    K(OPEnvStep).At(0, 9, 16).Units(4, kOpStageGroup).With(XKeyTransform::Step16).InBlock(1),
    K2(OPXCurve).OnlyUnits(0xF0, 0xF0),
    K2(OPXCurveLimit).OnlyUnits(0xF0, 0xF0),
};

constexpr XPatchKey kRingModKeys[] = {
    K(RingModInput1).With(XRenumber::SignalSource),
    K(RingModInput2).With(XRenumber::SignalSource),
};

constexpr XPatchKey kMixerKeys[] = {
    K(MixerInput1).With(XRenumber::SignalSource),
    K(MixerInput2).With(XRenumber::SignalSource),
    K(MixerInput3).With(XRenumber::SignalSource),
    K(MixerInput4).With(XRenumber::SignalSource),
    K(MixerCutoff),
    K(MixerShape),
    K(MixerOverdrive),
    K(MixerDistortion),
    K(MixerDCFilter),
    K(MixerMute),
};

constexpr XPatchKey kNoiseKeys[] = {
    K(NoiseColor),
    K(FilterNoise).Stored(XKeyKind::FloatGeneral),
};

constexpr XPatchKey kExtInputKeys[] = {
    K(DigitizerOn),
    K(ExternalMixer),
};

constexpr XPatchKey kRouterKeys[] = {
    K(MixerRouter),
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
    K(AuxFilterFeedback12),
    K(AuxFilterFeedback12Curve).With(XRenumber::ShaperCurve),
    K(AuxFilterFeedback12CurveLimit),
    K(AuxFilterFeedback24),
    K(AuxFilterFeedback24Curve).With(XRenumber::ShaperCurve),
    K(AuxFilterFeedback24CurveLimit),
    K(AuxFilterBand12Init),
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
    K(FilterGain),
    K(FilterAuxInput),
    K(FilterFeedbackCurve).With(XRenumber::ShaperCurve),
    K(FilterFeedbackCurveLimit),
    K(FilterPostFeed),
    K(FilterPole0),
    K(FilterPole1Init),
    K(FilterLevel),
    K(FilterChain),
    K(FilterFMInput).With(XRenumber::SignalSource),
    K(FilterFMLevel),
    K(FilterSideInput).With(XRenumber::SignalSource),
    K(FilterSideLevel),
    K(DiodeType).OnlyUnits(0x3, 0x3),
    K(DiodeRouting).OnlyUnits(0x3, 0x3),
    K(DiodeDistance).OnlyUnits(0x3, 0x3),
    K(FilterCross).OnlyUnits(0x3, 0x3),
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
    K(CombFrequency),     K(CombDelay).With(XKeyRule::CombDelay),
    K(CombFeedbackCurve), K(CombFeedbackCurveLimit),
    K(CombPostFeed),      K(CombFMInput),
    K(CombFMLevel),       K(CombSideInput),
    K(CombSideLevel),     K(CombGain),
    K(CombDamp),          K(CombChain),
    K(AuxFilterComb),     K(CombMix).Never(),
};

constexpr XPatchKey kDriverKeys[] = {
    K(DriverLevel),
    K(DriverCurve).With(XRenumber::ShaperCurve),
    K(DriverCurveLimit),
};

constexpr XPatchKey kShaperKeys[] = {
    K(ShaperLevel),
    K(ShaperCurve).With(XRenumber::ShaperCurve),
    K(ShaperCurveLimit),
};

constexpr XPatchKey kCompressorKeys[] = {
    K(CompressorCurve).With(XRenumber::ShaperCurve), K(CompressorCurveLimit), K(CompressorAmount).Never(),
    N("CompressorRatio", CompressorAmount),          K(CompressorThru),
};

constexpr XPatchKey kAmplifierKeys[] = {
    K(AmplifierPan),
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
};

// The keys of the LFO and of its aux twin (A: nothing or Aux).
#define MV_LFO_KEYS(A)                                                                                       \
    K(A##LfoShape).With(XRenumber::LfoShape), K(A##LfoShapeLimit), K(A##LfoRate), K(A##LfoLevel),            \
        K(A##LfoClocked)
constexpr XPatchKey kLfoKeys[] = {MV_LFO_KEYS()};

constexpr XPatchKey kAuxLfoKeys[] = {MV_LFO_KEYS(Aux)};

// The keys of the envelope and of its aux twin (A: nothing or Aux).
#define MV_ENV_KEYS(A)                                                                                       \
    K(A##EnvStart), K(A##EnvTime).At(0, 9, 16).InBlock(1),                                                   \
        K(A##EnvCurve).At(0, 9, 16).With(XRenumber::EnvCurve).InBlock(1),                                    \
        K(A##EnvStep).At(0, 9, 16).With(XKeyTransform::Step16).InBlock(1),                                   \
        K(A##EnvLevel2).At(0, 9, 16).InBlock(1), K(A##EnvClocked),                                           \
        K(A##EnvQuantize).With(XKeyTransform::Quantize)
constexpr XPatchKey kEnvKeys[] = {MV_ENV_KEYS()};

constexpr XPatchKey kAuxEnvKeys[] = {MV_ENV_KEYS(Aux)};

constexpr XPatchKey kLagKeys[] = {
    K(LagTime), K(LagCurve), K(LagCurveLimit), K(LagClocked), K(LagQuantize).With(XKeyTransform::Quantize),
};

constexpr XPatchKey kSampleHoldKeys[] = {
    K(SampleHoldTime),    K(SampleHoldSource).With(XRenumber::ModSource),
    K(SampleHoldLevel),   K(SampleHoldOffset),
    K(SampleHoldClocked),
};

constexpr XPatchKey kDirectModLaneKeys[] = {
    N("PostFilterModAmount", CombModAmount).Never(),
    K(OscModAmount),
    N("AmplifierModAmount", CombModAmount),
};

// The keys of a modulation matrix whose fields start with P up to its fade keys, and from its
// shape on; D and C: the renumbering of its destinations and of its curve.
#define MV_MATRIX_HEAD(P, D, C)                                                                              \
    K(P##Source).With(XRenumber::ModSource), K(P##Dest).With(D), K(P##Dest2).With(D), K(P##Amount2),         \
        K(P##Curve).With(C), K(P##CurveLimit), K(P##Unipolar), K(P##Min)
#define MV_MATRIX_TAIL(P) K(P##Shape), K(P##ShapeScale)
constexpr XPatchKey kModMatrixKeys[] = {
    MV_MATRIX_HEAD(Mod, XRenumber::ModDest, XRenumber::ModCurve),
    K(ModFadeIn),
    MV_MATRIX_TAIL(Mod),
};

constexpr XPatchKey kMidiModMatrixKeys[] = {
    MV_MATRIX_HEAD(MidiMod, XRenumber::ModDest, XRenumber::ModCurve),
    K(MidiModFadeIn),
    MV_MATRIX_TAIL(MidiMod),
};

constexpr XPatchKey kNoteModMatrixKeys[] = {
    MV_MATRIX_HEAD(NoteMod, XRenumber::ModDest, XRenumber::ModCurve),
    MV_MATRIX_TAIL(NoteMod),
};

constexpr XPatchKey kOffModMatrixKeys[] = {
    MV_MATRIX_HEAD(OffMod, XRenumber::ModDest, XRenumber::ModCurve),
    K(OffModFadeOut),
    MV_MATRIX_TAIL(OffMod),
};

// The keys of the envelope modulation matrix and of its aux twin (A: nothing or Aux).
#define MV_ENVMOD_KEYS(A) K(A##EnvModSource).At(0, 9, 16).With(XRenumber::ModSource)
constexpr XPatchKey kEnvModMatrixKeys[] = {MV_ENVMOD_KEYS()};

constexpr XPatchKey kAuxEnvModMatrixKeys[] = {MV_ENVMOD_KEYS(Aux)};

constexpr XPatchKey kFxModMatrixKeys[] = {
    MV_MATRIX_HEAD(FXMod, XRenumber::FXModDest, XRenumber::None),
    MV_MATRIX_TAIL(FXMod),
};

constexpr XPatchKey kEditModMatrixKeys[] = {
    K(EditModSource).With(XKeyRule::EditTargets),
    K(EditModAmount2),
    K(EditModOffset),
};

constexpr XPatchKey kModifierKeys[] = {
    K(ModifierSource1).With(XRenumber::ModSource),
    K(ModifierSource2).With(XRenumber::ModSource),
};

constexpr XPatchKey kSyncModKeys[] = {
    K(SyncModSource).With(XRenumber::SignalSource),
};

constexpr XPatchKey kTransModKeys[] = {
    K(TransModSource).With(XRenumber::ModSource),
};

// The keys of the averager and of its aux twin (A: nothing or Aux).
#define MV_AVERAGER_KEYS(A) K(A##AveragerSource).With(XRenumber::SignalSource)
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
    K(ControlModFactor).At(1, 4, 4).InBlock(1),
    K(FXControlRate),
    K(HyperOscOversample),
    K(Upsample),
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
    K(AltSign),
    K(Declicker),
    K(UnisonoDetune),
    K(UnisonoDetuneType),
    K(VelocityScale),
    K(AudioModMatrix),
    K(ModWheelCurve),
    K(VelocityCurve),
    K(Randomizator),
    K(FXConfig),
    K(FXBalance1),
    K(FX2CrossFade),
    K(FXBrightness),
};

constexpr XPatchKey kModulesKeys[] = {
    K(OscMode),
    K(MorphFilterMode),
    K(AuxFilterMode).With(XKeyTransform::Mode),
    K(FilterMode).With(XKeyTransform::Mode).With(XKeyRule::FilterModeFlags, O(FilterModeFlags)),
    N("HyperFilter", AuxFilterType).Never(),
    K(AuxFilterType),
    K(CombMode).With(XKeyTransform::Mode),
    K(DriverMode),
};

constexpr XPatchKey kDirectModKeys[] = {
    K(OscDirectMod),
    N("PostFilterDirectMod", AmplifierDirectMod).Never(),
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
    K(VocoderLowBand),
    K(VocoderBandistrib),
    K(VocoderBandFilter),
    K(VocoderBandwidth),
    K(VocoderBandLink),
    K(VocoderResonance),
    K(VocoderMorphLowBand),
    K(VocoderMorphDistrib),
    K(VocoderMorphWidth),
    K(VocoderMorphLink),
    K(VocoderMorphResonance),
    K(VocoderMix).At(1, 4, 4).InBlock(1),
};

// One half of the delay block, main (K, K2) or aux (AUX, AUX2).
#define MV_DELAY_HALF(H, H2)                                                                                 \
    H(DelayWet), H(DelayTime), H(DelayLevel), H(DelayFeedback), H(DelayCrossFeedback), H(DelayInterpolate),  \
        H(DelayStereoWidth)
constexpr XPatchKey kDelayKeys[] = {
    K(DelayLength), MV_DELAY_HALF(K, K2),     K(DelayRouting),   K(DelayClocked),
    K(MatrixDelay), MV_DELAY_HALF(AUX, AUX2), AUX(DelayClocked), K(AuxMatrixDelay),
};

#define MV_FX_FILE_KEYS
#include "engine/patch/EffectFields.inc"

// One half of the reverb block, main (K, K2) or aux (AUX, AUX2).
#define MV_REVERB_HALF(H, H2)                                                                                \
    H(ReverbDensity), H(ReverbWet), H(ReverbCross), H(ReverbRoomSize), H(ReverbEarlyDelay),                  \
        H(ReverbReflections), H(ReverbFeedback), H(ReverbDistance), H(ReverbInterpolate), H(ReverbMod),      \
        H(ReverbStereoWidth)
constexpr XPatchKey kReverbKeys[] = {
    K(ReverbEarlyCombLines),
    MV_REVERB_HALF(K, K2),
    K(ReverbRouting),
    MV_REVERB_HALF(AUX, AUX2),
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
    K(TimeverbCrossover),
    K(TimeverbDelayTap).At(1, 8, 4).InBlock(1),
    K(TimeverbOutputL).At(1, 8, 4).InBlock(1),
};

constexpr XPatchKey kArpeggiatorKeys[] = {
    K(ArpClock),
    K(ArpGate),
    K(ArpMode),
    K(ArpDivision).At(1, 8, 4),
};

constexpr XPatchKey kChordMemKeys[] = {
    K(ChordMemNoteLow),
    K(ChordMemNote).At(1, 8, 4),
};

constexpr XPatchKey kStepSeqKeys[] = {
    K(StepSeqLength),
};

constexpr XPatchKey kStepSeqStepKeys[] = {
    K(StepSeqClock),
    K(StepSeqNote).At(1, 8, 4).Units(32, 128),
    K(StepSeqGate),
    K(StepSeqValue).At(1, 4, 4).Units(16, 64),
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
#undef MV_MATRIX_HEAD
#undef MV_MATRIX_TAIL
#undef MV_AVERAGER_KEYS
#undef MV_ENV_KEYS
#undef MV_LFO_KEYS
#undef MV_SUPEROSC_KEYS
#undef MV_DELAY_HALF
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
#define MV_FX_FILE_SECTIONS_FRONT
#include "engine/patch/EffectFields.inc"
    {"Delay", 0, kDelayKeys},
#define MV_FX_FILE_SECTIONS
#include "engine/patch/EffectFields.inc"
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

constexpr bool KeyedShape(XFieldShape shape) {
    return shape != XFieldShape::Local && shape != XFieldShape::Table;
}

// A key slot: one half of one field (its own key, a second group or right channel, an aux half).
constexpr size_t kHalves = 4;
constexpr size_t kSlotCount = kFieldCount * kHalves;

constexpr const char* SlotName(size_t slot) {
    const XPatchField& f = SoundField(XFieldIndex(slot / kHalves));
    const char* names[kHalves] = {f.Key, f.Key2, f.AuxKey, f.AuxKey2};
    return names[slot % kHalves];
}

constexpr XPatchKey SlotKey(size_t slot) {
    return FieldKey(XFieldIndex(slot / kHalves), XKeyHalf(slot % kHalves));
}

// The slot of a listed key that is a field's own key, or kSlotCount (a name the file format
// gives a field of another module, a trim, a field outside the sound parameters).
constexpr size_t SlotOfKey(const XPatchKey& key) {
    const size_t f = FieldOfKey(key);
    if (f == kFieldCount) return kSlotCount;
    for (size_t h = 0; h < kHalves; ++h) {
        const size_t slot = f * kHalves + h;
        if (SlotName(slot) && key.Name == SlotName(slot) && key.Offset == SlotKey(slot).Offset) return slot;
    }
    return kSlotCount;
}

// The key of a slot the order rule places after a run's listed key: the slot's own text, position
// and number kind, laid out as the run's first key is (form, index range, strides, copies, block);
// what it does with the value (number form, renumbering, rules) stays the slot's own.
constexpr XPatchKey RunKey(size_t slot, const XPatchKey& first) {
    XPatchKey key = SlotKey(slot);
    key.Form = first.Form;
    key.First = first.First;
    key.Last = first.Last;
    key.IndexStride = first.IndexStride;
    key.Copies = first.Copies;
    key.UnitStride = first.UnitStride;
    key.GroupStride = first.GroupStride;
    key.Block = first.Block;
    return key;
}

// The slot whose key follows this one's where a file keeps record order: a PairLR's right channel
// after its left, else the same half of the next stored field when that has the same shape.
constexpr size_t NextSlot(size_t slot) {
    const size_t f = slot / kHalves;
    const XKeyHalf h = XKeyHalf(slot % kHalves);
    const XFieldShape shape = SoundField(XFieldIndex(f)).Shape;
    const bool lr = shape == XFieldShape::PairLR;
    if (lr && (h == XKeyHalf::First || h == XKeyHalf::Aux)) return slot + 1;
    size_t g = f + 1;
    while (g < kFieldCount && !KeyedShape(SoundField(XFieldIndex(g)).Shape)) ++g;
    if (g == kFieldCount || SoundField(XFieldIndex(g)).Shape != shape) return kSlotCount;
    const XKeyHalf next = !lr ? h : h == XKeyHalf::Second ? XKeyHalf::First : XKeyHalf::Aux;
    const size_t slot2 = g * kHalves + size_t(next);
    return SlotName(slot2) ? slot2 : kSlotCount;
}

// The order rule that keeps the tables above to what is not the record's own: a slot no listed
// key names takes its own key right after the key of the slot before it in the record (NextSlot),
// in that key's section and laid out as it (RunKey), when that key is the field's own key, read and
// written for every unit, or was placed so itself. Runs of record order in a file therefore list their first
// key only; a key with value options, out of record order or under another name stays listed.
struct XKeyPlan {
    std::array<int16_t, kSlotCount> Section{}; // the section of a placed slot, else -1
    std::array<int16_t, kSlotCount> Anchor{};  // the listed index of an anchoring key, else -1
    std::array<bool, kSlotCount> Listed{};     // a listed key (of any section) names the slot
    std::array<bool, kSlotCount> Joined{};     // placed by the rule
    std::array<bool, kFieldCount> Reached{};   // some key lands in the field
    std::array<int16_t, kFieldCount> Home{};   // the section of the field's first placed key, else -1
};

constexpr XKeyPlan kPlan = [] {
    XKeyPlan plan;
    for (size_t i = 0; i < kSlotCount; ++i) plan.Section[i] = plan.Anchor[i] = -1;
    for (int16_t& home : plan.Home) home = -1;
    for (size_t s = 0; s < kSectionCount; ++s)
        for (size_t i = 0; i < kListedSections[s].Keys.size(); ++i) {
            const XPatchKey& key = kListedSections[s].Keys[i];
            if (const size_t f = FieldOfKey(key); f != kFieldCount) plan.Reached[f] = true;
            const size_t slot = SlotOfKey(key);
            if (slot == kSlotCount) continue;
            plan.Listed[slot] = true;
            if (plan.Home[slot / kHalves] < 0) plan.Home[slot / kHalves] = int16_t(s);
            if (plan.Section[slot] < 0 && key.ReadUnits == ~0u && key.WriteUnits == ~0u) {
                plan.Section[slot] = int16_t(s);
                plan.Anchor[slot] = int16_t(i);
            }
        }
    for (XFieldIndex e : kStoredElsewhere) {
        plan.Reached[size_t(e)] = true;
        for (size_t h = 0; h < kHalves; ++h) plan.Listed[size_t(e) * kHalves + h] = true;
    }
    // A slot's predecessor lies before it, so one pass in slot order follows every run. The halves
    // of one field stay in one section (aux halves that files leave out stay out).
    for (size_t slot = 0; slot < kSlotCount; ++slot) {
        if (plan.Section[slot] < 0) continue;
        const size_t next = NextSlot(slot);
        if (next == kSlotCount || plan.Listed[next]) continue;
        int16_t& home = plan.Home[next / kHalves];
        if (home >= 0 && home != plan.Section[slot]) continue;
        home = plan.Section[slot];
        plan.Joined[next] = true;
        plan.Section[next] = plan.Section[slot];
        plan.Reached[next / kHalves] = true;
    }
    return plan;
}();

// Calls emit with every key of section s in file order: each listed key, then the run of slots
// the order rule places after it.
template <class Emit>
constexpr void WalkSection(size_t s, Emit&& emit) {
    const std::span<const XPatchKey> keys = kListedSections[s].Keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        emit(keys[i]);
        size_t slot = SlotOfKey(keys[i]);
        if (slot == kSlotCount || kPlan.Section[slot] != int16_t(s) || kPlan.Anchor[slot] != int16_t(i))
            continue;
        for (slot = NextSlot(slot); slot != kSlotCount && kPlan.Joined[slot]; slot = NextSlot(slot))
            emit(RunKey(slot, keys[i]));
    }
}

constexpr size_t SectionSize(size_t s) {
    size_t n = 0;
    WalkSection(s, [&](const XPatchKey&) { ++n; });
    return n;
}

// Every section's keys in one array, section by section.
constexpr auto kAllKeys = [] {
    constexpr size_t total = [] {
        size_t n = 0;
        for (size_t s = 0; s < kSectionCount; ++s) n += SectionSize(s);
        return n;
    }();
    std::array<XPatchKey, total> all{};
    size_t at = 0;
    for (size_t s = 0; s < kSectionCount; ++s) WalkSection(s, [&](const XPatchKey& key) { all[at++] = key; });
    return all;
}();

template <size_t... S>
constexpr auto SectionKinds(std::index_sequence<S...>) {
    std::array<size_t, kSectionCount> first{};
    for (size_t s = 1; s < kSectionCount; ++s) first[s] = first[s - 1] + SectionSize(s - 1);
    std::array<XSectionKind, kSectionCount> kinds{kListedSections[S]...};
    for (size_t s = 0; s < kSectionCount; ++s)
        kinds[s].Keys = std::span<const XPatchKey>(kAllKeys.data() + first[s], SectionSize(s));
    return kinds;
}
constexpr auto kSectionKinds = SectionKinds(std::make_index_sequence<kSectionCount>());

// The first stored field of the record that no key reaches, or XFieldIndex::Count.
constexpr size_t FirstFieldWithoutKey() {
    for (size_t f = 0; f < kFieldCount; ++f)
        if (KeyedShape(SoundField(XFieldIndex(f)).Shape) && !kPlan.Reached[f]) return f;
    return kFieldCount;
}
static_assert(FirstFieldWithoutKey() == size_t(XFieldIndex::Count),
              "a stored field of the record has no key: list it in its section above");

} // namespace

std::string KeyText(const XPatchKey& key, int unit, int index) {
    std::string text;
    switch (key.Form) {
    case XKeyForm::RowLane:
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
