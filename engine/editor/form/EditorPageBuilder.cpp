#include "engine/editor/form/EditorPageBuilder.h"

#include "engine/core/XSynthCore.h"
#include "engine/editor/form/EditorHookTable.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/pages/EditorOptionFxTexts.h"
#include "engine/editor/pages/EditorOptionLists.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patchfiles/PatchFileKeys.h"
#include "engine/patchfiles/PatchFiles.h"
#include "gui/ComboItems.h"
#include "gui/EditorSettings.h"
#include "gui/XButton.h"
#include "gui/XCombo.h"
#include "gui/XEdit.h"
#include "gui/XInterface.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamEdit.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace mv {

namespace {

const XPatchField* fieldAt(int32_t offset) {
    // The record's fields follow each other in record order: the last one starting at or before
    // the offset is the only one that can hold it.
    const auto sound = SoundParameterFields();
    const auto after = std::upper_bound(sound.begin(), sound.end(), uint32_t(offset),
                                        [](uint32_t at, const XPatchField& f) { return at < f.Offset; });
    if (after != sound.begin())
        if (const XPatchField& f = *(after - 1); uint32_t(offset) < f.Offset + 4 * f.Count) return &f;
    for (const XPatchField& f : WavetablePageFields())
        if (uint32_t(offset) >= f.Offset && uint32_t(offset) < f.Offset + 4 * f.Count) return &f;
    return nullptr;
}

// Every row and lane of every page is checked at each walk and build: the message is made only
// for a refusal.
std::string checkOffset(const XPageRow& row, int32_t offset, int place, bool wantFloat, bool anyKind) {
    auto what = [&] { return std::string(row.Caption) + " place " + std::to_string(place) + ": "; };
    const int lane = (place - 1) % 4 + 1;
    if (offset < 0 || offset % 4 != 0 || size_t(offset) + 4 > sizeof(XPatch))
        return what() + "offset " + std::to_string(offset) + " is not a cell of the part record";
    const XPatchField* f = fieldAt(offset);
    if (f == nullptr) return what() + "offset " + std::to_string(offset) + " lies in no field";
    if (!anyKind && (f->Kind == XFieldKind::Float) != wantFloat)
        return what() + "field " + f->Name + (wantFloat ? " holds no floats" : " holds floats");
    if (row.Laned) {
        if (f->Rows == 0) return what() + "field " + f->Name + " has no lanes";
        if ((offset - int32_t(f->Offset)) / 4 % 4 != lane - 1 || ((offset & 15) >> 2) + 1 != lane)
            return what() + "field " + f->Name + " is read in another lane";
    }
    return {};
}

const TInterfaceForm::ViewVariant& variantOf(XRowView v) {
    switch (v) {
    case XRowView::Main:
        return TInterfaceForm::kMainVariant;
    case XRowView::Alt:
        return TInterfaceForm::kAltVariant;
    case XRowView::AltOnly:
        return TInterfaceForm::kAltOnlyVariant;
    case XRowView::MainAlt:
        return TInterfaceForm::kMainAltVariant;
    case XRowView::Extra:
    case XRowView::Plain:
        break;
    }
    return TInterfaceForm::kExtraVariant;
}

int32_t viewNumber(XRowView v) {
    return v == XRowView::Alt || v == XRowView::AltOnly ? 1 : v == XRowView::Extra ? 2 : 0;
}

const std::string kMidiModRateItems = "NormalMidiMod\rSlowMidiMod\rFastMidiMod";

// The constant texts as strings, made once per process and only read after.
const std::string* constant(const char* text) {
    static const std::map<std::string_view, std::string> made = [] {
        std::map<std::string_view, std::string> m;
        for (const char* t : {ClockDivisionItems, NoteOffsetItems, VocoderBandItems, ReverbMatrixItems,
                              EngineItems, DetuneTypeItems, ModTypeItems, AmpFiltItems, DeclickerItems,
                              PriorityItems, HyperEngineItems, "?"})
            m.emplace(t, t);
        return m;
    }();
    return &made.at(text);
}

const std::string kPathChannelItems = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += (i ? "\r" : "") + std::string("Channel+") + std::to_string(i);
    return s;
}();

// The value hook of a slider (before the store) and the read, change and second change hooks.
template <class B>
void attachHooks(TEditorForm& form, B& b, const XPageRow& row, int lane) {
    if (XHookFn fn = form.Hooks.Find(row.ReadHook))
        b.OnRead = [&form, fn, lane](B& self) {
            XHookCall call{form, &self, nullptr, nullptr, lane};
            fn(call);
        };
    if (XHookFn fn = form.Hooks.Find(row.ChangeHook))
        b.OnWrite = [&form, fn, lane](B& self) {
            XHookCall call{form, &self, nullptr, nullptr, lane};
            fn(call);
        };
}

} // namespace

