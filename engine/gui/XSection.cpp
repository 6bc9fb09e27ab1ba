/*
 * Turns mouse presses on a heading label into clicks and draws its mark frame. A press starts in
 * mouseDown and is settled in mouseUp or click(), both of which lead to Click(), the one place
 * that calls XLabel::click(). The private flags carry the state of a press from one handler to the
 * next, so their order of setting and clearing matters.
 */
#include "engine/gui/XSection.h"

#include "engine/gui/EditorSettings.h"
#include "engine/gui/IToolkitForm.h"

namespace mv {

bool SectionAltClick = false;

XSection::XSection(ui::Control* parent) : XLabel(parent) {
    const XEditorSettings& s = EditorSettings();
    setBounds(0, 0, s.ControlWidth, s.SectionHeight);
    setColor(s.SectionColor);
    font.color = s.WindowColor;
    font.bold = true;
}

XSection::XSection(ui::Control* parent, int left, int top) : XSection(parent) {
    setBounds(left, top, width(), height());
}

void XSection::mouseDown(const ui::MouseEvent& e) {
    clickedOnUp_ = false;
    if (SectionAltClick && (e.shift & ui::shift::Alt) && OnAltClick) {
        // XLabel does not see this press, and altClicked_ makes the next Click() stop before the
        // ordinary click action.
        pressed_ = false;
        altClicked_ = true;
        OnAltClick(*this, true);
        return;
    }
    XLabel::mouseDown(e);
    pressed_ = true;
}

void XSection::mouseUp(const ui::MouseEvent& e) {
    if (!pressed_) {
        XLabel::mouseUp(e);
        return;
    }
    pressed_ = false;
    rightRelease_ = e.button == ui::MouseButton::Right;
    // The click may destroy this section, so the flags below are touched only while the weak
    // reference still resolves.
    auto self = weak<XSection>();
    if (rightRelease_ || forcedClick_) {
        // After a left release handled here, a click() that follows is swallowed once instead of
        // running the action twice.
        clickedOnUp_ = e.button == ui::MouseButton::Left;
        Click();
    } else {
        XLabel::mouseUp(e);
    }
    if (!self.get()) return;
    rightRelease_ = false;
    forcedClick_ = false;
}

void XSection::click() {
    if (clickedOnUp_) {
        clickedOnUp_ = false;
        return;
    }
    Click();
}

void XSection::Click() {
    pressed_ = false;
    FocusParentForm(parent(), nullptr);
    if (altClicked_) {
        altClicked_ = false;
        return;
    }
    XLabel::click();
}

void XSection::dblClick() {
    pressed_ = false;
    // The next mouseUp that ends a press then calls Click() itself.
    if (!rightRelease_ && !forcedClick_) forcedClick_ = true;
    XLabel::dblClick();
}

void XSection::paint(ui::Canvas& c) {
    XLabel::paint(c);
    if (onClick && (Marks & 2)) {
        c.brush.style = ui::BrushStyle::Solid;
        c.brush.color = EditorSettings().FocusColor;
        c.frameRect(clientRect());
    }
}

// Marks has 8 bits, so bit must be 0..7; AddMark(1) sets the value 2 that paint tests.
void XSection::AddMark(int bit) {
    Marks = uint8_t(Marks | (1u << bit));
    invalidate();
}

void XSection::RemoveMark(int bit) {
    Marks = uint8_t(Marks & ~(1u << bit));
    invalidate();
}

void XSection::SetHint(const std::string& text) {
    // An empty text leaves the previous hint in place.
    if (!EditorSettings().ParamHints || text.empty()) return;
    hint = text;
    showHint = true;
}

void XSection::SetVisible(bool v, bool randomPage) {
    if (randomPage) {
        if (Twin) Twin->setVisible(v);
        return;
    }
    setVisible(v && enabled());
}

} // namespace mv
