#pragma once
// Form: a control tree in one native window. A form is top-level (its bounds are screen
// coordinates) or, after setNativeParent, a child window inside someone else's window (its bounds
// are in that window; this is how a plug-in editor lives in its host). The window is made when the
// form is first shown and destroyed with the form or by destroyWindow() (a plug-in's effEditClose,
// so the host may then destroy its own window).
//
// The form keeps its picture in a Bitmap; dirty rectangles are repainted and presented when the
// application is idle (lockUpdates() holds them back). Modal forms run a nested loop in showModal()
// that ends when modalResult becomes non-zero or the form hides; input to the other forms is
// ignored meanwhile. close() asks closeQuery / onCloseQuery first.
#include "platform/ui/Bitmap.h"
#include "platform/ui/Control.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

using NativeHandle = uintptr_t;

enum class BorderStyle { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWin };
enum class CloseAction { None, Hide, Free };
enum class WindowState { Normal, Minimized, Maximized };

class Form : public Control {
public:
    // Without an application the one of this thread (Application::current()).
    explicit Form(Application* app = nullptr);
    ~Form() override;

    Application& application() const { return *app_; }

    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& caption);
    BorderStyle borderStyle() const { return border_; }
    void setBorderStyle(BorderStyle b);
    bool stayOnTop() const { return stayOnTop_; }
    void setStayOnTop(bool on);
    // A tool window: no task-bar entry, a small caption.
    bool toolWindow() const { return toolWindow_; }
    void setToolWindow(bool on);
    Size minSize() const { return minSize_; }
    void setMinSize(Size s);
    // Asked of the window manager; the bounds stay the normal place.
    WindowState windowState() const { return state_; }
    void setWindowState(WindowState s);
    // A pop-up (menu, hint): no frame, never activated, not managed by the window manager.
    bool popup = false;
    // The form sees keys before its focused control.
    bool keyPreview = false;

    // The native window this form lives in as a child (0: top-level). Set before the first show.
    void setNativeParent(NativeHandle parent);
    NativeHandle nativeParent() const { return nativeParent_; }
    NativeHandle nativeHandle() const { return handle_; }
    // Destroys the native window now (shown again later, the form makes a new one).
    void destroyWindow();

    // Shows the form (making its window) and raises it.
    void showForm();
    void hideForm() { setVisible(false); }
    // Runs the close query; hides (or frees) the form when allowed. Returns whether it closed.
    bool close();
    int showModal();
    int modalResult() const { return modalResult_; }
    void setModalResult(int r) { modalResult_ = r; }
    bool modal() const { return modal_; }

    Control* activeControl() const { return active_.get(); }
    // Moves the focus; the old control's exit runs first. Null clears it.
    void setActiveControl(Control* c);
    // Focuses the next (or previous) control of the Tab cycle after `from`; false when none can.
    bool selectNext(Control* from, bool forward);

    // Holds back repaints until the returned object goes (nested locks count).
    class UpdateLock {
    public:
        explicit UpdateLock(Form& f);
        ~UpdateLock();
        UpdateLock(const UpdateLock&) = delete;
        UpdateLock& operator=(const UpdateLock&) = delete;

    private:
        WeakRef<Form> form_;
    };
    UpdateLock lockUpdates() { return UpdateLock(*this); }

    // A press of the left button where this answers true moves the window (a caption area).
    std::function<bool(Point formPoint)> isDragArea;

    // Enter and Escape click these when the focused control does not take the key.
    Control* defaultControl = nullptr;
    Control* cancelControl = nullptr;

    std::function<void(bool& canClose)> onCloseQuery;
    std::function<void(CloseAction& action)> onClose;
    std::function<void()> onShow, onHide, onActivate, onDeactivate;
    virtual bool closeQuery();

    const Bitmap& picture() const { return picture_; }
    int ppi() const;
    // Rectangles presented by the last repaint (tests and tools look at them).
    const std::vector<Rect>& lastPresented() const { return lastPresented_; }
    // Repaints and presents the dirty rectangles now.
    void flush();
    void invalidateForm(Rect formRect);
    bool dirty() const { return !dirty_.empty(); }
    // Reads the window's content back from the display (x11) or the picture (offscreen).
    bool capture(Bitmap& out);

protected:
    void visibilityChanged() override;
    void resized() override;
    void boundsChanged(const Rect& old) override;

private:
    friend class Application;
    friend class Control;
    void createWindow();
    void applyParams();
    void paintTree(Control& c, Rect clip, Point origin);
    void nativeGone();
    void moved(Rect bounds);

    Application* app_;
    std::string caption_;
    BorderStyle border_ = BorderStyle::Sizeable;
    bool stayOnTop_ = false, toolWindow_ = false;
    Size minSize_;
    WindowState state_ = WindowState::Normal;
    NativeHandle nativeParent_ = 0;
    NativeHandle handle_ = 0;
    int modalResult_ = 0;
    bool modal_ = false;
    bool fromSystem_ = false;
    int modalLevel_ = 0;
    WeakRef<Control> active_;
    int locks_ = 0;
    Bitmap picture_;
    std::vector<Rect> dirty_;
    std::vector<Rect> lastPresented_;
};

} // namespace ui
