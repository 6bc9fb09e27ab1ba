#pragma once
// What the voice hooks share: the locked edit of the shown part, the walk over its bound voices
// and the lookup of a page's controls by caption.
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/XPatch.h"

#include <functional>
#include <string_view>

namespace mv {

class XParamButton;
struct XVoice;

// Runs edit on the shown patch with the part locked: the renderer waits, so routine slots, voice
// pointers and voice state change between two of its blocks, and the unlock rebuilds the part's
// voice plan. When the lock gives up, the edit waits for the editor's next full edit cycle, so
// it must capture what it reads by value.
void EditShownPart(TEditorForm& form, const std::function<void(XPatch&)>& edit);

// Every voice bound to the patch (call with the part locked).
void ForEachBoundVoice(XPatch& patch, const std::function<void(XVoice&)>& fn);

// The first bound button of a page with this caption, or null.
XParamButton* FindPageButton(TEditorForm& form, int32_t page, std::string_view caption);

// The hook's control as a button, for hooks that sit on buttons only.
XParamButton* ButtonOf(const XHookCall& call);

// The key (a virtual-key code) is held: by the window's key state or the device's.
bool KeyHeld(TEditorForm& form, int key);

// The hook's lane as an index 0..3 (a control outside a lane counts as lane 1).
inline int LaneIndex(const XHookCall& call) {
    return call.Lane >= 1 ? (call.Lane - 1) % 4 : 0;
}

} // namespace mv