std::span<const XPageTable> SoundPageTables() {
    static const XPageTable tables[] = {
        {OscPage, OscMainRows()},         {AuxOscPage, OscAuxRows()},
        {OperatorPage1, Qfm1Rows()},      {OperatorPage2, Qfm2Rows()},
        {ModPage1, Matrix16Rows()},       {ModPage2, Matrix32Rows()},
        {MidiModPage, MidiModRows()},     {NoteModPage, NoteModRows()},
        {SpecModPage, SpecModRows()},     {MixerPage, MixerRows()},
        {PhilterPage, FilterMorphRows()}, {FilterPage, FilterAmpRows()},
        {LfoPage, LfoCombRows()},         {EnvPage, EnvMainRows()},
        {AuxEnvPage, EnvAuxRows()},       {EnvModPage, EnvModRows()},
        {StepSeqPage, StepSeqRows()},     {ChorusPage, ChorusRows()},
        {PatchPage, PatchFxRows()},       {ReverbPage, ReverbFxRows()},
        {PatchPage, PatchVoiceRows(), 2}, {PatchPage, PatchCommandRows(), 3},
        {EditModPage, EditModRows()},     {BrowserPage, BrowserRows()},
    };
    return tables;
}

std::span<const TPage> SoundPageBuildOrder() {
    // The envelope texts are made between Osc/Aux and QFM/1. Patch/FX is built in three passes:
    // around Reverb/FX (whose defaults follow the reverbs) and Edit/Mod (whose destination list
    // holds what is registered before it).
    static constexpr TPage order[] = {OscPage,     AuxOscPage,  OperatorPage1, OperatorPage2, MixerPage,
                                      PhilterPage, FilterPage,  LfoPage,       EnvPage,       AuxEnvPage,
                                      EnvModPage,  ModPage1,    ModPage2,      MidiModPage,   NoteModPage,
                                      SpecModPage, StepSeqPage, ChorusPage,    PatchPage,     ReverbPage,
                                      PatchPage,   EditModPage, PatchPage,     BrowserPage,   CustomPage};
    return order;
}

const XPageTable* FindPageTable(int32_t page, int32_t pass) {
    for (const XPageTable& t : SoundPageTables())
        if (t.Page == page && t.Pass == pass) return &t;
    return nullptr;
}

std::string ExpandLane(const char* text, int lane) {
    std::string s = text ? text : "";
    // Most captions name no lane.
    if (s.find('{') == std::string::npos) return s;
    const int l = (lane - 1) % 4; // 0..3 in either operator group
    static constexpr const char* kPair[] = {"1-2", "1-2", "3-4", "3-4"};
    static constexpr const char* kChain[] = {"4>1", "1>2", "2>3", "3>4"};
    const std::pair<const char*, std::string> marks[] = {
        {"{n}", std::to_string(lane)},
        {"{x}", std::to_string((l + 2) % 4 + 1)},
        {"{g}", kPair[l]},
        {"{c}", kChain[l]},
    };
    for (const auto& [mark, with] : marks)
        for (size_t p; (p = s.find(mark)) != std::string::npos;) s.replace(p, 3, with);
    // The step a cell's alternate half shows.
    for (size_t p; (p = s.find("{n+16}")) != std::string::npos;) s.replace(p, 6, std::to_string(lane + 16));
    for (size_t p; (p = s.find("{n-8}")) != std::string::npos;) s.replace(p, 5, std::to_string(lane - 8));
    return s;
}

std::string CheckRowField(const XPageRow& row, int lane) {
    const int32_t offset = row.OffsetFor(lane);
    switch (row.Kind) {
    case XRowKind::Step:
    case XRowKind::Section:
    case XRowKind::Label:
    case XRowKind::Command:
        return offset < 0 ? std::string() : std::string(row.Caption) + ": a header or step binds no field";
    case XRowKind::Button:
        return offset < 0 ? std::string() : checkOffset(row, offset, lane, false, true);
    case XRowKind::Slider:
    case XRowKind::Rounded:
    case XRowKind::Edit:
        if (offset < 0) return std::string(row.Caption) + ": a slider binds a field";
        if (row.SecondField >= 0) {
            // The derived rate lives in the record's derived block, lane by lane.
            const int32_t second = row.SecondOffsetFor(lane), base = int32_t(offsetof(XPatch, Derived));
            if (second < base || second % 4 != 0 || size_t(second - base) + 4 > sizeof(XPatchDerived) ||
                ((second & 15) >> 2) != (lane - 1) % 4)
                return std::string(row.Caption) + ": its second field is no lane cell of the derived block";
        }
        return checkOffset(row, offset, lane, true, false);
    case XRowKind::Integer:
    case XRowKind::Combo:
        // An unbound control works through its read and change hooks alone.
        if (offset < 0 && row.ReadHook != XHookId::None) return {};
        if (offset < 0) return std::string(row.Caption) + ": binds no field";
        return checkOffset(row, offset, lane, false, false);
    }
    return {};
}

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
        return t.ControllersExtended ? &t.ControllerItemsZero : nullptr;
    case XOptionList::FxDest:
        return &l.FxDestItems;
    case XOptionList::DirectModOsc:
    case XOptionList::DirectModAuxOsc:
    case XOptionList::DirectModFilterA:
    case XOptionList::DirectModFilterB:
    case XOptionList::DirectModComb:
    case XOptionList::DirectModAmplifier:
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
        return AuxLfo1ShapeItems().empty() ? nullptr : &AuxLfo1ShapeItems();
    case XOptionList::SyncMode:
        return &l.SyncModeItems;
    case XOptionList::AuxEnv1Curve:
        return &l.AuxEnv1CurveItems;
    case XOptionList::FxShape:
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
        return constant("?");
    case XOptionList::EditModDest:
        return &t.EditModDestItems;
    case XOptionList::EditModSource:
        return &t.EditModSourceItems;
    case XOptionList::WaveSlot:
        return t.WaveSlotItems.empty() ? nullptr : &t.WaveSlotItems;
    case XOptionList::WavetableSize:
    case XOptionList::WavetableBandlimit:
    case XOptionList::WavetableSource:
    case XOptionList::GeneratorReduction:
        return WavetableListText(list);
    case XOptionList::None:
        break;
    }
    return nullptr;
}

