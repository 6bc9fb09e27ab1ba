/*
 * Resolves a parameter's hook id to the function that does its work, and hands the editor that
 * lookup together with the other entry points it needs. Four lists of id and function pairs are
 * folded at compile time into one array indexed by id, which FindHook reads; a block of effect
 * edit ids is computed instead. The work done without a window goes through the same lookup:
 * HooksDoWork asks whether a function exists, and ApplyHooksWithoutWindow compares the function
 * found to decide whether voices are rebound. SoundEditorHooks bundles these functions, and
 * MakeSoundEditor passes the bundle to the editor it makes.
 */
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/hooks/EditorAuxWindows.h"
#include "engine/editor/hooks/EditorHeadlessHooks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace mv {

namespace {

// One row of the lists below. Rows are read only while kTable is built, so no lookup walks a list
// at run time, and the order of rows matters only if an id occurs twice. An id without a row is
// still valid: its slot stays null and callers treat it as having no work.
struct XHookEntry {
    // Used directly as the index into kTable, so it must be below XHookId::Count. Since the table
    // is a constant expression, a row with a larger id stops the build instead of writing past the
    // array.
    XHookId Id;
    // Several ids may share one function, and that choice reaches beyond the window. KeepsBindings
    // compares this pointer with its own list, so FixedFreqChanged leaves the voices' bindings
    // alone because its row names OscPitchChanged, which is on that list. Pointing a row at
    // another function can therefore change whether a headless edit rebinds the sounding voices.
    XHookFn Fn;
};

// One line per hook that exists; the rest of the declared ids are pending.
constexpr XHookEntry kHooks[] = {
    {XHookId::ClampStartPhase, &ClampStartPhase},
    {XHookId::ClampOpenEnds, &ClampOpenEnds},
    {XHookId::ModSourceChanged, &PreparePartRoutes},
    {XHookId::ModDestChanged, &PreparePartRoutes},
    {XHookId::ModCurveChanged, &PreparePartRoutes},
    {XHookId::ModShapeChanged, &PreparePartRoutes},
    {XHookId::MidiModDestChanged, &PreparePartRoutes},
    {XHookId::MidiModCurveChanged, &PreparePartRoutes},
    {XHookId::MidiModShapeChanged, &PreparePartRoutes},
    {XHookId::NoteModDestChanged, &PreparePartRoutes},
    {XHookId::NoteModCurveChanged, &PreparePartRoutes},
    {XHookId::NoteModShapeChanged, &PreparePartRoutes},
    {XHookId::OffModDestChanged, &PreparePartRoutes},
    {XHookId::OffModCurveChanged, &PreparePartRoutes},
    {XHookId::OffModShapeChanged, &PreparePartRoutes},
    {XHookId::FxModSourceChanged, &PreparePartRoutes},
    {XHookId::FxModDestChanged, &PreparePartRoutes},
    {XHookId::FxModCurveChanged, &PreparePartRoutes},
    {XHookId::DirectModChanged, &PreparePartRoutes},
    {XHookId::ChorusWetChanged, &ChorusWetChanged},
    {XHookId::LoadPatchClick, &LoadPatchClick},
    {XHookId::SavePatchClick, &SavePatchClick},
    {XHookId::InitPatchClick, &InitPatchClick},
    // Voice hooks: oscillators, aux oscillators, operators.
    {XHookId::OscPitchChanged, &OscPitchChanged},
    {XHookId::FixedFreqChanged, &OscPitchChanged},
    {XHookId::OscRangeChanged, &OscPitchChanged},
    {XHookId::OscCenterChanged, &OscCenterChanged},
    {XHookId::AuxOscPitchChanged, &AuxOscPitchChanged},
    {XHookId::AuxFixedFreqChanged, &AuxOscPitchChanged},
    {XHookId::AuxOscRangeChanged, &AuxOscPitchChanged},
    {XHookId::AuxOscCenterChanged, &AuxOscPitchChanged},
    {XHookId::OperatorPitchChanged, &OperatorPitchChanged},
    {XHookId::OperatorRangeChanged, &OperatorPitchChanged},
    {XHookId::OperatorFixedFreqChanged, &OperatorPitchChanged},
    {XHookId::BreakpointChanged, &OperatorScalingChanged},
    {XHookId::ScaleCurveChanged, &OperatorScalingChanged},
    {XHookId::RateScalingChanged, &OperatorScalingChanged},
    {XHookId::FSkirtChanged, &OperatorScalingChanged},
    {XHookId::PitchExpChanged, &PitchExpChanged},
    {XHookId::SuperOscChanged, &SuperOscChanged},
    {XHookId::SuperShapeChanged, &SuperOscChanged},
    {XHookId::AuxSuperOscChanged, &AuxSuperOscChanged},
    {XHookId::AuxSuperShapeChanged, &AuxSuperOscChanged},
    {XHookId::SuperFilterChanged, &SuperFilterChanged},
    {XHookId::OscWaveformChanged, &OscRebindVoices},
    {XHookId::SyncMasterChanged, &OscRebindVoices},
    {XHookId::AuxOscWaveformChanged, &OscRebindVoices},
    {XHookId::AuxSyncMasterChanged, &OscRebindVoices},
    {XHookId::AuxOvertoneChanged, &OscRebindVoices},
    {XHookId::OperatorWaveformChanged, &OscRebindVoices},
    {XHookId::OperatorOvertoneChanged, &OscRebindVoices},
    {XHookId::WaveIndexChanged, &OscWaveLaneChanged},
    {XHookId::OvertoneChanged, &OscWaveLaneChanged},
    {XHookId::InterpolateChanged, &OscWaveLaneChanged},
    {XHookId::BandlimitChanged, &OscWaveLaneChanged},
    {XHookId::AuxInterpolateChanged, &AuxOscWaveLaneChanged},
    {XHookId::OperatorInterpolateChanged, &OperatorWaveLaneChanged},
    {XHookId::FormantsChanged, &FormantsChanged},
    {XHookId::FormantFeedChanged, &FormantsChanged},
    {XHookId::CrossfadeChanged, &CrossfadeChanged},
    {XHookId::ReadWaveOver, &ReadWaveOver},
    {XHookId::WaveOverChanged, &WaveOverChanged},
    {XHookId::ReadTrueFM, &ReadTrueFM},
    {XHookId::TrueFMChanged, &TrueFMChanged},
    {XHookId::ReadAuxTrueFM, &ReadAuxTrueFM},
    {XHookId::AuxTrueFMChanged, &AuxTrueFMChanged},
    {XHookId::ReadOperatorTrueFM, &ReadOperatorTrueFM},
    {XHookId::OperatorTrueFMChanged, &OperatorTrueFMChanged},
    {XHookId::ReadOperatorTrueFM2, &ReadOperatorTrueFM2},
    {XHookId::OperatorTrueFM2Changed, &OperatorTrueFM2Changed},
    // Voice hooks: operator envelopes and curves, signal sources, mixer.
    {XHookId::OperatorEnvTimeChanged, &OperatorEnvTimeChanged},
    {XHookId::FOperatorChanged, &FormantOperatorChanged},
    {XHookId::FCenterChanged, &FormantOperatorChanged},
    {XHookId::OperatorCurveChanged, &SourceRebindVoices},
    {XHookId::OperatorEnvCurveChanged, &SourceRebindVoices},
    {XHookId::SourceIdChanged, &SourceRebindVoices},
    {XHookId::AveragerSourceChanged, &SourceRebindVoices},
    {XHookId::MixerFilterChanged, &MixerFilterChanged},
    {XHookId::DeraterChanged, &MixerLofiChanged},
    {XHookId::ResolutionChanged, &MixerLofiChanged},
    {XHookId::MorphFilterTypeChanged, &MorphBankChanged},
    {XHookId::MorphFilterChanged, &MorphBankChanged},
    {XHookId::ClearPartButtonAlerts, &ClearPartButtonAlerts},
    // Voice hooks: part channel and polyphony.
    {XHookId::ReadPolyphony, &ReadPolyphony},
    {XHookId::PolyphonyChanged, &PolyphonyChanged},
    {XHookId::ReadPartChannel, &ReadPartChannel},
    {XHookId::PartChannelChanged, &PartChannelChanged},
    {XHookId::PathChannelChanged, &PartChannelsChanged},
    {XHookId::UnisonoChanged, &PartChannelsChanged},
    {XHookId::ReadMonoMode, &ReadMonoMode},
    {XHookId::MonoModeChanged, &MonoModeChanged},
    {XHookId::VoiceModChanged, &VoiceTrimChanged},
    {XHookId::ContoursClick, &ContoursClick},
    // Voice hooks' open items: envelope steps and rate numbers, volume source, edit matrix rows.
    {XHookId::ReadEnvStep, &ReadEnvStep},
    {XHookId::EnvRateToTime, &EnvRateToTime},
    {XHookId::VolumeSourceChanged, &VolumeSourceChanged},
    {XHookId::EditModRowsChanged, &EditModRowsChanged},
};

// Voice module hooks: module switches and the voice kernel, filters, comb and amplifier, then
// LFOs, envelopes, lag and sample-and-hold.
// clang-format off
constexpr XHookEntry kVoiceModuleHooks[] = {
    {XHookId::ReadVectorMode, &ReadVectorMode},
    {XHookId::VectorModeChanged, &VectorModeChanged},
    {XHookId::ReadCombMode, &ReadCombMode},
    {XHookId::CombModeChanged, &CombModeChanged},
    {XHookId::ReadMorphMode, &ReadMorphMode},
    {XHookId::MorphModeChanged, &MorphModeChanged},
    {XHookId::ReadShaperMode, &ReadShaperMode},
    {XHookId::ShaperModeChanged, &ShaperModeChanged},
    {XHookId::ReadCompMode, &ReadCompMode},
    {XHookId::CompModeChanged, &CompModeChanged},
    {XHookId::ReadFilterHMode, &ReadFilterHMode},
    {XHookId::FilterHModeChanged, &FilterHModeChanged},
    {XHookId::OscModeChanged, &OscModeChanged},
    {XHookId::AuxOscModeChanged, &AuxOscModeChanged},
    {XHookId::OperatorModeChanged, &OperatorModeChanged},
    {XHookId::OperatorAlgorithmChanged, &OperatorAlgorithmChanged},
    {XHookId::MixerModeChanged, &MixerModeChanged},
    {XHookId::BalancerModeChanged, &BalancerModeChanged},
    {XHookId::NoiseModeChanged, &NoiseModeChanged},
    {XHookId::OscFMModeChanged, &OscFMModeChanged},
    {XHookId::AuxOscFMModeChanged, &AuxOscFMModeChanged},
    {XHookId::RingModModeChanged, &RingModModeChanged},
    {XHookId::FilterAModeChanged, &FilterAModeChanged},
    {XHookId::FilterModeChanged, &FilterModeChanged},
    {XHookId::TransistorChanged, &TransistorChanged},
    {XHookId::DiodeChanged, &DiodeChanged},
    {XHookId::ReadTransistor, &ReadTransistor},
    {XHookId::ReadDiode, &ReadDiode},
    {XHookId::CombRangeChanged, &CombRangeChanged},
    {XHookId::AuxFilterRangeChanged, &AuxFilterRangeChanged},
    {XHookId::FilterRangeChanged, &FilterRangeChanged},
    {XHookId::CombFrequencyChanged, &CombFrequencyChanged},
    {XHookId::AuxFilterCutoffChanged, &AuxFilterCutoffChanged},
    {XHookId::FilterCutoffChanged, &FilterCutoffChanged},
    {XHookId::CombTrackingChanged, &CombTrackingChanged},
    {XHookId::FilterTrackingChanged, &FilterTrackingChanged},
    {XHookId::CombCurveChanged, &CombCurveChanged},
    {XHookId::AuxFeedback12CurveChanged, &AuxFeedback12CurveChanged},
    {XHookId::AuxFeedback24CurveChanged, &AuxFeedback24CurveChanged},
    {XHookId::FeedbackCurveChanged, &FeedbackCurveChanged},
    {XHookId::DriveCurveChanged, &DriveCurveChanged},
    {XHookId::ShaperCurveChanged, &ShaperCurveChanged},
    {XHookId::CompressorCurveChanged, &CompressorCurveChanged},
    {XHookId::AuxFilterNegativeChanged, &AuxFilterNegativeChanged},
    {XHookId::FilterNegativeChanged, &FilterNegativeChanged},
    {XHookId::MorphLimiterChanged, &MorphLimiterChanged},
    {XHookId::FilterTuneChanged, &FilterTuneChanged},
    {XHookId::AuxFilterResoChanged, &AuxFilterResoChanged},
    {XHookId::NormalizeChanged, &NormalizeChanged},
    {XHookId::AmplifierPanChanged, &AmplifierPanChanged},
    {XHookId::PostFilterInputChanged, &PostFilterInputChanged},
    {XHookId::CombDelayChanged, &CombDelayChanged},
    {XHookId::AuxFilterLimiterChanged, &AuxFilterLimiterChanged},
    {XHookId::DiodeTypeChanged, &DiodeTypeChanged},
    {XHookId::FilterInputChanged, &FilterInputChanged},
    {XHookId::FilterTypeChanged, &FilterTypeChanged},
    {XHookId::LfoRateChanged, &LfoRateChanged},
    {XHookId::LfoClockedChanged, &LfoRateChanged},
    // Per voice or shared: the part's count of voice LFOs and the voices' bindings.
    {XHookId::LfoVoiceChanged, &SourceRebindVoices},
    {XHookId::LfoShapeChanged, &LfoShapeChanged},
    {XHookId::AuxLfoShapeChanged, &AuxLfoShapeChanged},
    {XHookId::LfoSyncChanged, &LfoSyncChanged},
    {XHookId::AuxLfoSyncChanged, &LfoSyncChanged},
    {XHookId::EnvTimeChanged, &EnvTimeChanged},
    {XHookId::EnvStepChanged, &EnvStepChanged},
    {XHookId::EnvCurveChanged, &EnvCurveChanged},
    {XHookId::AuxEnvCurveChanged, &AuxEnvCurveChanged},
    {XHookId::ReadAuxEnv1Release, &ReadAuxEnv1Release},
    {XHookId::AuxEnv1ReleaseChanged, &AuxEnv1ReleaseChanged},
    {XHookId::LagTimeChanged, &LagTimeChanged},
    {XHookId::LagCurveChanged, &LagCurveChanged},
    {XHookId::SampleHoldTimeChanged, &SampleHoldTimeChanged},
    {XHookId::SampleHoldSourceChanged, &SampleHoldSourceChanged},
    // Special modulation.
    {XHookId::SyncModDestChanged, &SyncModDestChanged},
    {XHookId::SyncModSourceChanged, &SyncModSourceChanged},
    {XHookId::TransModSourceChanged, &TransModSourceChanged},
    {XHookId::TransModFilterChanged, &TransModFilterChanged},
    {XHookId::ModifierOperationChanged, &ModifierOperationChanged},
    {XHookId::AudioMatrixChanged, &AudioMatrixChanged},
    {XHookId::FastMatrixChanged, &FastMatrixChanged},
    {XHookId::MidiModRateChanged, &MidiModRateChanged},
};
// clang-format on

// The patch browser, the patch utilities and the auxiliary editor openers.
constexpr XHookEntry kModelHooks[] = {
    {XHookId::BrowserClick, &BrowserClick},
    {XHookId::BrowserItemClick, &BrowserItemClick},
    {XHookId::BrowserPriorClick, &BrowserPriorClick},
    {XHookId::BrowserNextClick, &BrowserNextClick},
    {XHookId::PriorPatchClick, &PriorPatchClick},
    {XHookId::NextPatchClick, &NextPatchClick},
    {XHookId::ReadPatchSelector, &ReadPatchSelector},
    {XHookId::PatchSelectorChanged, &PatchSelectorChanged},
    {XHookId::ControlHeaderClick, &ControlHeaderClick},
    {XHookId::OpenEnvelopeEditor, &EnvelopeHeaderClick},
    {XHookId::LfoHeaderClick, &LfoHeaderClick},
    {XHookId::AuxLfoHeaderClick, &AuxLfoHeaderClick},
};

// Effects, vocoder, engine settings and sample slots.
constexpr XHookEntry kFxHooks[] = {
    // Effects and vocoder (EditorHooksFx.cpp).
    {XHookId::ChorusLevelsChanged, &ChorusLevelsChanged},
    {XHookId::ChorusBuffersReset, &ChorusBuffersReset},
    {XHookId::ChorusShapeChanged, &ChorusShapeChanged},
    {XHookId::FxWetChanged, &FxWetChanged},
    {XHookId::FxMatrixChanged, &FxChainChanged},
    {XHookId::ReverbMatrixChanged, &FxChainChanged},
    {XHookId::FxDriveChanged, &FxDriveChanged},
    {XHookId::FxCompressorChanged, &FxCompressorChanged},
    {XHookId::FxBalanceChanged, &FxBalanceChanged},
    {XHookId::FxCrossFadeChanged, &FxCrossFadeChanged},
    {XHookId::DelayBuffersReset, &DelayBuffersReset},
    {XHookId::DelayLengthChanged, &DelayBuffersReset},
    {XHookId::DelayClockedChanged, &DelayClockedChanged},
    {XHookId::DelayInterpolateChanged, &DelayInterpolateChanged},
    {XHookId::ReverbNetworkReset, &ReverbNetworkReset},
    {XHookId::ReverbNetworkChanged, &ReverbNetworkChanged},
    {XHookId::ReverbModulationChanged, &ReverbModulationChanged},
    {XHookId::TimeverbLevelsChanged, &TimeverbLevelsChanged},
    {XHookId::TimeverbBandsChanged, &TimeverbBandsChanged},
    {XHookId::TimeverbFeedbackChanged, &TimeverbFeedbackChanged},
    {XHookId::FxBrightnessChanged, &FxRateScalingChanged},
    {XHookId::FxDcFilterChanged, &FxRateScalingChanged},
    {XHookId::FxConfigChanged, &FxConfigChanged},
    {XHookId::ControlRateChanged, &FxControlRateChanged},
    {XHookId::VocoderBandChanged, &VocoderBandChanged},
    {XHookId::VocoderLayoutChanged, &VocoderLayoutChanged},
    {XHookId::VocoderRoutingChanged, &VocoderRoutingChanged},
    // Engine, voice and arpeggiator settings (EditorHooksEngine.cpp).
    {XHookId::OversampleChanged, &EngineModeChanged},
    {XHookId::HyperEngineChanged, &HyperEngineChanged},
    {XHookId::ModRateChanged, &ModRateChanged},
    {XHookId::SlicerChanged, &RatePrepareChanged},
    {XHookId::ModFactorChanged, &RatePrepareChanged},
    {XHookId::AmpFilterChanged, &RatePrepareChanged},
    {XHookId::ReductorChanged, &RatePrepareChanged},
    {XHookId::DcFilterChanged, &DcFilterChanged},
    {XHookId::AltSignChanged, &AltSignChanged},
    {XHookId::OscillateChanged, &OscillateChanged},
    {XHookId::PartOutputChanged, &PartOutputChanged},
    {XHookId::PlayNoteChanged, &PlayNoteChanged},
    {XHookId::VoiceResetClick, &VoiceResetClick},
    {XHookId::ArpModeChanged, &ArpParamsChanged},
    {XHookId::ArpValueChanged, &ArpParamsChanged},
    {XHookId::ArpResetChanged, &ArpParamsChanged},
    {XHookId::StepSeqSizeChanged, &StepSeqSizeChanged},
    {XHookId::ChordMemChanged, &ChordMemChanged},
    // Sample oscillators (EditorHooksSample.cpp).
    {XHookId::OscSectionClick, &OscSectionClick},
    {XHookId::SampleLoopChanged, &SampleLoopChanged},
    {XHookId::SampleModChanged, &SampleModChanged},
    {XHookId::UpsampleChanged, &SampleRatesChanged},
    {XHookId::SampleFilterChanged, &SampleRatesChanged},
    {XHookId::GrainChanged, &GrainChanged},
    {XHookId::GrainFunctionChanged, &GrainChanged},
    {XHookId::GrainModeChanged, &GrainChanged},
    // Wavetable pages (EditorHooksWavetable.cpp).
    {XHookId::ToggleWavetableSelectors, &ToggleWavetableSelectors},
    {XHookId::WaveSlotChanged, &WaveSlotChanged},
    {XHookId::CountChanged, &WavetableSettingChanged},
    {XHookId::WavetableSettingChanged, &WavetableSettingChanged},
    {XHookId::WavetableNormalizeChanged, &WavetableSettingChanged},
    {XHookId::WavetableSizeChanged, &WavetableSizeChanged},
    {XHookId::MinWindowChanged, &MinWindowChanged},
    {XHookId::MaxWindowChanged, &MaxWindowChanged},
    {XHookId::HarmonicChanged, &HarmonicChanged},
    {XHookId::GeneratorNormalizeChanged, &HarmonicChanged},
    {XHookId::ReductionChanged, &ReductionChanged},
    {XHookId::GeneratorGraphicalClick, &GeneratorGraphicalClick},
    {XHookId::RebuildCurrentWavetables, &RebuildCurrentWavetablesClick},
    {XHookId::WavetableSampleClick, &WavetableSampleClick},
    {XHookId::HarmonicsHeaderClick, &HarmonicsHeaderClick},
    // Reverb taps, quantize and the counters shown one above their word (EditorHooksTaps.cpp).
    {XHookId::ReverbTapLevelsChanged, &ReverbTapLevelsChanged},
    {XHookId::ReadQuantize, &ReadQuantize},
    {XHookId::QuantizeChanged, &QuantizeChanged},
    {XHookId::ReadDerater, &ReadStoredPlusOne},
    {XHookId::ReadControlRate, &ReadStoredPlusOne},
    {XHookId::ReadReductor, &ReadStoredPlusOne},
    // The chorus's start phases (EditorHooksFxPhases.cpp).
    {XHookId::ChorusStartPhaseChanged, &ChorusStartPhaseChanged},
};

// Built by a lambda run at compile time, so the table is complete before any code of the library
// runs and can be used during static initialisation. It never changes afterwards, and reading it
// needs no lock; that matters because ApplyHooksWithoutWindow may look hooks up on the part's
// renderer.
constexpr auto kTable = [] {
    // The empty braces set every slot to null first. What the four loops leave untouched is how a
    // pending id is recognised, both by FindHook's callers and by HooksDoWork.
    std::array<XHookFn, size_t(XHookId::Count)> t{};
    // The loops run in a fixed order and each one overwrites: an id listed in two lists would
    // silently end up with the function of the later list. Give an id one row in one list. Sharing
    // in the other direction is normal here, as with the routing ids, from ModSourceChanged to
    // DirectModChanged, which all lead to PreparePartRoutes.
    for (const XHookEntry& e : kHooks) t[size_t(e.Id)] = e.Fn;
    // The clocked switch of an LFO shares LfoRateChanged, which KeepsBindings lists, so it asks
    // for no rebinding of its own. LfoVoiceChanged goes to SourceRebindVoices instead, since it
    // changes which LFO a voice is bound to.
    for (const XHookEntry& e : kVoiceModuleHooks) t[size_t(e.Id)] = e.Fn;
    // The table does not tell clicks and read hooks from change hooks. Any id with a function
    // counts as work, so if one of these were in a set given to ApplyHooksWithoutWindow,
    // HooksDoWork would return true and the whole patch would be prepared.
    for (const XHookEntry& e : kModelHooks) t[size_t(e.Id)] = e.Fn;
    // For the rate settings a row here is only half of the wiring. SlicerChanged,
    // ModFactorChanged, AmpFilterChanged and ReductorChanged share RatePrepareChanged, which keeps
    // the bindings, but ApplyHooksWithoutWindow and UpdateRates name the same settings by id. A
    // new id pointed at RatePrepareChanged would keep the bindings too, yet still cause a whole
    // preparation and no separate rate update until it is added to both of those places.
    for (const XHookEntry& e : kFxHooks) t[size_t(e.Id)] = e.Fn;
    return t;
}();

} // namespace

