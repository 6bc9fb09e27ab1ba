/*
 * Runs a UI event loop and routes native input to forms and controls. One pass of pump takes
 * backend events, posted calls, due timers and the hint, then flushes the forms; run repeats it
 * and sleeps in the backend when a pass found no work. The input handlers share a key table, a
 * modal stack that decides which form may react, and weak references to the captured, hovered and
 * last pressed controls. Handlers may delete forms, controls or timers, so these references and
 * the timer slots are looked at again after callbacks. A locked list of applications decides which
 * one answers desktop queries.
 */
#include "platform/ui/Application.h"

#include "platform/os/Desktop.h"
#include "platform/ui/HintWindow.h"
#include "platform/ui/OffscreenBackend.h"
#if defined(MV_UI_X11)
#include "platform/ui/X11Backend.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace ui {
namespace {

// Set by the constructor, so the application created last on a thread is the current one there.
// Destroying it leaves null and does not bring back an earlier one.
thread_local Application* currentApp = nullptr;

// Every live application, so the desktop provider passes to another one when its owner goes (several
// plug-in editors may each have one).
std::mutex registryLock;
// Hold registryLock while using the result. Applications stand in order of construction, so back()
// is the newest one still alive.
std::vector<Application*>& registry() {
    static std::vector<Application*> all;
    return all;
}

// A control counts as inside itself, and a null control is inside nothing.
bool inside(const Control* c, const Control* ancestor) {
    for (; c; c = c->parent())
        if (c == ancestor) return true;
    return false;
}

int buttonKey(MouseButton b) {
    return b == MouseButton::Left ? vk::LButton : b == MouseButton::Right ? vk::RButton : vk::MButton;
}

} // namespace

// Answers desktop queries from one application. It keeps a plain reference, which holds because
// the application owns this object.
class Application::Desktop final : public os::DesktopProvider {
public:
    explicit Desktop(Application& app) : app_(app) {}
    int16_t keyState(int key) override { return app_.keyState(key); }
    int16_t asyncKeyState(int key) override { return app_.asyncKeyState(key); }
    os::ScreenRect primaryWorkArea() override {
        const Rect r = app_.workArea();
        return {r.left, r.top, r.right, r.bottom};
    }
    os::DesktopMetrics metrics() override { return {}; }

private:
    Application& app_;
};

// Returns null when no backend could be made. The error pointer may be null in the branch for
// builds without X11.
std::unique_ptr<Application> Application::create(BackendKind kind, std::string* error) {
    std::unique_ptr<Backend> b;
    if (kind == BackendKind::Offscreen) {
        b = std::make_unique<OffscreenBackend>();
    } else {
#if defined(MV_UI_X11)
        b = makeX11Backend(error);
#else
        if (error) *error = "this build has no X11 backend";
#endif
    }
    if (!b) return nullptr;
    return std::make_unique<Application>(std::move(b));
}

int Application::displayWidth() {
#if defined(MV_UI_X11)
    return x11DisplayWidth();
#else
    return 0;
#endif
}

int Application::displayPpi() {
#if defined(MV_UI_X11)
    return x11DisplayPpi();
#else
    return 96;
#endif
}

Application::Application(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), desktop_(std::make_unique<Desktop>(*this)) {
    backend_->attach(this);
    currentApp = this;
    std::lock_guard<std::mutex> lock(registryLock);
    registry().push_back(this);
    os::setDesktopProvider(desktop_.get());
}

// The order matters: the hint window and the forms go while the backend still exists. The loop
// over forms_ ends only if deleting a form takes it out of the list through removeForm. Timers can
// outlive the application, so their back pointer is cleared and their destructor then leaves
// timers_ alone.
Application::~Application() {
    hint_.reset();
    while (!forms_.empty()) delete forms_.back();
    for (Timer* t : timers_)
        if (t) t->app_ = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryLock);
        auto& all = registry();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
        // The provider changes hands only if this application holds it; another application's
        // provider stays in place. The newest remaining application takes over, or none when the
        // list is empty.
        if (&os::desktop() == desktop_.get())
            os::setDesktopProvider(all.empty() ? nullptr : all.back()->desktop_.get());
    }
    if (currentApp == this) currentApp = nullptr;
    backend_.reset();
}