XStoredFold StoredFoldOf(const XPageRow& row) {
    switch (row.Stored) {
    case XStoredForm::SourceId:
        return {641, 6999, 640};
    case XStoredForm::FxSourceId:
        return {1, 312, 0};
    case XStoredForm::Plain:
    case XStoredForm::EnvStep:
    case XStoredForm::Quantize:
    case XStoredForm::Derater:
    case XStoredForm::QuantizeScaled:
        break;
    }
    return {};
}

void ApplyStoredForm(XParamCombo& c, const XPageRow& row) {
    if (row.Stored == XStoredForm::EnvStep) c.StoredScale = 16, c.StoredBias = -16 * row.Arg;
    const XStoredFold fold = StoredFoldOf(row);
    c.FoldLo = fold.Lo, c.FoldHi = fold.Hi, c.FoldBase = fold.Base;
}

TPageBuilder::TPageBuilder(TEditorForm& form) : form_(form) {}

int32_t TPageBuilder::measure(const XMeasure& m, int32_t own) const {
    const XEditorSettings& s = EditorSettings();
    return m.W * s.ControlWidth + m.Half * s.HalfWidth + m.Third * s.ThirdWidth + m.Quarter * s.QuarterWidth +
           m.Fifth * (s.ControlWidth / 5) + m.Twelfth * (s.ControlWidth / 12) + m.EditH * s.EditHeight +
           m.SliderH * s.SliderHeight + m.ComboH * s.ComboHeight + m.ButtonH * s.ButtonHeight + m.Own * own +
           m.Px + m.Eighth * (s.ControlWidth / 8);
}

int32_t TPageBuilder::columnLeft(int32_t column) const {
    return (column - 1) * (EditorSettings().ControlWidth + 4) + 4;
}

void TPageBuilder::Build(TPage page, std::span<const XPageRow> rows) {
    form_.BuildPage = page;
    form_.BuildParent = form_.PageContainers[size_t(page)];
    form_.CursorX = columnLeft(1);
    form_.CursorY = groupTop_ = headerTop_ = afterHeader_ = 2;
    // The window fits the tallest page, not the last one built; a later pass of a page adds to
    // what its earlier passes made.
    const int32_t tallest = std::max(form_.MaxY, Tallest);
    form_.MaxY = pageBottom_[size_t(page)];
    column_ = 0;
    knobShift_ = 0;
    groupBottom_ = 0;
    columnSection_ = {};
    laneSection_ = {};
    marks_ = {};
    shared_.clear();
    WalkRows(rows, [this](const XPageRow& row, int lane) {
        if (row.Kind == XRowKind::Step)
            step(row, lane);
        else
            control(row, lane);
    });
    if (randomRowsOff_) form_.RandomizerRows = savedRandomRows_;
    randomRowsOff_ = false;
    form_.SetNamePrefix("", "", "");
    form_.MergePendingParams();
    linkSharedCells(page);
    passEnd_[size_t(page)] = {form_.CursorX, form_.CursorY};
    pageBottom_[size_t(page)] = form_.MaxY;
    Tallest = std::max(Tallest, form_.MaxY);
    form_.MaxY = std::max(form_.MaxY, tallest);
}

// Sliders of one page bound to one cell (the comb's and the amplifier's direct amounts: the part
// record keeps one field for both) show each other's writes, or the other one shows a stale value.
void TPageBuilder::linkSharedCells(TPage page) {
    std::unordered_map<int32_t, XParamSlider*> first;
    for (const auto& m : form_.PageControls[size_t(page)]) {
        auto* s = dynamic_cast<XParamSlider*>(m.View);
        if (s == nullptr || s->Offset < 0) continue;
        if (auto [at, fresh] = first.try_emplace(s->Offset, s); !fresh)
            XLinkSet<XParamSlider>::Link(*at->second, *s);
    }
}

