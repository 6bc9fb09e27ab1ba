#pragma once
// XLabel: the owner-drawn caption of every control row and of free captions; the base of the
// section header and of the value label XText. A Tab in the text puts the part after it flush
// right, whatever the alignment.
#include "platform/ui/Control.h"

#include <cstdint>
#include <string>

namespace mv {

class IParamView;

class XLabel : public ui::Control {
public:
    explicit XLabel(ui::Control* parent);
    XLabel(ui::Control* parent, int left, int top);

    bool Framed = false;
    ui::Color FrameColor;
    std::string Caption;
    std::string ValueText; // appended to Caption when painting
    int32_t Alignment = 0; // 0 left, 1 right, 2 centre
    int32_t Margin = 1;
    // The binding the label belongs to (its caption), or null.
    IParamView* Owner = nullptr;

    void SetCaption(const std::string& caption);
    // Wheel steps routed by the page container: to the owning combo or slider.
    virtual void Wheel(ui::ShiftState shift, int steps);

    void paint(ui::Canvas& canvas) override;
    void click() override;
};

} // namespace mv
