// The item texts of the option lists a page's combos show, and the Edit/Mod destination list made
// from the parameter registry.
#include "engine/editor/form/EditorPageBuilder.h"

#include "engine/editor/form/EditorOptionTexts.h"
#include "engine/editor/pages/EditorOptionFxTexts.h"
#include "engine/editor/pages/EditorOptionLists.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "gui/ParamRegistry.h"

#include <map>
#include <string>
#include <string_view>

namespace mv {

namespace {

// Already a string, so OptionListText can hand out its address without going through constant().
const std::string kMidiModRateItems = "NormalMidiMod\rSlowMidiMod\rFastMidiMod";

// The constant texts as strings, made once per process and only read after.
const std::string* constant(const char* text) {
    // Built on the first call, which the language makes thread-safe for a local static. The keys
    // are views of the texts themselves, so those must outlive the map; two equal texts would
    // share one string.
    static const std::map<std::string_view, std::string> made = [] {
        std::map<std::string_view, std::string> m;
        for (const char* t : {ClockDivisionItems, NoteOffsetItems, VocoderBandItems, ReverbMatrixItems,
                              EngineItems, DetuneTypeItems, ModTypeItems, AmpFiltItems, DeclickerItems,
                              PriorityItems, HyperEngineItems, "?"})
            m.emplace(t, t);
        return m;
    }();
    // The search goes by content, and at() throws std::out_of_range for a text not in the list
    // above. A new case that calls constant() therefore needs its text added there too. The map
    // never changes afterwards, so the returned address stays valid.
    return &made.at(text);
}

// The separator goes before each item but the first, giving "Channel+0" to "Channel+15" with no
// empty item at either end.
const std::string kPathChannelItems = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += (i ? "\r" : "") + std::string("Channel+") + std::to_string(i);
    return s;
}();

} // namespace