Application* Application::current() {
    return currentApp;
}

void Application::addForm(Form* f) {
    forms_.push_back(f);
}

// The modal stack must lose the form too: its size is the level that acceptsInput compares
// against, and its last entry receives the keys.
void Application::removeForm(Form* f) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
    modalStack_.erase(std::remove(modalStack_.begin(), modalStack_.end(), f), modalStack_.end());
}

// The early return keeps a null handle from matching a form that has no native window.
Form* Application::formOf(NativeHandle w) const {
    if (!w) return nullptr;
    for (Form* f : forms_)
        if (f->nativeHandle() == w) return f;
    return nullptr;
}

// Drops the references to a control that is going away or to anything below it. If a panel goes
// while the pointer is over a button in it, hover_ is cleared as well, since the button is inside
// the panel.
void Application::controlGone(Control* c) {
    for (WeakRef<Control>* ref : {&capture_, &hover_, &lastDown_, &hintControl_})
        if (inside(ref->get(), c)) *ref = {};
    if (Form* f = c->form(); f && c != f) {
        if (inside(f->activeControl(), c)) f->setActiveControl(nullptr);
    }
    // A visible hint whose control has just been dropped would describe nothing, so it is hidden
    // here.
    if (hintShown_ && !hintControl_.get() && hint_) {
        hint_->hideForm();
        hintShown_ = false;
    }
}

// Call this only from within a catch block: the bare throw raises the current exception again to
// read its text, and without one the program terminates.
void Application::reportException(const char* where) {
    std::string message;
    try {
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown exception";
    }
    ++exceptionsReported_;
    message = std::string(where) + ": " + message;
    // If the handler itself throws, the original message still reaches stderr below.
    if (onException) {
        try {
            onException(message);
            return;
        } catch (...) {}
    }
    std::fprintf(stderr, "ui: exception in %s\n", message.c_str());
}

// The call is queued before the wake, so a loop woken by it finds the entry. The lock is released
// first and covers just the queue.
void Application::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(postLock_);
        posted_.push_back(std::move(fn));
    }
    backend_->wake();
}

// Takes the whole queue in one swap and runs it without the lock, so a posted call may post again
// without deadlock. Such new calls wait for the next pass, which keeps a call that reposts itself
// from holding up this one.
bool Application::runPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(postLock_);
        batch.swap(posted_);
    }
    for (auto& fn : batch) guard("posted call", fn);
    return !batch.empty();
}

// Walks by index because a handler may create timers and so reallocate the vector. The signed
// difference keeps the due test right when the 32-bit clock wraps: with due 0xFFFFFFF0 and now
// 0x10 the difference is 32, so the timer fires.
bool Application::fireTimers() {
    bool any = false;
    const uint32_t now = clock();
    ++timerDepth_;
    for (size_t i = 0; i < timers_.size(); ++i) {
        Timer* t = timers_[i];
        if (!t || !t->enabled_ || t->running_ || int32_t(now - t->due_) < 0) continue;
        any = true;
        // A handler may pump events itself; this mark keeps the nested pass from entering the same
        // timer again.
        t->running_ = true;
        // The next due time counts from now, so missed periods are not made up. An interval of 50
        // that was due at 900 and runs at 1000 is next due at 1050.
        t->due_ = now + uint32_t(std::max(1, t->interval_));
        guard("timer", [&] {
            if (t->onTimer) t->onTimer();
        });
        // The handler may have deleted its timer, which nulls the slot, so the slot is compared
        // before t is touched. Slots do not shift meanwhile, because pump compacts them only at
        // depth zero.
        if (i < timers_.size() && timers_[i] == t) t->running_ = false;
    }
    --timerDepth_;
    return any;
}

