// The page tables and the checks of their rows: which table builds a page, whether a row's
// binding lands on a field of its kind and lane, lane texts, the stored form of combo rows and the
// walk over a page's rows (repeat groups once per lane).
#include "engine/editor/form/EditorPageBuilder.h"

#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"
#include "gui/XParamCombo.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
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

} // namespace mv