// Finds the text of a list id without copying it: the result points into l, t or a string kept for
// the whole process, so the caller must not free it, nor use it after l or t is gone. Null means
// there is no text to show. Some lists that are made later give null while still empty; others
// return the address of their string even then.
const std::string* OptionListText(const EditorOptionLists& l, const EditorOptionTexts& t, XOptionList list) {
    switch (list) {
    case XOptionList::Waveform:
        return &l.WaveformItems;
    case XOptionList::Spectrum:
        return &l.SpectrumItems;
    case XOptionList::SyncMaster:
        return &l.SyncMasterItems;
    case XOptionList::SuperType:
        return &l.SuperTypeItems;
    case XOptionList::SuperShape:
        return &l.SuperShapeItems;
    case XOptionList::Window:
        return &l.WindowItems;
    case XOptionList::OscMode:
        return &l.OscModeItems;
    case XOptionList::AuxOscMode:
        return &l.AuxOscModeItems;
    case XOptionList::QfmMode:
        return &l.QfmModeItems;
    case XOptionList::QfmAlgorithm:
        return &l.QfmAlgorithmItems;
    case XOptionList::OversampleMode:
        return &l.OversampleModeItems;
    case XOptionList::InputSource:
        return &l.InputSourceItems;
    case XOptionList::OperatorSource:
        return &l.OperatorSourceItems;
    case XOptionList::EnvStage:
        return &t.EnvStageItems;
    case XOptionList::ScaleCurve:
        return &t.ScaleCurveItems;
    case XOptionList::FOperator:
        return &l.FOperatorItems;
    case XOptionList::Curve:
        return &l.CurveItems;
    case XOptionList::PathChannel:
        return &kPathChannelItems;
    case XOptionList::MatrixSource:
        return &l.MatrixSourceItems;
    case XOptionList::MatrixDest:
        return &l.MatrixDestItems;
    case XOptionList::Transform:
        return &l.TransformItems;
    case XOptionList::TransformBase:
        return &l.TransformBaseItems;
    case XOptionList::PhaseDest:
        return &l.PhaseDestItems;
    case XOptionList::Operation:
        return &l.OperationItems;
    case XOptionList::MidiCurve:
        return &l.MidiCurveItems;
    case XOptionList::MidiModRate:
        return &kMidiModRateItems;
    case XOptionList::FxSource:
        // Before ExtendControllerTexts this text starts with CC0 at code 0. Afterwards "None" is 0
        // and CC0 is 1, so handing it out early would put each controller one code off.
        return t.ControllersExtended ? &t.ControllerItemsZero : nullptr;
    case XOptionList::FxDest:
        return &l.FxDestItems;
    case XOptionList::DirectModOsc:
    case XOptionList::DirectModAuxOsc:
    case XOptionList::DirectModFilterA:
    case XOptionList::DirectModFilterB:
    case XOptionList::DirectModComb:
    case XOptionList::DirectModAmplifier:
        // The distance from DirectModOsc picks the array element, so these six ids must stay
        // consecutive and in the array's order: DirectModFilterA takes element 2,
        // DirectModAmplifier element 5.
        return &l.DirectModItems[size_t(list) - size_t(XOptionList::DirectModOsc)];
    case XOptionList::Resolution:
        return &l.ResolutionItems;
    case XOptionList::Path:
        return &l.PathItems;
    case XOptionList::MorphFilter:
        return &l.MorphFilterItems;
    case XOptionList::TransferCurve:
        return &l.TransferCurveItems;
    case XOptionList::FilterType:
        return &l.FilterTypeItems;
    case XOptionList::DiodeType:
        return &l.DiodeTypeItems;
    case XOptionList::LfoShape:
        return &l.LfoShapeItems;
    case XOptionList::AuxLfo1Shape:
        // This text comes from a function of its own, not from l or t.
        return AuxLfo1ShapeItems().empty() ? nullptr : &AuxLfo1ShapeItems();
    case XOptionList::SyncMode:
        return &l.SyncModeItems;
    case XOptionList::AuxEnv1Curve:
        return &l.AuxEnv1CurveItems;
    case XOptionList::FxShape:
        // The effect pages' copy, empty until BuildEffectTexts has run; LfoShape above reads the
        // original in l.
        return t.LfoShapeItems.empty() ? nullptr : &t.LfoShapeItems;
    case XOptionList::ClockDivision:
        return constant(ClockDivisionItems);
    case XOptionList::NoteOffset:
        return constant(NoteOffsetItems);
    case XOptionList::VocoderBands:
        return constant(VocoderBandItems);
    case XOptionList::VocoderDistribution:
        return t.VocoderDistribItems.empty() ? nullptr : &t.VocoderDistribItems;
    case XOptionList::ReverbMatrix:
        return constant(ReverbMatrixItems);
    case XOptionList::FxOrder:
        return &l.FxOrderItems;
    case XOptionList::ArpMode:
        return &l.ArpModeItems;
    case XOptionList::Engine:
        return constant(EngineItems);
    case XOptionList::DetuneType:
        return constant(DetuneTypeItems);
    case XOptionList::ModType:
        return constant(ModTypeItems);
    case XOptionList::AmpFilt:
        return constant(AmpFiltItems);
    case XOptionList::AudioMatrix:
        return t.AudioMatrixItems.empty() ? nullptr : &t.AudioMatrixItems;
    case XOptionList::FastMatrix:
        return &l.FastMatrixItems;
    case XOptionList::Declicker:
        return constant(DeclickerItems);
    case XOptionList::Priority:
        return constant(PriorityItems);
    case XOptionList::Channel:
        return &l.ChannelItems;
    case XOptionList::HyperEngine:
        return constant(HyperEngineItems);
    case XOptionList::Category:
        return &l.CategoryItems;
    case XOptionList::PatchList:
        // A single "?" item stands in for the patch names; constant() lists that text for this
        // case.
        return constant("?");
    case XOptionList::EditModDest:
        // May still be empty here: TPageBuilder::destinationList writes this text at its own step
        // and then gives the waiting combos their items.
        return &t.EditModDestItems;
    case XOptionList::EditModSource:
        return &t.EditModSourceItems;
    case XOptionList::WaveSlot:
        // Null until the wave slot text has been made.
        return t.WaveSlotItems.empty() ? nullptr : &t.WaveSlotItems;
    case XOptionList::WavetableSize:
    case XOptionList::WavetableBandlimit:
    case XOptionList::WavetableSource:
    case XOptionList::GeneratorReduction:
        return WavetableListText(list);
    case XOptionList::None:
        // There is no default label, so a compiler with switch warnings on can report a list id
        // that has no case.
        break;
    }
    return nullptr;
}

// What the registry holds now: "None" 0, every entry with a binding at its index + 1 and
// "Extended" 1. The first destination combo parses it, the others copy its items.
std::string EditModDestinationText(const ParamTable& entries) {
    // Carries no code of its own, so as the first item it gets 0.
    std::string text = "None";
    // Entries without a bound object are skipped but still counted, so a code always leads back to
    // its registry position. If entries 1 and 3 of four are bound, the text has codes 2 and 4.
    // Moving or inserting registry entries later makes the codes stale.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Binding.HasObject()) text += "\r" + entries[i].Name + "#" + std::to_string(i + 1);
    // Entry 0 closes the list under code 1, whether or not it has a binding. An empty registry has
    // no entry 0 to name, so the constant takes its place and the text still holds two items.
    return text + "\r" + (entries.empty() ? std::string(ParamRegistry::kExtended) : entries[0].Name) + "#1";
}

} // namespace mv