// Gives the longest time the loop may sleep, or -1 when nothing is pending. At time 1000, timers
// due at 1040 and 990 give 0, since an overdue one must not wait. A control waiting for its hint
// shortens the sleep in the same way.
int Application::msUntilNextTimer() {
    const uint32_t now = clock();
    int best = -1;
    for (Timer* t : timers_) {
        if (!t || !t->enabled_ || t->running_) continue;
        const int d = std::max(0, int(int32_t(t->due_ - now)));
        if (best < 0 || d < best) best = d;
    }
    if (hintControl_.get() && !hintShown_) {
        const int d = std::max(0, hintPause - int(now - hintSince_));
        if (best < 0 || d < best) best = d;
    }
    return best;
}

void Application::flushForms() {
    const std::vector<Form*> all = forms_;
    for (Form* f : all) f->flush();
}

// Returns whether events, posted calls or timers did any work, which tells run not to sleep yet.
// Forms are flushed last so that changes made by the handlers of this pass are included.
bool Application::pump() {
    bool any = false;
    guard("event", [&] { any = backend_->dispatchPending(); });
    any |= runPosted();
    any |= fireTimers();
    checkHint();
    // Slots of deleted timers may go only when no timer handler is on the stack, as an outer
    // fireTimers would still be using its index.
    if (timerDepth_ == 0) timers_.erase(std::remove(timers_.begin(), timers_.end(), nullptr), timers_.end());
    flushForms();
    return any;
}

// Ends on quit, when the backend's wait returns false, or when the main form is hidden or deleted.
// The weak reference makes the deleted case detectable; without a main form that test is skipped.
int Application::run(Form* mainForm) {
    quit_ = false;
    WeakRef<Form> main = mainForm ? mainForm->weak<Form>() : WeakRef<Form>();
    while (!quit_) {
        if (mainForm && (!main.get() || !main.get()->visible())) break;
        if (pump()) continue;
        // Checked again because quit may have been set during a pass that reported no work;
        // waiting then could block.
        if (quit_) break;
        if (!backend_->wait(msUntilNextTimer())) break;
    }
    return 0;
}

// The top bit means held and bit 0 is the toggle, so a held key that is toggled on gives 0x8001.
// As a signed 16-bit value a held key is negative, which is what shiftState tests. The general
// Shift, Control and Menu codes also count as held when their left or right key is.
int16_t Application::keyState(int key) const {
    auto down = [&](int k) { return k >= 0 && k < 256 && keys_[k]; };
    bool d = down(key);
    if (key == vk::Shift) d = d || down(vk::LShift) || down(vk::RShift);
    if (key == vk::Control) d = d || down(vk::LControl) || down(vk::RControl);
    if (key == vk::Menu) d = d || down(vk::LMenu) || down(vk::RMenu);
    const bool t = key >= 0 && key < 256 && toggled_[key];
    return int16_t((d ? 0x8000 : 0) | (t ? 1 : 0));
}

// Asks the backend for the state now, whereas keyState reports what the handled events have
// recorded.
int16_t Application::asyncKeyState(int key) {
    return int16_t(backend_->asyncKeyDown(key) ? 0x8000 : 0);
}

ShiftState Application::shiftState() const {
    ShiftState s = 0;
    if (keyState(vk::Shift) < 0) s |= shift::Shift;
    if (keyState(vk::Control) < 0) s |= shift::Ctrl;
    if (keyState(vk::Menu) < 0) s |= shift::Alt;
    if (keyState(vk::LButton) < 0) s |= shift::Left;
    if (keyState(vk::RButton) < 0) s |= shift::Right;
    if (keyState(vk::MButton) < 0) s |= shift::Middle;
    return s;
}

// The toggle flips only on a change from up to down, so auto-repeat leaves it alone. Codes outside
// 0 to 255 are ignored.
void Application::setKeyDown(int key, bool down) {
    if (key < 0 || key >= 256) return;
    if (down && !keys_[key]) toggled_[key] = !toggled_[key];
    keys_[key] = down;
}

// These objects may nest: only the first one turns the busy cursor on, and the last one to go
// turns it off.
Application::BusyCursor::BusyCursor(Application& app) : app_(app) {
    if (app_.busy_++ == 0) app_.backend_->setBusyCursor(true);
}

Application::BusyCursor::~BusyCursor() {
    if (--app_.busy_ == 0) app_.backend_->setBusyCursor(false);
}

