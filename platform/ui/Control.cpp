/*
 * Keeps the tree of controls consistent: who owns whom, where each control lies, and which parts
 * need drawing. A size change runs from setBounds into realignChildren, which calls setBounds on
 * the children, so a layout travels down the tree and stops where bounds stay the same.
 * Coordinates, drawing requests and the way to the Application all climb parent_ to the root, so a
 * control outside a Form has no app() and its invalidate() and post() do nothing. A control must
 * therefore report to controlGone before its parent_ is cleared.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

#include <algorithm>
#include <atomic>

namespace ui {
namespace {
std::atomic<uint64_t> creationCounter{0};
} // namespace

// life_ holds a pointer to this control, and WeakRefs watch that holder. The creation number rises
// by one per control.
Control::Control(RootTag) : life_(std::make_shared<Control*>(this)), creation_(++creationCounter) {}

// Font and colour are copied once, so later changes to the parent's do not reach this control.
// Being appended puts it above its siblings.
Control::Control(Control* parent) : Control(RootTag{}) {
    if (parent) {
        font = parent->font;
        color_ = parent->color_;
        parent_ = parent;
        parent->children_.push_back(this);
    }
}

// The holder is emptied before anything else, so a WeakRef asked during the teardown already
// yields null.
Control::~Control() {
    *life_ = nullptr;
    life_.reset();
    while (!children_.empty()) delete children_.back();
    // Needs parent_ still set, since app() climbs through it.
    if (Application* a = app()) a->controlGone(this);
    if (parent_) {
        if (visible_) parent_->invalidate(bounds_);
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
        parent_ = nullptr;
    }
}

// Takes the control out of the tree without deleting it. Notice and invalidation come first
// because both need the old parent.
void Control::detach() {
    if (!parent_) return;
    if (Application* a = app()) a->controlGone(this);
    if (visible_) parent_->invalidate(bounds_);
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    parent_ = nullptr;
}

// Bounds keep their numbers and now count from the new parent. With null the control stays
// detached, and no parent will delete it.
void Control::setParent(Control* parent) {
    if (parent == parent_) return;
    detach();
    parent_ = parent;
    if (parent) {
        parent->children_.push_back(this);
        if (align_ != Align::None) parent->realign();
        invalidate();
    }
}

Form* Control::form() const {
    const Control* c = this;
    while (c->parent_) c = c->parent_;
    return dynamic_cast<Form*>(const_cast<Control*>(c));
}

Application* Control::app() const {
    Form* f = form();
    return f ? &f->application() : nullptr;
}

// A rectangle turned inside out collapses to zero size. The parent is invalidated for the old and
// the new place, as it may show where the control was. Children are laid out before resized()
// runs, so a handler sees them in their new places; boundsChanged() also follows a pure move.
void Control::setBounds(Rect r) {
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    if (r == bounds_) return;
    const Rect old = bounds_;
    if (parent_ && visible_) parent_->invalidate(old);
    bounds_ = r;
    if (parent_ && visible_) parent_->invalidate(r);
    if (old.width() != r.width() || old.height() != r.height()) {
        realignChildren({old.width(), old.height()});
        if (Application* a = app())
            a->guard("resize", [&] { resized(); });
        else
            resized();
    }
    boundsChanged(old);
}

// For a control at left 10 in a panel at left 20 scrolled by 5, x = 3 becomes 3 + 10 - 5 = 8, then
// 28. The root's own position is not added.
Point Control::toForm(Point p) const {
    for (const Control* c = this; c->parent_; c = c->parent_) {
        const Point s = c->parent_->scrollOffset();
        p.x += c->bounds_.left - s.x;
        p.y += c->bounds_.top - s.y;
    }
    return p;
}

// The mapping only shifts, so subtracting the image of (0, 0) reverses it.
Point Control::fromForm(Point p) const {
    const Point o = toForm({0, 0});
    return {p.x - o.x, p.y - o.y};
}

Rect Control::formRect() const {
    const Point o = toForm({0, 0});
    return Rect::ofSize(o.x, o.y, width(), height());
}

// Without a native window the form's own bounds stand in for the screen position; without a form
// the result stays in root coordinates.
Point Control::toScreen(Point local) const {
    const Point p = toForm(local);
    Form* f = form();
    if (!f) return p;
    if (f->nativeHandle()) return f->application().backend().screenOrigin(f->nativeHandle()) + p;
    return {p.x + f->left(), p.y + f->top()};
}

Point Control::fromScreen(Point screen) const {
    const Point o = toScreen({0, 0});
    return screen - o;
}

void Control::setAlign(Align a) {
    if (a == align_) return;
    align_ = a;
    if (parent_) parent_->realign();
}

// Passing the present size as the old one makes both differences 0, so anchored children stay put
// and only aligned ones are placed.
void Control::realign() {
    realignChildren({width(), height()});
}

void Control::realignChildren(Size oldClient) {
    // Anchored children follow the right and bottom edges.
    const int dw = width() - oldClient.width, dh = height() - oldClient.height;
    if (dw || dh) {
        for (Control* c : children_) {
            if (c->align_ != Align::None) continue;
            Rect r = c->bounds_;
            // If the parent widens by 30, a child spanning 150 to 190 moves to 180 to 220 with
            // Right alone, and becomes 150 to 220 with Left and Right.
            if (c->anchors & anchor::Right) {
                if (c->anchors & anchor::Left)
                    r.right += dw;
                else
                    r = r.offset(dw, 0);
            }
            if (c->anchors & anchor::Bottom) {
                if (c->anchors & anchor::Top)
                    r.bottom += dh;
                else
                    r = r.offset(0, dh);
            }
            if (!(r == c->bounds_)) c->setBounds(r);
        }
    }
    // Aligned children: top, bottom, left, right, then client, each taking its strip of the rest.
    Rect space = clientRect();
    // In a 100 x 80 client, a Top child 20 high takes the full width, a Left child 30 wide gets
    // rows 20 to 79, and Client gets (30, 20, 100, 80). Within a pass the children list decides
    // the order. Client does not reduce the space, so several such children overlap.
    for (Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        for (Control* c : children_) {
            if (c->align_ != pass || !c->visible_) continue;
            Rect r;
            switch (pass) {
            case Align::Top:
                r = {space.left, space.top, space.right, space.top + c->height()};
                space.top = r.bottom;
                break;
            case Align::Bottom:
                r = {space.left, space.bottom - c->height(), space.right, space.bottom};
                space.bottom = r.top;
                break;
            case Align::Left:
                r = {space.left, space.top, space.left + c->width(), space.bottom};
                space.left = r.right;
                break;
            case Align::Right:
                r = {space.right - c->width(), space.top, space.right, space.bottom};
                space.right = r.left;
                break;
            default:
                r = space;
                break;
            }
            c->setBounds(r);
        }
    }
}

void Control::setVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    if (!v) {
        if (Application* a = app()) a->controlGone(this);
    }
    if (parent_) {
        // Asked of the parent, because a control just hidden ignores its own invalidate().
        parent_->invalidate(bounds_);
        if (align_ != Align::None) parent_->realign();
    }
    visibilityChanged();
}

bool Control::showing() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return form() != nullptr;
}

void Control::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    if (!e) {
        if (Application* a = app()) a->controlGone(this);
    }
    invalidate();
}

bool Control::enabledInTree() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->enabled_) return false;
    return true;
}

bool Control::focused() const {
    Form* f = form();
    return f && f->activeControl() == this;
}

bool Control::canFocus() const {
    return tabStop && showing() && enabledInTree();
}

bool Control::wantsKey(int, ShiftState) const {
    return false;
}

void Control::setFocus() {
    if (Form* f = form()) {
        if (canFocus()) f->setActiveControl(this);
    }
}

void Control::invalidate() {
    invalidate(clientRect());
}

// Parents are clipped against in form coordinates, so a part scrolled out of view causes no
// repaint.
void Control::invalidate(Rect local) {
    if (!visible_) return;
    Form* f = form();
    if (!f) return;
    // Clip to every parent on the way up.
    Rect r = local.intersect(clientRect()).offset(toForm({0, 0}));
    for (const Control* c = parent_; c; c = c->parent_) r = r.intersect(c->formRect());
    if (!r.empty()) f->invalidateForm(r);
}

void Control::repaint() {
    invalidate();
    if (Form* f = form()) f->flush();
}

void Control::bringToFront() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    sib.push_back(this);
    invalidate();
}

void Control::sendToBack() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    sib.insert(sib.begin(), this);
    invalidate();
}

// Searches from the end of the list, the topmost child first. The first hit decides; siblings
// below it are not tried. Adding the scroll offset reverses what toForm() subtracts.
Control* Control::controlAt(Point local, bool includeDisabled) {
    const Point s = scrollOffset();
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        Control* c = *it;
        if (!c->visible_ || (!includeDisabled && !c->enabled_)) continue;
        const Point inChild{local.x + s.x - c->bounds_.left, local.y + s.y - c->bounds_.top};
        if (c->clientRect().contains(inChild)) return c->controlAt(inChild, includeDisabled);
    }
    return this;
}

void Control::post(std::function<void()> fn) {
    Application* a = app();
    if (!a) return;
    a->post([w = weak<Control>(), fn = std::move(fn)] {
        if (w.get()) fn();
    });
}

// The weak reference makes a second call harmless: by then it gives null, and deleting null does
// nothing.
void Control::deleteLater() {
    Application* a = app();
    if (!a) return;
    a->post([w = weak<Control>()] { delete w.get(); });
}

void Control::paint(Canvas& canvas) {
    if (onPaint) onPaint(canvas);
}

// These defaults only run the slot, so an override that does not call the base version silences
// the slot.
void Control::mouseDown(const MouseEvent& e) {
    if (onMouseDown) onMouseDown(e);
}
void Control::mouseMove(const MouseEvent& e) {
    if (onMouseMove) onMouseMove(e);
}
void Control::mouseUp(const MouseEvent& e) {
    if (onMouseUp) onMouseUp(e);
}
void Control::click() {
    if (onClick) onClick();
}
void Control::dblClick() {
    if (onDblClick) onDblClick();
}
// Without a handler this returns false, which leaves the wheel to the parent.
bool Control::mouseWheel(int delta, ShiftState shift, Point pos) {
    return onMouseWheel && onMouseWheel(delta, shift, pos);
}
void Control::mouseEnter() {
    if (onMouseEnter) onMouseEnter();
}
void Control::mouseLeave() {
    if (onMouseLeave) onMouseLeave();
}
void Control::keyDown(int& key, ShiftState shift) {
    if (onKeyDown) onKeyDown(key, shift);
}
void Control::keyPress(char32_t& ch) {
    if (onKeyPress) onKeyPress(ch);
}
void Control::keyUp(int& key, ShiftState shift) {
    if (onKeyUp) onKeyUp(key, shift);
}
void Control::enter() {
    if (onEnter) onEnter();
}
void Control::exit() {
    if (onExit) onExit();
}
void Control::resized() {
    if (onResize) onResize();
}

} // namespace ui
