#pragma once
// What the form reaches of the hooks, which lie in the library above it: the hook functions by id
// and the few operations of the hook files the window calls. The hooks library fills one constant
// table (SoundEditorHooks) and the library's editor maker hands it to each editor, so nothing in
// the form includes or links the hooks.
#include "engine/editor/pages/EditorHookIds.h"

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace mv {

class TEditorForm;
class TMultiEditorForm;
class XButton;
class XMulti;
class XSection;
struct XBindingState;
struct XPatch;

struct XHookCall {
    TEditorForm& Form;
    XBindingState* Binding = nullptr; // the control's binding; null for a header's click
    XSection* Section = nullptr;      // the header clicked
    double* Value = nullptr;          // a value hook: the value about to be stored, may change
    int32_t Lane = 0;
    XButton* Button = nullptr; // the command button clicked
};

using XHookFn = void (*)(XHookCall& call);

using XHookSet = std::bitset<size_t(XHookId::Count)>;

// Adds a cell's hook ids (0: none) to the set.
inline void AddCellHooks(XHookSet& set, const uint16_t (&hooks)[3]) {
    for (const uint16_t id : hooks)
        if (id != 0 && id < set.size()) set.set(id);
}

struct XEditorHooks {
    XHookFn (*Find)(XHookId id); // null while the id is pending
    // The hooks' work for cells written while no window shows (EditorHeadlessHooks.h).
    bool (*DoWork)(const XHookSet& hooks);
    // Returns the hooks whose work is left for another round.
    XHookSet (*ApplyWithoutWindow)(XPatch& p, XMulti* part, const XHookSet& hooks);
    // Whether that work may run on the part's renderer before its block (EditorHeadlessHooks.h).
    bool (*FitsRenderer)(XPatch& p, const XHookSet& hooks);
    // Makes ready aside what keeps that work from the renderer (EditorHeadlessHooks.h).
    bool (*ReadyAside)(XPatch& p, const XHookSet& hooks);
    void (*UpdateOscillatorCaptions)(TEditorForm& form);
    int32_t (*AvailablePartVoices)(const XMulti& part);
    // The form's multi editor (EditorAuxWindows.h).
    void (*BuildPerformanceMultiEditor)(TEditorForm& form);
    void (*FreeMultiEditor)(const TEditorForm& form);
    TMultiEditorForm* (*MultiEditorOf)(const TEditorForm& form);
    // What a control whose read hook is `id` shows of patch p (the cell at offset, lane 1..4), from
    // the patch alone: a button's state as 1 or 0, a value otherwise. False for a hook that reads
    // nothing of the patch (the control shows its stored word).
    bool (*ShownByRead)(XHookId id, const XPatch& p, int32_t offset, int32_t lane, float& shown);
    // What the renderer's work replaced, to give back off the audio thread (EditorHeadlessHooks.h).
    bool (*SpentAside)(XPatch& p, bool release);
};

} // namespace mv
