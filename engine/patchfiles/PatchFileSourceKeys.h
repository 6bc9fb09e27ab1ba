/*
 * Builds constexpr key rows for the reader, each tying a key name to a field and to the
 * renumbering or rule its value needs. Several fields have rows under two names, here and there in
 * different tables, and both fill the same cells. Since a value is stored as soon as it is found
 * and a renumbering acts on the cell whether or not the key was there, the order of such rows
 * matters and just one of them may carry the renumbering.
 */
#pragma once
// The listed keys of the sound sources, filters, drivers and amplifier of patch files: the keys
// that take options, leave record order or go by another name (the order rule of
// PatchFileKeys.cpp adds the rest). Private to the key table.
#include "engine/patchfiles/PatchFileKeyMaking.h"

#include <cstddef>
#include <cstdint>

namespace mv::filekeys {

// K and K2 pick the two halves of one field: K(OPXCurve) and K2(OPXCurve) share the name in
// XFieldIndex but not the cells.
#define K(field) FieldKey(XFieldIndex::field, XKeyHalf::First)
#define K2(field) FieldKey(XFieldIndex::field, XKeyHalf::Second)
#define AUX(field) FieldKey(XFieldIndex::field, XKeyHalf::Aux)
#define AUX2(field) FieldKey(XFieldIndex::field, XKeyHalf::Aux2)
#define N(name, field, ...) NamedKey(name, XFieldIndex::field __VA_OPT__(, ) __VA_ARGS__)

// The position of a field outside the sound parameters.
#define O(field) uint32_t(offsetof(XPatch, field))

// The waveform is renumbered while the keys are read, so the later test for the part's wavetables
// sees the new id. The overtone is a float limited to MaxWindow, where the aux oscillator limits a
// whole number.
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

// The file name is a text object, so its units lie sizeof(XOwnedText) apart and not 4 bytes. The
// rule of SampleOscLoopStart looks at SampleOscStart, which has to be read by then: a negative
// start replaces a loop start of 0.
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

// AuxOscMix fills MixerBalance, which is no field of this oscillator. Its rule makes the reader
// pass over it unless the file is an interim one, so in other files it cannot overwrite the
// balance. The morph width is set to 0 for versions between the two 200 gates.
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
// The type names SuperOscShape as its related field because an older value holds both. The shape's
// own key has to be read after the type, or the split would overwrite it.
constexpr XPatchKey kSuperOscKeys[] = {MV_SUPEROSC_KEYS()};

// Aux is pasted into the related field as well, so the aux type fills AuxSuperOscShape and not the
// main shape.
constexpr XPatchKey kAuxSuperOscKeys[] = {MV_SUPEROSC_KEYS(Aux)};

// The masks share out eight units: 0x0F gives units 0 to 3 the first half of OPXCurve and its
// limit, 0xF0 gives units 4 to 7 the second. They must not overlap, or one unit would read the key
// into both halves.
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

// FloatGeneral makes no difference to the reader, which stores it like Float.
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

// Eight filters 16 bytes apart take 128 bytes per field, with room for four cells of 4 bytes side
// by side.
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

// The named rows near the end fill fields of the driver, shaper and amplifier. FilterDriveCurve,
// FilterShaperCurve and PostFilterInput have no renumbering here because their rows in those
// tables do it; a second one would renumber the same cell twice. Those tables therefore have to be
// read after this one. The mask 0x3 limits the diode keys and FilterCross to units 0 and 1.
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

// The CombDelay rule changes nothing while the key is read; lanes with missing sections are
// cleared after all the sections.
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

// CompressorAmount and CompressorRatio fill the same field, and the later row, CompressorRatio,
// decides where a file has both.
constexpr XPatchKey kCompressorKeys[] = {
    K(CompressorCurve).With(XRenumber::ShaperCurve), K(CompressorCurveLimit), K(CompressorAmount).Never(),
    N("CompressorRatio", CompressorAmount),          K(CompressorThru),
};

// The mix keys and PostFilterInput are listed among the filter keys too. A value found here
// replaces one read there earlier, and the input is renumbered here.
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

#undef O
#undef K
#undef K2
#undef AUX
#undef AUX2
#undef N
#undef MV_SUPEROSC_KEYS

} // namespace mv::filekeys
