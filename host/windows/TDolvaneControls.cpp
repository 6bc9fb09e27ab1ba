// The main window's own controls: the speed buttons that tell a right click and the shift keys of
// their click, the live button, the tempo box, and the filling of a popup menu from a host menu.
#include "host/windows/TDolvaneForm.h"

#include <cstdint>
#include <functional>
#include <string>

namespace dv {

void THostSpeedButton::mouseDown(const ui::MouseEvent& e) {
    if (e.button != ui::MouseButton::Right) {
        ui::SpeedButton::mouseDown(e);
        return;
    }
    RightClick = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{RightClick};
    byMouse_ = true;
    mouseShift_ = e.shift;
    if (enabledInTree()) click();
    byMouse_ = false;
}

void THostSpeedButton::mouseUp(const ui::MouseEvent& e) {
    // The release clicks the button right after this.
    byMouse_ = e.button == ui::MouseButton::Left;
    mouseShift_ = e.shift;
    ui::SpeedButton::mouseUp(e);
}

void THostSpeedButton::click() {
    ui::SpeedButton::click();
    byMouse_ = false;
}

void TLiveButtonControl::mouseDown(const ui::MouseEvent& e) {
    // Ctrl starts a drag at once (no threshold); the button does not press.
    dragging_ = e.button == ui::MouseButton::Left && (e.shift & ui::shift::Ctrl) != 0;
    if (!dragging_) THostSpeedButton::mouseDown(e);
}

void TLiveButtonControl::mouseUp(const ui::MouseEvent& e) {
    if (!dragging_) {
        THostSpeedButton::mouseUp(e);
        return;
    }
    dragging_ = false;
    if (OnDrop && parent() != nullptr) OnDrop(static_cast<int32_t>(tag), parent()->fromForm(toForm(e.pos)));
}

void TTempoEdit::keyPress(char32_t& c) {
    if (c == U'\r') {
        c = 0;
        if (OnEnter) OnEnter();
        return;
    }
    const bool digit = c >= U'0' && c <= U'9';
    if (c == U'.') {
        // A second point is refused unless it replaces the first.
        if (text().find('.') != std::string::npos && selText().find('.') == std::string::npos) c = 0;
    } else if (!digit && c != U'\b') {
        c = 0;
    }
    if (c != 0) ui::Edit::keyPress(c);
}

void TTempoEdit::Show(const std::string& text) {
    showing_ = true;
    setText(text);
    showing_ = false;
    edited_ = false;
}

void TTempoEdit::changed() {
    if (!showing_) edited_ = true;
    ui::Edit::changed();
}

void TTempoEdit::mouseDown(const ui::MouseEvent& e) {
    if (!focused() && enabledInTree()) {
        tabStop = true;
        setFocus();
        tabStop = false;
    }
    ui::Edit::mouseDown(e);
}

void FillPopupMenu(ui::MenuItem& root, const THostMenu& model,
                   const std::function<void(int32_t tag)>& onTag) {
    root.clear();
    for (const THostMenuItem& item : model.Items) {
        if (item.Separator) {
            root.addSeparator();
            continue;
        }
        const int32_t tag = item.Tag;
        ui::MenuItem& entry = root.add(item.Caption, [onTag, tag] { onTag(tag); });
        entry.checked = item.Checked;
        entry.enabled = item.Enabled;
        entry.tag = tag;
    }
}

} // namespace dv