// "Mervalunda" with the engine's mode and version, what it is (the build's own width) and its
// processor label, in bold at their sizes, 81 scaled px above the page's lowest control.
void TPageBuilder::infoLabels() {
    const bool single = form_.Synth.SingleEngine();
    const int32_t version = XSynthCore::kVendorVersion;
    const std::string number = std::to_string(version / 100) + "." + std::to_string(version % 100 / 10) +
                               std::to_string(version % 10);
    const struct {
        std::string Text;
        int Size;
    } lines[] = {
        {std::string("Mervalunda ") + (single ? "t" : "v") + number, 15},
        {"Advanced Virtual Software Synthesizer " + BuildWidthLabel(), 10},
        {"with Additive/Spectral/Wavetable DSP Engine", 10},
        {std::string("CPU*") + (single ? "1" : "4") + " [SSE3 128-bit]", 9},
    };
    // Below the cursor (the command buttons), spanning its column and the one left of it, whose
    // controls end higher: from that column's left edge, so the longest line ends inside the
    // window (from the cursor's own x it ran past the window's right edge and cut off the width).
    const XEditorSettings& m = EditorSettings();
    const int32_t column = (form_.CursorX - 4) / (m.ControlWidth + 4);
    const int32_t x = std::max(0, column - 1) * (m.ControlWidth + 4) + 4;
    int32_t y = std::max(form_.MaxY - ScaleHeight(81), form_.CursorY + 2);
    for (const auto& line : lines) {
        auto* l = new XLabel(form_.BuildParent, x, y);
        ui::FontSpec f = l->font;
        f.bold = true;
        f.size = ScaleFontSize(line.Size);
        l->setFont(f);
        l->Caption = line.Text;
        l->setHeight(ScaleHeight(line.Size * 4 / 3));
        l->setWidth(2 * m.ControlWidth + 4);
        y += l->height();
        form_.ControlAdded({nullptr, l});
    }
}

void TPageBuilder::buildLabel() {
    const XEditorSettings& m = EditorSettings();
    auto* l = new XLabel(form_.BuildParent, 7 * m.ControlWidth + 35, groupBottom_);
    ui::FontSpec f = l->font;
    f.bold = m.FontScale >= 1;
    f.size = ScaleFontSize(8);
    l->setFont(f);
    l->Caption = "Build " + std::string(kCurrentPatchBuild);
    l->Alignment = 1;
    l->setWidth(m.ControlWidth);
    l->setHeight(m.LabelHeight);
    // A free caption, as AddLabel makes: on the page, not among its controls.
}

// What the registry holds now: "None" 0, every entry with a binding at its index + 1 and
// "Extended" 1. The first destination combo parses it, the others copy its items.
std::string EditModDestinationText(const ParamTable& entries) {
    std::string text = "None";
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Binding.HasObject()) text += "\r" + entries[i].Name + "#" + std::to_string(i + 1);
    return text + "\r" + (entries.empty() ? std::string(ParamRegistry::kExtended) : entries[0].Name) + "#1";
}

void TPageBuilder::destinationList() {
    if (form_.Interface == nullptr) return;
    // A page built on its own sees the whole registry: it takes the list the whole build made.
    form_.Options.EditModDestItems = form_.LazyPages
                                         ? form_.PlannedDestinationText()
                                         : EditModDestinationText(form_.Interface->Registry.Entries());
    const XParamCombo* first = nullptr;
    for (XParamCombo* c : destinations_) {
        if (!c->Combo) continue;
        if (first == nullptr) {
            c->Combo->Items =
                ParseComboItems(form_.Options.EditModDestItems, false, EditorSettings().ComboSort);
            first = c;
        } else {
            c->Combo->Items = first->Combo->Items;
        }
        c->ReadFromData();
    }
    destinations_.clear();
}

std::string BuildWidthLabel() {
    return "[" + std::to_string(sizeof(void*) * 8) + "-bit]";
}

void WalkRows(std::span<const XPageRow> rows, const std::function<void(const XPageRow&, int)>& visit,
              int lane) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const XPageRow& row = rows[i];
        if (row.Kind != XRowKind::Step || row.Step != XRowStep::Repeat) {
            if (row.BuiltAt(lane) && (row.Lanes & (1u << ((lane - 1) % 4)))) visit(row, lane);
            continue;
        }
        size_t end = i + 1;
        for (int depth = 1; end < rows.size(); ++end) {
            if (rows[end].Kind != XRowKind::Step) continue;
            if (rows[end].Step == XRowStep::Repeat) ++depth;
            if (rows[end].Step == XRowStep::EndRepeat && --depth == 0) break;
        }
        const int lanes = row.Arg > 0 ? row.Arg : 4;
        for (int n = 1; n <= lanes; ++n) WalkRows(rows.subspan(i + 1, end - i - 1), visit, n + 4 * row.Top);
        i = end;
    }
}

