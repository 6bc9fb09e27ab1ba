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
// With the part locked, or on its renderer where the set fits it: the preparation, then the rate
// and effect work of the hooks in the set. Returns the hooks whose work is left for another round
// (lines staged for a cell that moved on since).
XHookSet ApplyHooksWithoutWindow(XPatch& p, XMulti* part, const XHookSet& hooks);
// True when the set's work may run on the part's renderer, right before it renders, in place of
// the lock: it sizes no buffer and builds no effect network the chain may run, every effect
// switched on holds its lines and the preparation finds everything it would load or build ready
// (nothing allocated, nothing waited for; the sounding voices rebound where the hooks ask).
bool HooksFitRenderer(XPatch& p, const XHookSet& hooks);
// On a control thread, without the part's lock while the part plays (no other thread prepares the
// part meanwhile): loads and builds what the set's work would and takes the lines of effects
// switched on that the chain does not run yet, and stages the lines a delay length or a reverb
// network needs. True when the work then fits the renderer, or will once lines staged for a cell
// the host moved meanwhile are staged again (false: the part's lock does it).
bool ReadyHooksAside(XPatch& p, const XHookSet& hooks);
// What the renderer's work replaced and a control thread gives back: whether any waits; with
// release (the drain held, no renderer preparing the part), gives it back.
bool SpentAside(XPatch& p, bool release);

} // namespace mv
