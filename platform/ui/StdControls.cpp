/*
 * Draws the plain controls and sizes labels to their text. The paint methods here draw their own
 * content first and call Control::paint last, so what the base class draws lands on top.
 */
#include "platform/ui/StdControls.h"

#include "platform/ui/Form.h"

namespace ui {

Panel::Panel(Control* parent) : Control(parent) {}

void Panel::paint(Canvas& c) {
    if (framed) {
        c.brush.color = frameColor;
        c.frameRect(clientRect());
    }
    if (!caption.empty()) {
        Rect r = clientRect();
        c.brush.style = BrushStyle::Clear;
        c.drawText(r, caption, text::Center | text::VCenter | text::SingleLine);
    }
    Control::paint(c);
}

PaintBox::PaintBox(Control* parent) : Control(parent) {
    opaque = false;
}

Label::Label(Control* parent, const std::string& caption) : Control(parent), caption_(caption) {
    opaque = false;
    setBounds(0, 0, 65, 17);
}

void Label::setCaption(const std::string& c) {
    if (c == caption_) return;
    caption_ = c;
    if (autoSize) adjustSize();
    invalidate();
}

void Label::adjustSize() {
    // The one-pixel bitmap only provides a canvas to measure with, since CalcRect computes the
    // rectangle without drawing. A label that is not in a form yet is measured at 96 ppi.
    Bitmap scratch(1, 1);
    Canvas c(scratch, form() ? form()->ppi() : 96);
    c.font = font;
    Rect r{0, 0, wordWrap ? width() : 0, 0};
    c.drawText(r, caption_,
               text::CalcRect | (showAccelChar ? 0 : text::NoPrefix) | (wordWrap ? text::WordBreak : 0));
    // A wrapped label keeps its width and takes the height its lines need; an unwrapped one takes
    // both from the text.
    setBounds(left(), top(), wordWrap ? width() : r.width(), r.height());
}

void Label::paint(Canvas& c) {
    Rect r = clientRect();
    unsigned flags = alignment == Alignment::Right    ? text::Right
                     : alignment == Alignment::Center ? text::Center
                                                      : 0;
    if (centerVertically) flags |= text::VCenter;
    if (wordWrap) flags |= text::WordBreak;
    if (!showAccelChar) flags |= text::NoPrefix;
    if (!enabledInTree()) c.font.color = colors::Gray;
    c.brush.style = BrushStyle::Clear;
    c.drawText(r, caption_, flags);
    Control::paint(c);
}

Shape::Shape(Control* parent, Kind k) : Control(parent), kind(k) {
    opaque = false;
    setBounds(0, 0, 65, 65);
}

void Shape::paint(Canvas& c) {
    c.pen = pen;
    c.brush = brush;
    // Pulls the outline in so that a thick pen stays inside the control. With a pen of 3 in a
    // control 65 wide, inc is 1 and the rectangle is 63 wide, from 1 to 64.
    const int inc = pen.width / 2;
    const Rect r = Rect::ofSize(inc, inc, width() - pen.width + 1, height() - pen.width + 1);
    switch (kind) {
    case Kind::Rectangle:
        c.rectangle(r);
        break;
    case Kind::RoundRect:
        c.roundRect(r, std::min(r.width(), r.height()) / 4, std::min(r.width(), r.height()) / 4);
        break;
    case Kind::Ellipse:
        c.ellipse(r);
        break;
    }
    Control::paint(c);
}

StatusBar::StatusBar(Control* parent) : Control(parent) {
    setBounds(0, 0, 200, 20);
    setAlign(Align::Bottom);
}

void StatusBar::paint(Canvas& c) {
    c.pen.color = colors::Shadow;
    c.line({0, 0}, {width(), 0});
    // Leaves a margin of 4 pixels at both sides and starts below the line drawn at y 0. NoPrefix
    // shows an "&" in the text as it is.
    Rect r{4, 1, width() - 4, height()};
    c.brush.style = BrushStyle::Clear;
    c.drawText(r, text_, text::VCenter | text::SingleLine | text::NoPrefix);
    Control::paint(c);
}

} // namespace ui
