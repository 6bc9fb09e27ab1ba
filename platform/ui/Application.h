#pragma once
// Application: the event loop and the state shared by all forms of one GUI thread. It is used on
// the thread that created it; post() and wake-ups are the only calls other threads may make.
//
//   run()      loops until quit() or the main form closes;
//   pump()     handles what is pending and returns at once (a plug-in calls it from effEditIdle);
//   post(fn)   runs fn on the GUI thread in the order posted, from any thread but the audio thread
//              (it takes a lock and allocates; the audio side has its own lock-free rings).
//
// Mouse: the control under a press keeps the moves and the release, also outside the window (with
// screen coordinates); releasing the left button inside the pressed control clicks it; a second press
// of the same button on the same control within the double-click time gives dblClick, then mouseDown
// (with shift::Double) and no click. The wheel goes to the focused control (120 a notch) and bubbles
// up to the parents until one handles it.
// Keys: keyDown, keyPress, keyUp; the form sees them first when it has keyPreview. A held key repeats
// keyDown (and its character), never keyUp. Tab moves the focus unless the focused control takes it;
// Enter and Escape click the form's default and cancel controls. When the focus moves, the old
// control's exit runs before the new one's enter.
// Timers fire on clock() and never re-enter (a tick that is still running is skipped).
// Exceptions thrown by handlers, paints, timers and posted calls are caught and reported (onException)
// and never leave the loop.
//
// While an application exists it is the os::DesktopProvider (key state, work area) of the process.
#include "platform/ui/Backend.h"
#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui {

class Timer;
class HintWindow;

enum class BackendKind { Offscreen, X11 };

// Thrown by a modal loop that can never get input (an offscreen script ran out).
class LoopStarved : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Application {
public:
    // Null when the backend cannot start (no X display); error says why.
    static std::unique_ptr<Application> create(BackendKind kind, std::string* error = nullptr);
    explicit Application(std::unique_ptr<Backend> backend);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application created on the calling thread (null when none).
    static Application* current();
    // The pixel density an X11 application would get on the default display (Xft.dpi, else 96),
    // for settings read before any window exists; 96 without a display or an X11 backend.
    static int displayPpi();
    // The default display's screen width in pixels, likewise; 0 without a display.
    static int displayWidth();
    Backend& backend() { return *backend_; }

    int run(Form* mainForm = nullptr);
    void quit() { quit_ = true, backend_->wake(); }
    bool quitting() const { return quit_; }
    bool pump();
    void post(std::function<void()> fn);
    // Throws away the mouse and key input that waits (clicks made during a long operation).
    void discardPendingInput() { backend_->discardInput(); }

    uint32_t clock() { return backend_->clock(); }
    // Windows convention: negative while down; bit 0 toggles with each press.
    int16_t keyState(int virtualKey) const;
    int16_t asyncKeyState(int virtualKey);
    ShiftState shiftState() const;
    // Types a key into the focused control of the active form (never into other programs).
    void sendKey(int virtualKey, ShiftState shift = 0);

    Rect screenRect() { return backend_->screenRect(); }
    Rect workArea() { return backend_->workArea(); }
    // The density fonts are drawn at: the display's, unless fixed (an editor that does not follow
    // the display's scaling draws at 96 so its fonts keep to its metrics).
    int ppi() { return fixedPpi_ > 0 ? fixedPpi_ : backend_->ppi(); }
    void setFixedPpi(int ppi) { fixedPpi_ = ppi; }
    std::string clipboardText() { return backend_->clipboardText(); }
    void setClipboardText(const std::string& text) { backend_->setClipboardText(text); }
    Point pointerPos() { return backend_->pointerPos(); }
    void warpPointer(Point screen) { backend_->warpPointer(screen); }
    // The busy cursor shows while at least one BusyCursor exists.
    class BusyCursor {
    public:
        explicit BusyCursor(Application& app);
        ~BusyCursor();
        BusyCursor(const BusyCursor&) = delete;
        BusyCursor& operator=(const BusyCursor&) = delete;

    private:
        Application& app_;
    };

    int doubleClickTime = 500; // ms
    int hintPause = 500;       // ms the pointer rests before a hint shows
    bool showHints = true;
    // Receives every exception a handler let out; without it they go to stderr.
    std::function<void(const std::string& message)> onException;
    int exceptionsReported() const { return exceptionsReported_; }
    void reportException(const char* where);

