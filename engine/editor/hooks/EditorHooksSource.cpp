// Hooks of the operator envelopes and curves, the formant operator, the signal-source selectors
// and the mixer's filter, derater, resolution and morph banks. Each runs the preparation of the
// module its control feeds; what replaces voice pointers or routine slots runs under the lock.
#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorHooksLock.h"
#include "engine/patch/XPatch.h"
#include "gui/XParamSlider.h"

namespace mv {

// An operator envelope time below 0 is stored as -1 (the stage is skipped); then the stage rates of
// every lane and both groups.
void OperatorEnvTimeChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    if (auto* s = static_cast<XParamSlider*>(call.Binding);
        s && s->Value < 0.0f && s->Data && s->Offset >= 0) {
        StoreCell<float>(s->Data, s->Offset, -1.0f);
        s->SetValue(false, false, -1.0f, 0);
    }
    // Every lane's stage rates and the cells derived with them go together.
    PrepareUnderPartLock(call.Form, [](XPatch& q) {
        for (int l = 0; l < 4; ++l) PrepareControlLane(q, l);
    });
}

// The formant operator's mode and centre: operator masks, tables and routine slots.
void FormantOperatorChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PrepareOperators(p); });
}

// Curve tables and input pointers the voices follow: prepared and rebound under the lock.
void SourceRebindVoices(XHookCall& call) {
    call.Form.ApplyPatchEdit(false, {}, 0, 0);
}

void MixerFilterChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PrepareMixerFilters(p); });
}

// Derater and Resolution: the mixer's reload counts, bit masks and activity flags.
void MixerLofiChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PrepareMixerLofi(p); });
}

// A morph bank's filter type, frequency, Q or gain: its coefficients (and the bank slot).
void MorphBankChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PrepareMorphBanks(p); });
}

// The "Modules" header: the part selectors the load meter lit lose their colour.
void ClearPartButtonAlerts(XHookCall& call) {
    for (int32_t slot = Part1Page; slot <= Part4Page; ++slot)
        if (XPageButton* b = call.Form.PageButtons[size_t(slot)]; b && b->Lit) {
            b->Lit = false;
            b->invalidate();
        }
}

} // namespace mv