bool Application::modalLoopEnding() const {
    if (modalStack_.empty()) return false;
    const Form& top = *modalStack_.back();
    return top.modalResult() != modal::None || !top.visible();
}

// With modal forms open, a form needs a level of at least the stack's depth. At depth 2 a form of
// level 1 is refused and one of level 2 accepted.
bool Application::acceptsInput(const Form& f) const {
    return modalStack_.empty() || f.modalLevel_ >= int(modalStack_.size());
}

// Keys sent to a form blocked by a modal one go to the topmost modal form instead of being lost.
Form* Application::keyForm(Form& f) {
    if (acceptsInput(f)) return &f;
    return modalStack_.empty() ? nullptr : modalStack_.back();
}

// Losing the keyboard clears activeHasKeyboard_ but keeps activeForm_. The flag makes repeated
// notices harmless: onActivate and onDeactivate run only when the state changes.
void Application::handleActivated(Form& f, bool active) {
    if (active) {
        Form* old = activeForm_.get();
        // The form that lost the keyboard last stays the active one; when it gets it back (the
        // keyboard went to a window inside it) it is told so.
        if (old == &f) {
            if (activeHasKeyboard_) return;
            activeHasKeyboard_ = true;
            guard("activate", [&] {
                if (f.onActivate) f.onActivate();
            });
            return;
        }
        // Remembers whether the old form still had the keyboard. If it had already lost it, its
        // onDeactivate has run and must not run twice.
        const bool oldHadKeyboard = std::exchange(activeHasKeyboard_, true);
        activeForm_ = f.weak<Form>();
        // The history holds a form once, with the latest at the end, and drops deleted ones on the
        // way. formHidden reads it backwards.
        activation_.erase(std::remove_if(activation_.begin(), activation_.end(),
                                         [&](const WeakRef<Form>& w) { return !w.get() || w.get() == &f; }),
                          activation_.end());
        activation_.push_back(f.weak<Form>());
        if (old && oldHadKeyboard)
            guard("deactivate", [&] {
                if (old->onDeactivate) old->onDeactivate();
            });
        guard("activate", [&] {
            if (f.onActivate) f.onActivate();
        });
    } else if (activeForm_.get() == &f && activeHasKeyboard_) {
        activeHasKeyboard_ = false;
        guard("deactivate", [&] {
            if (f.onDeactivate) f.onDeactivate();
        });
    }
}

// Passes activation to the most recently active form that is still visible and not a pop-up. If
// there is none, the hidden form stays recorded as active.
void Application::formHidden(Form& f) {
    if (activeForm_.get() != &f) return;
    for (auto it = activation_.rbegin(); it != activation_.rend(); ++it) {
        Form* g = it->get();
        if (g && g != &f && g->visible() && !g->popup) {
            handleActivated(*g, true);
            return;
        }
    }
}

// Shows the hint once the pause since entering the control has passed, 20 units below the entry
// point. The hint window is created on first use.
void Application::checkHint() {
    Control* c = hintControl_.get();
    if (!c || hintShown_ || !showHints) return;
    if (int(clock() - hintSince_) < hintPause) return;
    if (!hint_) hint_ = std::make_unique<HintWindow>(this);
    hint_->activateHint({hintPoint_.x, hintPoint_.y + 20}, c->hint);
    hintShown_ = true;
}

void Application::updateHover(Form& f, Point pos, Point screen) {
    Control* c = f.controlAt(pos);
    // The pointer passing over the hint window itself must not count as leaving the control, or
    // the hint would hide at once.
    if (hint_ && &f == hint_.get()) return;
    Control* old = hover_.get();
    if (c != old) {
        hover_ = c ? c->weak<Control>() : WeakRef<Control>();
        if (old) guard("mouse leave", [&] { old->mouseLeave(); });
        // Read again after the leave handler, which may have deleted the new control; the same is
        // done after the enter handler.
        c = hover_.get();
        if (c) guard("mouse enter", [&] { c->mouseEnter(); });
        c = hover_.get();
        if (hintShown_ && hint_) hint_->hideForm();
        hintShown_ = false;
        hintControl_ = {};
        // The pause runs from entering the control; moving about within it neither restarts the
        // time nor shifts the hint's position.
        if (c && c->showHint && !c->hint.empty()) {
            hintControl_ = c->weak<Control>();
            hintSince_ = clock();
            hintPoint_ = screen;
        }
    }
}

