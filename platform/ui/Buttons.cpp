/*
 * Draws push and speed buttons and keeps the state behind their look. The mouse handlers only
 * track the press and repaint; the effect of a button (a modal result, a group change) sits in
 * click(), so a click from the keyboard does the same as one from the mouse.
 */
#include "platform/ui/Buttons.h"

#include "platform/ui/Form.h"

namespace ui {
namespace {

void paintFace(Canvas& c, const Rect& r, bool sunken, bool framed) {
    c.brush.color = sunken ? colors::Silver : colors::Face;
    c.fillRect(r);
    if (framed) {
        c.brush.color = colors::Shadow;
        c.frameRect(r);
    }
}

void paintCaption(Canvas& c, Rect r, const std::string& caption, bool enabled, int shift) {
    if (!enabled) c.font.color = colors::Gray;
    c.brush.style = BrushStyle::Clear;
    r = r.offset(shift, shift);
    c.drawText(r, caption, text::Center | text::VCenter | text::SingleLine);
}

} // namespace

void ButtonBase::mouseDown(const MouseEvent& e) {
    if (e.button == MouseButton::Left) {
        pressed_ = inside_ = true;
        invalidate();
    }
    Control::mouseDown(e);
}

void ButtonBase::mouseMove(const MouseEvent& e) {
    // Moves arrive from outside the button too while it is held, so the face rises and sinks as
    // the pointer crosses the edge. It repaints only on a crossing.
    if (pressed_ && clientRect().contains(e.pos) != inside_) {
        inside_ = !inside_;
        invalidate();
    }
    Control::mouseMove(e);
}

void ButtonBase::mouseUp(const MouseEvent& e) {
    if (e.button == MouseButton::Left && pressed_) {
        // inside_ may keep its old value: sunken() needs both flags, and the next press sets both.
        pressed_ = false;
        invalidate();
    }
    Control::mouseUp(e);
}

Button::Button(Control* parent, const std::string& cap) : ButtonBase(parent, cap) {
    tabStop = true;
    setBounds(0, 0, 75, 25);
}

void Button::setDefault(bool on) {
    // Switching off clears the role only if this button holds it, so another default button is
    // left alone. Without a form the call does nothing.
    if (Form* f = form())
        f->defaultControl = on ? this : (f->defaultControl == this ? nullptr : f->defaultControl);
}

void Button::setCancel(bool on) {
    if (Form* f = form())
        f->cancelControl = on ? this : (f->cancelControl == this ? nullptr : f->cancelControl);
}

void Button::paint(Canvas& c) {
    const bool sunken = this->sunken();
    paintFace(c, clientRect(), sunken, true);
    Form* f = form();
    if (focused() || (f && f->defaultControl == this)) {
        c.brush.color = colors::Highlight;
        c.frameRect(clientRect());
    }
    if (focused()) {
        c.pen.style = PenStyle::Dot;
        c.pen.color = colors::Black;
        c.brush.style = BrushStyle::Clear;
        c.rectangle(clientRect().inflate(-3, -3));
        c.brush.style = BrushStyle::Solid;
        c.pen.style = PenStyle::Solid;
    }
    paintCaption(c, clientRect(), caption, enabledInTree(), sunken ? 1 : 0);
    Control::paint(c);
}

void Button::keyUp(int& key, ShiftState s) {
    Control::keyUp(key, s);
    // The base class sees the key first and may set it to 0, which prevents the click.
    if (key == vk::Space) {
        key = 0;
        click();
    }
}

void Button::click() {
    Control::click();
    // The result is read after the inherited click, so a value set during that call counts.
    if (modalResult)
        if (Form* f = form()) f->setModalResult(modalResult);
}

SpeedButton::SpeedButton(Control* parent, const std::string& cap) : ButtonBase(parent, cap) {
    setBounds(0, 0, 23, 22);
}

void SpeedButton::setDown(bool d) {
    // This test also ends the group's recursion: pressing B calls setDown(false) on A, and A,
    // going up, touches no one else.
    if (d == down_) return;
    down_ = d;
    if (d && groupIndex && parent()) {
        for (Control* s : parent()->children())
            if (auto* b = dynamic_cast<SpeedButton*>(s); b && b != this && b->groupIndex == groupIndex)
                b->setDown(false);
    }
    invalidate();
}

void SpeedButton::paint(Canvas& c) {
    const bool sunken = down_ || this->sunken();
    paintFace(c, clientRect(), sunken, true);
    if (hot_ && !sunken) {
        c.brush.color = colors::Highlight;
        c.frameRect(clientRect());
    }
    paintCaption(c, clientRect(), caption, enabledInTree(), sunken ? 1 : 0);
    Control::paint(c);
}

void SpeedButton::click() {
    // The state changes before the inherited click, so code run from there sees the new down(). A
    // grouped button that is already down stays down unless allowAllUp is set.
    if (groupIndex) {
        if (!down_)
            setDown(true);
        else if (allowAllUp)
            setDown(false);
    }
    Control::click();
}

void SpeedButton::mouseEnter() {
    hot_ = true;
    invalidate();
    Control::mouseEnter();
}

void SpeedButton::mouseLeave() {
    hot_ = false;
    invalidate();
    Control::mouseLeave();
}

} // namespace ui
