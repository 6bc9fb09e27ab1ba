#pragma once
// What the change hooks of parameters written without their controls do (host automation while no
// window shows): the patch preparation recomputes every derived value the hooks keep; this adds
// what the preparation leaves to the hooks: the effects' mirrored cells, their objects and chain.
#include "engine/editor/options/EditorHookIds.h"

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace mv {

struct XPatch;
class XMulti;

using XHookSet = std::bitset<size_t(XHookId::Count)>;

// Adds a cell's hook ids (0: none) to the set.
void AddCellHooks(XHookSet& set, const uint16_t (&hooks)[3]);
// True when a hook of the set has a function (a pending one does nothing with a window either).
bool HooksDoWork(const XHookSet& hooks);
// With the part locked: the preparation, then the rate and effect work of the hooks in the set.
void ApplyHooksWithoutWindow(XPatch& p, XMulti* part, const XHookSet& hooks);

} // namespace mv