// hover_ may already point into another form when this arrives, so only a control belonging to f
// is told.
void Application::handleMouseLeave(Form& f) {
    Control* old = hover_.get();
    if (old && old->form() == &f) {
        hover_ = {};
        guard("mouse leave", [&] { old->mouseLeave(); });
    }
    if (hintControl_.get() && hintControl_.get()->form() == &f) {
        hintControl_ = {};
        if (hintShown_ && hint_) hint_->hideForm();
        hintShown_ = false;
    }
}

void Application::handleMouseDown(Form& f, Point pos, Point screen, MouseButton b, ShiftState s) {
    if (hintShown_ && hint_) hint_->hideForm();
    hintShown_ = false;
    hintControl_ = {};
    if (!acceptsInput(f)) {
        // A press beside an open pop-up (a menu) closes it.
        if (!modalStack_.empty() && modalStack_.back()->popup) modalStack_.back()->close();
        return;
    }
    setKeyDown(buttonKey(b), true);
    if (b == MouseButton::Left && f.isDragArea && f.nativeHandle()) {
        bool drag = false;
        guard("hit test", [&] { drag = f.isDragArea(pos); });
        if (drag) {
            // The backend takes over the move, so the button is recorded as up again and no
            // control is captured or sees the press.
            setKeyDown(vk::LButton, false);
            backend_->beginMove(f.nativeHandle(), screen);
            return;
        }
    }
    // A pop-up takes clicks without becoming the active form or taking the keyboard focus.
    if (!f.popup) {
        handleActivated(f, true);
        if (f.nativeHandle()) backend_->focusWindow(f.nativeHandle());
    }
    Control* target = f.controlAt(pos);
    if (!target->enabledInTree()) return;
    if (target->canFocus()) target->setFocus();
    WeakRef<Control> ref = target->weak<Control>();
    if (!ref.get()) return;
    // From here until a button is released, moves go to this control even when the pointer leaves
    // it.
    capture_ = ref;
    const uint32_t now = clock();
    // Up to 4 units of drift on each axis still count: presses at (100, 50) and (104, 47) can
    // pair, (100, 50) and (105, 50) cannot.
    const bool dbl =
        lastDown_.get() == target && b == lastDownButton_ && int(now - lastDownTime_) <= doubleClickTime &&
        std::abs(screen.x - lastDownScreen_.x) <= 4 && std::abs(screen.y - lastDownScreen_.y) <= 4;
    if (dbl) {
        // Forgetting the press makes a third quick one count as single. The release of this press
        // gives no further click, since suppressClick_ is set.
        lastDown_ = {};
        suppressClick_ = true;
        guard("double click", [&] { target->dblClick(); });
        if (!ref.get()) return;
    } else {
        lastDown_ = ref;
        lastDownButton_ = b;
        lastDownTime_ = now;
        lastDownScreen_ = screen;
        suppressClick_ = false;
    }
    const MouseEvent e{b, s | shiftState() | (dbl ? shift::Double : 0u), target->fromForm(pos), screen};
    guard("mouse down", [&] { target->mouseDown(e); });
}

// A captured control gets the move whether or not its form accepts input, and hover stays
// unchanged meanwhile. The event names Left for every move; the buttons really held are in the
// shift state.
void Application::handleMouseMove(Form& f, Point pos, Point screen, ShiftState s) {
    Control* target = capture_.get();
    if (!target) {
        if (!acceptsInput(f)) return;
        updateHover(f, pos, screen);
        target = f.controlAt(pos);
        if (f.onMouseOver) guard("mouse over", [&] { f.onMouseOver(target); });
        if (!target->enabledInTree()) return;
    }
    // pos is relative to f, so a captured control on another form must convert from the screen
    // position.
    const Point local = target->form() == &f ? target->fromForm(pos) : target->fromScreen(screen);
    const MouseEvent e{MouseButton::Left, s | shiftState(), local, screen};
    guard("mouse move", [&] { target->mouseMove(e); });
}

