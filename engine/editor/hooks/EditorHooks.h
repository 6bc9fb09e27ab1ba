#pragma once
// The hook table: the free functions page rows attach, registered by id. An id with no function
// is pending (its control works on its field alone). The functions live in files per area.
#include "engine/editor/form/EditorHookTable.h"
#include "engine/editor/pages/EditorHookIds.h"

#include <array>
#include <cstdint>
#include <string>

namespace ui {
class Control;
}

namespace mv {

class IToolkitEngine;
class TEditorForm;
class XInterface;
class XMulti;
class XSynthCore;
struct XPatch;

// The table the form reaches the hooks through, and the library's editor maker that hands it over.
const XEditorHooks& SoundEditorHooks();
XInterface* MakeSoundEditor(XSynthCore& synth, IToolkitEngine& link);

// The function of an id, or null while the id is pending.
XHookFn FindHook(XHookId id);

// Oscillator hooks (EditorHooksOsc.cpp).
void ClampStartPhase(XHookCall& call);
// Matrix hooks (EditorHooksMod.cpp).
void ClampOpenEnds(XHookCall& call);
void PreparePartRoutes(XHookCall& call);
void SyncModDestChanged(XHookCall& call);
void SyncModSourceChanged(XHookCall& call);
void TransModSourceChanged(XHookCall& call);
void TransModFilterChanged(XHookCall& call);
void ModifierOperationChanged(XHookCall& call);
void AudioMatrixChanged(XHookCall& call);
void FastMatrixChanged(XHookCall& call);
void MidiModRateChanged(XHookCall& call);

// Patch command hooks (EditorHooksPatch.cpp).
void LoadPatchClick(XHookCall& call);
void SavePatchClick(XHookCall& call);
void InitPatchClick(XHookCall& call);

// Patch browser hooks (EditorHooksBrowser.cpp).
void BrowserClick(XHookCall& call);
void BrowserItemClick(XHookCall& call);
void BrowserPriorClick(XHookCall& call);
void BrowserNextClick(XHookCall& call);
void PriorPatchClick(XHookCall& call);
void NextPatchClick(XHookCall& call);
void ReadPatchSelector(XHookCall& call);
void PatchSelectorChanged(XHookCall& call);
// Patch utility hooks (EditorHooksUtility.cpp).
void ControlHeaderClick(XHookCall& call);
// The commands of the "Control" header's menu on the shown patch: the block copies (edits in
// EditorUtilities.h) and optimize, each a marked, prepared edit.
void OptimizePatchClick(TEditorForm& form);
void Osc2AuxOscClick(TEditorForm& form);
void AuxOsc2OscClick(TEditorForm& form);
void FilterA2BClick(TEditorForm& form);
void FilterB2AClick(TEditorForm& form);
// The menu itself: the copies, optimize, the tuning editor, the settings file.
void ShowUtilityMenu(TEditorForm& form, ui::Control* at);
// Auxiliary editor openers (EditorOpeners.cpp).
void EnvelopeHeaderClick(XHookCall& call);
void LfoHeaderClick(XHookCall& call);
void AuxLfoHeaderClick(XHookCall& call);

// Effect hooks (EditorHooksFx.cpp).
void ChorusWetChanged(XHookCall& call);
// Effect and vocoder hooks (EditorHooksFx.cpp).
// The composed effect chain installed under the part lock when it differs; true when it did.
bool UpdateEffectChain(TEditorForm& form);
// Their work where no window shows (host automation): the cells their controls write copied into
// their mirrors; the effect objects, rates and chain brought up to date; the hooks that leave the
// sounding voices' bindings as they are.
void CopyWrittenFxCells(XPatch& p, const XHookSet& hooks);
void ApplyFxHooksWithoutWindow(XPatch& p, const XHookSet& hooks);
bool FxHookKeepsBindings(XHookFn fn);
// The effect work that takes lines, in two steps (EditorHooksFxStaged.cpp). FxWorkFitsRenderer:
// the set's effect work takes nothing on the part's renderer (its lines staged, or none needed).
// StageFxWorkAside: a control thread takes the lines aside while the part plays (no other thread
// prepares it meanwhile); false when the memory refused them. InstallStagedFxWork: before the
// preparation, puts the staged lines in place and does the work of their hooks, which it adds to
// done; returns the hooks whose cells moved on since (their work is left for another round).
// SpentFxLines: whether lines replaced so wait to be given back; with release, gives them back (a
// control thread holding the drain).
bool FxWorkFitsRenderer(const XPatch& p, const XHookSet& hooks);
// The same once a control thread stages (again) what its cells ask for: lines staged for a cell
// the host moved on meanwhile are staged anew, never left to the part's lock.
bool FxWorkStagesAside(const XPatch& p, const XHookSet& hooks);
bool StageFxWorkAside(XPatch& p, const XHookSet& hooks);
XHookSet InstallStagedFxWork(XPatch& p, const XHookSet& hooks, XHookSet& done);
bool SpentFxLines(XPatch& p, bool release);
// The hook of an effect's own edit by its slot from XHookId::EffectEdits, or null where no row
// defines the edit.
XHookFn EffectEditHookFn(int slot);
void ChorusLevelsChanged(XHookCall& call);
void ChorusBuffersReset(XHookCall& call);
void ChorusShapeChanged(XHookCall& call);
void FxWetChanged(XHookCall& call);
void FxChainChanged(XHookCall& call);
void FxDriveChanged(XHookCall& call);
void FxCompressorChanged(XHookCall& call);
void FxBalanceChanged(XHookCall& call);
void FxCrossFadeChanged(XHookCall& call);
void DelayBuffersReset(XHookCall& call);
void DelayClockedChanged(XHookCall& call);
void DelayInterpolateChanged(XHookCall& call);
void ReverbNetworkReset(XHookCall& call);
void ReverbNetworkChanged(XHookCall& call);
void ReverbModulationChanged(XHookCall& call);
void TimeverbLevelsChanged(XHookCall& call);
void TimeverbBandsChanged(XHookCall& call);
void TimeverbFeedbackChanged(XHookCall& call);
void FxRateScalingChanged(XHookCall& call);
void FxConfigChanged(XHookCall& call);
void FxControlRateChanged(XHookCall& call);
void VocoderBandChanged(XHookCall& call);
void VocoderLayoutChanged(XHookCall& call);
void VocoderRoutingChanged(XHookCall& call);

// Engine, voice and arpeggiator settings (EditorHooksEngine.cpp).
void EngineModeChanged(XHookCall& call);
void HyperEngineChanged(XHookCall& call);
void ModRateChanged(XHookCall& call);
void RatePrepareChanged(XHookCall& call);
void DcFilterChanged(XHookCall& call);
void AltSignChanged(XHookCall& call);
void OscillateChanged(XHookCall& call);
void PartOutputChanged(XHookCall& call);
void PlayNoteChanged(XHookCall& call);
void VoiceResetClick(XHookCall& call);
void ArpParamsChanged(XHookCall& call);
void StepSeqSizeChanged(XHookCall& call);
void ChordMemChanged(XHookCall& call);

// Sample oscillator hooks and part samples (EditorHooksSample.cpp).
// Loads a file into slot 1..4 of any part ("" clears it) and refreshes the shown part's captions;
// false for a slot outside 1..4 or a part the engine does not have.
bool SetPartSample(TEditorForm& form, int32_t part, int32_t slot, const std::string& file);
// The four "Osc #n" headers: "*" marks a slot that holds a sample, the hint names its file.
void UpdateOscillatorCaptions(TEditorForm& form);
void OscSectionClick(XHookCall& call);
void SampleLoopChanged(XHookCall& call);
void SampleModChanged(XHookCall& call);
void SampleRatesChanged(XHookCall& call);
void GrainChanged(XHookCall& call);

// The Contours button beside the AuxOsc header (EditorAuxOpeners.cpp).
void ContoursClick(XHookCall& call);

// Module switches and the voice kernel (EditorHooksModule.cpp).
void ReadVectorMode(XHookCall& call);
void VectorModeChanged(XHookCall& call);
void ReadCombMode(XHookCall& call);
void CombModeChanged(XHookCall& call);
void ReadMorphMode(XHookCall& call);
void MorphModeChanged(XHookCall& call);
void ReadShaperMode(XHookCall& call);
void ShaperModeChanged(XHookCall& call);
void ReadCompMode(XHookCall& call);
void CompModeChanged(XHookCall& call);
void ReadFilterHMode(XHookCall& call);
void FilterHModeChanged(XHookCall& call);
void OscModeChanged(XHookCall& call);
void AuxOscModeChanged(XHookCall& call);
void OperatorModeChanged(XHookCall& call);
void OperatorAlgorithmChanged(XHookCall& call);
void MixerModeChanged(XHookCall& call);
void BalancerModeChanged(XHookCall& call);
void NoiseModeChanged(XHookCall& call);
void OscFMModeChanged(XHookCall& call);
void AuxOscFMModeChanged(XHookCall& call);
void RingModModeChanged(XHookCall& call);
void FilterAModeChanged(XHookCall& call);
void FilterModeChanged(XHookCall& call);
void TransistorChanged(XHookCall& call);
void DiodeChanged(XHookCall& call);
void ReadTransistor(XHookCall& call);
void ReadDiode(XHookCall& call);
// A module button's state from the patch, as its read hook `id` shows it; false for another id.
bool ModuleButtonShown(XHookId id, const XPatch& p, bool& down);
// The FilterH button's caption of a HyperFilter value, and its next value (key: 'A', 'C', 'H',
// 'Q', 'X' held at the click, else 0).
const char* HyperFilterCaption(int32_t hyperFilter);
int32_t NextHyperFilter(int32_t hyperFilter, bool back, int key);
// Filter A's feedback ranges by the kernel (the filter page's sliders).
void UpdateFilterControls(TEditorForm& form);

// Filter, comb and amplifier hooks (EditorHooksFilter.cpp).
void CombRangeChanged(XHookCall& call);
void AuxFilterRangeChanged(XHookCall& call);
void FilterRangeChanged(XHookCall& call);
void CombFrequencyChanged(XHookCall& call);
void AuxFilterCutoffChanged(XHookCall& call);
void FilterCutoffChanged(XHookCall& call);
void CombTrackingChanged(XHookCall& call);
void FilterTrackingChanged(XHookCall& call);
void CombCurveChanged(XHookCall& call);
void AuxFeedback12CurveChanged(XHookCall& call);
void AuxFeedback24CurveChanged(XHookCall& call);
void FeedbackCurveChanged(XHookCall& call);
void DriveCurveChanged(XHookCall& call);
void ShaperCurveChanged(XHookCall& call);
void CompressorCurveChanged(XHookCall& call);
void AuxFilterNegativeChanged(XHookCall& call);
void FilterNegativeChanged(XHookCall& call);
void MorphLimiterChanged(XHookCall& call);
void FilterTuneChanged(XHookCall& call);
void AuxFilterResoChanged(XHookCall& call);
void NormalizeChanged(XHookCall& call);
void AmplifierPanChanged(XHookCall& call);
void PostFilterInputChanged(XHookCall& call);
void CombDelayChanged(XHookCall& call);
void AuxFilterLimiterChanged(XHookCall& call);
void DiodeTypeChanged(XHookCall& call);
void FilterInputChanged(XHookCall& call);
void FilterTypeChanged(XHookCall& call);
// Filter B's poles for a type of the Type list (256 Bypass, 257 Calculate, 258 Decalculate
// convert the poles given); false for a type that leaves them.
bool FilterTypePoles(int32_t type, std::array<float, 5>& poles);

// LFO, envelope, lag and sample-and-hold hooks (EditorHooksEnv.cpp).
void LfoRateChanged(XHookCall& call);
void LfoShapeChanged(XHookCall& call);
void AuxLfoShapeChanged(XHookCall& call);
void LfoSyncChanged(XHookCall& call);
void EnvTimeChanged(XHookCall& call);
void EnvStepChanged(XHookCall& call);
void EnvCurveChanged(XHookCall& call);
void AuxEnvCurveChanged(XHookCall& call);
void ReadAuxEnv1Release(XHookCall& call);
void AuxEnv1ReleaseChanged(XHookCall& call);
void LagTimeChanged(XHookCall& call);
void LagCurveChanged(XHookCall& call);
void SampleHoldTimeChanged(XHookCall& call);
void SampleHoldSourceChanged(XHookCall& call);
// Voice hooks: oscillators, aux oscillators, operators (EditorHooksOsc.cpp).
void OscPitchChanged(XHookCall& call);
void OscCenterChanged(XHookCall& call);
void AuxOscPitchChanged(XHookCall& call);
void OperatorPitchChanged(XHookCall& call);
void OperatorScalingChanged(XHookCall& call);
void PitchExpChanged(XHookCall& call);
void SuperOscChanged(XHookCall& call);
void AuxSuperOscChanged(XHookCall& call);
void SuperFilterChanged(XHookCall& call);
void OscRebindVoices(XHookCall& call);
void OscWaveLaneChanged(XHookCall& call);
void AuxOscWaveLaneChanged(XHookCall& call);
void OperatorWaveLaneChanged(XHookCall& call);
void FormantsChanged(XHookCall& call);
void CrossfadeChanged(XHookCall& call);
void ReadWaveOver(XHookCall& call);
// An oscillator's or operator's button state from the patch (lane 1..4), as its read hook `id`
// shows it; false for another id.
bool OscButtonShown(XHookId id, const XPatch& p, int32_t lane, bool& down);
void WaveOverChanged(XHookCall& call);
void ReadTrueFM(XHookCall& call);
void TrueFMChanged(XHookCall& call);
void ReadAuxTrueFM(XHookCall& call);
void AuxTrueFMChanged(XHookCall& call);
void ReadOperatorTrueFM(XHookCall& call);
void OperatorTrueFMChanged(XHookCall& call);
void ReadOperatorTrueFM2(XHookCall& call);
void OperatorTrueFM2Changed(XHookCall& call);
// Voice hooks: operator envelopes and curves, signal sources, mixer (EditorHooksSource.cpp).
void OperatorEnvTimeChanged(XHookCall& call);
void FormantOperatorChanged(XHookCall& call);
void SourceRebindVoices(XHookCall& call);
void MixerFilterChanged(XHookCall& call);
void MixerLofiChanged(XHookCall& call);
void MorphBankChanged(XHookCall& call);
void ClearPartButtonAlerts(XHookCall& call);

// Voice hooks: part channel and polyphony (EditorHooksPart.cpp). The three part operations also
// serve the multi editor for any part.
int32_t AvailablePartVoices(const XMulti& part);
void SetPartChannel(TEditorForm& form, XMulti& part, int32_t id);
// The count is held to 0..AvailablePartVoices; every change of the count takes the part's lock.
void SetPartPolyphony(TEditorForm& form, XMulti& part, int32_t count);
// The renderer copies each voice slot's trims into the part's bound voices at its next frame.
void ApplyVoiceTrimmers(XMulti& part);
void ReadPolyphony(XHookCall& call);
void PolyphonyChanged(XHookCall& call);
void ReadPartChannel(XHookCall& call);
void PartChannelChanged(XHookCall& call);
void PartChannelsChanged(XHookCall& call);
void ReadMonoMode(XHookCall& call);
void MonoModeChanged(XHookCall& call);
void VoiceTrimChanged(XHookCall& call);

// Voice hooks' open items: envelope steps and rate numbers (EditorHooksEnv.cpp), the volume
// source and the edit matrix rows (EditorHooksMod.cpp).
void ReadEnvStep(XHookCall& call);
// What an envelope control shows of the patch (the cell at offset), as its read hook `id` reads
// it; false for another id or a cell it cannot read.
bool EnvShown(XHookId id, const XPatch& p, int32_t offset, float& shown);
// The "#" entry of an envelope time: *Value holds the rate number typed and becomes its time.
void EnvRateToTime(XHookCall& call);
void VolumeSourceChanged(XHookCall& call);
void EditModRowsChanged(XHookCall& call);
// Wavetable pages (EditorHooksWavetable.cpp).
void ToggleWavetableSelectors(XHookCall& call);
void WaveSlotChanged(XHookCall& call);
void WavetableSettingChanged(XHookCall& call);
void WavetableSizeChanged(XHookCall& call);
void MinWindowChanged(XHookCall& call);
void MaxWindowChanged(XHookCall& call);
void HarmonicChanged(XHookCall& call);
void ReductionChanged(XHookCall& call);
void GeneratorGraphicalClick(XHookCall& call);
void RebuildCurrentWavetablesClick(XHookCall& call);
void WavetableSampleClick(XHookCall& call);
void HarmonicsHeaderClick(XHookCall& call);

// Reverb taps, the quantize sliders and the counters kept as one less than shown
// (EditorHooksTaps.cpp).
void ReverbTapLevelsChanged(XHookCall& call);
void ReadQuantize(XHookCall& call);
void QuantizeChanged(XHookCall& call);
void ReadStoredPlusOne(XHookCall& call);
// What a tap control shows of the patch (the cell at offset), as its read hook `id` reads it; false
// for another id.
bool TapsShown(XHookId id, const XPatch& p, int32_t offset, float& shown);
// What the control of read hook `id` shows of the patch, whichever area the hook is in (the form's
// ShownByRead).
bool ShownByReadHook(XHookId id, const XPatch& p, int32_t offset, int32_t lane, float& shown);
// The chorus's start phases (EditorHooksFxPhases.cpp).
void ChorusStartPhaseChanged(XHookCall& call);

} // namespace mv
