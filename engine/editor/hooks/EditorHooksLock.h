#pragma once
// Hooks that replace what the renderer follows run under the shown part's lock. When the part's
// renderer stays busy past the lock's limit, the edit waits and runs with the next idle's full
// edit cycle (TEditorForm::RunDeferredEdits), so it is never lost.
#include "engine/editor/form/TEditorForm.h"

#include <functional>
#include <type_traits>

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

// Runs prepare on the shown patch with the part's lock held. When the lock gives up, a copy of
// prepare (it captures what it reads by value) waits for the next idle's full edit cycle, which
// runs it on the part shown then: a busy renderer delays the edit, never drops it.
template <class F>
void PrepareUnderPartLock(TEditorForm& form, F&& prepare) {
    XPatch* p = form.CurrentPatch();
    const int32_t part = form.ShownPart;
    if (!p) return;
    if (!form.LockPart(part)) {
        form.DeferredEdits.push_back([&form, deferred = std::decay_t<F>(prepare)] {
            if (XPatch* shown = form.CurrentPatch()) deferred(*shown);
        });
        return;
    }
    struct Unlock {
        TEditorForm& Form;
        int32_t Part;
        ~Unlock() { Form.UnlockPart(Part); }
    } unlock{form, part};
    prepare(*p);
}

} // namespace mv
