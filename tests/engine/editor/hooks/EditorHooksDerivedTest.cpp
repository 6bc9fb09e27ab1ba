// The hooks that write values the preparation derives, each run as the window runs it: a value
// stored through the control the hook sits on, then the derived cells compared with those a full
// preparation of the same record gives. The table names each hook with a cell its control edits and
// values that cross the formula's edges; a pass over every control of the window finds the hooks
// that write derived cells, and each of them must have a row.
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/XPatchFields.h"
#include "gui/ParamRegistry.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;
using H = mv::XHookId;

constexpr H PhaserEdit(mv::XPhaserEdit e) {
    return mv::EffectEditHook(int(mv::XFxStage::Phaser), int(e));
}

// The cells the renderer reads beside the stored parameters: the routine slots and derived values,
// the sync sources' biases, and the part frame's cells the preparation fills.
struct Span {
    size_t Begin, Size;
};
#define MV_SPAN(member)                                                                                      \
    { offsetof(mv::XPatch, member), sizeof(static_cast<mv::XPatch*>(nullptr)->member) }
#define MV_RENDER_SPAN(member) MV_SPAN(Render.member)
const Span kSpans[] = {
    {offsetof(mv::XPatch, DspSlots),
     offsetof(mv::XPatch, Derived) + sizeof(mv::XPatchDerived) - offsetof(mv::XPatch, DspSlots)},
    MV_SPAN(SyncModBias),
    MV_RENDER_SPAN(CrossA1),
    MV_RENDER_SPAN(CrossB1),
    MV_RENDER_SPAN(CrossA2),
    MV_RENDER_SPAN(CrossB2),
    MV_RENDER_SPAN(LimiterThreshold),
    MV_RENDER_SPAN(LimiterSlope),
    MV_RENDER_SPAN(DcCoefficient),
    MV_RENDER_SPAN(UnderCoefficient),
    MV_RENDER_SPAN(LimiterOn),
    MV_RENDER_SPAN(FxModOn),
    MV_RENDER_SPAN(MidiModPeriod),
    MV_RENDER_SPAN(FxControlPeriod),
};
#undef MV_SPAN
#undef MV_RENDER_SPAN

// Cells no renderer reads, which hooks leave alone (the preparation counts them), and the effect
// objects' addresses, which are not derived.
bool Ignored(size_t offset) {
    constexpr size_t unread[] = {offsetof(mv::XPatch, Derived.VoiceLfoCount),
                                 offsetof(mv::XPatch, Derived.VoiceAuxLfoCount),
                                 offsetof(mv::XPatch, Derived.TransposeAbs)};
    if (std::find(std::begin(unread), std::end(unread), offset) != std::end(unread)) return true;
    constexpr size_t chain = offsetof(mv::XPatch, DspSlots.FxChain.State);
    return offset >= chain && offset < chain + sizeof(mv::XFxChain::State);
}

std::vector<unsigned char> DerivedBytes(const mv::XPatch& p) {
    std::vector<unsigned char> bytes;
    const auto* base = reinterpret_cast<const unsigned char*>(&p);
    for (const Span& s : kSpans) bytes.insert(bytes.end(), base + s.Begin, base + s.Begin + s.Size);
    return bytes;
}

// The cells where two copies differ, as "@offset was->now".
std::string Differences(const std::vector<unsigned char>& was, const std::vector<unsigned char>& now) {
    std::string out;
    size_t at = 0;
    for (const Span& s : kSpans) {
        for (size_t o = 0; o < s.Size; o += 4)
            if (std::memcmp(&was[at + o], &now[at + o], 4) != 0 && !Ignored(s.Begin + o)) {
                float a = 0, b = 0;
                std::memcpy(&a, &was[at + o], 4);
                std::memcpy(&b, &now[at + o], 4);
                std::ostringstream cell;
                cell << " @" << s.Begin + o << " " << a << "->" << b;
                out += cell.str();
            }
        at += s.Size;
    }
    return out;
}

// The shown part's record prepared afresh, as a load prepares it (the rate designs first).
void PrepareAfresh(mv::TEditorForm& f) {
    mv::XPatch& p = *f.CurrentPatch();
    ASSERT_TRUE(f.LockPart(f.ShownPart));
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::PreparePatch(p);
    f.UnlockPart(f.ShownPart);
}

// A control of the window with the cell it edits and the hooks its change runs.
struct Bound {
    mv::ParamEntry Entry;
    bool Has(H hook) const {
        return std::find(std::begin(Entry.Binding.Cell->Hooks), std::end(Entry.Binding.Cell->Hooks),
                         uint16_t(hook)) != std::end(Entry.Binding.Cell->Hooks);
    }
};