// Returns the function for an id, or null when there is none, so callers must test the result
// before calling it. HooksDoWork and the rebinding check in ApplyHooksWithoutWindow both do so,
// and both start at id 1, leaving slot 0 out of their walks.
XHookFn FindHook(XHookId id) {
    // Taken before any range check, because both branches below need it; on its own it is not yet
    // a valid index.
    const auto i = size_t(id);
    // The ids from EffectEdits up to Count form a block without rows in the lists, so this test
    // has to come before the table read, which would give null for them. The function receives the
    // position inside the block: EffectEdits itself passes 0, and the id three further on passes
    // 3. New ids placed inside this block shift those positions and never reach kTable.
    if (id >= XHookId::EffectEdits && id < XHookId::Count)
        return EffectEditHookFn(int(i - size_t(XHookId::EffectEdits)));
    // The table has Count slots, so the last valid index is Count - 1. Count itself, or a larger
    // value cast to the enum, gives null and not a read past the end.
    return i < kTable.size() ? kTable[i] : nullptr;
}

// Works out the value a control shows from the patch alone, with no form or control involved and
// without running the hook. The lookups are asked in turn, and the first that knows the id ends
// the search; an id known to two of them would get the answer of the earlier one. Only the return
// value tells whether shown holds an answer.
bool ShownByReadHook(XHookId id, const XPatch& p, int32_t offset, int32_t lane, float& shown) {
    // Both button lookups report through the same flag, which lives only inside this if. The
    // oscillator lookup also takes the lane, because its answer can differ between lanes, and it
    // is asked only when the module lookup does not know the id.
    if (bool down = false; ModuleButtonShown(id, p, down) || OscButtonShown(id, p, lane, down)) {
        // Buttons are reported on the same float scale as the other values: 1 for down, 0 for up.
        // An up button is still an answer, so the function returns true for it as well.
        shown = down ? 1.0f : 0.0f;
        return true;
    }
    // These two write shown themselves and take the parameter's offset in place of a lane.
    // TapsShown is asked only when EnvShown does not know the id; if neither does, the result is
    // false.
    return EnvShown(id, p, offset, shown) || TapsShown(id, p, offset, shown);
}