void TPageBuilder::step(const XPageRow& row, int lane) {
    switch (row.Step) {
    case XRowStep::Columns:
        // Below: under the lowest row of the group before, not of the page (groups in columns 5..8
        // stand beside taller ones in columns 1..4).
        column_ = row.Arg - 1;
        groupTop_ = row.Below ? groupBottom_ + ScaleHeight(row.Top) : row.Top;
        groupBottom_ = groupTop_;
        knobShift_ = 0;
        break;
    case XRowStep::ColumnsBelow:
        column_ = row.Arg - 1;
        groupTop_ = form_.CursorY + ScaleHeight(row.Top);
        groupBottom_ = groupTop_;
        knobShift_ = row.Back;
        break;
    case XRowStep::Column:
        ++column_;
        form_.CursorX = columnLeft(column_);
        form_.CursorY = headerTop_ = afterHeader_ = groupTop_;
        form_.KnobRow = column_ - knobShift_;
        columnSection_[size_t(std::clamp(column_, 0, 9))] = {};
        break;
    case XRowStep::Mark:
        marks_[size_t(row.Arg)] = row.Top ? afterHeader_ : form_.CursorY;
        break;
    case XRowStep::ToMark:
        form_.CursorX = columnLeft(column_) + measure(row.X, 0);
        form_.CursorY = marks_[size_t(row.Arg)] + measure(row.Y, 0);
        break;
    case XRowStep::AtHeader:
        form_.CursorX = columnLeft(column_) + measure(row.X, 0);
        form_.CursorY = headerTop_ + measure(row.Y, 0);
        break;
    case XRowStep::AfterHeader:
        form_.CursorX = columnLeft(column_);
        form_.CursorY = afterHeader_;
        break;
    case XRowStep::Merge:
        form_.MergePendingParams();
        break;
    case XRowStep::LaneSection:
        if (XSection* s = laneSection_[size_t((lane - 1) % 8)]) form_.MakeCurrentSection(*s, 0);
        break;
    case XRowStep::Prefix: {
        const std::string p = ExpandLane(row.Caption, lane);
        form_.SetNamePrefix(p, p, p);
        break;
    }
    case XRowStep::Divider: {
        form_.CursorY += row.Arg + 5;
        XSection* d = form_.AddSection("", 1); // a plain header: no name, not the current section
        d->setHeight(5);
        if (d->Twin) d->Twin->setHeight(5);
        form_.CursorY = d->top() + 5;
        break;
    }
    case XRowStep::Current:
        if (XSection* s = columnSection_[size_t(std::clamp(column_ - row.Back, 0, 9))][size_t(row.Arg)])
            form_.MakeCurrentSection(*s, row.Top);
        break;
    case XRowStep::RandomRows:
        // Off: the rows after have no randomizer companions; on: the form's own setting again.
        if (row.Arg == 0 && !randomRowsOff_) {
            savedRandomRows_ = form_.RandomizerRows;
            form_.RandomizerRows = 0;
            randomRowsOff_ = true;
        } else if (row.Arg != 0 && randomRowsOff_) {
            form_.RandomizerRows = savedRandomRows_;
            randomRowsOff_ = false;
        }
        break;
    case XRowStep::Knob:
        form_.KnobRow = row.Arg;
        break;
    case XRowStep::Register:
        form_.RegisterNames = uint8_t(row.Arg != 0);
        break;
    case XRowStep::MoveBehind:
        // A page built on its own binds to entries that stand where they end up already.
        if (form_.Interface && !form_.LazyPages &&
            !form_.Interface->Registry.MoveBehind(row.Caption, row.Name ? row.Name : ""))
            throw std::logic_error(std::string("no registry entry to move behind ") + row.Caption);
        break;
    case XRowStep::Resume:
        form_.CursorX = passEnd_[size_t(form_.BuildPage)][0];
        form_.CursorY = passEnd_[size_t(form_.BuildPage)][1];
        break;
    case XRowStep::InfoLabels:
        infoLabels();
        break;
    case XRowStep::BuildLabel:
        buildLabel();
        break;
    case XRowStep::DestList:
        destinationList();
        break;
    case XRowStep::None:
    case XRowStep::Repeat:
    case XRowStep::EndRepeat:
        break;
    }
}

