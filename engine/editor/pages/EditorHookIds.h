/*
 * Turns one macro list of names into a dense run of numeric ids and appends 48 computed ids for
 * the effects. Code that expands the list passes in a one-argument macro, which is applied to the
 * entries in order. The enum below and the name table in HookName are two such expansions, so a
 * new entry reaches both at the same position. EffectEditHook packs a stage and an edit into the
 * computed block, and HookName unpacks them with the same slot count. Inserting or moving an entry
 * renumbers what follows it, so a raw number is not a lasting key.
 */
#pragma once
// The one list of the hooks page rows attach. A row names a hook by its id, so a misspelt name
// does not compile; the hook table (engine/editor/hooks/EditorHooks.h) maps ids to functions, and an id
// without a function is pending: its control is built bound to its field, without the side effect.
#include <cstdint>

namespace mv {

// clang-format off
#define MV_EDITOR_HOOKS(X)                                                                                   \
    /* oscillators */                                                                                        \
    X(OscSectionClick) X(SampleLoopChanged) X(PitchExpChanged) X(OscWaveformChanged) X(WaveIndexChanged)     \
    X(OscPitchChanged) X(SyncMasterChanged) X(SuperFilterChanged) X(FixedFreqChanged) X(SuperOscChanged)     \
    X(ClampStartPhase) X(SuperShapeChanged) X(OscRangeChanged) X(OscCenterChanged) X(CrossfadeChanged)       \
    X(BandlimitChanged) X(WaveOverChanged) X(ReadWaveOver) X(SampleModChanged) X(GrainChanged)               \
    X(InterpolateChanged) X(GrainFunctionChanged) X(OvertoneChanged) X(GrainModeChanged)                     \
    X(PathChannelChanged)                                                                                    \
    /* aux oscillators */                                                                                    \
    X(AuxOscWaveformChanged) X(AuxOscPitchChanged) X(AuxSyncMasterChanged) X(AuxFixedFreqChanged)            \
    X(AuxSuperOscChanged) X(AuxSuperShapeChanged) X(AuxOscRangeChanged) X(AuxOscCenterChanged)               \
    X(AuxTrueFMChanged) X(ReadAuxTrueFM) X(SourceIdChanged) X(ReadSourceId) X(AveragerSourceChanged)         \
    X(AuxInterpolateChanged) X(AuxOvertoneChanged) X(FormantsChanged) X(FormantFeedChanged)                  \
    /* QFM operators */                                                                                      \
    X(OpenEnvelopeEditor) X(OperatorTrueFMChanged) X(ReadOperatorTrueFM) X(OperatorTrueFM2Changed)           \
    X(ReadOperatorTrueFM2) X(OperatorPitchChanged) X(OperatorRangeChanged) X(OperatorFixedFreqChanged)       \
    X(OperatorEnvTimeChanged)                                                                                \
    X(OperatorWaveformChanged) X(OperatorOvertoneChanged) X(FOperatorChanged) X(OperatorInterpolateChanged)  \
    X(BreakpointChanged) X(FSkirtChanged) X(ScaleCurveChanged) X(FCenterChanged) X(OperatorEnvCurveChanged)  \
    X(RateScalingChanged) X(OperatorCurveChanged)                                                            \
    /* module switches */                                                                                    \
    X(ToggleWavetableSelectors) X(UpsampleChanged) X(OperatorModeChanged) X(OscModeChanged)                  \
    X(OscFMModeChanged) X(RingModModeChanged) X(ContoursClick) X(SampleFilterChanged)                        \
    X(OperatorAlgorithmChanged) X(AuxOscModeChanged) X(AuxOscFMModeChanged) X(NoiseModeChanged)              \
    X(ClearPartButtonAlerts) X(MixerModeChanged) X(VectorModeChanged) X(ReadVectorMode)                      \
    X(BalancerModeChanged) X(CombModeChanged) X(ReadCombMode) X(MorphModeChanged) X(ReadMorphMode)           \
    X(SlicerChanged) X(FilterAModeChanged) X(FilterHModeChanged) X(ReadFilterHMode) X(FilterModeChanged)     \
    X(TransistorChanged) X(CompModeChanged) X(ReadCompMode) X(ShaperModeChanged) X(ReadShaperMode)           \
    X(DiodeChanged) X(ReadTransistor) X(ReadDiode)                                                          \
    /* chorus */                                                                                             \
    X(ChorusRateChanged) X(ChorusStartPhaseChanged) X(ChorusShapeChanged)                                    \
    /* matrices and special modulation */                                                                    \
    X(ClampOpenEnds) X(ModSourceChanged) X(ModDestChanged) X(ModCurveChanged) X(ModShapeChanged)             \
    X(MidiModDestChanged) X(MidiModCurveChanged) X(MidiModShapeChanged) X(NoteModDestChanged)                \
    X(NoteModCurveChanged) X(NoteModShapeChanged) X(VoiceModChanged) X(OffModDestChanged)                    \
    X(OffModCurveChanged) X(OffModShapeChanged) X(SyncModDestChanged) X(SyncModSourceChanged)                \
    X(TransModSourceChanged) X(TransModFilterChanged) X(ModifierOperationChanged) X(ModFactorChanged)        \
    X(DirectModChanged) X(MidiModRateChanged) X(LagTimeChanged) X(SampleHoldTimeChanged) X(LagCurveChanged)  \
    X(SampleHoldSourceChanged) X(FxModSourceChanged) X(FxModDestChanged) X(FxModCurveChanged)                \
    /* mixer, noise, oscillator FM, filter inputs and ranges */                                              \
    X(MixerFilterChanged) X(DeraterChanged) X(ReadDerater) X(ResolutionChanged) X(TrueFMChanged)             \
    X(ReadTrueFM) X(FilterInputChanged) X(AuxFilterNegativeChanged) X(FilterNegativeChanged)                 \
    X(AuxFilterRangeChanged) X(FilterRangeChanged) X(FilterTrackingChanged) X(AuxFilterLimiterChanged)       \
    X(FilterTuneChanged)                                                                                     \
    /* morph banks */                                                                                        \
    X(MorphLimiterChanged) X(MorphFilterTypeChanged) X(MorphFilterChanged)                                   \
    /* filter A, amplifier, compressor, filter B, driver, shaper */                                          \
    X(AuxFilterCutoffChanged) X(AuxFeedback12CurveChanged) X(AuxFeedback24CurveChanged)                      \
    X(AuxFilterResoChanged) X(PostFilterInputChanged) X(CompressorCurveChanged) X(AmplifierPanChanged)       \
    X(FilterTypeChanged) X(DiodeTypeChanged) X(FilterCutoffChanged) X(DriveCurveChanged)                     \
    X(FeedbackCurveChanged) X(NormalizeChanged) X(ShaperCurveChanged)                                        \
    /* LFOs and combs */                                                                                     \
    X(LfoClockedChanged) X(LfoShapeChanged) X(AuxLfoShapeChanged) X(LfoRateChanged) X(LfoVoiceChanged)       \
    X(QuantizeChanged) X(ReadQuantize) X(LfoSyncChanged) X(AuxLfoSyncChanged) X(CombFrequencyChanged)        \
    X(CombRangeChanged) X(CombTrackingChanged) X(CombDelayChanged) X(CombCurveChanged)                       \
    /* envelopes */                                                                                          \
    X(EnvTimeChanged) X(EnvStepChanged) X(ReadEnvStep) X(EnvCurveChanged) X(AuxEnvCurveChanged)              \
    X(ReadAuxEnv1Release) X(AuxEnv1ReleaseChanged) X(EnvRateToTime)                                         \
    /* step sequencer, chord memory, vocoder */                                                              \
    X(StepSeqSizeChanged) X(ChordMemChanged) X(VocoderRoutingChanged) X(VocoderLayoutChanged)                \
    X(VocoderBandChanged)                                                                                    \
    /* chorus page */                                                                                        \
    X(ChorusBuffersReset) X(ChorusWetChanged) X(ChorusLevelsChanged)                                         \
    /* effect wets, FX devices and delays */                                                                 \
    X(FxWetChanged) X(FxDriveChanged) X(FxCompressorChanged) X(FxBalanceChanged)                             \
    X(FxCrossFadeChanged) X(DelayBuffersReset) X(DelayClockedChanged) X(FxMatrixChanged)                     \
    X(DelayInterpolateChanged) X(DelayLengthChanged)                                                         \
    /* reverbs and the effect engine */                                                                      \
    X(ReverbNetworkReset) X(ReverbNetworkChanged) X(TimeverbLevelsChanged) X(ReverbModulationChanged)        \
    X(TimeverbBandsChanged) X(TimeverbFeedbackChanged) X(ReverbMatrixChanged) X(FxBrightnessChanged)         \
    X(FxConfigChanged) X(FxDcFilterChanged) X(ControlRateChanged) X(ReadControlRate) X(ReadPatchSelector)    \
    X(PatchSelectorChanged) X(ReverbTapLevelsChanged)                                                        \
    /* voice and control column */                                                                           \
    X(VoiceResetClick) X(ReadMonoMode) X(MonoModeChanged) X(OscillateChanged) X(VolumeSourceChanged)         \
    X(UnisonoChanged) X(ArpModeChanged) X(OversampleChanged) X(ReductorChanged)                              \
    X(ReadReductor) X(ArpValueChanged) X(DcFilterChanged) X(ControlHeaderClick) X(PartOutputChanged)         \
    X(AmpFilterChanged) X(ArpResetChanged) X(ModRateChanged) X(AudioMatrixChanged) X(FastMatrixChanged)      \
    X(PolyphonyChanged) X(ReadPolyphony) X(PartChannelChanged) X(ReadPartChannel) X(AltSignChanged)          \
    X(HyperEngineChanged) X(PlayNoteChanged)                                                                 \
    /* patch commands, edit matrix, browser */                                                               \
    X(LoadPatchClick) X(SavePatchClick) X(BrowserClick) X(InitPatchClick) X(PriorPatchClick)                 \
    X(NextPatchClick) X(EditModRowsChanged) X(BrowserItemClick) X(BrowserPriorClick)                         \
    X(BrowserNextClick)                                                                                      \
    /* auxiliary editor openers */                                                                           \
    X(LfoHeaderClick) X(AuxLfoHeaderClick)                                                                   \
    /* wavetable pages */                                                                                    \
    X(WaveSlotChanged) X(HarmonicChanged) X(CountChanged) X(ReductionChanged) X(WavetableSizeChanged)        \
    X(WavetableSettingChanged) X(GeneratorNormalizeChanged) X(WavetableNormalizeChanged) X(MinWindowChanged) \
    X(MaxWindowChanged) X(GeneratorGraphicalClick) X(RebuildCurrentWavetables) X(WavetableSampleClick)   \
    X(HarmonicsHeaderClick)
// clang-format on

// The effects' own edits follow the list: kEffectEditSlots ids per stage of the effect chain,
// whose rows (engine/dsp/effects/EffectRow.h, XFxEdit) say what each does.
inline constexpr int kEffectEditStages = 4, kEffectEditSlots = 12;

// The ids run without gaps from None at 0, because the named entries and EffectEdits have no
// explicit values. HookName depends on this: its table starts with an empty string for None and
// then repeats the list, so an id is also its index there. OscSectionClick is 1 and finds its text
// at index 1, SampleLoopChanged is 2 and finds its text at index 2. An enumerator with a value of
// its own in the named part would break that match. A value-initialised XHookId is None. The fixed
// 16-bit type bounds the numbering, and an enumerator that did not fit would fail to compile.
enum class XHookId : uint16_t {
    None,
// Each entry of the list becomes one enumerator followed by a comma, which is why EffectEdits can
// stand directly after the expansion. A name entered twice in the list stops the build here as a
// redefined enumerator. The group headings inside the list have to stay block comments: its lines
// are joined by backslashes before comments are removed, so a double-slash comment would swallow
// the rest of the list. For the same reason an added line, other than the last, must end in a
// backslash. The helper macro is undefined right after use, so it does not leak into the files
// that include this header.
#define MV_HOOK_ID(n) n,
    MV_EDITOR_HOOKS(MV_HOOK_ID)
#undef MV_HOOK_ID
        EffectEdits,
    // One past the last effect edit, and so the size of an array indexed by id. EffectEdits itself
    // is a usable id, stage 0 and edit 0, and its value equals the number of named hooks plus one
    // for None, which is the length of the table in HookName. With 4 stages of 12 slots the block
    // covers EffectEdits + 0 to EffectEdits + 47, and Count is EffectEdits + 48. The block has
    // this size whether or not a row defines an edit for a slot; HookName gives an empty string
    // for a slot without one. Count is no hook and also yields an empty name.
    Count = EffectEdits + kEffectEditStages * kEffectEditSlots
};

// The hook of an effect's edit: its stage (XFxStage) and its index in its row's list.
constexpr XHookId EffectEditHook(int stage, int edit) {
    // Stage 2, edit 3 gives EffectEdits + 2 * 12 + 3, or EffectEdits + 27; HookName recovers 27 /
    // 12 = 2 and 27 % 12 = 3. The stage must be 0 to 3 and the edit 0 to 11, as nothing is checked
    // here. Edit 12 of stage 0 would be the same id as edit 0 of stage 1, and stage 4 would start
    // at Count. A row with more than 12 edits therefore needs a larger kEffectEditSlots, which
    // changes both directions together. The arithmetic is done in int because a scoped enum has no
    // implicit conversion to a number.
    return XHookId(int(XHookId::EffectEdits) + stage * kEffectEditSlots + edit);
}

// The hook's name as the list spells it, an effect edit's as its row does ("" for None and for an
// effect edit no row defines).
const char* HookName(XHookId id);

} // namespace mv
