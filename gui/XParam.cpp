/*
 * Carries the steps bindings share: reporting a change to the engine, attaching to a part's
 * record, and styling controls from the settings.
 */
#include "gui/XParam.h"

#include "gui/EditorSettings.h"
#include "platform/ui/Control.h"

namespace mv {

void XBindingState::NotifyModified() {
    if (Silent || !Synthesizer) return;
    if (Patch && !SkipPartModified) Synthesizer->SetPartModified(Patch);
    Synthesizer->SetModified();
}

void XBindingState::BindRecord(void* record, XPartHandle part) {
    Data = record;
    Patch = part;
    // Part index 3 gives undo index 2. Synthesizer must be set before this call, or the index
    // stays 0.
    UndoIndex = (Synthesizer && record) ? Synthesizer->PartIndex(record) - 1 : 0;
}

XNameValueList* XBindingState::RandomizerList() const {
    return (Synthesizer && Data) ? Synthesizer->RandomizerList(Data) : nullptr;
}

void SetControlHints(const std::string& text, std::initializer_list<ui::Control*> controls) {
    // An empty text leaves earlier hints in place; null controls are skipped.
    if (!EditorSettings().ParamHints || text.empty()) return;
    for (ui::Control* c : controls)
        if (c) {
            c->hint = text;
            c->showHint = true;
        }
}

ui::Color MarkedColor(uint8_t marks) {
    return marks ? EditorSettings().FocusColor : EditorSettings().WindowColor;
}

} // namespace mv