std::vector<Bound> BoundControls(EditorEnv& env) {
    std::vector<Bound> out;
    for (const mv::ParamItem e : env.editor->Registry.Entries()) {
        const mv::ParamBinding& b = e.Binding;
        if (b.Cell == nullptr || !b.HasControl() || b.Cell->Offset < 0) continue;
        const mv::XBindingState* state = b.Slider  ? static_cast<const mv::XBindingState*>(b.Slider)
                                         : b.Combo ? static_cast<const mv::XBindingState*>(b.Combo)
                                                   : static_cast<const mv::XBindingState*>(b.Button);
        if (state->Data != env.form->CurrentPatch()) continue;
        out.push_back({{e.Name, e.Binding}});
    }
    return out;
}

// A field's 32-bit cell `index` (lanes, then rows) by the record's field table.
int32_t CellOf(const char* field, int index) {
    const mv::XPatchField* f = mv::FindSoundParameterField(field);
    return f != nullptr && uint32_t(index) < f->Count ? int32_t(f->Offset) + 4 * index : -1;
}

// Stores value through the control as the window does on a drag, a pick or a click: the value hook,
// the store, the change hooks.
void Drive(const Bound& c, double value) {
    const mv::ParamBinding& b = c.Entry.Binding;
    if (b.Slider)
        b.Slider->SetValueWrite(false, true, float(value), 0);
    else if (b.Combo)
        b.Combo->SetValue(int32_t(value));
    else
        b.Button->SetState(value != 0);
}

// Two values of the control that differ: its travel's ends, two of its items, both states.
std::vector<double> TwoValues(const Bound& c) {
    const mv::ParamBinding& b = c.Entry.Binding;
    if (b.Slider) return {b.Slider->Slider->Min, b.Slider->Slider->Max};
    if (b.Combo) {
        const auto& items = b.Combo->Combo->Items;
        if (items.size() < 2) return {};
        return {double(items.front().Value), double(items.back().Value)};
    }
    return {1, 0};
}

