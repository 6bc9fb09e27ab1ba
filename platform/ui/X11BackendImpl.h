#pragma once
// The X11 backend's class, shared by the files that define its members: the connection and
// screen queries (X11Backend.cpp), windows and drawing (X11Windows.cpp), events, keys and the
// pointer (X11Input.cpp) and the clipboard (X11Clipboard.cpp). Private to platform/ui.
#include "platform/ui/Backend.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace ui::x11 {

// An XCB reply, freed when it leaves scope.
template <class T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

class X11Backend final : public Backend {
public:
    X11Backend(xcb_connection_t* c, int screenNumber);
    ~X11Backend() override;
    const char* name() const override { return "x11"; }
    int protocolErrors() const override { return errors_; }

    NativeHandle createWindow(Form& form, const WindowParams& params) override;
    void destroyWindow(NativeHandle w) override;
    void updateWindow(NativeHandle w, const WindowParams& params) override;
    void setVisible(NativeHandle w, bool visible, bool activate) override;
    void setBounds(NativeHandle w, Rect bounds) override;
    void present(NativeHandle w, const Bitmap& picture, const std::vector<Rect>& rects) override;
    Point screenOrigin(NativeHandle w) override;
    void focusWindow(NativeHandle w) override;
    void beginMove(NativeHandle w, Point screen) override;
    void grabPointer(NativeHandle w, bool grab) override;
    bool capture(NativeHandle w, Bitmap& out) override;
    NativeHandle createChildWindow(NativeHandle parent, Rect bounds) override;
    void destroyChildWindow(NativeHandle w) override;
    void setChildBounds(NativeHandle w, Rect bounds, bool visible) override;
    bool dispatchPending() override;
    void discardInput() override;
    bool wait(int timeoutMs) override;
    void wake() override;
    uint32_t clock() override;
    Rect screenRect() override { return {0, 0, screen_->width_in_pixels, screen_->height_in_pixels}; }
    Rect workArea() override;
    int ppi() override { return ppi_; }
    bool asyncKeyDown(int virtualKey) override;
    Point pointerPos() override;
    void warpPointer(Point screen) override;
    void setBusyCursor(bool busy) override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;

private:
    struct WindowInfo {
        Form* form = nullptr; // null for plain child windows
        bool foreignParent = false;
        bool mapped = false;
        xcb_window_t parent = XCB_NONE; // a form's foreign parent; a plain child window's parent
        uint8_t depth = 0;              // the window's depth when it is not the root's
        xcb_colormap_t ownColormap = XCB_NONE;
    };
    // What a window inside `parent` is created with: the parent's visual, depth and colormap where
    // its pixels are 32-bit 0xRRGGBB (with or without alpha), else the root's visual and colormap.
    struct Visual {
        uint8_t depth;
        xcb_visualid_t visual;
        xcb_colormap_t colormap;
        bool ownColormap;
    };
    Visual visualInside(xcb_window_t parent);
    xcb_gcontext_t gcFor(uint8_t depth, xcb_window_t w);
    xcb_atom_t atom(const char* name);
    void loadKeyboard();
    uint32_t keysymOf(uint8_t keycode, int column) const;
    void readEvents();
    void handle(xcb_generic_event_t* e);
    void handleKey(xcb_key_press_event_t* e, bool press);
    void passKeyOn(const xcb_key_press_event_t* e, xcb_window_t to);
    bool isInside(xcb_window_t w, xcb_window_t ancestor);
    void serveSelection(xcb_selection_request_event_t* e);
    void setProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, uint32_t count,
                     const void* data);
    void applyParams(xcb_window_t w, const WindowParams& p, bool mapped);
    Form* formOf(xcb_window_t w) const;
    int readDpi();

    xcb_connection_t* c_;
    int errors_ = 0;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    std::map<uint8_t, xcb_gcontext_t> depthGcs_; // for windows of another depth than the root's
    xcb_window_t utility_ = 0; // unmapped: owns the clipboard, receives converted selections
    int wake_[2] = {-1, -1};
    std::map<xcb_window_t, WindowInfo> windows_;
    std::deque<xcb_generic_event_t*> queue_;
    uint8_t minKeycode_ = 8;
    int symsPerCode_ = 0;
    std::vector<uint32_t> keysyms_;
    bool keyDown_[256] = {};
    bool passedOn_[256] = {}; // presses handed to the host's window: their releases follow
    std::string clipboard_;
    bool ownsClipboard_ = false;
    xcb_cursor_t busyCursor_ = 0;
    bool busy_ = false;
    int ppi_ = 96;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::map<std::string, xcb_atom_t> atoms_;
    bool msbFirst_ = false;
};

// Xft.dpi of the server's resource database, else 96.
int readXftDpi(xcb_connection_t* c, xcb_window_t root);

} // namespace ui::x11
