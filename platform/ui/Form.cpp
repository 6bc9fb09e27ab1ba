/*
 * Keeps a form's native window, its picture and its control tree in step, and runs focus changes
 * and the modal loop. Showing the form reaches visibilityChanged, which makes the window if there
 * is none; hiding keeps the window for the next show. Invalidated areas gather in dirty_ until
 * flush paints the tree into picture_ and hands the rectangles to the backend. Handlers run in the
 * middle of these steps and may change the focus or delete the form, so several methods hold weak
 * references or set their state before calling out.
 */
#include "platform/ui/Form.h"

#include "platform/ui/Application.h"

#include <algorithm>

namespace ui {
namespace {

// Adds r to a list of dirty rectangles, merging it with those it touches; a long list collapses to
// its union, which is cheaper to repaint than many small pieces.
void addDirty(std::vector<Rect>& list, Rect r) {
    // Starts over after each merge, because the grown rectangle may touch one already passed.
    // Inflating by 1 also joins rectangles that only share an edge: (0, 0, 10, 10) and (10, 0, 20,
    // 10) become (0, 0, 20, 10).
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].inflate(1, 1).overlaps(r)) {
                r = r.unite(list[i]);
                list.erase(list.begin() + long(i));
                merged = true;
                break;
            }
        }
    }
    list.push_back(r);
    if (list.size() > 16) {
        Rect all;
        for (auto& d : list) all = all.unite(d);
        list.assign(1, all);
    }
}

} // namespace

Form::Form(Application* app) : Control(RootTag{}), app_(app ? app : Application::current()) {
    if (!app_) throw std::logic_error("a form needs an application on its thread");
    Control::visible_ = false;
    setBounds(0, 0, 320, 240);
    app_->addForm(this);
}

Form::~Form() {
    while (!children_.empty()) delete children_.back();
    if (handle_) app_->backend().destroyWindow(handle_);
    handle_ = 0;
    app_->removeForm(this);
}

int Form::ppi() const {
    return app_->ppi();
}

WindowParams makeParams(const Form& f, const std::string& caption, BorderStyle border, bool top, bool tool,
                        Size minSize, NativeHandle parent, NativeHandle transient) {
    WindowParams p;
    p.state = f.windowState();
    p.bounds = f.bounds();
    p.caption = caption;
    p.border = border;
    p.stayOnTop = top;
    p.toolWindow = tool;
    p.popup = f.popup;
    p.modal = f.modal();
    p.minSize = minSize;
    p.parent = parent;
    p.transientFor = transient;
    return p;
}

void Form::createWindow() {
    if (handle_) return;
    NativeHandle transient = 0;
    if (modal_ || popup) {
        if (Form* a = app_->activeForm(); a && a != this) transient = a->nativeHandle();
    }
    handle_ =
        app_->backend().createWindow(*this, makeParams(*this, caption_, border_, stayOnTop_, toolWindow_,
                                                       minSize_, nativeParent_, transient));
    if (picture_.width() != width() || picture_.height() != height())
        picture_.resize(width(), height(), color());
    // A new window has no content yet, so the whole client area is due, whatever was dirty before.
    dirty_.clear();
    dirty_.push_back(clientRect());
}

// Before the window exists the setters only store their value, and createWindow passes them all on
// later.
void Form::applyParams() {
    if (handle_)
        app_->backend().updateWindow(handle_, makeParams(*this, caption_, border_, stayOnTop_, toolWindow_,
                                                         minSize_, nativeParent_, 0));
}

void Form::setCaption(const std::string& c) {
    caption_ = c;
    applyParams();
}
void Form::setBorderStyle(BorderStyle b) {
    border_ = b;
    applyParams();
}
void Form::setStayOnTop(bool on) {
    stayOnTop_ = on;
    applyParams();
}
void Form::setToolWindow(bool on) {
    toolWindow_ = on;
    applyParams();
}
void Form::setMinSize(Size s) {
    minSize_ = s;
    applyParams();
}
void Form::setWindowState(WindowState s) {
    state_ = s;
    applyParams();
}

// The parent is fixed when the window is created, so an existing window is destroyed and, if the
// form was showing, made again inside the new parent.
void Form::setNativeParent(NativeHandle parent) {
    if (parent == nativeParent_) return;
    const bool wasShown = visible() && handle_;
    destroyWindow();
    nativeParent_ = parent;
    if (wasShown) createWindow(), app_->backend().setVisible(handle_, true, false);
}

// Leaves visible() and the picture alone; flush does nothing until there is a window again.
void Form::destroyWindow() {
    if (!handle_) return;
    app_->backend().destroyWindow(handle_);
    handle_ = 0;
}

