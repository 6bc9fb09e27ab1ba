/*
 * Shows a short text in a borderless pop-up: activateHint measures the text on a scratch canvas,
 * sizes and places the window, and paint draws it.
 */
#include "platform/ui/HintWindow.h"

#include "platform/ui/Application.h"

namespace ui {

HintWindow::HintWindow(Application* app) : Form(app) {
    popup = true;
    setBorderStyle(BorderStyle::None);
    setColor(colors::Info);
    font.color = colors::Black;
}

void HintWindow::activateHint(Point screen, const std::string& t) {
    text_ = t;
    Bitmap scratch(1, 1);
    Canvas c(scratch, ppi());
    c.font = font;
    Rect r{0, 0, 400, 0};
    c.drawText(r, text_, text::CalcRect | text::NoPrefix);
    const Rect work = application().workArea();
    int x = screen.x, y = screen.y;
    // Twice the margins of 4 and 2 that paint leaves, so the two must change together.
    const int w = r.width() + 8, h = r.height() + 4;
    if (x + w > work.right) x = work.right - w;
    // No room below: the window goes above the point, 24 pixels clear of it.
    if (y + h > work.bottom) y = screen.y - h - 24;
    setBounds(x, y, w, h);
    invalidate();
    showForm();
}

void HintWindow::paint(Canvas& c) {
    c.brush.color = colors::Black;
    c.frameRect(clientRect());
    Rect r{4, 2, width() - 4, height() - 2};
    c.brush.style = BrushStyle::Clear;
    c.drawText(r, text_, text::NoPrefix);
}

} // namespace ui
