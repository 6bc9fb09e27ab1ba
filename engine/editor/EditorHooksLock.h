#pragma once
// Hooks that replace what the renderer follows run under the shown part's lock. When the part's
// renderer stays busy past the lock's limit, the edit waits and runs with the next idle's full
// edit cycle (TEditorForm::RunDeferredEdits), so it is never lost.
#include "engine/editor/TEditorForm.h"

#include <functional>

namespace mv {

// Runs edit on the shown part with its lock held; false when it was deferred. The edit reaches the
// patch through the form: a deferred one runs on the part shown then.
inline bool RunLocked(TEditorForm& form, const std::function<void()>& edit) {
    const int32_t part = form.ShownPart;
    if (!form.LockPart(part)) {
        form.DeferredEdits.push_back(edit);
        return false;
    }
    struct Unlock {
        TEditorForm& Form;
        int32_t Part;
        ~Unlock() { Form.UnlockPart(Part); }
    } unlock{form, part};
    edit();
    return true;
}

// Runs prepare on the shown patch with the part's lock held, now or not at all (a later full edit
// cycle re-prepares the whole part anyway); for preparations that read the hook's own state.
template <class F>
void PrepareUnderPartLock(TEditorForm& form, F&& prepare) {
    XPatch* p = form.CurrentPatch();
    const int32_t part = form.ShownPart;
    if (!p || !form.LockPart(part)) return;
    struct Unlock {
        TEditorForm& Form;
        int32_t Part;
        ~Unlock() { Form.UnlockPart(Part); }
    } unlock{form, part};
    prepare(*p);
}

} // namespace mv
