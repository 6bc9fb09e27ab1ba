#pragma once
// The item texts of the sound editor's combos whose stored value is a code: oscillator modes,
// waves and curves, modulation sources and destinations, filter types, FM algorithms and the
// rest. Built once per editor window before the first page; each combo parses its own copy (item
// grammar in gui/ComboItems.h).
//
// Texts named as blocks (ModuleGroupItems, ModuleItems, ModSourceBase, VoiceItems) carry codes
// relative to the line they start on, so the page builder can place them after items of its own:
// the first item gets its line number and the others follow from it. FaderItems, LogExpItems,
// AnalogCurveItems and the other lists without codes of their own take their codes by position.
#include <string>
#include <string_view>

namespace mv {

struct EditorOptionLists {
    std::string LogExpItems;      // Log1..Log10, Exp1..Exp10
    std::string OscModeItems;     // the main oscillator's modes
    std::string AuxOscModeItems;  // the aux oscillator's modes
    std::string ModuleGroupItems; // one item per four-lane module, then filler lines
    std::string ModuleItems;      // the voice signals by SignalSourceId, then filler lines
    std::string VoiceItems;       // the hidden per-voice sources ~Voice01..~Voice32
    std::string ModSourceBase;    // the control sources by ModSourceId, automation and voices
    std::string FaderItems;       // faders and extras, by position
    std::string ModSourceItems;   // ModSourceBase, faders from 8000 and Constant
    std::string WaveformItems;    // the oscillators' waves, then modules and sources as shapes
    std::string SpectrumItems;    // the aux oscillators' and operators' spectra
    std::string InputSourceItems; // None, signals, control sources: the audio-rate inputs
    std::string OperatorSourceItems;
    std::string MatrixSourceItems; // None, control sources, faders, Constant, signals from 513
    std::string MatrixDestItems;   // every voice destination, the effect block from 1500
    std::string PhaseDestItems;    // the sync-modulation targets
    std::string SyncMasterItems;
    std::string FilterTypeItems;
    std::string DiodeTypeItems;
    std::string DirectModTemplate; // "%0:s" stands for the module word (Osc, AuxOsc, FilterA ...)
    std::string OperationItems;
    std::string FastMatrixItems;
    std::string FxParamTemplate;  // the effect destinations with "%d" where a code starts a run
    std::string FxParamItems;     // the effect destinations with their codes 1..217
    std::string FxParamCodeItems; // the same with the voice destination codes 1500..1716
    std::string FxChainItems;     // the morph bank entries with codes from 1030
    std::string QfmAlgorithmItems;
    std::string QfmModeItems;
    std::string FOperatorItems;
    std::string SuperTypeItems;
    std::string SuperShapeItems;
    std::string FxOrderItems;
    std::string OversampleModeItems;
    std::string WindowItems;
    std::string SyncModeItems;
    std::string ResolutionItems;
    std::string PathItems;
    std::string MorphFilterItems;
    std::string ChannelItems;
    std::string ArpModeItems;
    std::string CategoryItems;
    std::string MidiCurveItems;
    std::string AnalogCurveItems; // Analog Saw, Digital Saw
    std::string CurveItems;       // the envelopes' curves
    std::string PitchCurveItems;
    std::string TransformBaseItems; // the first 62 matrix curves: the FX matrix rows' curves
    std::string TransformItems;     // the modulation-matrix rows' curves
    std::string SaturatorItems;     // TruExp1..TruExp10, then Saturator 1..8 with codes -126..-119
    // The tone-generator waves TG 02..TG 16 and Generator1..Generator4; "%s" after the first
    // item's number sign takes its code form ("^+100": its line number + 100, the rest a run).
    std::string GeneratorWaveTemplate;
    // The filters', driver's, shaper's and compressor's transfer curves, coded as the engine's
    // shaper registry holds them (tanh 0, ramp 1, sine 2, Log/Exp 3..22, triangle 23, saw 24,
    // frames from 25, saturators 744.., contours 752.., tone generators 852.., generators 867..,
    // TruExp 871..), then the module groups as signals from 2048.
    std::string TransferCurveItems;
    // The LFOs' shapes, coded as the engine's LFO-shape space (sine 0 .. triangle 3, Log/Exp
    // 4..23, tanh 24, frames from 25, contours 744.., tone generators 844.., generators 859..),
    // then the module groups, signals and control sources as shapes from 2048. Aux LFO 1's own
    // list (ending in "AuxLFO Off") is the process's, below.
    std::string LfoShapeItems;
    // Aux envelope 1's curves: CurveItems ending in "AuxEnv Off" (2751: the envelope is off).
    std::string AuxEnv1CurveItems;
    // The FX matrix destinations: "None", then FxParamItems.
    std::string FxDestItems;
    // DirectModTemplate with the module word put in: Osc, AuxOsc, FilterA, FilterB, Comb, Amplifier.
    std::string DirectModItems[6];
};

// The module words of DirectModItems, in its order.
inline constexpr const char* kDirectModWords[6] = {"Osc",     "AuxOsc", "FilterA",
                                                   "FilterB", "Comb",   "Amplifier"};

// What the lists take from the editor and its window.
struct EditorOptionInputs {
    bool ComboSort = false;               // the editor setting: sort marks in numbered series
    std::string_view UserWaveItems;       // the user-wave catalogue, entries each after a CR
    std::string_view ContourItems;        // "\rContour 00%s\rContour 01..." as the window builds it
    std::string_view ControllerCodeItems; // the controllers with codes from 641, when offered
};

void BuildOptionLists(EditorOptionLists& lists, const EditorOptionInputs& inputs = {});

// Aux LFO 1's shapes: the LFO shapes, a filler and "AuxLFO Off" (2751, no shape: the LFO is off).
// One text per process, made by the first BuildOptionLists (its inputs are the process's: the
// settings and the contours) and only read afterwards, by every editor of the process; empty
// before that.
const std::string& AuxLfo1ShapeItems();

} // namespace mv
