#pragma once
// The hook table: the free functions page rows attach, registered by id. An id with no function
// is pending (its control works on its field alone). The functions live in files per area.
#include "engine/editor/options/EditorHookIds.h"

#include <cstdint>
#include <string>

namespace mv {

class TEditorForm;
class XButton;
class XMulti;
class XSection;
struct XBindingState;

struct XHookCall {
    TEditorForm& Form;
    XBindingState* Binding = nullptr; // the control's binding; null for a header's click
    XSection* Section = nullptr;      // the header clicked
    double* Value = nullptr;          // a value hook: the value about to be stored, may change
    int32_t Lane = 0;
    XButton* Button = nullptr; // the command button clicked
};

using XHookFn = void (*)(XHookCall& call);

// The function of an id, or null while the id is pending.
XHookFn FindHook(XHookId id);

// Oscillator hooks (EditorHooksOsc.cpp).
void ClampStartPhase(XHookCall& call);
// Matrix hooks (EditorHooksMod.cpp).
void ClampOpenEnds(XHookCall& call);
void PreparePartRoutes(XHookCall& call);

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
// Auxiliary editor openers (EditorOpeners.cpp).
void EnvelopeHeaderClick(XHookCall& call);
void LfoHeaderClick(XHookCall& call);
void AuxLfoHeaderClick(XHookCall& call);

// Effect hooks (EditorHooksFx.cpp).
void ChorusWetChanged(XHookCall& call);
// Effect and vocoder hooks (EditorHooksFx.cpp).
// The composed effect chain installed under the part lock when it differs; true when it did.
bool UpdateEffectChain(TEditorForm& form);
void ChorusLevelsChanged(XHookCall& call);
void ChorusBuffersReset(XHookCall& call);
void ChorusShapeChanged(XHookCall& call);
void FxWetChanged(XHookCall& call);
void PhaserModeChanged(XHookCall& call);
void FxChainChanged(XHookCall& call);
void PhaserRateChanged(XHookCall& call);
void PhaserClockedChanged(XHookCall& call);
void PhaserShapeChanged(XHookCall& call);
void PhaserDampingChanged(XHookCall& call);
void RealtimeSyncChanged(XHookCall& call);
void PhaserSmoothChanged(XHookCall& call);
void PhaserReset(XHookCall& call);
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

} // namespace mv