void Application::handleMouseUp(Form& f, Point pos, Point screen, MouseButton b, ShiftState s) {
    setKeyDown(buttonKey(b), false);
    Control* target = capture_.get();
    // Released before the handlers run, so they no longer see the control as captured. Releasing
    // any button ends the capture.
    capture_ = {};
    if (!target) return;
    const Point local = target->form() == &f ? target->fromForm(pos) : target->fromScreen(screen);
    const MouseEvent e{b, s | shiftState(), local, screen};
    WeakRef<Control> ref = target->weak<Control>();
    guard("mouse up", [&] { target->mouseUp(e); });
    const bool clicks = b == MouseButton::Left && !suppressClick_;
    suppressClick_ = false;
    // The mouse-up handler may have deleted or disabled the control. A click also needs the
    // release to fall inside its client area, so dragging off cancels it.
    target = ref.get();
    if (clicks && target && target->clientRect().contains(local) && target->enabledInTree())
        guard("click", [&] { target->click(); });
}

// The wheel goes to the active control, not the one under the pointer, and climbs through the
// parents until one handles it.
void Application::handleWheel(Form& f, Point pos, Point screen, int delta, ShiftState s) {
    if (!acceptsInput(f)) return;
    if (hintShown_ && hint_) hint_->hideForm();
    hintShown_ = false;
    (void)pos;
    Control* c = f.activeControl();
    if (!c) c = &f;
    while (c) {
        bool handled = false;
        // Taken before the call, because the handler may delete c and its parent could then not be
        // reached.
        WeakRef<Control> parent = c->parent() ? c->parent()->weak<Control>() : WeakRef<Control>();
        guard("wheel", [&] { handled = c->mouseWheel(delta, s | shiftState(), c->fromScreen(screen)); });
        if (handled) break;
        c = parent.get();
    }
}

// Offers the key to the form if it previews keys, then to the active control, and last to Tab,
// Return and Escape navigation. A handler consumes the key by setting k to zero. swallowChar_ then
// makes handleChar drop the character belonging to the same press.
bool Application::handleKeyDown(Form& f, int key, ShiftState s, bool repeat) {
    if (!repeat || key < 0 || key >= 256 || !keys_[key]) setKeyDown(key, true);
    swallowChar_ = false;
    Form* g = keyForm(f);
    if (!g) return false;
    if (hintShown_ && hint_) hint_->hideForm();
    hintShown_ = false;
    s |= shiftState() & shift::Modifiers;
    int k = key;
    // Handlers may delete the form or the control: look again after each.
    WeakRef<Form> gw = g->weak<Form>();
    if (g->keyPreview) {
        guard("key down", [&] { g->keyDown(k, s); });
        if (!k || !gw.get()) {
            swallowChar_ = true;
            return true;
        }
    }
    Control* c = g->activeControl();
    if (c) {
        WeakRef<Control> cw = c->weak<Control>();
        guard("key down", [&] { c->keyDown(k, s); });
        if (!k || !gw.get()) {
            swallowChar_ = true;
            return true;
        }
        c = cw.get();
    }
    // A control that wants the key, Tab for example, keeps it from navigation. The character is
    // not swallowed, so handleChar still delivers it.
    const bool taken = c && c->wantsKey(k, s);
    if (taken) return true;
    if (k == vk::Tab && !(s & (shift::Ctrl | shift::Alt))) {
        g->selectNext(c, !(s & shift::Shift));
        swallowChar_ = true;
        return true;
    } else if (k == vk::Return && g->defaultControl && g->defaultControl->showing() &&
               g->defaultControl->enabledInTree()) {
        Control* d = g->defaultControl;
        guard("click", [&] { d->click(); });
        swallowChar_ = true;
        return true;
    } else if (k == vk::Escape && g->cancelControl && g->cancelControl->showing() &&
               g->cancelControl->enabledInTree()) {
        Control* d = g->cancelControl;
        guard("click", [&] { d->click(); });
        swallowChar_ = true;
        return true;
    }
    return false;
}