    // Runs fn, reporting what it throws.
    template <class F>
    void guard(const char* where, F&& fn) {
        try {
            fn();
        } catch (...) {
            reportException(where);
        }
    }

    Form* activeForm() const { return activeForm_.get(); }
    // Where keys go: the innermost modal form, else the active form.
    Form* keyTarget() const { return modalStack_.empty() ? activeForm() : modalStack_.back(); }
    const std::vector<Form*>& forms() const { return forms_; }
    // Milliseconds until the next timer is due (-1: none).
    int msUntilNextTimer();
    int modalDepth() const { return int(modalStack_.size()); }
    // The innermost modal form has its answer or is hidden, and its loop has yet to see it. A
    // backend stops handling input then: the loop ends first, and what follows reaches the forms
    // below it instead of being refused while the box is already gone.
    bool modalLoopEnding() const;
    Control* captureControl() const { return capture_.get(); }

    // Called by backends.
    void handleMouseDown(Form& f, Point pos, Point screen, MouseButton b, ShiftState s);
    void handleMouseMove(Form& f, Point pos, Point screen, ShiftState s);
    void handleMouseUp(Form& f, Point pos, Point screen, MouseButton b, ShiftState s);
    void handleWheel(Form& f, Point pos, Point screen, int delta, ShiftState s);
    void handleMouseLeave(Form& f);
    // True when the form, a control or the form's own keys (Tab, default and cancel controls) used
    // the key; false when nothing did (a window inside a host's window then passes it on).
    bool handleKeyDown(Form& f, int virtualKey, ShiftState s, bool repeat);
    // Whether the control with the focus takes the character as typed text.
    bool takesCharacter(Form& f, char32_t character);
    void handleChar(Form& f, char32_t character);
    void handleKeyUp(Form& f, int virtualKey, ShiftState s);
    void handleCloseRequest(Form& f);
    void handleMoved(Form& f, Rect bounds);
    void handleExposed(Form& f, Rect r);
    void handleActivated(Form& f, bool active);
    void handleNativeDestroyed(Form& f);
    Form* formOf(NativeHandle w) const;
    // Key states as the backend saw them (events it did not deliver, such as modifiers).
    void setKeyDown(int virtualKey, bool down);
    // A hidden active form hands the activation to the form that had it before.
    void formHidden(Form& f);

private:
    friend class Form;
    friend class Timer;
    friend class Control;
    bool acceptsInput(const Form& f) const;
    void addForm(Form* f);
    void removeForm(Form* f);
    void controlGone(Control* c);
    bool runPosted();
    bool fireTimers();
    void flushForms();
    void updateHover(Form& f, Point pos, Point screen);
    void checkHint();
    Form* keyForm(Form& f);

    class Desktop;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<Desktop> desktop_;
    std::vector<Form*> forms_;
    std::vector<Form*> modalStack_;
    std::vector<Timer*> timers_;
    std::mutex postLock_;
    std::deque<std::function<void()>> posted_;
    bool quit_ = false;
    int fixedPpi_ = 0;
    int timerDepth_ = 0;
    int busy_ = 0;
    int exceptionsReported_ = 0;
    bool keys_[256] = {};
    bool toggled_[256] = {};
    WeakRef<Form> activeForm_;
    bool activeHasKeyboard_ = false;        // the active form has not been deactivated since
    std::vector<WeakRef<Form>> activation_; // oldest first
    WeakRef<Control> capture_;
    WeakRef<Control> hover_;
    WeakRef<Control> lastDown_;
    MouseButton lastDownButton_ = MouseButton::Left;
    uint32_t lastDownTime_ = 0;
    Point lastDownScreen_;
    bool suppressClick_ = false;
    bool swallowChar_ = false;
    bool dragMove_ = false;
    // Hints.
    WeakRef<Control> hintControl_;
    uint32_t hintSince_ = 0;
    Point hintPoint_;
    std::unique_ptr<HintWindow> hint_;
    bool hintShown_ = false;
};

// Fires onTimer every interval ms while enabled, on the application's clock.
class Timer {
public:
    explicit Timer(Application* app = nullptr);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    int interval() const { return interval_; }
    void setInterval(int ms);
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    std::function<void()> onTimer;

private:
    friend class Application;
    Application* app_;
    int interval_ = 1000;
    bool enabled_ = false;
    bool running_ = false;
    uint32_t due_ = 0;
};

} // namespace ui