// A hook, the cell its control edits (a field and its 32-bit index: lanes, then rows), and values
// that cross its formula's edges; the control's own ends are driven after them. Lanes 2..4 mostly,
// so that a hook writing lane 1's cell shows.
struct Row {
    H Hook;
    const char* Field;
    int Index;
    std::vector<double> Values;
};
const std::vector<double> kCurve = {-0.5, 0.0, 0.5};
const Row kRows[] = {
    // Filters, comb and amplifier.
    {H::CombRangeChanged, "CombRange", 1, {-0.5, 0.0, 1.5}},
    {H::AuxFilterRangeChanged, "AuxFilterRange", 1, {-0.5, 0.0, 1.5}},
    {H::FilterRangeChanged, "FilterRange", 2, {-0.5, 0.0, 1.5}},
    {H::CombTrackingChanged, "CombTracking", 1, {-2.0, 0.0, 1.5}},
    {H::FilterTrackingChanged, "AuxFilterTracking", 1, {-2.0, 0.0, 3.0}},
    {H::FilterTrackingChanged, "FilterTracking", 3, {-2.0, 0.0, 3.0}},
    {H::AuxFilterNegativeChanged, "AuxFilterNegative", 1, {1, 0}},
    {H::FilterNegativeChanged, "FilterNegative", 2, {1, 0}},
    {H::MorphLimiterChanged, "FilterLimiter", 1, {1, 0}},
    {H::FilterTuneChanged, "AuxFilterTune", 1, {0.0, 0.5}},
    {H::FilterTuneChanged, "FilterTune", 3, {0.0, 0.5}},
    {H::AuxFilterResoChanged, "AuxFilterReso12", 1, {0.0, 0.7}},
    {H::AuxFilterResoChanged, "AuxFilterReso24", 2, {0.0, 0.7}},
    {H::NormalizeChanged, "FilterNormalize", 1, {-1.0, 0.0, 1.0}},
    {H::AmplifierPanChanged, "AmplifierPan", 1, {-1.0, 0.0, 0.5}},
    {H::PostFilterInputChanged, "PostFilterInput", 1, {}},
    {H::CombDelayChanged, "CombDelay", 1, {0.001, 0.5}},
    {H::AuxFilterLimiterChanged, "AuxFilterLimiter12", 1, {0.0, 1.0}},
    {H::DiodeTypeChanged, "DiodeType", 0, {}},
    {H::FilterAModeChanged, "AuxFilterMode", 0, {}},
    {H::FilterModeChanged, "FilterMode", 0, {}},
    // Curve and shape limits: the interpolation masks change sign at 0.
    {H::CombCurveChanged, "CombFeedbackCurveLimit", 1, kCurve},
    {H::AuxFeedback12CurveChanged, "AuxFilterFeedback12CurveLimit", 1, kCurve},
    {H::AuxFeedback24CurveChanged, "AuxFilterFeedback24CurveLimit", 2, kCurve},
    {H::FeedbackCurveChanged, "FilterFeedbackCurveLimit", 1, kCurve},
    {H::DriveCurveChanged, "DriverCurveLimit", 1, kCurve},
    {H::ShaperCurveChanged, "ShaperCurveLimit", 1, kCurve},
    {H::CompressorCurveChanged, "CompressorCurveLimit", 3, kCurve},
    {H::LfoShapeChanged, "LfoShapeLimit", 1, kCurve},
    {H::AuxLfoShapeChanged, "AuxLfoShapeLimit", 1, kCurve},
    {H::EnvCurveChanged, "EnvCurveLimit", 3 * 4 + 1, kCurve},
    {H::AuxEnvCurveChanged, "AuxEnvCurveLimit", 2 * 4 + 2, kCurve},
    {H::LagCurveChanged, "LagCurveLimit", 1, kCurve},
    {H::FxModCurveChanged, "FXModCurveLimit", 1, kCurve},
    {H::ChorusShapeChanged, "ChorusShape1", 1, {}},
    {PhaserEdit(mv::XPhaserEdit::Shape), "PhaserShape", 0, {}},
    // Rates and times.
    {H::LfoRateChanged, "LfoRate", 1, {0.0, 0.5, 20.0}},
    {H::LfoRateChanged, "AuxLfoRate", 2, {0.0, 0.5, 20.0}},
    {H::LfoClockedChanged, "LfoClocked", 1, {1, 0}},
    {H::LfoClockedChanged, "AuxLfoClocked", 1, {1, 0}},
    {PhaserEdit(mv::XPhaserEdit::Rate), "PhaserRate", 0, {0.0, 2.0}},
    {H::EnvTimeChanged, "EnvTime", 2 * 4 + 1, {-1.0, 0.0, 0.00001, 2.0}},
    {H::EnvTimeChanged, "AuxEnvTime", 9 * 4 + 1, {-1.0, 0.0, 2.0}},
    {H::OperatorEnvTimeChanged, "OPEnvTime", 2 * 4 + 1, {-1.0, 0.0, 1.0}},
    {H::LagTimeChanged, "LagTime", 1, {0.0, 0.1}},
    {H::SampleHoldTimeChanged, "SampleHoldTime", 1, {0.0, 0.00001, 0.5}},
    {H::SampleHoldSourceChanged, "SampleHoldSource", 1, {}},
    {H::ControlRateChanged, "FXControlRate", 0, {0, 1, 16}},
    {H::ModRateChanged, "ControlRate", 0, {0, 1, 16}},
    {H::ModFactorChanged, "ControlModFactor", 1, {0, 1000}},
    {H::ReductorChanged, "Reductor", 0, {0, 3}},
    {H::OversampleChanged, "Oversample", 0, {}},
    {H::HyperEngineChanged, "HyperOscOversample", 0, {}},
    {H::DcFilterChanged, "DCFilter", 0, {0.0, 0.5}},
    {H::FxBrightnessChanged, "FXBrightness", 0, {0.0, 0.5}},
    {H::FxDcFilterChanged, "FXDCFilter", 0, {0.0, 0.5}},
    {H::UpsampleChanged, "Upsample", 0, {1, 4}},
    {H::CrossfadeChanged, "OscCrossfade", 1, {0, 100}},
    // Modulation.
    {H::SyncModDestChanged, "SyncModDest", 1, {}},
    {H::SyncModSourceChanged, "SyncModSource", 1, {}},
    {H::TransModSourceChanged, "TransModSource", 1, {}},
    {H::TransModFilterChanged, "TransModFilter", 1, {0.0, 0.25, 1.0}},
    {H::AudioMatrixChanged, "AudioModMatrix", 0, {}},
    {H::FastMatrixChanged, "FastModMatrix", 0, {}},
    {H::MidiModRateChanged, "MidiModRate", 0, {0, 1, 2}},
    {H::ModSourceChanged, "MidiModSource", 1 * 4 + 1, {}},
    {H::ModDestChanged, "ModDest2", 1, {}},
    {H::ModCurveChanged, "ModCurve", 1, {}},
    {H::ModShapeChanged, "ModShape", 1, {}},
    {H::MidiModDestChanged, "MidiModDest2", 1, {}},
    {H::MidiModCurveChanged, "MidiModCurve", 1, {}},
    {H::MidiModShapeChanged, "MidiModShape", 1, {}},
    {H::NoteModDestChanged, "NoteModDest2", 1, {}},
    {H::NoteModCurveChanged, "NoteModCurve", 1, {}},
    {H::NoteModShapeChanged, "NoteModShape", 1, {}},
    {H::OffModDestChanged, "OffModDest2", 1, {}},
    {H::OffModCurveChanged, "OffModCurve", 1, {}},
    {H::OffModShapeChanged, "OffModShape", 1, {}},
    {H::FxModSourceChanged, "FXModShape", 1, {}},
    {H::FxModDestChanged, "FXModDest2", 1, {}},
    {H::DirectModChanged, "AmplifierDirectMod", 0, {}},
    {H::ModifierOperationChanged, "ModifierOperation", 1, {}},
    {H::AveragerSourceChanged, "AuxAveragerSource", 1, {}},
    {H::SourceIdChanged, "AuxEnvModSource", 1 * 4 + 1, {}},
    {H::StepSeqSizeChanged, "StepSequencers", 0, {0, 8}},
    {H::AltSignChanged, "AltSign", 0, {-1, 0, 5}},
    {H::LfoVoiceChanged, "VoiceLfo", 1, {}},
    {H::LfoVoiceChanged, "VoiceAuxLfo", 2, {}},
    // Effects.
    {H::ChorusWetChanged, "ChorusWet", 0, {0.0, 0.5}},
    {H::FxWetChanged, "DelayWet", 0, {0.0, 0.5}},
    {H::FxCompressorChanged, "Ratio", 0, {0.0, 1.0}},
    {H::FxCrossFadeChanged, "FX2CrossFade", 0, {0.0, 0.3, 1.0}},
    {H::FxConfigChanged, "FXConfig", 0, {}},
    {H::FxMatrixChanged, "AuxMatrixDelay", 0, {}},
    {H::ReverbMatrixChanged, "MatrixReverb", 0, {}},
    {H::VocoderBandChanged, "VocoderBandLink", 0, {0.5, 2.0}},
    {H::VocoderLayoutChanged, "VocoderBands", 0, {}},
    // Mixer and module switches.
    {H::MixerFilterChanged, "MixerCutoff", 1, {0, 5000}},
    {H::DeraterChanged, "Derater", 1, {1, 16}},
    {H::ResolutionChanged, "Resolution", 1, {}},
    {H::OscModeChanged, "OscMode", 0, {}},
    {H::AuxOscModeChanged, "AuxOscMode", 0, {}},
    {H::OperatorModeChanged, "OperatorMode", 0, {}},
    {H::OscFMModeChanged, "OscFMMode", 0, {}},
    {H::AuxOscFMModeChanged, "AuxOscFMMode", 0, {}},
    {H::OscillateChanged, "Oscillate", 0, {}},
    // Oscillators and operators.
    {H::OscPitchChanged, "OscDetune", 1, {-1.0, 0.0, 0.5}},
    {H::FixedFreqChanged, "OscFixedFreq", 1, {0.0, 440.0}},
    {H::OscRangeChanged, "OscRange", 1, {0.0, 1000.0}},
    {H::OscCenterChanged, "OscCenter", 1, {0.0, 60.0}},
    {H::PitchExpChanged, "AuxOscPitchExp", 1, {}},
    {H::OscWaveformChanged, "OscWaveform", 1, {}},
    {H::AuxOscWaveformChanged, "AuxOscWaveform", 1, {}},
    {H::OperatorWaveformChanged, "OPWaveform", 1, {}},
    {H::SyncMasterChanged, "OscSyncMaster", 1, {}},
    {H::InterpolateChanged, "OscInterpolate", 1, {0, 1}},
    {H::BandlimitChanged, "OscBandlimit", 1, {0, 24000}},
    {H::SuperOscChanged, "SuperOscLevel", 1, {0.0, 0.5}},
    {H::SuperShapeChanged, "SuperOscSpread", 1, {}},
    {H::SuperFilterChanged, "AuxSuperOscFilter", 1, {0.0, 0.5}},
    {H::AuxOscPitchChanged, "AuxOscDetune", 1, {-1.0, 0.0, 0.5}},
    {H::AuxFixedFreqChanged, "AuxOscFixedFreq", 1, {0.0, 440.0}},
    {H::AuxOscRangeChanged, "AuxOscRange", 1, {0.0, 1000.0}},
    {H::AuxOscCenterChanged, "AuxOscCenter", 1, {0.0, 60.0}},
    {H::AuxInterpolateChanged, "AuxOscInterpolate", 1, {0, 1}},
    {H::AuxOvertoneChanged, "AuxOscOvertone", 1, {1, 3}},
    {H::AuxSuperOscChanged, "AuxSuperOscLevel", 1, {0.0, 0.5}},
    {H::AuxSuperShapeChanged, "AuxSuperOscSpread", 1, {}},
    {H::AuxSyncMasterChanged, "AuxOscSyncMaster", 1, {}},
    {H::FormantsChanged, "AuxOscFormants", 1, {0, 8}},
    {H::OperatorPitchChanged, "OPCenter", 1, {0.0, 60.0}},
    {H::OperatorRangeChanged, "OPRange", 1, {0.0, 1000.0}},
    {H::OperatorFixedFreqChanged, "OPFixedFreq", 1, {0.0, 440.0}},
    {H::OperatorInterpolateChanged, "OPInterpolate", 1, {0, 1}},
    {H::BreakpointChanged, "OPBreakpoint", 1, {-1, 0, 60, 128}},
    {H::ScaleCurveChanged, "OPScaleLR", 1, {}},
    {H::RateScalingChanged, "OPRateScaling", 1, {0, 1}},
    {H::FOperatorChanged, "FOPMode", 1, {}},
    {H::FSkirtChanged, "FOPSkirt", 1, {0, 1}},
    {H::FCenterChanged, "FOPCenter", 1, {0.0, 440.0}},
};

