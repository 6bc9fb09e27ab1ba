// Hooks of the matrix and special-modulation pages.
#include "engine/editor/EditorHooks.h"

namespace mv {

// The ends of a Min or Max slider beyond +-8 stand for an open range.
void ClampOpenEnds(XHookCall& call) {
    if (!call.Value) return;
    if (*call.Value < -8.0) *call.Value = -9999999.0;
    if (*call.Value > 8.0) *call.Value = 9999999.0;
}

} // namespace mv
