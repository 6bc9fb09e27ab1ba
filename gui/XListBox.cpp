/*
 * Runs a drop-down list from opening to choice or dismissal. Drop shows and focuses it; a click,
 * Enter or, with AltSelects, Alt then goes through Select, which reports to OnSelect before
 * closing. Dismissal goes straight to exitHandling, which clears the per-opening state and gives
 * the focus back to the parent. Typed characters build a search text that lapses after a pause
 * measured on the application's clock.
 */
#include "gui/XListBox.h"

#include "gui/EditorSettings.h"
#include "platform/os/AsciiText.h"
#include "platform/ui/Application.h"

namespace mv {

XListBox::XListBox(ui::Control* parent) : ListBox(parent) {
    const XEditorSettings& s = EditorSettings();
    setColor(s.WindowColor);
    font = SettingsFont(s.FontSize - 1, false, s.ValueColor);
    setItemHeight(ScaleMetric(14));
    setBounds(0, 0, s.ControlWidth, height());
    setVisible(false);
}

uint32_t XListBox::now() const {
    ui::Application* a = app();
    return a ? a->clock() : 0;
}

void XListBox::Drop(int x, int y, int index) {
    setBounds(x, y, width(), height());
    bringToFront();
    show();
    setFocus();
    setItemIndex(index);
}

// Hides the list without the exit handling: OpenListCell, AltSelects and ClickPending are not
// reset here.
void XListBox::CloseUp() {
    hide();
}

void XListBox::exitHandling() {
    // The cell lies outside the list, so it is nulled before the pointer to it is dropped;
    // otherwise it would still name an open combo.
    if (OpenListCell) *OpenListCell = nullptr;
    OpenListCell = nullptr;
    AltSelects = false;
    ClickPending = false;
    // The focus goes back to the page, so the wheel reaches its controls again.
    const bool hadFocus = focused();
    hide();
    if (hadFocus && parent()) parent()->setFocus();
}

void XListBox::Select() {
    // OnSelect may delete this list. The weak reference tells whether it still exists before any
    // member is touched again.
    auto self = weak<XListBox>();
    if (OnSelect) OnSelect(Sender, itemIndex());
    if (self.get()) exitHandling();
}

void XListBox::endSearch() {
    SearchText.clear();
    SubstringMode = false;
}

void XListBox::paint(ui::Canvas& c) {
    ListBox::paint(c);
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = EditorSettings().FrameColor;
    c.frameRect(clientRect());
}

void XListBox::drawItem(ui::Canvas& c, int index, ui::Rect r, bool selected) {
    const XEditorSettings& s = EditorSettings();
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = selected ? s.FocusColor : color();
    c.fillRect(r);
    // The hot frame has the same colour as the selected fill, so it shows on unselected items.
    if (index == hotIndex) {
        c.brush.color = s.FocusColor;
        c.frameRect(r);
    }
    c.font = font;
    c.brush.style = ui::BrushStyle::Clear;
    const std::string& text = items()[size_t(index)].text;
    c.textOut(r.left + 3, r.top + (r.height() - c.textHeight(text)) / 2, text);
}

void XListBox::mouseDown(const ui::MouseEvent& e) {
    // A release selects only after a press inside the list, so letting go of the click that opened
    // it chooses nothing.
    if (e.button == ui::MouseButton::Left) ClickPending = true;
    ListBox::mouseDown(e);
}

void XListBox::mouseMove(const ui::MouseEvent& e) {
    if (EditorSettings().MouseAutoFocus) {
        const int i = itemAt(e.pos);
        if (i != hotIndex) {
            hotIndex = i;
            invalidate();
        }
    }
    ListBox::mouseMove(e);
}

void XListBox::mouseUp(const ui::MouseEvent& e) {
    ListBox::mouseUp(e);
    if (e.button == ui::MouseButton::Left) {
        if (ClickPending) {
            ClickPending = false;
            Select();
        }
    } else {
        exitHandling();
    }
}

bool XListBox::mouseWheel(int delta, ui::ShiftState shift, ui::Point pos) {
    if (shift & ui::shift::Ctrl) {
        // An empty list must leave here: clamp would get an upper bound of -1 below its lower
        // bound 0.
        if (count() == 0) return true;
        const int step = delta < 0 ? 1 : delta > 0 ? -1 : 0;
        setItemIndex(std::clamp(itemIndex() + step, 0, count() - 1));
        return true;
    }
    return ListBox::mouseWheel(delta, shift, pos);
}

void XListBox::keyPress(char32_t& c) {
    const char32_t ch = c;
    c = 0;
    const uint32_t t = now();
    // The signed difference keeps the order right when the 32-bit clock wraps: at t = 0xFFFFFFFE a
    // deadline of 5 gives -7, still ahead. A key dropped here does not extend either deadline.
    if (int32_t(t - KeyDeadline) < 0) return;
    KeyDeadline = t + uint32_t(EditorSettings().SearchBounce);
    if (int32_t(t - SearchDeadline) >= 0) endSearch();
    SearchDeadline = t + uint32_t(EditorSettings().SearchTime);
    // The dot switches the mode and keeps the text typed so far; it is not searched for itself.
    if (ch == '.') {
        SubstringMode = true;
        return;
    }
    if (ch == 8) {
        if (!SearchText.empty()) SearchText.pop_back();
    } else if (ch >= 32 && ch <= 127) {
        SearchText += os::upperAscii(char(ch));
    } else {
        endSearch();
        return;
    }
    if (SearchText.empty()) return;
    for (int i = 0; i < count(); ++i) {
        const std::string caption = os::upperAscii(items()[size_t(i)].text);
        const size_t at = caption.find(SearchText);
        // The first match from the top wins, and without one the selection stays. "AW" misses
        // "Saw" at the start but finds it in substring mode.
        if (SubstringMode ? at != std::string::npos : at == 0) {
            setItemIndex(i);
            return;
        }
    }
}

void XListBox::keyUp(int& key, ui::ShiftState shift) {
    switch (key) {
    case ui::vk::Tab:
    case ui::vk::Return:
    case ui::vk::Menu:
    case ui::vk::Escape:
    case ui::vk::Prior:
    case ui::vk::Next:
    case ui::vk::End:
    case ui::vk::Home:
    case ui::vk::Left:
    case ui::vk::Up:
    case ui::vk::Right:
    case ui::vk::Down:
    case ui::vk::Insert:
    case ui::vk::Delete:
        endSearch();
        break;
    default:
        break;
    }
    if (key == ui::vk::Return) {
        key = 0;
        Select();
        return;
    }
    if (key == ui::vk::Menu && AltSelects) {
        Select();
        return;
    }
    if (key == ui::vk::Escape) {
        key = 0;
        exitHandling();
        return;
    }
    ListBox::keyUp(key, shift);
}

bool XListBox::wantsKey(int key, ui::ShiftState shift) const {
    return key == ui::vk::Return || key == ui::vk::Escape || ListBox::wantsKey(key, shift);
}

void XListBox::exit() {
    // Hiding in exitHandling can itself cause an exit; the visibility test keeps the handling from
    // running twice.
    if (visible()) exitHandling();
    ListBox::exit();
}

} // namespace mv
