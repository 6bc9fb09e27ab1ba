#pragma once
// The offscreen backend: windows are pictures in memory. Tests drive it: they inject mouse and key
// events (handled at the application's next pump), set the clock and the asynchronous key state,
// queue answers for dialogs and give modal loops a script: each time a loop waits for input, the next
// step runs; a loop whose script has run out fails (LoopStarved) instead of waiting for ever.
// Headless tools use it to draw windows into PNG files.
#include "platform/ui/Backend.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class OffscreenBackend final : public Backend {
public:
    OffscreenBackend();
    const char* name() const override { return "offscreen"; }

    // Injection: positions are in the form's client coordinates.
    void mouseMove(Form& f, Point pos, ShiftState s = 0);
    void mouseDown(Form& f, Point pos, MouseButton b = MouseButton::Left, ShiftState s = 0);
    void mouseUp(Form& f, Point pos, MouseButton b = MouseButton::Left, ShiftState s = 0);
    void click(Form& f, Point pos, MouseButton b = MouseButton::Left, ShiftState s = 0);
    void wheel(Form& f, Point pos, int delta, ShiftState s = 0);
    // Keys go to the active form. keyDown sends the key's character too (as typing does).
    void keyDown(int key, ShiftState s = 0, bool repeat = false);
    void keyUp(int key, ShiftState s = 0);
    void typeKey(int key, ShiftState s = 0) { keyDown(key, s), keyUp(key, s); }
    void typeText(const std::string& utf8);
    void closeRequest(Form& f);
    void script(std::function<void()> step) { script_.push_back(std::move(step)); }
    size_t scriptLeft() const { return script_.size(); }
    void answerDialog(DialogAnswer a) { answers_.push_back(std::move(a)); }
    size_t answersLeft() const { return answers_.size(); }
    void advanceClock(uint32_t ms) { clock_ += ms; }
    void setAsyncKey(int key, bool down) { async_[key] = down; }
    void setScreen(Rect screen, Rect workArea, int ppi) { screen_ = screen, work_ = workArea, ppi_ = ppi; }

    struct Window {
        Form* form = nullptr; // null for child windows
        NativeHandle parent = 0;
        Rect bounds;
        bool visible = false;
        WindowParams params;
        Bitmap screen;                 // what was presented
        std::vector<Rect> lastPresent; // the rectangles of the last present
        int presents = 0;
    };
    const Window* window(NativeHandle w) const;
    int windowCount() const { return int(windows_.size()); }
    Point movedFrom() const { return moveStart_; }
    bool busy() const { return busy_; }

    NativeHandle createWindow(Form& form, const WindowParams& params) override;
    void destroyWindow(NativeHandle w) override;
    void updateWindow(NativeHandle w, const WindowParams& params) override;
    void setVisible(NativeHandle w, bool visible, bool activate) override;
    void setBounds(NativeHandle w, Rect bounds) override;
    void present(NativeHandle w, const Bitmap& picture, const std::vector<Rect>& rects) override;
    Point screenOrigin(NativeHandle w) override;
    void focusWindow(NativeHandle) override {}
    void beginMove(NativeHandle, Point screen) override { moveStart_ = screen; }
    void grabPointer(NativeHandle, bool) override {}
    bool capture(NativeHandle w, Bitmap& out) override;
    NativeHandle createChildWindow(NativeHandle parent, Rect bounds) override;
    void destroyChildWindow(NativeHandle w) override { windows_.erase(w); }
    void setChildBounds(NativeHandle w, Rect bounds, bool visible) override;
    bool dispatchPending() override;
    void discardInput() override { events_.clear(); }
    bool wait(int timeoutMs) override;
    void wake() override { woken_ = true; }
    uint32_t clock() override { return clock_; }
    Rect screenRect() override { return screen_; }
    Rect workArea() override { return work_; }
    int ppi() override { return ppi_; }
    bool asyncKeyDown(int key) override;
    Point pointerPos() override { return pointer_; }
    void warpPointer(Point p) override { pointer_ = p; }
    void setBusyCursor(bool b) override { busy_ = b; }
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;
    std::optional<DialogAnswer> scriptedAnswer() override;

private:
    void queue(std::function<void()> event) { events_.push_back(std::move(event)); }
    void mouse(Form& f, Point pos, std::function<void(Form&, Point, Point)> fn);

    std::map<NativeHandle, Window> windows_;
    NativeHandle next_ = 0x100;
    std::deque<std::function<void()>> events_;
    std::deque<std::function<void()>> script_;
    std::deque<DialogAnswer> answers_;
    std::map<int, bool> async_;
    std::atomic<bool> woken_{false};
    uint32_t clock_ = 1000;
    Rect screen_{0, 0, 1920, 1080}, work_{0, 0, 1920, 1040};
    int ppi_ = 96;
    Point pointer_;
    Point moveStart_{-1, -1};
    bool busy_ = false;
};

} // namespace ui
