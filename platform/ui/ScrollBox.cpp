/*
 * Keeps a scroll position whose new values are clamped to the area the visible children take up,
 * so scrolling stops at the content's right and bottom edges.
 */
#include "platform/ui/ScrollBox.h"

#include <algorithm>

namespace ui {

ScrollBox::ScrollBox(Control* parent) : Control(parent) {
    setBounds(0, 0, 185, 41);
}

Size ScrollBox::contentSize() const {
    Size s;
    for (Control* c : children()) {
        if (!c->visible()) continue;
        s.width = std::max(s.width, c->bounds().right);
        s.height = std::max(s.height, c->bounds().bottom);
    }
    return s;
}

void ScrollBox::setScrollPos(Point p) {
    const Size s = contentSize();
    p.x = std::clamp(p.x, 0, std::max(0, s.width - width()));
    p.y = std::clamp(p.y, 0, std::max(0, s.height - height()));
    if (p == pos_) return;
    pos_ = p;
    invalidate();
}

bool ScrollBox::mouseWheel(int delta, ShiftState s, Point pos) {
    if (Control::mouseWheel(delta, s, pos)) return true;
    if (!vertScrollBarVisible()) return false;
    // A delta of 120 lowers the position by 30 pixels, toward the top; setScrollPos clamps the
    // result.
    setScrollPos({pos_.x, pos_.y - delta / 4});
    return true;
}

} // namespace ui
