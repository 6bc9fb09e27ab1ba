/*
 * Builds constexpr rows that say, for each listed key, which cells of the patch it fills, which
 * indexes it has and which renumbering or rule its value goes through. Short macros start a row
 * and chained calls such as With and At add options. The reader takes the rows in order and stores
 * a value as soon as it finds one, so a rule that looks at another field needs that field read
 * first. Main and aux twins made by one macro keep the same order and options.
 */
#pragma once
// The listed keys of the modulation, voice, effects and sequencers of patch files: the keys
// that take options, leave record order or go by another name (the order rule of
// PatchFileKeys.cpp adds the rest). Private to the key table.
#include "engine/patchfiles/PatchFileKeyMaking.h"

#include <cstddef>
#include <cstdint>

namespace mv::filekeys {

#define K(field) FieldKey(XFieldIndex::field, XKeyHalf::First)
#define K2(field) FieldKey(XFieldIndex::field, XKeyHalf::Second)
#define AUX(field) FieldKey(XFieldIndex::field, XKeyHalf::Aux)
#define AUX2(field) FieldKey(XFieldIndex::field, XKeyHalf::Aux2)
// __VA_OPT__ adds the comma just when more arguments follow: N("Osc", Trimmers) has none,
// N("Filter", Trimmers, 4) hands on the 4.
#define N(name, field, ...) NamedKey(name, XFieldIndex::field __VA_OPT__(, ) __VA_ARGS__)

// The position of a field outside the sound parameters.
#define O(field) uint32_t(offsetof(XPatch, field))

// The keys of the LFO and of its aux twin (A: nothing or Aux).
#define MV_LFO_KEYS(A)                                                                                       \
    K(A##LfoShape).With(XRenumber::LfoShape), K(A##LfoShapeLimit), K(A##LfoRate), K(A##LfoLevel),            \
        K(A##LfoClocked)
// The empty argument pastes nothing, which leaves LfoShape to LfoClocked; Aux in the next table
// turns them into AuxLfoShape to AuxLfoClocked.
constexpr XPatchKey kLfoKeys[] = {MV_LFO_KEYS()};

constexpr XPatchKey kAuxLfoKeys[] = {MV_LFO_KEYS(Aux)};

// The keys of the envelope and of its aux twin (A: nothing or Aux).
#define MV_ENV_KEYS(A)                                                                                       \
    K(A##EnvStart), K(A##EnvTime).At(0, 9, 16).InBlock(1),                                                   \
        K(A##EnvCurve).At(0, 9, 16).With(XRenumber::EnvCurve).InBlock(1),                                    \
        K(A##EnvStep).At(0, 9, 16).With(XKeyTransform::Step16).InBlock(1),                                   \
        K(A##EnvLevel2).At(0, 9, 16).InBlock(1), K(A##EnvClocked),                                           \
        K(A##EnvQuantize).With(XKeyTransform::Quantize)
// Stages run from 0 to 9, and the 16 bytes between them hold four cells of 4 bytes, so stage 3
// starts 48 bytes after stage 0. The curve is renumbered once per stage, because the reader calls
// ReadKey for each index.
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

// PostFilterModAmount and AmplifierModAmount fill the same field. The reader stores each one it
// finds, so in a file with both the later row, AmplifierModAmount, decides.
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
// The head and tail macros leave a gap because the fade key differs: this matrix has a fade-in,
// the off matrix a fade-out, and the note and FX matrices list none.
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

// Destinations are renumbered by a list of their own, and XRenumber::None keeps the curve out of
// RenumberId whatever the file version.
constexpr XPatchKey kFxModMatrixKeys[] = {
    MV_MATRIX_HEAD(FXMod, XRenumber::FXModDest, XRenumber::None),
    MV_MATRIX_TAIL(FXMod),
};

// The rule on EditModSource also reads EditModDest and EditModDest2 by name from the same section,
// which is why these two have no row here.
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

// The cells are whole numbers, but the text is read as a float and rounded, so 63.7 becomes 64.
constexpr XPatchKey kKeyboardKeys[] = {
    K(NoteLow).Stored(XKeyKind::IntFromFloat),
    K(NoteHigh).Stored(XKeyKind::IntFromFloat),
    K(VelocityLow).Stored(XKeyKind::IntFromFloat),
    K(VelocityHigh).Stored(XKeyKind::IntFromFloat),
};

// Polyphony has to stay after MonoMode: its rule reads that cell and sets the polyphony to 0 when
// it is 0 or -1. Placed earlier, it would judge by the start value and not by the file.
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

// The rule of FilterMode spreads its two lowest bits over the two numbers at FilterModeFlags: mode
// 2 gives 0 and 1, mode 3 gives 1 and 1. HyperFilter is a second name for AuxFilterType and yields
// to the row after it.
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

// These rows carry byte offsets into XPatch instead of an XFieldIndex. The reader passes over the
// section when PatchEQ is 0.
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

// Sixteen taps of 4 bytes make 64 bytes a field. The bases take no index range; their form decides
// under which spelling they are found.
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

// CopiesTo(2) makes the reader repeat the 4 bytes of TimeverbWet in the next cell, so one key sets
// two neighbours.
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

// The unit steps follow from the index counts: eight notes of 4 bytes make 32, four units of them
// 128; four values make 16 and 64. A changed count needs both numbers changed.
constexpr XPatchKey kStepSeqStepKeys[] = {
    K(StepSeqClock),
    K(StepSeqNote).At(1, 8, 4).Units(32, 128),
    K(StepSeqGate),
    K(StepSeqValue).At(1, 4, 4).Units(16, 64),
};

// Section "Trimmers": six trims per voice slot 1..16, voice by voice.
constexpr int kTrimUnit = 6 * 4;
// The third argument of N is the byte place of a trim within its voice. Mod2 of the second voice
// therefore lies at 24 + 12 = 36 bytes, and four voices take 96.
constexpr XPatchKey kTrimmerKeys[] = {
    N("Osc", Trimmers).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Filter", Trimmers, 4).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Mod1", Trimmers, 8).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Mod2", Trimmers, 12).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Mod3", Trimmers, 16).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
    N("Mod4", Trimmers, 20).As(XKeyForm::Trimmer).Units(kTrimUnit, 4 * kTrimUnit).InBlock(1),
};
// Sixteen voices of 24 bytes make 384. With another size of Trimmers the steps above would reach
// the wrong cells, so the build stops here.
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
#undef MV_DELAY_HALF
#undef MV_REVERB_HALF

} // namespace mv::filekeys
