/*
 * Draws the pop-up that follows a slider drag. ShowFor is the entry point: it remembers the slider
 * through a weak reference, sets the hint text, and turns the screen point into the bar position
 * that the box paints from. Repeated calls move the bar and the hint while the form itself stays
 * where it first appeared. Deactivating the form ends the drag and hides both windows.
 */
#include "gui/TSliderForm.h"

#include "gui/EditorSettings.h"
#include "gui/XSlider.h"

#include "platform/ui/Application.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Canvas.h"

namespace mv {

TSliderHint::TSliderHint(ui::Application* app) : ui::HintWindow(app) {
    const XEditorSettings& s = EditorSettings();
    setColor(s.HintColor);
    font.name = s.Font;
    font.size = s.FontSize;
    font.color = s.HintFontColor;
}

void TSliderHint::ShowText(ui::Point screen, const std::string& text) {
    text_ = text;
    ui::Bitmap scratch(1, 1);
    ui::Canvas c(scratch, ppi());
    c.font = font;
    ui::Rect r{0, 0, 0, 0};
    c.drawText(r, text_, ui::text::CalcRect | ui::text::NoPrefix);
    setStayOnTop(true);
    // The 4 extra pixels of width leave room for the 2-pixel left inset that paint gives the text.
    setBounds(screen.x, screen.y, r.width() + 4, r.height());
    invalidate();
    showForm();
}

void TSliderHint::paint(ui::Canvas& c) {
    c.brush.color = color();
    c.fillRect(clientRect());
    ui::Rect r{2, 2, width() - 1, height()};
    c.brush.style = ui::BrushStyle::Clear;
    c.drawText(r, text_, ui::text::Center | ui::text::WordBreak | ui::text::NoPrefix);
}

void TSliderBox::paint(ui::Canvas& c) {
    const XEditorSettings& s = EditorSettings();
    const int w = width(), h = height();
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = s.FrameColor;
    c.frameRect({0, 0, w, h});
    c.brush.color = s.WindowColor;
    c.frameRect({1, 1, w - 1, h - 1});
    // The inner max keeps the upper bound from dropping below 2 in a very low box, since
    // std::clamp needs ordered bounds.
    const int bar = std::clamp(BarPosition, 2, std::max(2, h - 2));
    c.brush.color = s.SlideColor;
    c.fillRect({2, bar, w - 2, h - 2});
    c.brush.color = s.WindowColor;
    c.fillRect({2, 2, w - 2, bar});
    const int handle = ScaleMetric(4);
    // The knob uses the unclamped position, so near the top or bottom edge part of it can lie
    // outside the box.
    const ui::Rect knob{0, BarPosition - handle / 2, w, BarPosition - handle / 2 + handle};
    c.brush.color = s.SliderColor;
    c.fillRect(knob);
    c.brush.color = s.WindowColor;
    c.frameRect(knob);
}

TSliderForm::TSliderForm(ui::Application* app) : ui::Form(app), Hint(app) {
    const XEditorSettings& s = EditorSettings();
    popup = true;
    setBorderStyle(ui::BorderStyle::None);
    setStayOnTop(true);
    setColor(s.WindowColor);
    Box = &add<TSliderBox>();
    Box->setAlign(ui::Align::Client);
    onDeactivate = [this] {
        // The weak reference gives null once the slider has been destroyed, so EndDrag is then
        // skipped.
        if (XSlider* slider = slider_.get()) slider->EndDrag();
        slider_ = {};
        HideAll();
    };
}

void TSliderForm::ShowFor(XSlider& slider, ui::Point screen, const std::string& text) {
    // Placed just when hidden, so that sideways mouse movement during a drag does not shift the
    // bar window.
    if (!visible())
        setBounds(screen.x, 0, EditorSettings().QuarterWidth, application().screenRect().height());
    slider_ = slider.weak<XSlider>();
    Hint.ShowText({screen.x + 16, screen.y}, text + "  ");
    Box->BarPosition = Box->fromScreen(screen).y;
    if (visible()) {
        Box->invalidate();
    } else {
        showForm();
    }
}

void TSliderForm::HideAll() {
    Hint.hideForm();
    hideForm();
}

} // namespace mv
