/*
 * Helpers for hooks that touch a live part. An edit runs under the part's lock with its shared
 * tables prepared first, or is queued on the form when the lock is refused; voice walks and
 * control lookups serve such edits.
 */
#include "engine/editor/hooks/EditorHookSupport.h"

#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/XVoice.h"
#include "gui/XParamButton.h"

#include <algorithm>

namespace mv {

void EditShownPart(TEditorForm& form, const std::function<void(XPatch&)>& edit) {
    const int32_t part = form.ShownPart;
    if (!form.LockPart(part)) {
        // The closure keeps its own copy of edit but only a reference to the form, and asks for
        // the shown patch again when it runs.
        form.DeferredEdits.push_back([&form, edit] {
            if (XPatch* p = form.CurrentPatch()) edit(*p);
        });
        return;
    }
    struct Unlock {
        TEditorForm& form;
        // Kept apart from form.ShownPart, so the part unlocked is the one locked even if edit
        // changes what is shown.
        int32_t part;
        ~Unlock() { form.UnlockPart(part); }
    } unlock{form, part};
    if (XPatch* p = form.CurrentPatch()) {
        // The control has stored its id: the tables it names are in before an edit rebinds.
        PrepareSharedTables(*p);
        edit(*p);
    }
}

void ForEachBoundVoice(XPatch& patch, const std::function<void(XVoice&)>& fn) {
    // LastVoice is an inclusive index: 3 visits slots 0 to 3, and -1 visits none. Empty slots are
    // skipped.
    for (int32_t k = 0; k <= std::min(patch.LastVoice, kMaxPartVoices - 1); ++k)
        if (XVoice* v = patch.BoundVoices[k]) fn(*v);
}

XParamButton* ButtonOf(const XHookCall& call) {
    // The cast is unchecked: call it only for a hook whose binding is a button.
    return static_cast<XParamButton*>(call.Binding);
}

XParamButton* FindPageButton(TEditorForm& form, int32_t page, std::string_view caption) {
    if (page < 0 || page >= kEditorPages) return nullptr;
    for (const auto& m : form.PageControls[size_t(page)])
        if (auto* b = dynamic_cast<XParamButton*>(m.View); b && b->Caption == caption) return b;
    return nullptr;
}

bool KeyHeld(TEditorForm& form, int key) {
    ui::Application& app = form.application();
    return app.keyState(key) < 0 || app.asyncKeyState(key) < 0;
}

} // namespace mv
