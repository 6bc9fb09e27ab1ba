/*
 * Translates hook ids back to text, from a table expanded out of the shared list for the named
 * hooks and from the effect rows for the computed ones.
 */
#include "engine/editor/pages/EditorHookIds.h"

#include "engine/dsp/effects/EffectTable.h"

#include <cstddef>

namespace mv {

const char* HookName(XHookId id) {
    static constexpr const char* kNames[] = {"",
#define MV_HOOK_NAME(n) #n,
                                             MV_EDITOR_HOOKS(MV_HOOK_NAME)
#undef MV_HOOK_NAME
    };
    const auto i = size_t(id);
    if (id >= XHookId::EffectEdits && id < XHookId::Count) {
        // Slot 17 is stage 1, edit 5, undoing EffectEditHook.
        const size_t slot = i - size_t(XHookId::EffectEdits);
        const XFxEdit* edit = EffectEdit(int(slot / kEffectEditSlots), int(slot % kEffectEditSlots));
        return edit ? edit->Name : "";
    }
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "";
}

} // namespace mv