bool Application::takesCharacter(Form& f, char32_t ch) {
    Form* g = keyForm(f);
    Control* c = g ? g->activeControl() : nullptr;
    return c != nullptr && ch != 0 && c->takesCharacter(ch);
}

// A swallow lasts for one character: the flag is cleared as it is used.
void Application::handleChar(Form& f, char32_t ch) {
    if (swallowChar_) {
        swallowChar_ = false;
        return;
    }
    Form* g = keyForm(f);
    if (!g || !ch) return;
    WeakRef<Form> gw = g->weak<Form>();
    if (g->keyPreview) {
        guard("key press", [&] { g->keyPress(ch); });
        if (!ch || !gw.get()) return;
    }
    if (Control* c = g->activeControl()) guard("key press", [&] { c->keyPress(ch); });
}

void Application::handleKeyUp(Form& f, int key, ShiftState s) {
    setKeyDown(key, false);
    Form* g = keyForm(f);
    if (!g) return;
    s |= shiftState() & shift::Modifiers;
    int k = key;
    WeakRef<Form> gw = g->weak<Form>();
    if (g->keyPreview) {
        guard("key up", [&] { g->keyUp(k, s); });
        if (!k || !gw.get()) return;
    }
    if (Control* c = g->activeControl()) guard("key up", [&] { c->keyUp(k, s); });
}

// Plays a whole press: key down, its character if it has one, and key up. The modifiers are
// written straight into the table, since setKeyDown would flip their toggles, and are put back at
// the end.
void Application::sendKey(int key, ShiftState s) {
    Form* f = keyTarget();
    if (!f) return;
    const bool sh = keys_[vk::Shift], ct = keys_[vk::Control], al = keys_[vk::Menu];
    keys_[vk::Shift] = sh || (s & shift::Shift);
    keys_[vk::Control] = ct || (s & shift::Ctrl);
    keys_[vk::Menu] = al || (s & shift::Alt);
    WeakRef<Form> ref = f->weak<Form>();
    handleKeyDown(*f, key, s, false);
    if (ref.get()) {
        if (const char32_t ch = charOfKey(key, s))
            handleChar(*f, ch);
        else
            swallowChar_ = false;
    }
    // If a handler deleted the form there is nobody to tell, but the key must still be recorded as
    // up.
    if (ref.get())
        handleKeyUp(*f, key, s);
    else
        setKeyDown(key, false);
    keys_[vk::Shift] = sh;
    keys_[vk::Control] = ct;
    keys_[vk::Menu] = al;
}

// A form blocked by a modal one may not be closed from outside.
void Application::handleCloseRequest(Form& f) {
    if (!acceptsInput(f)) return;
    f.close();
}

void Application::handleMoved(Form& f, Rect bounds) {
    f.moved(bounds);
}

void Application::handleExposed(Form& f, Rect r) {
    f.invalidateForm(r);
}

void Application::handleNativeDestroyed(Form& f) {
    f.nativeGone();
}

// With no application given, the current one of the calling thread is used. The application stores
// the timer's address without owning it.
Timer::Timer(Application* app) : app_(app ? app : Application::current()) {
    if (!app_) throw std::logic_error("a timer needs an application on its thread");
    app_->timers_.push_back(this);
}

// Nulls the slot instead of erasing it, because fireTimers may be walking the vector; pump removes
// it later.
Timer::~Timer() {
    if (!app_) return;
    for (Timer*& t : app_->timers_)
        if (t == this) t = nullptr;
}

// Changing the interval of an enabled timer restarts its countdown. Zero or negative intervals
// count as 1.
void Timer::setInterval(int ms) {
    interval_ = ms;
    if (enabled_ && app_) due_ = app_->clock() + uint32_t(std::max(1, ms));
}

// Enabling a timer that is already on does not restart it. The wake lets a sleeping loop work out
// its wait again, as it may have gone to sleep with no timer pending.
void Timer::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on && app_) {
        due_ = app_->clock() + uint32_t(std::max(1, interval_));
        app_->backend().wake();
    }
}

} // namespace ui