// The window no longer exists, so this only resets the handle and the flag. Writing visible_
// directly skips visibilityChanged, and with it the backend call and onHide.
void Form::nativeGone() {
    handle_ = 0;
    Control::visible_ = false;
}

void Form::visibilityChanged() {
    if (visible()) {
        modalLevel_ = app_->modalDepth();
        createWindow();
        app_->backend().setVisible(handle_, true, !popup);
        invalidate();
        // onShow runs before the default focus is chosen, so a control it makes active keeps the
        // focus.
        app_->guard("show", [&] {
            if (onShow) onShow();
        });
        if (!popup) app_->handleActivated(*this, true);
        // The first control of the Tab cycle takes the focus when none has it.
        if (!activeControl() && !popup) selectNext(nullptr, true);
    } else {
        if (handle_) app_->backend().setVisible(handle_, false, false);
        app_->controlGone(this);
        app_->formHidden(*this);
        app_->guard("hide", [&] {
            if (onHide) onHide();
        });
    }
}

void Form::showForm() {
    if (!visible())
        setVisible(true);
    else if (handle_)
        app_->backend().setVisible(handle_, true, !popup);
}

void Form::resized() {
    if (picture_.width() != width() || picture_.height() != height()) {
        // The old pixels go back in at the top left, and marking the whole client area makes
        // earlier dirty rectangles redundant.
        Bitmap old = std::move(picture_);
        picture_.resize(width(), height(), color());
        picture_.copyFrom(old, old.bounds(), 0, 0);
        dirty_.clear();
        dirty_.push_back(clientRect());
    }
    Control::resized();
}

void Form::moved(Rect b) {
    // The window system moved or resized the window: take its word without echoing it back.
    fromSystem_ = true;
    setBounds(b);
    fromSystem_ = false;
}

void Form::boundsChanged(const Rect&) {
    // Skipped while moved() applies bounds that came from the window system, and before there is a
    // window, since createWindow passes the bounds itself.
    if (handle_ && !fromSystem_) app_->backend().setBounds(handle_, bounds());
}

bool Form::closeQuery() {
    bool can = true;
    if (onCloseQuery) onCloseQuery(can);
    return can;
}

bool Form::close() {
    bool can = true;
    app_->guard("close query", [&] { can = closeQuery(); });
    if (!can) return false;
    CloseAction action = CloseAction::Hide;
    app_->guard("close", [&] {
        if (onClose) onClose(action);
    });
    if (action == CloseAction::None) return false;
    // A modal form closed without a result reports Cancel; a result already set is kept.
    if (modal_ && modalResult_ == modal::None) modalResult_ = modal::Cancel;
    setVisible(false);
    // Deferred, because this method, and perhaps a handler of the form that called it, is still on
    // the stack.
    if (action == CloseAction::Free) deleteLater();
    return true;
}

// Returns once a result is set, the form is hidden or deleted, or the application quits; an end
// without a result counts as Cancel.
int Form::showModal() {
    if (modal_) throw std::logic_error("form is already modal");
    modalResult_ = modal::None;
    modal_ = true;
    app_->modalStack_.push_back(this);
    // Undoes the modal state however the loop ends (a starved script throws).
    struct Leave {
        Form* f; // compared only: the form may have been deleted by a handler
        Application* app;
        WeakRef<Form> w;
        // The stack entry is removed by address even if the form is gone; only the next steps need
        // it alive. The modal form underneath, if there is one, then becomes active again.
        ~Leave() {
            auto& st = app->modalStack_;
            st.erase(std::remove(st.begin(), st.end(), f), st.end());
            if (Form* g = w.get()) {
                g->modal_ = false;
                if (g->visible()) g->setVisible(false);
            }
            if (!st.empty()) app->handleActivated(*st.back(), true);
        }
    } leave{this, app_, weak<Form>()};
    if (visible()) setVisible(false);
    setVisible(true);
    // A handler run by pump may delete the form, so the loop condition tests this reference before
    // it reads a member.
    WeakRef<Form> self = weak<Form>();
    while (self.get() && modalResult_ == modal::None && visible() && !app_->quitting()) {
        if (app_->pump()) continue;
        // Reached only when pump returns false. If wait fails too, no result can come, and the
        // exception leaves through the cleanup above.
        if (!app_->backend().wait(app_->msUntilNextTimer()))
            throw LoopStarved("modal loop of \"" + caption_ + "\" ran out of input");
    }
    if (!self.get()) return modal::Cancel;
    const int r = modalResult_ == modal::None ? modal::Cancel : modalResult_;
    return r;
}

