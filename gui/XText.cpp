/*
 * Keeps a number and its display text side by side; SetValue() fills both, and Commit() passes the
 * clamped number to an owning slider.
 */
#include "gui/XText.h"

#include "common/CommonUnit.h"
#include "gui/ValueEntry.h"
#include "gui/ValueText.h"
#include "gui/XParamSlider.h"

#include <cmath>

namespace mv {

std::string XText::display(float v) const {
    return ValueDisplayText(v, HexMode, DisplayFormat);
}

float XText::GetValue(bool unclamped) const {
    // Tested before the clamp, so an overflow is reported and cannot pass as a bound.
    if (!std::isfinite(Value)) throw EConvertError("the value is out of range");
    return unclamped ? Value : ClampEntry(Value, EntryMin, EntryMax);
}

void XText::SetValue(float value) {
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    if (IsIntegerEntry(EntryMode)) value = float(RoundHalfEven(value));
    Value = value;
    ValueString = display(value);
    SetCaption(ValueString);
    invalidate();
}

void XText::Commit() {
    if (auto* slider = dynamic_cast<XParamSlider*>(Owner)) {
        float v = 0.0f;
        try {
            v = GetValue(false);
        } catch (const EConvertError&) {
            ValueString = display(slider->Value);
            throw;
        }
        ValueString = display(v);
        // An unchanged value adds no history entry; otherwise history is saved before the write
        // replaces the old value.
        if (!(v == slider->Value)) {
            slider->PushHistory();
            slider->SetValueWrite(false, true, v, 0);
        }
        return;
    }
    try {
        ValueString = display(GetValue(false));
    } catch (const EConvertError&) {
        // Without a slider there is no earlier value to show, so the text is emptied and the error
        // ends here.
        ValueString.clear();
    }
}

} // namespace mv
