/*
 * Keeps windows as map entries holding a bitmap, and turns injected input into closures on a
 * queue. dispatchPending() runs the queued closures, which call the application's handlers; wait()
 * runs one script step when nothing is pending, and a step can inject the events for the next
 * dispatch. Top-level and child windows share one map and one handle counter. The application,
 * app_, has to be set before queued events or script steps run.
 */
#include "platform/ui/OffscreenBackend.h"

#include "platform/ui/Application.h"

#include <iterator>
#include <mutex>

namespace ui {
namespace {

// One clipboard for every offscreen application of the process, as one desktop has one.
std::mutex clipboardLock;
std::string clipboard;

} // namespace

OffscreenBackend::OffscreenBackend() = default;

const OffscreenBackend::Window* OffscreenBackend::window(NativeHandle w) const {
    auto it = windows_.find(w);
    return it == windows_.end() ? nullptr : &it->second;
}

NativeHandle OffscreenBackend::createWindow(Form& form, const WindowParams& params) {
    // The counter starts above 0 and only goes up, so 0 can mean no window and the handle of a
    // destroyed window is not given out again.
    const NativeHandle h = next_++;
    Window& w = windows_[h];
    w.form = &form;
    w.parent = params.parent;
    w.bounds = params.bounds;
    w.params = params;
    w.screen.resize(params.bounds.width(), params.bounds.height());
    return h;
}

void OffscreenBackend::destroyWindow(NativeHandle w) {
    windows_.erase(w);
}

void OffscreenBackend::updateWindow(NativeHandle w, const WindowParams& params) {
    auto it = windows_.find(w);
    if (it != windows_.end()) it->second.params = params;
}

void OffscreenBackend::setVisible(NativeHandle w, bool visible, bool) {
    auto it = windows_.find(w);
    if (it != windows_.end()) it->second.visible = visible;
}

void OffscreenBackend::setBounds(NativeHandle w, Rect bounds) {
    auto it = windows_.find(w);
    if (it == windows_.end()) return;
    it->second.bounds = bounds;
    // The old picture is set aside and copied back at the top left, so what was presented can
    // still be captured before the next present.
    Bitmap old = std::move(it->second.screen);
    it->second.screen.resize(bounds.width(), bounds.height());
    it->second.screen.copyFrom(old, old.bounds(), 0, 0);
}

void OffscreenBackend::present(NativeHandle w, const Bitmap& picture, const std::vector<Rect>& rects) {
    auto it = windows_.find(w);
    if (it == windows_.end()) return;
    Window& win = it->second;
    if (win.screen.width() != picture.width() || win.screen.height() != picture.height())
        win.screen.resize(picture.width(), picture.height());
    // Copying just the listed rectangles means an area the caller leaves out keeps its earlier
    // pixels, and capture() shows them.
    for (const Rect& r : rects) win.screen.copyFrom(picture, r, r.left, r.top);
    win.lastPresent = rects;
    ++win.presents;
}

Point OffscreenBackend::screenOrigin(NativeHandle w) {
    auto it = windows_.find(w);
    if (it == windows_.end()) return {};
    Point p = it->second.bounds.topLeft();
    // Bounds are relative to the parent window, so origins add up: a child at (10, 20) in a window
    // at (100, 50) starts at (110, 70).
    if (it->second.parent) p = p + screenOrigin(it->second.parent);
    return p;
}

bool OffscreenBackend::capture(NativeHandle w, Bitmap& out) {
    auto it = windows_.find(w);
    if (it == windows_.end()) return false;
    out = it->second.screen;
    return true;
}

NativeHandle OffscreenBackend::createChildWindow(NativeHandle parent, Rect bounds) {
    const NativeHandle h = next_++;
    Window& w = windows_[h];
    w.parent = parent;
    w.bounds = bounds;
    w.screen.resize(bounds.width(), bounds.height());
    return h;
}

void OffscreenBackend::setChildBounds(NativeHandle w, Rect bounds, bool visible) {
    auto it = windows_.find(w);
    if (it == windows_.end()) return;
    it->second.bounds = bounds;
    it->second.visible = visible;
}

void OffscreenBackend::mouse(Form& f, Point pos, std::function<void(Form&, Point, Point)> fn) {
    // The form is held weakly because an earlier event may destroy it before this one runs; the
    // event is then skipped. The screen position is worked out at dispatch, so it takes in any
    // move of the form since the injection.
    queue([this, w = f.weak<Form>(), pos, fn = std::move(fn)] {
        Form* form = w.get();
        if (!form) return;
        const Point screen =
            (form->nativeHandle() ? screenOrigin(form->nativeHandle()) : form->bounds().topLeft()) + pos;
        // Set before the handler runs, so that pointerPos() agrees with the event being handled.
        pointer_ = screen;
        fn(*form, pos, screen);
    });
}

void OffscreenBackend::mouseMove(Form& f, Point pos, ShiftState s) {
    mouse(f, pos,
          [this, s](Form& form, Point p, Point screen) { app_->handleMouseMove(form, p, screen, s); });
}

void OffscreenBackend::mouseDown(Form& f, Point pos, MouseButton b, ShiftState s) {
    mouse(f, pos, [this, b, s](Form& form, Point p, Point screen) {
        // The move comes first so that the application sees the pointer arrive before the press.
        // The button is not added to s: a test of dragging has to pass shift::Left to mouseMove
        // itself.
        app_->handleMouseMove(form, p, screen, s);
        app_->handleMouseDown(form, p, screen, b, s);
    });
}

void OffscreenBackend::mouseUp(Form& f, Point pos, MouseButton b, ShiftState s) {
    mouse(f, pos,
          [this, b, s](Form& form, Point p, Point screen) { app_->handleMouseUp(form, p, screen, b, s); });
}

void OffscreenBackend::click(Form& f, Point pos, MouseButton b, ShiftState s) {
    mouseDown(f, pos, b, s);
    mouseUp(f, pos, b, s);
}

void OffscreenBackend::wheel(Form& f, Point pos, int delta, ShiftState s) {
    mouse(f, pos, [this, delta, s](Form& form, Point p, Point screen) {
        app_->handleWheel(form, p, screen, delta, s);
    });
}

void OffscreenBackend::keyDown(int key, ShiftState s, bool repeat) {
    queue([this, key, s, repeat] {
        Form* f = app_->keyTarget();
        if (!f) return;
        WeakRef<Form> w = f->weak<Form>();
        app_->handleKeyDown(*f, key, s, repeat);
        const char32_t ch = charOfKey(key, s);
        // The key handler may have destroyed the form, so the weak reference is asked again before
        // the character is sent. Keys without a character give 0 and send none.
        if ((f = w.get()) && ch) app_->handleChar(*f, ch);
    });
}

void OffscreenBackend::keyUp(int key, ShiftState s) {
    queue([this, key, s] {
        if (Form* f = app_->keyTarget())
            app_->handleKeyUp(*f, key, s);
        else
            app_->setKeyDown(key, false);
    });
}

void OffscreenBackend::typeText(const std::string& utf8) {
    queue([this, utf8] {
        for (size_t i = 0; i < utf8.size();) {
            const char32_t ch = nextCodePoint(utf8, i);
            // The target is looked up anew for every character, since handling one may close the
            // form or activate another.
            if (Form* f = app_->keyTarget()) app_->handleChar(*f, ch);
        }
    });
}

void OffscreenBackend::closeRequest(Form& f) {
    queue([this, w = f.weak<Form>()] {
        if (Form* form = w.get()) app_->handleCloseRequest(*form);
    });
}

bool OffscreenBackend::dispatchPending() {
    if (events_.empty()) return false;
    std::deque<std::function<void()>> batch;
    // Swapping the queue out leaves events that handlers add for the next call. A modal loop
    // started by a handler also sees just those new events; the rest of this batch waits until
    // that loop returns.
    batch.swap(events_);
    while (!batch.empty()) {
        const std::function<void()> e = std::move(batch.front());
        batch.pop_front();
        app_->guard("event", e);
        if (app_->modalLoopEnding()) break;
    }
    // What the ending loop left waits before anything queued meanwhile.
    events_.insert(events_.begin(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
    return true;
}

bool OffscreenBackend::wait(int) {
    // A wake is used up only when the queue is empty; with events pending it stays set for a later
    // wait. The timeout is ignored, as no real waiting happens here.
    if (!events_.empty() || woken_.exchange(false)) return true;
    if (script_.empty()) return false;
    auto step = std::move(script_.front());
    // The step leaves the script before it runs, so a modal loop it opens goes on with the
    // following step.
    script_.pop_front();
    app_->guard("script step", step);
    return true;
}

bool OffscreenBackend::asyncKeyDown(int key) {
    auto it = async_.find(key);
    // A value from setAsyncKey wins in both directions, a false one included. Otherwise the
    // application's key state decides, where negative means down.
    if (it != async_.end()) return it->second;
    return app_ && app_->keyState(key) < 0;
}

std::string OffscreenBackend::clipboardText() {
    std::lock_guard<std::mutex> lock(clipboardLock);
    return clipboard;
}

void OffscreenBackend::setClipboardText(const std::string& text) {
    std::lock_guard<std::mutex> lock(clipboardLock);
    clipboard = text;
}

std::optional<DialogAnswer> OffscreenBackend::scriptedAnswer() {
    if (answers_.empty()) return std::nullopt;
    DialogAnswer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

} // namespace ui