void Form::setActiveControl(Control* c) {
    Control* old = active_.get();
    if (c == old) return;
    if (c && c->form() != this) return;
    // Set before the handlers run, so exit() already sees the new focus. It may also move the
    // focus again, which is why the control to enter is read afresh from active_.
    active_ = c ? c->weak<Control>() : WeakRef<Control>();
    if (old) {
        old->invalidate();
        app_->guard("exit", [&] { old->exit(); });
    }
    if (Control* now = active_.get()) {
        now->invalidate();
        app_->guard("enter", [&] { now->enter(); });
    }
}

// Collects the cycle depth first: a control comes before its children, and siblings go by
// tabOrder, then by creation. A hidden or disabled control drops out with its whole subtree. If
// from is null or not in the cycle, the search starts at the first control, or at the last when
// going backward.
bool Form::selectNext(Control* from, bool forward) {
    std::vector<Control*> cycle;
    auto collect = [&](auto&& self, Control* c) -> void {
        std::vector<Control*> kids = c->children();
        std::stable_sort(kids.begin(), kids.end(), [](Control* a, Control* b) {
            return a->tabOrder != b->tabOrder ? a->tabOrder < b->tabOrder : a->creation_ < b->creation_;
        });
        for (Control* k : kids) {
            if (!k->visible() || !k->enabled()) continue;
            if (k->canFocus()) cycle.push_back(k);
            self(self, k);
        }
    };
    collect(collect, this);
    if (cycle.empty()) return false;
    auto it = std::find(cycle.begin(), cycle.end(), from);
    size_t i;
    if (it == cycle.end())
        i = forward ? 0 : cycle.size() - 1;
    else {
        const size_t at = size_t(it - cycle.begin());
        // Wraps at both ends. Adding the size first keeps the unsigned value from going below
        // zero: back from 0 among 3 controls is (0 + 3 - 1) % 3 = 2.
        i = forward ? (at + 1) % cycle.size() : (at + cycle.size() - 1) % cycle.size();
    }
    setActiveControl(cycle[i]);
    return true;
}

Form::UpdateLock::UpdateLock(Form& f) : form_(f.weak<Form>()) {
    ++f.locks_;
}

Form::UpdateLock::~UpdateLock() {
    // The weak reference lets a lock outlive its form.
    if (Form* f = form_.get()) --f->locks_;
}

void Form::invalidateForm(Rect r) {
    r = r.intersect(clientRect());
    if (r.empty()) return;
    addDirty(dirty_, r);
}

// Paints a control, then its visible children over it, each limited to the part of the parent that
// shows. origin is the control's top-left corner in form coordinates.
void Form::paintTree(Control& c, Rect clip, Point origin) {
    const Rect mine = Rect::ofSize(origin.x, origin.y, c.width(), c.height()).intersect(clip);
    if (mine.empty()) return;
    Canvas canvas(picture_, ppi());
    canvas.setOrigin(origin);
    // The clip is wanted in the control's own coordinates: with origin (50, 20), (60, 20, 90, 40)
    // becomes (10, 0, 40, 20).
    canvas.setClipRect(mine.offset(-origin.x, -origin.y));
    canvas.font = c.font;
    canvas.brush.color = c.color();
    canvas.pen.color = c.font.color;
    if (c.opaque) canvas.fillRect(c.clientRect());
    app_->guard("paint", [&] { c.paint(canvas); });
    const Point s = c.scrollOffset();
    for (Control* k : c.children()) {
        if (!k->visible()) continue;
        paintTree(*k, mine, {origin.x + k->left() - s.x, origin.y + k->top() - s.y});
    }
}

void Form::flush() {
    // While one of these holds, the rectangles stay in dirty_ for a later flush.
    if (dirty_.empty() || locks_ > 0 || !visible() || !handle_) return;
    if (picture_.width() != width() || picture_.height() != height()) picture_.resize(width(), height());
    std::vector<Rect> rects;
    // Taken out first, so that an invalidation made during painting lands in dirty_ for the next
    // flush and does not alter the list being walked.
    rects.swap(dirty_);
    for (const Rect& r : rects) paintTree(*this, r, {0, 0});
    lastPresented_ = rects;
    app_->backend().present(handle_, picture_, rects);
}

// Flushes first so that pending changes are included, and falls back to picture_ when there is no
// window or the backend cannot read it.
bool Form::capture(Bitmap& out) {
    flush();
    if (handle_ && app_->backend().capture(handle_, out)) return true;
    out = picture_;
    return !out.empty();
}

} // namespace ui