// The table through which the form code reaches the hooks without naming them. The reference stays
// valid for as long as the library is loaded, so the editor may keep it without copying.
const XEditorHooks& SoundEditorHooks() {
    // The entries are matched by position and must follow the member order of XEditorHooks. The
    // compiler catches a swap only where the signatures differ: HooksFitRenderer and
    // ReadyHooksAside both take a patch and a hook set and return bool, so exchanging them would
    // still build. The renderer's check would then load tables and stage lines, work meant for a
    // control thread.
    static constexpr XEditorHooks hooks{&FindHook,
                                        &HooksDoWork,
                                        &ApplyHooksWithoutWindow,
                                        &HooksFitRenderer,
                                        &ReadyHooksAside,
                                        &UpdateOscillatorCaptions,
                                        &AvailablePartVoices,
                                        &BuildPerformanceMultiEditor,
                                        &FreeMultiEditor,
                                        &MultiEditorOf,
                                        &ShownByReadHook,
                                        &SpentAside};
    // One constant object serves every editor made here, so no editor can alter the hooks of
    // another.
    return hooks;
}

// The place where the sound editor and its hooks are joined: XEditor receives them as an argument,
// so this file depends on the editor's header while the editor can work from the table alone.
XInterface* MakeSoundEditor(XSynthCore& synth, IToolkitEngine& link) {
    return XEditor::Make(synth, link, SoundEditorHooks());
}

} // namespace mv
