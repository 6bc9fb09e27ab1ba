// Hooks of the matrix and special-modulation pages.
#include "engine/editor/EditorHooks.h"
#include "engine/editor/TEditorForm.h"

namespace mv {

// The ends of a Min or Max slider beyond +-8 stand for an open range.
void ClampOpenEnds(XHookCall& call) {
    if (!call.Value) return;
    if (*call.Value < -8.0) *call.Value = -9999999.0;
    if (*call.Value > 8.0) *call.Value = 9999999.0;
}

// A route's source, destination, curve or shape, or a direct-modulation target changed: the part's
// derived route state (groups in use, curve masks, direct-modulation offsets) is prepared again
// and every voice bound to the part rebinds its routes, as after a patch load, under the part's lock.
void PreparePartRoutes(XHookCall& call) {
    call.Form.ApplyPatchEdit(false, {}, 0, 0);
}

} // namespace mv