void TPageBuilder::control(const XPageRow& row, int lane) {
    if (std::string error = CheckRowField(row, lane); !error.empty()) throw std::logic_error(error);
    const std::string caption = ExpandLane(row.Caption, lane);
    const std::string name = row.Name ? ExpandLane(row.Name, lane) : caption;
    const ParamField field = ParamField::AtOffset(row.OffsetFor(lane));
    auto add = [&](auto make) {
        if (row.View == XRowView::Plain) return make();
        return form_.InVariant(variantOf(row.View), make);
    };
    auto defaultValue = [&]() -> double {
        if (row.DefaultKind == XRowDefault::Fixed) return row.Default;
        if (row.DefaultKind != XRowDefault::Initial || row.OffsetFor(lane) < 0) return 0.0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&DefaultsPatch());
        float v = 0;
        int32_t i = 0;
        std::memcpy(row.Kind == XRowKind::Integer || row.Kind == XRowKind::Combo ? static_cast<void*>(&i)
                                                                                 : static_cast<void*>(&v),
                    bytes + row.OffsetFor(lane), 4);
        return row.Kind == XRowKind::Integer || row.Kind == XRowKind::Combo ? double(i) : double(v);
    };
    ++Controls;
    switch (row.Kind) {
    case XRowKind::Section: {
        headerTop_ = form_.CursorY;
        XSection* h = add([&] { return form_.AddSection(caption, row.Arg); });
        afterHeader_ = h->top() + h->height(); // also when the variant keeps the row
        if (row.Stacked) form_.CursorY = afterHeader_;
        groupBottom_ = std::max(groupBottom_, afterHeader_);
        if (!row.Width.Empty()) {
            h->setWidth(measure(row.Width, h->width()));
            if (h->Twin) h->Twin->setWidth(h->width());
        }
        columnSection_[size_t(std::clamp(column_, 0, 9))][size_t(viewNumber(row.View))] = h;
        if (viewNumber(row.View) == 0) laneSection_[size_t((lane - 1) % 8)] = h;
        if (XHookFn fn = form_.Hooks.Find(row.ClickHook))
            h->onClick = [&form = form_, fn, h, lane] {
                XHookCall call{form, nullptr, h, nullptr, lane};
                fn(call);
            };
        if (row.Slot == XFormSlot::OscHeader && lane < int(form_.OscHeaders.size()))
            form_.OscHeaders[size_t(lane)] = h;
        if (row.Slot == XFormSlot::ModulesHeader) form_.ModulesHeader = h;
        break;
    }
    case XRowKind::Slider:
    case XRowKind::Rounded:
    case XRowKind::Integer: {
        const double limitHi = row.MaxWindowLimit ? double(form_.Synth.Values.MaxWindow) : row.LimitHi;
        XParamSlider* s = add([&]() -> XParamSlider* {
            if (row.Kind == XRowKind::Integer)
                return form_.AddParamSliderInteger(field, name, int32_t(row.Lo), int32_t(row.Hi),
                                                   int32_t(row.LimitLo == 1e9 ? row.Lo : row.LimitLo),
                                                   int32_t(limitHi == 1e9 ? row.Hi : limitHi), caption,
                                                   row.Hex);
            const ParamField second = ParamField::AtOffset(row.SecondOffsetFor(lane));
            if (row.Slot == XFormSlot::Randomizator)
                return form_.AddRandomPageSlider(field, name, row.Lo, row.Hi, row.LimitLo, limitHi, caption,
                                                 second);
            if (row.Kind == XRowKind::Rounded)
                return form_.AddParamSliderRounded(field, name, row.Lo, row.Hi, row.LimitLo, limitHi, caption,
                                                   second);
            return form_.AddParamSlider(field, name, row.Lo, row.Hi, row.LimitLo, limitHi, caption, second);
        });
        if (s == nullptr) break;                 // a random-page slider without a random page
        if (row.Stacked) form_.CursorY = s->Top; // the binding's Top is the row below it
        groupBottom_ = std::max(groupBottom_, s->Top);
        s->Lane = row.LaneAs ? row.LaneAs : (lane - 1) % 4 + 1;
        s->Default = float(defaultValue());
        if (row.Compact) compact(*s);
        s->Taper = row.Taper;
        s->ControllerTaper = row.ControllerTaper;
        s->Symmetric = row.Symmetric;
        s->ValueScale = row.Scale;
        s->TextHeld = row.Kind == XRowKind::Slider && row.Slot != XFormSlot::Randomizator && s->Offset >= 0 &&
                      WrittenAsFloatText(size_t(s->Offset));
        if (s->Edit) {
            if (row.Format) s->Edit->DisplayFormat = row.Format;
            s->Edit->NoteEntry = row.NoteEntry;
        }
        if (row.Bold) s->BoldLabel();
        switch (row.Stored) {
        case XStoredForm::Quantize:
            s->StoredScale = -1, s->StoredBias = 8191, s->KeepBits = 0x2000;
            break;
        case XStoredForm::Derater:
            s->StoredBias = -1;
            break;
        case XStoredForm::QuantizeScaled:
            s->StoredScale = -1, s->StoredBias = 8191, s->KeepBits = 0x2000, s->OrBits = 0x2000;
            break;
        case XStoredForm::Plain:
        case XStoredForm::EnvStep:
        case XStoredForm::SourceId:
        case XStoredForm::FxSourceId:
            break;
        }
        if (XHookFn fn = form_.Hooks.Find(row.ValueHook))
            s->OnChange = [&form = form_, fn, lane](XParamSlider& self, float& value) {
                double v = value;
                XHookCall call{form, &self, nullptr, &v, lane};
                fn(call);
                value = float(v);
            };
        if (XHookFn fn = form_.Hooks.Find(row.EntryHook); fn && s->Edit)
            s->Edit->NoteToValue = [&form = form_, fn, s, lane](XEdit&, float number) {
                double v = number;
                XHookCall call{form, s, nullptr, &v, lane};
                fn(call);
                return float(v);
            };
        if (XHookFn fn = form_.Hooks.Find(row.ChangeHook2))
            s->OnWrite2 = [&form = form_, fn, lane](XParamSlider& self) {
                XHookCall call{form, &self, nullptr, nullptr, lane};
                fn(call);
            };
        attachHooks(form_, *s, row, lane);
        break;
    }
    case XRowKind::Combo: {
        const std::string* items = OptionListText(form_.OptionLists, form_.Options, row.List);
        if (items == nullptr) throw std::logic_error(caption + ": its option list is not built");
        XParamCombo** shared = nullptr;
        if (row.ListFlags & kListShared) shared = &shared_[row.List];
        XParamCombo* c = add([&] {
            return form_.AddParamCombo(field, name, *items, (row.ListFlags & kListNoCaption) != 0, caption,
                                       measure(row.Width, 0), shared, (row.ListFlags & kListHideTilde) != 0);
        });
        if (row.Stacked) form_.CursorY = c->Top;
        c->ControllerExcluded = row.Excluded;
        groupBottom_ = std::max(groupBottom_, c->Top);
        c->Lane = row.LaneAs ? row.LaneAs : (lane - 1) % 4 + 1;
        if (row.List == XOptionList::EditModDest) destinations_.push_back(c);
        c->Default = int32_t(defaultValue());
        ApplyStoredForm(*c, row);
        if (row.ListFlags & kListHeaderCaption)
            if (XSection* h = columnSection_[size_t(std::clamp(column_, 0, 9))][0]) {
                h->onMouseDown = [c](const ui::MouseEvent& e) { c->ResetMouseDown(e); };
                h->onDblClick = [c] { c->Undo(); };
            }
        if (captionLabel_) {
            c->AttachLabel(captionLabel_);
            if (captionTwin_) c->AttachControl(captionTwin_);
            captionLabel_ = nullptr;
            captionTwin_ = nullptr;
        }
        if (row.Bold) c->BoldLabel();
        if (XHookFn fn = form_.Hooks.Find(row.ValueHook))
            c->OnChange = [&form = form_, fn, lane](XParamCombo& self, int32_t& value) {
                double v = value;
                XHookCall call{form, &self, nullptr, &v, lane};
                fn(call);
                value = int32_t(v);
            };
        attachHooks(form_, *c, row, lane);
        break;
    }
    case XRowKind::Button: {
        XParamButton* b = add([&] { return form_.AddParamButton(field, caption); });
        if (!row.Width.Empty()) {
            b->setWidth(measure(row.Width, b->width()));
            if (b->Companion) b->Companion->setWidth(b->width());
        }
        if (row.Stacked) form_.CursorY = b->Top;
        groupBottom_ = std::max(groupBottom_, b->Top);
        b->Lane = (lane - 1) % 4 + 1;
        b->Indent = row.Indent;
        b->OnValue = row.OnValue;
        b->OffValue = row.OffValue;
        attachHooks(form_, *b, row, lane);
        break;
    }
    case XRowKind::Edit:
        form_.AddParamEdit(field, name, row.Lo, row.Hi, caption);
        break;
    case XRowKind::Command: {
        auto* b = new XButton(form_.BuildParent, form_.CursorX, form_.CursorY);
        b->setBounds(form_.CursorX, form_.CursorY, measure(row.Width, b->width()),
                     row.Arg ? ScaleHeight(row.Arg) : EditorSettings().ButtonHeight);
        b->Caption = caption;
        if (XHookFn fn = form_.Hooks.Find(row.ClickHook))
            b->onClick = [&form = form_, fn, lane, b] {
                XHookCall call{form, nullptr, nullptr, nullptr, lane, b};
                fn(call);
            };
        form_.ControlAdded({nullptr, b});
        // A command of the main view only (the Contours button beside a main-view header).
        if (row.View == XRowView::Main) form_.AddToGroups({nullptr, b}, TInterfaceForm::kMain);
        if (row.View == XRowView::Alt) { // of the alternate view only (the generators' Graphical)
            form_.AddToGroups({nullptr, b}, TInterfaceForm::kAlt);
            b->setVisible(false);
        }
        form_.CursorY += b->height();
        form_.MaxY = std::max(form_.MaxY, form_.CursorY);
        form_.CursorY += ScaleHeight(row.Top);
        if (row.Slot == XFormSlot::BrowserCell && lane >= 1 && lane <= 27 && column_ >= 1 && column_ <= 8)
            form_.BrowserButtons[size_t(lane - 1)][size_t(column_ - 1)] = b;
        if (row.Slot == XFormSlot::PatchName) form_.PatchNameHeader = b;
        if (row.Slot == XFormSlot::LoadButton) form_.LoadButton = b;
        if (row.Slot == XFormSlot::SaveButton) form_.SaveButton = b;
        if (row.Slot == XFormSlot::BrowserCommand) form_.BrowserCommandButton = b;
        if (row.Slot == XFormSlot::InitCommand) form_.InitButton = b;
        // The patch name and the command buttons move with the randomize mode.
        switch (row.Slot) {
        case XFormSlot::PatchName:
        case XFormSlot::LoadButton:
        case XFormSlot::SaveButton:
        case XFormSlot::BrowserCommand:
        case XFormSlot::InitCommand:
        case XFormSlot::PatchCommand:
            form_.PatchCommandButtons.push_back(b);
            break;
        default:
            break;
        }
        break;
    }
    case XRowKind::Label: {
        XLabel* l = form_.AddLabel(caption);
        if (!row.Width.Empty()) l->setWidth(measure(row.Width, l->width()));
        // The caption of a main-view field (the wavetables' Expression) goes with it.
        if (row.View == XRowView::Main) form_.AddToGroups({nullptr, l}, TInterfaceForm::kMain);
        if (row.Slot != XFormSlot::ComboCaption) break;
        captionLabel_ = l;
        captionTwin_ = nullptr;
        // The randomizer page shows the caption too, beside the combo's range row.
        auto* box = dynamic_cast<XScrollBox*>(form_.BuildParent);
        if (EditorSettings().Randomizer && box && box->CompanionPage) {
            captionTwin_ = new XLabel(box->CompanionPage, l->left(), l->top());
            captionTwin_->setBounds(l->bounds());
            captionTwin_->Caption = l->Caption;
            captionTwin_->font = l->font;
        }
        break;
    }
    case XRowKind::Step:
        break;
    }
    if (row.Kind == XRowKind::Slider || row.Kind == XRowKind::Rounded || row.Kind == XRowKind::Integer ||
        row.Kind == XRowKind::Combo || row.Kind == XRowKind::Button)
        finish(row);
}

