#pragma once
// XSlider: the owner-drawn horizontal slider. Position is in range units (a tapered value, not a
// fraction). A left drag sets the position from the mouse x (with Ctrl finely, by the "Microscope"
// factor; with Alt over the limit range); leaving the slider by more than its height vertically
// switches to the screen drag, where the screen row gives the position and the pointer is moved
// to the row of the current position first. One wheel notch is one step of width - 2 (or of
// "WheelResolution"); integer bindings step by whole positions.
//
// The painter follows "FlatSliders": styles 0..7 framed around the whole control, 8..15 framed
// to the bar rows; style 3 is a bare bar; styles 5 and up have a rounded thumb; in style 0 only
// the sticky slider shows its bar. The thumb turns "OverflowColor" outside the normal range.
#include "gui/TParamProperties.h"
#include "platform/ui/Control.h"

#include <cstdint>

namespace mv {

class XParamSlider;

class XSlider : public ui::Control {
public:
    static constexpr float kUnset = 1e9f;
    static constexpr uint8_t BelowRange = 1, AboveRange = 2;

    explicit XSlider(ui::Control* parent);
    XSlider(ui::Control* parent, int left, int top);
    ~XSlider() override;

    double Min = 0.0, Max = 1.0;
    double LimitMin = 0.0, LimitMax = 1.0;
    uint8_t Flags = 0;
    float Position = 0.0f;
    float AnchorPosition = kUnset;
    bool Dragging = false;
    bool ScreenDrag = false;
    int32_t LastX = 0;
    ui::Point LastScreen;
    uint32_t WheelDeadline = 0;
    bool ShowBar = true;
    bool Highlighted = false;
    uint8_t Marked = 0;
    TParamProperties Properties{};
    XParamSlider* Owner = nullptr;

    // Makes this the form's sticky slider (no repaint).
    void MakeSticky();
    void EndDrag();
    // Wheel steps (positive = up) from the page container, the caption or the value field.
    virtual void Wheel(ui::ShiftState shift, int notches);

    void paint(ui::Canvas& canvas) override;
    void mouseDown(const ui::MouseEvent& e) override;
    void mouseMove(const ui::MouseEvent& e) override;
    void mouseUp(const ui::MouseEvent& e) override;

private:
    void drag(const ui::MouseEvent& e);
    uint32_t now() const;
};

} // namespace mv
