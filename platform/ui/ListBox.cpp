/*
 * Keeps a first visible row, top_, and a selected row, itemIndex_, over a vector of items, and
 * turns mouse, wheel and key input into changes of the two. The handlers rely on setItemIndex and
 * setTopIndex to clamp what they pass. Painting and hit testing share one geometry: rows of
 * itemHeight() pixels counted from top_, inside a frame one pixel wide.
 */
#include "platform/ui/ListBox.h"

#include "platform/ui/Form.h"

#include <algorithm>

namespace ui {

ListBox::ListBox(Control* parent) : Control(parent) {
    tabStop = true;
    setColor(colors::White);
    font.color = colors::Black;
    setBounds(0, 0, 121, 97);
}

void ListBox::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    top_ = 0;
    hotIndex = -1;
    const int old = itemIndex_;
    // The selection is kept by position, not by text: with row 4 selected, three new items move it
    // to 2 and an empty list to -1. If the number stays the same, onSelectionChange is not called,
    // even though the item there may differ.
    itemIndex_ = std::min(itemIndex_, count() - 1);
    invalidate();
    if (old != itemIndex_ && onSelectionChange) onSelectionChange();
}

void ListBox::addItem(const std::string& text, intptr_t value) {
    items_.push_back({text, value});
    invalidate();
}

int ListBox::itemHeight() const {
    if (itemHeight_ > 0) return itemHeight_;
    return ScaledFont::get(font, form() ? form()->ppi() : 96).height() + 2;
}

int ListBox::visibleRows() const {
    return std::max(1, (height() - 2) / std::max(1, itemHeight()));
}

void ListBox::setTopIndex(int i) {
    // The last allowed top row still fills the page: 20 items with 6 visible rows stop at 14. With
    // fewer items than rows it is 0.
    i = std::clamp(i, 0, std::max(0, count() - visibleRows()));
    if (i == top_) return;
    top_ = i;
    invalidate();
}

void ListBox::setItemIndex(int i) {
    i = std::clamp(i, -1, count() - 1);
    // Scrolling comes before the test for an unchanged index, so selecting the current item again
    // brings it back into view.
    if (i >= 0) {
        if (i < top_)
            setTopIndex(i);
        else if (i >= top_ + visibleRows())
            setTopIndex(i - visibleRows() + 1);
    }
    if (i == itemIndex_) return;
    itemIndex_ = i;
    invalidate();
    if (onSelectionChange) onSelectionChange();
}

int ListBox::itemAt(Point p) const {
    // Needed because integer division rounds toward zero: y = -5 would otherwise give top_ instead
    // of no item.
    if (p.y < 1) return -1;
    const int i = top_ + (p.y - 1) / std::max(1, itemHeight());
    return i < count() ? i : -1;
}

Rect ListBox::itemRect(int index) const {
    const int h = itemHeight();
    return Rect::ofSize(1, 1 + (index - top_) * h, width() - 2 - scrollBarWidth(), h);
}

void ListBox::drawItem(Canvas& c, int index, Rect r, bool selected) {
    if (onDrawItem) {
        onDrawItem(c, index, r, selected);
        return;
    }
    c.brush.color = selected ? colors::Highlight : color();
    c.fillRect(r);
    if (index == hotIndex) {
        c.brush.color = colors::Highlight;
        c.frameRect(r);
    }
    c.font.color = selected ? colors::White : font.color;
    c.brush.style = BrushStyle::Clear;
    Rect t = r;
    t.left += 3;
    c.drawText(t, items_[size_t(index)].text, text::VCenter | text::SingleLine | text::NoPrefix);
    c.brush.style = BrushStyle::Solid;
}

void ListBox::paint(Canvas& c) {
    c.brush.color = colors::Shadow;
    c.frameRect(clientRect());
    const int rows = visibleRows();
    for (int i = top_; i < std::min(count(), top_ + rows + 1); ++i) {
        Canvas item = c;
        const Rect r = itemRect(i);
        item.intersectClipRect(r.intersect(clientRect().inflate(-1, -1)));
        drawItem(item, i, r, i == itemIndex_);
    }
    if (const int sw = scrollBarWidth()) {
        const Rect bar{width() - 1 - sw, 1, width() - 1, height() - 1};
        c.brush.color = colors::Face;
        c.fillRect(bar);
        const int span = bar.height();
        // There is a bar just when count() exceeds the visible rows, so count() is not 0 here.
        // With 20 items, 6 rows and a span of 95 the thumb is 28 high, and at top_ 14 it ends
        // exactly at the bar's bottom.
        const int thumb = std::max(8, span * rows / count());
        const int y = bar.top + (span - thumb) * top_ / std::max(1, count() - rows);
        c.brush.color = colors::Shadow;
        c.fillRect({bar.left + 1, y, bar.right - 1, y + thumb});
    }
    Control::paint(c);
}

void ListBox::mouseDown(const MouseEvent& e) {
    if (const int sw = scrollBarWidth(); sw && e.pos.x >= width() - 1 - sw) {
        const int rows = visibleRows();
        setTopIndex(e.pos.y < height() / 2 ? top_ - rows : top_ + rows);
    } else if (e.button == MouseButton::Left) {
        const int i = itemAt(e.pos);
        if (i >= 0) setItemIndex(i);
    }
    Control::mouseDown(e);
}

void ListBox::mouseMove(const MouseEvent& e) {
    if ((e.shift & shift::Left) && e.pos.x < width() - 1 - scrollBarWidth()) {
        const int i = itemAt(e.pos);
        if (i >= 0) setItemIndex(i);
    }
    Control::mouseMove(e);
}

bool ListBox::mouseWheel(int delta, ShiftState s, Point pos) {
    if (Control::mouseWheel(delta, s, pos)) return true;
    // A delta of 120 moves the view three rows, up when positive; less than 40 either way moves
    // nothing. The selection stays where it is.
    setTopIndex(top_ - delta / 40);
    return true;
}

bool ListBox::wantsKey(int key, ShiftState) const {
    return key == vk::Up || key == vk::Down || key == vk::Prior || key == vk::Next || key == vk::Home ||
           key == vk::End;
}

void ListBox::keyDown(int& key, ShiftState s) {
    Control::keyDown(key, s);
    const int rows = visibleRows();
    switch (key) {
    case vk::Up:
        // Without the max, Up on row 0 would pass -1 and clear the selection.
        setItemIndex(std::max(0, itemIndex_ - 1));
        break;
    case vk::Down:
        setItemIndex(itemIndex_ + 1);
        break;
    case vk::Prior:
        setItemIndex(std::max(0, itemIndex_ - rows));
        break;
    case vk::Next:
        setItemIndex(itemIndex_ + rows);
        break;
    case vk::Home:
        setItemIndex(0);
        break;
    case vk::End:
        setItemIndex(count() - 1);
        break;
    default:
        break;
    }
}

} // namespace ui
