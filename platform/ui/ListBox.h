#pragma once
// ListBox: a list of text items (each with an integer value) of fixed row height, drawn item by item
// by drawItem (override it or set onDrawItem to draw owner-drawn rows). One item is selected
// (itemIndex, -1 for none); the mouse, the arrow and page keys and the wheel move through it.
// hotIndex marks an item the owner wants highlighted (hot tracking); the list itself only draws it.
#include "platform/ui/Control.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

class ListBox : public Control {
public:
    explicit ListBox(Control* parent);

    struct Item {
        std::string text;
        intptr_t value = 0;
    };
    const std::vector<Item>& items() const { return items_; }
    void setItems(std::vector<Item> items);
    void addItem(const std::string& text, intptr_t value = 0);
    void clear() { setItems({}); }
    int count() const { return int(items_.size()); }

    int itemIndex() const { return itemIndex_; }
    // Selects an item (clamped; -1 for none) and scrolls it into view; onSelectionChange runs when it
    // changed.
    void setItemIndex(int i);
    int topIndex() const { return top_; }
    void setTopIndex(int i);
    int itemHeight() const;
    void setItemHeight(int h) { itemHeight_ = h, invalidate(); }
    int visibleRows() const;
    int itemAt(Point p) const; // -1 below the last item
    Rect itemRect(int index) const;
    int hotIndex = -1;

    std::function<void(Canvas&, int index, Rect r, bool selected)> onDrawItem;
    std::function<void()> onSelectionChange;
    virtual void drawItem(Canvas& canvas, int index, Rect r, bool selected);

    void paint(Canvas& canvas) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseMove(const MouseEvent& e) override;
    bool mouseWheel(int delta, ShiftState shift, Point pos) override;
    void keyDown(int& key, ShiftState shift) override;
    bool wantsKey(int key, ShiftState shift) const override;

private:
    int scrollBarWidth() const { return count() > visibleRows() ? 8 : 0; }
    std::vector<Item> items_;
    int itemIndex_ = -1, top_ = 0, itemHeight_ = 0;
};

} // namespace ui
