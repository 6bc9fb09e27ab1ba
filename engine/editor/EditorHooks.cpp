/*
 * Maps hook ids to the functions that page controls and headers call. Two lists of id and function
 * pairs are merged at compile time into one array indexed by id, and FindHook reads that array.
 * Several ids may share a function, as the modulation ids do with PreparePartRoutes.
 */
#include "engine/editor/EditorHooks.h"

#include <array>
#include <cstddef>
#include <utility>

namespace mv {

namespace {

// Each row carries its own id, so the order of rows in the lists doesn't matter.
struct XHookEntry {
    XHookId Id;
    XHookFn Fn;
};

// One line per hook that exists; the rest of the declared ids are pending.
constexpr XHookEntry kHooks[] = {
    {XHookId::ClampStartPhase, &ClampStartPhase},       {XHookId::ClampOpenEnds, &ClampOpenEnds},
    {XHookId::ModSourceChanged, &PreparePartRoutes},    {XHookId::ModDestChanged, &PreparePartRoutes},
    {XHookId::ModCurveChanged, &PreparePartRoutes},     {XHookId::ModShapeChanged, &PreparePartRoutes},
    {XHookId::MidiModDestChanged, &PreparePartRoutes},  {XHookId::MidiModCurveChanged, &PreparePartRoutes},
    {XHookId::MidiModShapeChanged, &PreparePartRoutes}, {XHookId::NoteModDestChanged, &PreparePartRoutes},
    {XHookId::NoteModCurveChanged, &PreparePartRoutes}, {XHookId::NoteModShapeChanged, &PreparePartRoutes},
    {XHookId::OffModDestChanged, &PreparePartRoutes},   {XHookId::OffModCurveChanged, &PreparePartRoutes},
    {XHookId::OffModShapeChanged, &PreparePartRoutes},  {XHookId::FxModSourceChanged, &PreparePartRoutes},
    {XHookId::FxModDestChanged, &PreparePartRoutes},    {XHookId::FxModCurveChanged, &PreparePartRoutes},
    {XHookId::DirectModChanged, &PreparePartRoutes},    {XHookId::ChorusWetChanged, &ChorusWetChanged},
    {XHookId::LoadPatchClick, &LoadPatchClick},         {XHookId::SavePatchClick, &SavePatchClick},
    {XHookId::InitPatchClick, &InitPatchClick},
};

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

// The braces start every slot at null, which is what marks an id as pending. The second list is
// written last, so its row would win if an id stood in both. Ids must lie below Count, or this
// constant fails to compile.
constexpr auto kTable = [] {
    std::array<XHookFn, size_t(XHookId::Count)> t{};
    for (const XHookEntry& e : kHooks) t[size_t(e.Id)] = e.Fn;
    for (const XHookEntry& e : kModelHooks) t[size_t(e.Id)] = e.Fn;
    return t;
}();

} // namespace

// One unsigned comparison covers both ends, since a negative id converts to a huge index.
// Out-of-range and pending ids both give null, so test the result before calling it.
XHookFn FindHook(XHookId id) {
    const auto i = size_t(id);
    return i < kTable.size() ? kTable[i] : nullptr;
}

} // namespace mv
