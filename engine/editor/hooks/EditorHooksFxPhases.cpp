// The chorus's start phases: an edit sets the running LFOs to the new phases, so the offset
// between the voices (or between left and right) is heard at once, not after the next reset. The
// LFO phases are the renderer's own running state: written under the part lock.
#include "engine/dsp/effects/XChorus.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorHooksLock.h"
#include "engine/patch/XPatch.h"

namespace mv {

void ChorusStartPhaseChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch(); p && p->Chorus) p->Chorus->RestartLfoPhases();
    });
}

} // namespace mv
