#pragma once
// XText: a label that shows a value by the rules of the value field, and that the calculator can
// fill. A value no float can hold (the calculator's overflow) is a conversion error, never a value.
#include "gui/TParamKind.h"
#include "gui/XLabel.h"

namespace mv {

class XText : public XLabel {
public:
    using XLabel::XLabel;

    bool HexMode = false;
    float Value = 0.0f;
    TParamKind EntryMode = TParamKind::SingleSingle;
    std::string DisplayFormat = "####0.######";
    std::string ValueString;
    double EntryMin = 0.0, EntryMax = 0.0;

    // Value, clamped into EntryMin .. EntryMax unless unclamped; raises EConvertError when it is
    // not finite.
    float GetValue(bool unclamped) const;
    void SetValue(float value);
    // Commits Value like a value field commits its text: into the owning slider binding.
    void Commit();

private:
    std::string display(float v) const;
};

} // namespace mv
