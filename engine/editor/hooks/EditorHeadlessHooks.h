#pragma once
// What the change hooks of parameters written without their controls do (host automation while no
// window shows): the patch preparation recomputes every derived value the hooks keep; this adds
// what the preparation leaves to the hooks: the effects' mirrored cells, their objects and chain.
#include "engine/editor/form/EditorHookTable.h"

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace mv {

struct XPatch;
class XMulti;

// True when a hook of the set has a function (a pending one does nothing with a window either).
bool HooksDoWork(const XHookSet& hooks);
// With the part locked: the preparation, then the rate and effect work of the hooks in the set.
void ApplyHooksWithoutWindow(XPatch& p, XMulti* part, const XHookSet& hooks);
// True when the set's work may run on the part's renderer, right before it renders, in place of
// the lock: it keeps the voices' bindings and builds no tables, buffers or effect networks, and
// every effect switched on holds its lines (tens of microseconds, nothing allocated).
bool HooksFitRenderer(XPatch& p, const XHookSet& hooks);

} // namespace mv
