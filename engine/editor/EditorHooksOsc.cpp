// Hooks of the oscillator pages.
#include "engine/editor/EditorHooks.h"

namespace mv {

// A start phase below zero means "free running": any negative value is stored as -1.
void ClampStartPhase(XHookCall& call) {
    if (call.Value && *call.Value < 0.0) *call.Value = -1.0;
}

} // namespace mv
