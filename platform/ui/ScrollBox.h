#pragma once
// ScrollBox: a container whose children can be scrolled. The scroll position moves the children;
// with autoScroll the wheel scrolls the content when it is larger than the box (the editor pages keep
// it off and route the wheel themselves).
#include "platform/ui/Control.h"

namespace ui {

class ScrollBox : public Control {
public:
    explicit ScrollBox(Control* parent);
    Point scrollOffset() const override { return pos_; }
    void setScrollPos(Point p);
    // The extent of the children (right and bottom edges of the farthest ones).
    Size contentSize() const;
    bool horzScrollBarVisible() const { return autoScroll && contentSize().width > width(); }
    bool vertScrollBarVisible() const { return autoScroll && contentSize().height > height(); }
    bool autoScroll = false;
    bool mouseWheel(int delta, ShiftState shift, Point pos) override;

private:
    Point pos_;
};

} // namespace ui
