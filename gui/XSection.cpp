/*
 * Turns presses and releases on a section header into calls of its click handler. mouseDown() arms
 * release_, mouseUp() lets it either run Click() at once or pass the release on, and click() drops
 * the window layer's click when Click() has already run on the release.
 */
#include "gui/XSection.h"

#include "gui/EditorSettings.h"
#include "gui/IToolkitForm.h"
#include "gui/XParam.h"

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
    if (SectionAltClick && (e.shift & ui::shift::Alt) && OnAltClick) {
        release_.Down();
        // Down() has cleared any leftover skip flag. With Pressed off again the release takes the
        // inherited path, and altClicked_ makes the next Click() stop before the handler.
        release_.Pressed = false;
        altClicked_ = true;
        OnAltClick(*this, true);
        return;
    }
    XLabel::mouseDown(e);
    release_.Down();
}

void XSection::mouseUp(const ui::MouseEvent& e) {
    release_.Up(
        *this, e, forcedClick_, [this] { Click(); }, [&] { XLabel::mouseUp(e); });
}

void XSection::click() {
    if (release_.TakeLibraryClick()) Click();
}

void XSection::Click() {
    release_.Pressed = false;
    FocusParentForm(parent(), nullptr);
    if (altClicked_) {
        altClicked_ = false;
        return;
    }
    XLabel::click();
}

void XSection::dblClick() {
    release_.Pressed = false;
    // Makes the next armed release run Click() itself, which gives the second click; Up() clears
    // the flag afterwards.
    if (!release_.RightRelease && !forcedClick_) forcedClick_ = true;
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

void XSection::SetVisible(bool v, bool randomPage) {
    if (randomPage) {
        // The header's enabled state counts only for the main page, not for the twin.
        if (Twin) Twin->setVisible(v);
        return;
    }
    setVisible(v && enabled());
}

} // namespace mv