// The compact slider shape: caption W/4, value field from W/4 to W/2 one pixel taller than its
// row, bar W/2 wide below them.
void TPageBuilder::compact(XParamSlider& s) {
    const XEditorSettings& m = EditorSettings();
    if (!s.Label || !s.Edit || !s.Slider) return;
    const int left = s.Label->left(), top = s.Label->top();
    s.Label->setWidth(m.QuarterWidth);
    s.Edit->setBounds(left + m.QuarterWidth, top, m.HalfWidth - m.QuarterWidth, s.Edit->height() + 1);
    s.Slider->setBounds(left, top + s.Edit->height() + 1, m.HalfWidth, s.Slider->height());
    s.BlockWidth = m.HalfWidth;
}

// What every bound control of a row gets once made: its marking, visibility and the form's slot.
void TPageBuilder::finish(const XPageRow& row) {
    XBindingState* state = nullptr;
    IParamView* view = nullptr;
    XParamSlider* slider =
        row.Kind == XRowKind::Combo || row.Kind == XRowKind::Button ? nullptr : form_.LastSlider;
    if (row.Kind == XRowKind::Combo) state = form_.LastCombo, view = form_.LastCombo;
    if (row.Kind == XRowKind::Button) state = form_.LastButton, view = form_.LastButton;
    if (slider) state = slider, view = slider;
    if (state == nullptr) return;
    if (row.Unmarked == 1) state->SkipPartModified = true;
    if (row.Unmarked == 2) state->Silent = true;
    if (row.Hidden && view) {
        view->SetVisible(false, false);
        view->SetVisible(false, true);
    }
    switch (row.Slot) {
    case XFormSlot::ChorusWet:
        form_.ChorusWetSlider = slider;
        break;
    case XFormSlot::PatchChorusWet:
        form_.PatchChorusWetSlider = slider;
        break;
    case XFormSlot::PatchSelector:
        form_.PatchSelector = form_.LastCombo;
        break;
    case XFormSlot::MonoMode:
        form_.MonoModeButton = form_.LastButton;
        break;
    case XFormSlot::Polyphony:
        form_.PolyphonySlider = slider;
        break;
    case XFormSlot::Randomizator:
        form_.RandomizatorSlider = slider;
        break;
    case XFormSlot::CategoryCombo:
        form_.CategoryCombo = form_.LastCombo;
        break;
    default:
        break;
    }
}

} // namespace mv