// The controls of the window that edit the row's cell and run its hook.
std::vector<Bound> ControlsOf(EditorEnv& env, const Row& r) {
    std::vector<Bound> out;
    const int32_t cell = CellOf(r.Field, r.Index);
    for (const Bound& c : BoundControls(env))
        if (c.Entry.Binding.Cell->Offset == cell && c.Has(r.Hook)) out.push_back(c);
    return out;
}

std::vector<double> EndsOf(const Bound& c) {
    const mv::ParamBinding& b = c.Entry.Binding;
    if (b.Slider) return {b.Slider->Slider->LimitMin, b.Slider->Slider->LimitMax};
    return TwoValues(c);
}

// Each row's values and the control's ends, stored through the control: the derived cells are
// those a full preparation of the same record then computes.
TEST(EditorHooksDerived, EachHookLeavesWhatAFullPreparationDerives) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    PrepareAfresh(f);
    for (const Row& r : kRows) {
        const std::vector<Bound> controls = ControlsOf(env, r);
        ASSERT_FALSE(controls.empty()) << mv::HookName(r.Hook) << ": no control edits " << r.Field << "["
                                       << r.Index << "] with the hook";
        const Bound& c = controls.front();
        std::vector<double> values = r.Values;
        for (double end : EndsOf(c)) values.push_back(end);
        for (double v : values) {
            Drive(c, v);
            env.pump();
            const std::vector<unsigned char> live = DerivedBytes(*f.CurrentPatch());
            PrepareAfresh(f);
            EXPECT_EQ(Differences(live, DerivedBytes(*f.CurrentPatch())), "")
                << mv::HookName(r.Hook) << " " << c.Entry.Name << " at " << v;
        }
    }
}

