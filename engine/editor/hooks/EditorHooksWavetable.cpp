// The wavetable pages' hooks: the settings flag their table and rebuild the flagged tables the
// oscillators play (through the form, TEditorFormWavetables.cpp), the windows stay inside the size,
// the generators' harmonics rebuild their generator, and the mode's hook makes the wave-source menu.
#include "engine/auxeditors/ContourEditor.h"
#include "engine/auxeditors/WaveSources.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorAuxOpeners.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorOpeners.h"
#include "engine/patch/XPatch.h"
#include "gui/XButton.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"

#include "platform/ui/PopupMenu.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace mv {

namespace {

constexpr int32_t kTables = int32_t(offsetof(XPatch, PartWavetables));
constexpr int32_t kNormalizeAt = kTables + int32_t(offsetof(XPartWavetables, Normalize));
constexpr int32_t kGeneratorNormalizeAt = int32_t(offsetof(XPatch, GeneratorNormalize));

// The wavetable (1..4) a page control edits: combos and sliders carry it as their lane, the
// buttons are found by their cell.
int32_t WavetableOf(const XHookCall& call) {
    if (call.Binding == nullptr) {
        // A command: the page whose container holds it.
        for (const ui::Control* c = call.Button; c; c = c->parent())
            for (int32_t w = 1; w <= 4; ++w)
                if (c == call.Form.PageContainers[size_t(WT1Page + w - 1)]) return w;
        return std::clamp(call.Form.CurrentWavetable, 1, 4);
    }
    const int32_t at = call.Binding->Offset;
    for (int32_t base : {kNormalizeAt, kGeneratorNormalizeAt})
        if (at >= base && at < base + 16) return (at - base) / 4 + 1;
    return std::clamp(call.Binding->Lane, 1, 4);
}

XPatch* PatchOf(const XHookCall& call) {
    if (call.Binding && call.Binding->Data) return static_cast<XPatch*>(call.Binding->Data);
    return call.Form.CurrentPatch();
}

void Flag(XPatch& p, int32_t w) {
    p.PartWavetables.Rebuild[w - 1] = 1;
}

void AddSources(TEditorForm& form, ui::MenuItem& parent, const std::vector<WaveSourceItem>& items) {
    for (const WaveSourceItem& item : items) {
        if (item.IsMenu()) {
            AddSources(form, parent.add(item.Caption), item.Items);
            continue;
        }
        const int32_t tag = item.Tag, wave = item.Wave;
        parent
            .add(item.Caption,
                 [&form, tag, wave] {
                     EditorAuxSession session(form);
                     ImportWaveIntoGenerator(session, tag, wave);
                 })
            .tag = tag;
    }
}

} // namespace

void ToggleWavetableSelectors(XHookCall& call) {
    TEditorForm& f = call.Form;
    const bool was = f.WavetableMode;
    f.ToggleWavetableMode();
    // The harmonics headers' wave-source menu, made the first time the mode goes on: its items
    // import through an auxiliary session.
    if (!f.WavetableMode || was || f.WaveSourceMenu) return;
    f.WaveSourceMenu = std::make_unique<ui::PopupMenu>();
    std::vector<UserWaveSet> userSets;
    EditorAuxSession session(f);
    if (XDspTables* tables = session.WaveTables())
        userSets = ListUserWaveSets(*tables, session.ModuleFolder());
    if (XPatch* p = f.CurrentPatch())
        AddSources(f, f.WaveSourceMenu->items, BuildWaveSourceTree(*p, true, userSets));
}

void WaveSlotChanged(XHookCall& call) {
    if (XPatch* p = PatchOf(call)) Flag(*p, WavetableOf(call));
}

// Count, Bandlimit, Source and Normalize: the table is flagged and the flagged tables the
// oscillators play are built.
void WavetableSettingChanged(XHookCall& call) {
    if (XPatch* p = PatchOf(call)) Flag(*p, WavetableOf(call));
    call.Form.RebuildFlaggedWavetables();
}

void WavetableSizeChanged(XHookCall& call) {
    XPatch* p = PatchOf(call);
    if (p == nullptr) return;
    const int32_t w = WavetableOf(call);
    XPartWavetables& t = p->PartWavetables;
    t.Bits[w - 1] = std::clamp(t.Bits[w - 1], 1, 11);
    t.Size[w - 1] = 1 << t.Bits[w - 1];
    const int32_t half = WavetableWindowLimit(*p, w);
    t.MinWindow[w - 1] = 1;
    t.MaxWindow[w - 1] = half;
    TEditorForm::XWavetableControls& c = call.Form.WavetableControls[size_t(w)];
    call.Form.SyncWindowRanges(w);
    for (XParamSlider* s : {c.MinWindow, c.MaxWindow})
        if (s) s->ReadFromData();
    Flag(*p, w);
    call.Form.RebuildFlaggedWavetables();
}

// The windows stay ordered and inside the size: 1 <= MinWindow <= MaxWindow <= Size / 2 - 1 (1
// for a size of 2).
void MinWindowChanged(XHookCall& call) {
    XPatch* p = PatchOf(call);
    if (p == nullptr) return;
    const int32_t w = WavetableOf(call);
    XPartWavetables& t = p->PartWavetables;
    const int32_t half = WavetableWindowLimit(*p, w);
    t.MaxWindow[w - 1] = std::clamp(t.MaxWindow[w - 1], 1, half);
    t.MinWindow[w - 1] = std::clamp(std::min(t.MinWindow[w - 1], t.MaxWindow[w - 1]), 1, half);
    if (call.Binding) static_cast<XParamSlider*>(call.Binding)->ReadFromData(); // the hook of a slider
    Flag(*p, w);
    call.Form.RebuildFlaggedWavetables();
}

void MaxWindowChanged(XHookCall& call) {
    XPatch* p = PatchOf(call);
    if (p == nullptr) return;
    const int32_t w = WavetableOf(call);
    XPartWavetables& t = p->PartWavetables;
    const int32_t half = WavetableWindowLimit(*p, w);
    t.MinWindow[w - 1] = std::clamp(t.MinWindow[w - 1], 1, half);
    t.MaxWindow[w - 1] = std::clamp(std::max(t.MaxWindow[w - 1], t.MinWindow[w - 1]), 1, half);
    if (call.Binding) static_cast<XParamSlider*>(call.Binding)->ReadFromData(); // the hook of a slider
    Flag(*p, w);
    call.Form.RebuildFlaggedWavetables();
}

void HarmonicChanged(XHookCall& call) {
    call.Form.RebuildGenerator(PatchOf(call), WavetableOf(call), false);
}

// The generator's size: the preparation of a full edit cycle synthesises it again.
void ReductionChanged(XHookCall& call) {
    call.Form.ApplyPatchEdit(false, nullptr, TEditorForm::kAllPages, TEditorForm::kAllPages);
}

void GeneratorGraphicalClick(XHookCall& call) {
    call.Form.CurrentWavetable = WavetableOf(call);
    OpenContourEditor(call.Form, call.Form.CurrentWavetable);
}

void RebuildCurrentWavetablesClick(XHookCall& call) {
    call.Form.RebuildCurrentWavetables(true);
}

void HarmonicsHeaderClick(XHookCall& call) {
    call.Form.PopWaveSourceMenu(call.Section);
}

void WavetableSampleClick(XHookCall& call) {
    call.Form.WavetableSampleClick(WavetableOf(call), false);
}

} // namespace mv
