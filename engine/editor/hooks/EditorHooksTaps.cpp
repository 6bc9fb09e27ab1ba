// The reverb tap sliders, the step-quantize sliders and the counters kept one below the shown value.
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/XPatch.h"
#include "gui/ValueText.h"
#include "gui/XParamSlider.h"

#include "common/RelaxedCells.h"

#include <algorithm>
#include <cstddef>

namespace mv {

namespace {

// The line a tap of the field sets, or -1 when the control is not one of its taps.
template <class T, size_t N>
int32_t TapLine(int32_t offset, const T (&field)[N], const XPatch& p) {
    const auto begin = int32_t(reinterpret_cast<const char*>(&field[0]) - reinterpret_cast<const char*>(&p));
    return offset >= begin && offset < begin + int32_t(sizeof field) ? (offset - begin) / int32_t(sizeof(T))
                                                                     : -1;
}

} // namespace

// The output levels are read by the reverb as it runs; the tap positions and their channels' factors
// are line lengths the network took when it was built, so a moved tap only sounds once the network
// is built anew.
void ReverbTapLevelsChanged(XHookCall& call) {
    const XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr || call.Binding == nullptr) return;
    const int32_t at = call.Binding->Offset;
    // A tap beyond the lines built sets no length: the running tail stays.
    const auto used = [at, p](const auto& main, const auto& aux, int32_t lines) {
        const int32_t j = std::max(TapLine(at, main, *p), TapLine(at, aux, *p));
        return j >= 0 && j < lines;
    };
    if (used(p->ReverbEarlyCombTap, p->AuxReverbEarlyCombTap, p->ReverbEarlyCombLines) ||
        used(p->ReverbEarlyCombTapL, p->AuxReverbEarlyCombTapL, p->ReverbEarlyCombLines) ||
        used(p->ReverbEarlyCombTapR, p->AuxReverbEarlyCombTapR, p->ReverbEarlyCombLines) ||
        used(p->ReverbCombTap, p->AuxReverbCombTap, p->ReverbCombLines) ||
        used(p->ReverbCombTapL, p->AuxReverbCombTapL, p->ReverbCombLines) ||
        used(p->ReverbCombTapR, p->AuxReverbCombTapR, p->ReverbCombLines) ||
        used(p->ReverbAllPassTap, p->AuxReverbAllPassTap, p->ReverbAllPassLines))
        ReverbNetworkChanged(call);
}

// The renderer masks its table index with the low 13 bits alone (bit 13 is the scaled-form flag),
// so the slider shows those bits whatever else a loaded word holds.
void ReadQuantize(XHookCall& call) {
    auto* slider = static_cast<XParamSlider*>(call.Binding);
    if (slider == nullptr || slider->Data == nullptr || slider->Offset < 0) return;
    TapsShown(XHookId::ReadQuantize, *static_cast<const XPatch*>(slider->Data), slider->Offset,
              slider->Value);
}

bool TapsShown(XHookId id, const XPatch& p, int32_t offset, float& shown) {
    if (offset < 0) return false;
    const int32_t stored = LoadCell<int32_t>(&p, offset);
    switch (id) {
    case XHookId::ReadQuantize:
        shown = float(8191 - (stored & 0x1FFF));
        return true;
    case XHookId::ReadDerater:
    case XHookId::ReadControlRate:
    case XHookId::ReadReductor:
        shown = float(int64_t(stored) + 1);
        return true;
    default:
        return false;
    }
}

// The word holds 8191 minus the shown value in its low 13 bits, bit 13 as it was and nothing
// above. The slider's store already writes that form (automation too), so this only mends a word
// that a store left in another form; storing nothing when it agrees keeps the cell still.
void QuantizeChanged(XHookCall& call) {
    auto* slider = static_cast<XParamSlider*>(call.Binding);
    if (slider == nullptr || slider->Data == nullptr || slider->Offset < 0) return;
    const int32_t stored = LoadCell<int32_t>(slider->Data, slider->Offset);
    const int32_t word = (stored & 0x2000) | (8191 - (SafeTrunc(slider->Value) & 0x1FFF));
    if (word != stored) StoreCell<int32_t>(slider->Data, slider->Offset, word);
}

// Derater, Reductor and the effects' control rate keep 0 for the default 1.
void ReadStoredPlusOne(XHookCall& call) {
    auto* slider = static_cast<XParamSlider*>(call.Binding);
    if (slider == nullptr || slider->Data == nullptr || slider->Offset < 0) return;
    TapsShown(XHookId::ReadDerater, *static_cast<const XPatch*>(slider->Data), slider->Offset, slider->Value);
}

} // namespace mv
