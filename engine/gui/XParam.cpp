/*
 * Ties a control to the record it edits and reports changes to the synthesizer.
 */
#include "engine/gui/XParam.h"

namespace mv {

void XBindingState::NotifyModified() {
    if (Silent || !Synthesizer) return;
    if (Patch && !SkipPartModified) Synthesizer->SetPartModified(Patch);
    Synthesizer->SetModified();
}

void XBindingState::BindRecord(void* record, XPartHandle part) {
    Data = record;
    Patch = part;
    // Part index 1 gives 0, as does a missing synthesizer or record.
    UndoIndex = (Synthesizer && record) ? Synthesizer->PartIndex(record) - 1 : 0;
}

XNameValueList* XBindingState::RandomizerList() const {
    return (Synthesizer && Data) ? Synthesizer->RandomizerList(Data) : nullptr;
}

} // namespace mv
