#include "engine/editor/EditorHooks.h"

#include "engine/editor/EditorAuxOpeners.h"

#include <array>
#include <cstddef>
#include <utility>

namespace mv {

namespace {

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
    {XHookId::InitPatchClick, &InitPatchClick},         {XHookId::OpenEnvelopeEditor, &OpenEnvelopeEditor},
    {XHookId::ControlHeaderClick, &ControlHeaderClick},
};

constexpr auto kTable = [] {
    std::array<XHookFn, size_t(XHookId::Count)> t{};
    for (const XHookEntry& e : kHooks) t[size_t(e.Id)] = e.Fn;
    return t;
}();

} // namespace

XHookFn FindHook(XHookId id) {
    const auto i = size_t(id);
    return i < kTable.size() ? kTable[i] : nullptr;
}

} // namespace mv
