/*
 * Implements a combo box that shows its choices in a separate XListBox, which may serve several
 * combos. Drop fills the list, names this combo as its Sender and places it within the parent; a
 * pick comes back through the list's handler to SelectIndex. SelectIndex and Wheel update the
 * index and text first, then pass the value to Owner if there is one. Owner gets a history entry
 * before its value changes. SelectValue just updates the display, without calling OnSelect or
 * Owner.
 */
#include "gui/XCombo.h"

#include "gui/EditorSettings.h"
#include "gui/IToolkitForm.h"
#include "gui/XListBox.h"
#include "gui/XParamCombo.h"
#include "gui/XScrollBox.h"
#include "platform/ui/Application.h"

namespace mv {

XCombo::XCombo(ui::Control* parent, bool noList) : Control(parent) {
    const XEditorSettings& s = EditorSettings();
    opaque = false;
    setColor(s.WindowColor);
    font = SettingsFont(s.FontSize - 1, true, s.ValueColor);
    setBounds(0, 0, s.ControlWidth, s.ComboHeight);
    if (!noList && parent) {
        auto* list = new XListBox(parent);
        // The handler goes by the sender and not by a captured combo, so the list can work for
        // whichever combo opened it.
        list->OnSelect = [](XCombo* sender, int index) {
            if (sender) sender->SelectIndex(index);
        };
        ownList_ = list;
        ListBox = list;
    }
}

XCombo::XCombo(ui::Control* parent, int left, int top, bool noList) : XCombo(parent, noList) {
    setBounds(left, top, width(), height());
}

XCombo::~XCombo() {
    // A list can outlive this combo, and its Sender must not be left pointing at a destroyed
    // object.
    if (ListBox && ListBox->Sender == this) ListBox->Sender = nullptr;
}

uint32_t XCombo::now() const {
    ui::Application* a = app();
    return a ? a->clock() : 0;
}

int XCombo::IndexOfValue(int32_t value) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Value == value) return int(i);
    // With duplicate values the first entry wins; -1 means no match.
    return -1;
}

void XCombo::Drop() {
    XListBox* shown = ListBox.get();
    if (Items.empty() || !shown || !parent()) return;
    XListBox& list = *shown;
    std::vector<ui::ListBox::Item> rows;
    rows.reserve(Items.size());
    for (const XComboItem& item : Items) rows.push_back({item.Caption, item.Value});
    list.setItems(std::move(rows));
    ui::Control* host = parent();
    int hbar = 0;
    const ui::Point scroll = host->scrollOffset();
    if (auto* box = dynamic_cast<XScrollBox*>(host); box && box->horzScrollBarVisible()) hbar = 17;
    // Worked out before Sender and parent are changed; afterwards a list opened by another combo
    // would look like this one's, and would be closed instead of moved.
    const bool wasOpen = list.visible() && list.Sender == this && list.parent() == host;
    list.Sender = this;
    if (list.parent() != host) list.setParent(host);
    if (wasOpen) {
        list.CloseUp();
        return;
    }
    const int w = width();
    int x = left() - scroll.x;
    if (x + w > host->width()) x = host->width() - w;
    const int h = ScaleMetric(14) * int(Items.size()) + 4;
    const int room = host->height() - hbar;
    int y = 0, listHeight = host->height();
    if (room > h) {
        y = bounds().bottom - scroll.y;
        // With 14-pixel rows, 5 items need 74 pixels. In a 300-pixel host with the combo's bottom
        // at 280, the list moves up to 226. If the rows do not fit at all, it starts at the top
        // and takes the host's full height.
        if (y + h > room) y = room - h;
        listHeight = h;
    }
    // The fitting above works in visible coordinates; adding the scroll offset turns them back
    // into positions within the scrolled content.
    list.setBounds(x + scroll.x, y + scroll.y, w, listHeight);
    list.Drop(x + scroll.x, y + scroll.y, ItemIndex);
}

void XCombo::SelectIndex(int index) {
    if (index < 0 || index >= int(Items.size())) return;
    ItemIndex = index;
    Text = Items[size_t(index)].Caption;
    auto self = weak<XCombo>();
    if (OnSelect) OnSelect(this, index);
    // OnSelect may delete the combo, so no member is touched until the weak reference has been
    // checked.
    if (!self.get()) return;
    if (Owner) {
        const int32_t v = Items[size_t(index)].Value;
        if (Owner->Value != v) Owner->PushHistory();
        Owner->SetValue(v);
    } else {
        invalidate();
    }
}

void XCombo::SelectValue(int32_t value) {
    const int i = IndexOfValue(value);
    if (i >= 0) {
        ItemIndex = i;
        Text = Items[size_t(i)].Caption;
    } else {
        // An unknown value leaves index 0 with empty text, so index 0 alone does not prove that
        // the first item is chosen.
        ItemIndex = 0;
        Text.clear();
    }
    invalidate();
}

void XCombo::Wheel(ui::ShiftState shift, int n) {
    if (Items.empty()) return;
    if (shift & ui::shift::Shift) n *= 8;
    // Positive steps move towards the start: from index 5, n = 2 gives 3. The earlier empty test
    // keeps the upper bound from becoming -1.
    ItemIndex = std::clamp(ItemIndex - n, 0, int(Items.size()) - 1);
    Text = Items[size_t(ItemIndex)].Caption;
    const uint32_t t = now();
    if (Owner) {
        const int32_t v = Items[size_t(ItemIndex)].Value;
        // A run of quick steps makes one history entry, since each step moves the deadline on. The
        // signed difference survives clock wrap-around: t = 5 against 0xFFFFFFF0 gives 21, which
        // counts as passed.
        if (Owner->Value != v && int32_t(t - WheelDeadline) >= 0) Owner->PushHistory();
        Owner->SetValue(v);
    } else {
        invalidate();
    }
    WheelDeadline = t + uint32_t(EditorSettings().WheelBounce);
}

void XCombo::mouseDown(const ui::MouseEvent& e) {
    // Focusing the page closes an open list; a press on its own combo then leaves it closed.
    const bool open = ListBox && ListBox->visible() && ListBox->Sender == this;
    FocusParentForm(parent(), Owner);
    if (e.button == ui::MouseButton::Left) {
        // If focusing closed this combo's list, it stays closed. If the list is still open, Drop
        // closes it.
        if (!open || (ListBox && ListBox->visible())) Drop();
    } else {
        Control::mouseDown(e);
    }
}

void XCombo::paint(ui::Canvas& c) {
    const XEditorSettings& s = EditorSettings();
    const int w = width(), h = height();
    const ui::Color frame = Marked ? s.FocusColor : s.FrameColor;
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = color();
    // The text field ends one pixel before a square button: at 100 by 18 the field covers 0..81
    // and the button 82..100.
    c.fillRect({0, 0, w - h - 1, h});
    c.brush.color = s.WindowColor;
    c.fillRect({w - h - 1, 0, w, h});
    c.brush.color = frame;
    c.frameRect({0, 0, w - h - 1, h});
    c.frameRect({w - h, 0, w, h});
    const int inset = s.ComboInset;
    c.brush.color = Marked ? s.FocusColor : s.FontColor;
    c.fillRect({w - h + inset, inset, w - inset, h - inset});
    c.font = font;
    c.brush.style = ui::BrushStyle::Clear;
    c.intersectClipRect({1, 1, w - h - 2, h - 1});
    c.textOut(4, 1, Text);
    Control::paint(c);
}

} // namespace mv
