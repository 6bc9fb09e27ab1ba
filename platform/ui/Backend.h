#pragma once
// What the Application needs of a window system. Two implementations: OffscreenBackend (tests,
// headless runs, Windows builds for now) and the XCB backend (X11Backend.h). Backends translate their
// events into the Application's handle* calls and keep no window logic of their own.
#include "platform/ui/Bitmap.h"
#include "platform/ui/Form.h"
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Application;

struct WindowParams {
    Rect bounds;
    std::string caption;
    BorderStyle border = BorderStyle::Sizeable;
    bool stayOnTop = false, toolWindow = false, popup = false, modal = false;
    Size minSize;
    WindowState state = WindowState::Normal;
    NativeHandle parent = 0;       // a foreign window to live in
    NativeHandle transientFor = 0; // the form a modal form belongs to
};

// A scripted answer for a dialog (offscreen runs).
struct DialogAnswer {
    int result = 0;       // modal result
    std::string fileName; // file dialogs
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    void attach(Application* app) { app_ = app; }

    virtual NativeHandle createWindow(Form& form, const WindowParams& params) = 0;
    virtual void destroyWindow(NativeHandle w) = 0;
    virtual void updateWindow(NativeHandle w, const WindowParams& params) = 0;
    virtual void setVisible(NativeHandle w, bool visible, bool activate) = 0;
    virtual void setBounds(NativeHandle w, Rect bounds) = 0;
    virtual void present(NativeHandle w, const Bitmap& picture, const std::vector<Rect>& rects) = 0;
    // The client area's top-left on the screen.
    virtual Point screenOrigin(NativeHandle w) = 0;
    virtual void focusWindow(NativeHandle w) = 0;
    // Lets the user drag the window from the pointer's position (a caption area).
    virtual void beginMove(NativeHandle w, Point screen) = 0;
    // Keeps the pointer's events with this window until released (pop-up menus).
    virtual void grabPointer(NativeHandle w, bool grab) = 0;
    virtual bool capture(NativeHandle w, Bitmap& out) = 0;

    // Plain child windows that foreign code draws into (a plug-in's editor in NativeHost).
    virtual NativeHandle createChildWindow(NativeHandle parent, Rect bounds) = 0;
    virtual void destroyChildWindow(NativeHandle w) = 0;
    virtual void setChildBounds(NativeHandle w, Rect bounds, bool visible) = 0;

    // Handles what is pending without waiting; true when something was handled.
    virtual bool dispatchPending() = 0;
    // Drops the mouse and key input that waits, without handling it.
    virtual void discardInput() = 0;
    // Waits up to timeoutMs (negative: no limit) for input or a wake(); false when no input can
    // ever come (an offscreen script has run out), so a modal loop must give up.
    virtual bool wait(int timeoutMs) = 0;
    // From any thread: ends a wait.
    virtual void wake() = 0;
    virtual uint32_t clock() = 0; // milliseconds

    virtual Rect screenRect() = 0;
    virtual Rect workArea() = 0;
    virtual int ppi() = 0;
    virtual bool asyncKeyDown(int virtualKey) = 0;
    virtual Point pointerPos() = 0;
    virtual void warpPointer(Point screen) = 0;
    virtual void setBusyCursor(bool busy) = 0;
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual std::optional<DialogAnswer> scriptedAnswer() { return std::nullopt; }
    // Protocol errors the display reported for our requests (they are otherwise ignored).
    virtual int protocolErrors() const { return 0; }

protected:
    Application* app_ = nullptr;
};

} // namespace ui
