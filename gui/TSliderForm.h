#pragma once
// The value pop-up of a dragged slider: a narrow, screen-high bar window that shows the slider's
// position (TSliderForm, painted by its TSliderBox) and a hint window beside the mouse with the
// value text (TSliderHint). Losing the focus ends the drag of the slider it shows.
#include "gui/XSlider.h"
#include "platform/ui/Form.h"
#include "platform/ui/HintWindow.h"
#include "platform/ui/StdControls.h"

#include <string>

namespace mv {

class TSliderHint : public ui::HintWindow {
public:
    explicit TSliderHint(ui::Application* app);
    // Sized to the text (one dimension 4 pixels larger) at the screen point, without activation.
    void ShowText(ui::Point screen, const std::string& text);
    void paint(ui::Canvas& canvas) override;
};

class TSliderBox : public ui::PaintBox {
public:
    explicit TSliderBox(ui::Control* parent) : ui::PaintBox(parent) {}
    int32_t BarPosition = 0; // pixels from the top
    void paint(ui::Canvas& canvas) override;
};

class TSliderForm : public ui::Form {
public:
    explicit TSliderForm(ui::Application* app);
    TSliderBox* Box;
    TSliderHint Hint;
    // Shows the bar at the slider's screen point (placed there when it was hidden) and the text.
    void ShowFor(XSlider& slider, ui::Point screen, const std::string& text);
    void HideAll();
    XSlider* Slider() const { return slider_.get(); }

private:
    ui::WeakRef<XSlider> slider_;
};

} // namespace mv