// Every hook whose control, moved between two values, changes a derived cell has a row. The
// controls are moved without a preparation between them: the cells a hook leaves are the ones it
// wrote.
TEST(EditorHooksDerived, EveryHookThatWritesADerivedCellHasARow) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    PrepareAfresh(f);
    std::set<uint16_t> listed;
    for (const Row& r : kRows) listed.insert(uint16_t(r.Hook));
    std::set<std::string> missing;
    int writers = 0;
    for (const Bound& c : BoundControls(env)) {
        const mv::ParamCell& cell = *c.Entry.Binding.Cell;
        std::vector<uint16_t> hooks;
        for (uint16_t h : cell.Hooks)
            if (h != 0 && mv::FindHook(H(h))) hooks.push_back(h);
        if (hooks.empty()) continue;
        for (double v : TwoValues(c)) {
            const std::vector<unsigned char> before = DerivedBytes(*f.CurrentPatch());
            Drive(c, v);
            if (before == DerivedBytes(*f.CurrentPatch())) continue;
            ++writers;
            if (std::none_of(hooks.begin(), hooks.end(), [&](uint16_t h) { return listed.count(h) != 0; }))
                missing.insert(std::string(mv::HookName(H(hooks.front()))) + " (" + c.Entry.Name + ")");
        }
    }
    EXPECT_GT(writers, 0);
    std::string names;
    for (const std::string& m : missing) names += " " + m;
    EXPECT_TRUE(missing.empty()) << "hooks writing derived cells without a row:" << names;
}

} // namespace
