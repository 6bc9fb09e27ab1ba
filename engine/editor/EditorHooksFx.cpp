// Effect hooks of the Chorus/FX and Patch/FX pages.
#include "engine/editor/EditorHooks.h"
#include "engine/editor/TEditorForm.h"
#include "engine/gui/XParamSlider.h"
#include "engine/patch/XPatch.h"

namespace mv {

// Both sliders bound to ChorusWet show the same value. The other one only shows it: the field is
// not written again, so its hooks do not run and the two never call each other back.
void ChorusWetChanged(XHookCall& call) {
    // The hook sits on sliders only.
    auto* self = static_cast<XParamSlider*>(call.Binding);
    if (XPatch* patch = call.Form.CurrentPatch()) patch->ChorusWet[1] = patch->ChorusWet[0];
    XParamSlider* other =
        self == call.Form.ChorusWetSlider ? call.Form.PatchChorusWetSlider : call.Form.ChorusWetSlider;
    if (other != nullptr && other != self && self != nullptr) other->SetValue(false, true, self->Value, 0);
}

} // namespace mv
