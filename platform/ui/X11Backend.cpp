#include "platform/ui/X11Backend.h"

#include "platform/ui/Application.h"
#include "platform/ui/X11Keys.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace ui {
namespace {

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

constexpr uint32_t kEventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE;

ShiftState shiftOf(uint16_t state) {
    ShiftState s = 0;
    if (state & XCB_MOD_MASK_SHIFT) s |= shift::Shift;
    if (state & XCB_MOD_MASK_CONTROL) s |= shift::Ctrl;
    if (state & XCB_MOD_MASK_1) s |= shift::Alt;
    if (state & XCB_BUTTON_MASK_1) s |= shift::Left;
    if (state & XCB_BUTTON_MASK_2) s |= shift::Middle;
    if (state & XCB_BUTTON_MASK_3) s |= shift::Right;
    return s;
}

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
static int readXftDpi(xcb_connection_t* c, xcb_window_t root) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16), nullptr));
    if (!r) return 96;
    const std::string db(static_cast<const char*>(xcb_get_property_value(r.p)),
                         size_t(xcb_get_property_value_length(r.p)));
    const size_t at = db.find("Xft.dpi:");
    if (at == std::string::npos) return 96;
    const double dpi = std::atof(db.c_str() + at + 8);
    return dpi >= 24 && dpi <= 960 ? int(dpi + 0.5) : 96;
}

X11Backend::X11Backend(xcb_connection_t* c, int screenNumber) : c_(c) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    msbFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    gc_ = xcb_generate_id(c_);
    const uint32_t gcValues[] = {0};
    xcb_create_gc(c_, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    utility_ = xcb_generate_id(c_);
    const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, utility_, screen_->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    if (pipe(wake_) == 0) {
        fcntl(wake_[0], F_SETFL, O_NONBLOCK);
        fcntl(wake_[1], F_SETFL, O_NONBLOCK);
    }
    xcb_get_maximum_request_length(c_); // turns on big requests where the server has them
    loadKeyboard();
    ppi_ = readDpi();
    xcb_flush(c_);
}

X11Backend::~X11Backend() {
    for (auto* e : queue_) std::free(e);
    if (busyCursor_) xcb_free_cursor(c_, busyCursor_);
    xcb_destroy_window(c_, utility_);
    xcb_free_gc(c_, gc_);
    for (const auto& [depth, gc] : depthGcs_) xcb_free_gc(c_, gc);
    xcb_flush(c_);
    xcb_disconnect(c_);
    if (wake_[0] >= 0) close(wake_[0]), close(wake_[1]);
}

xcb_atom_t X11Backend::atom(const char* name) {
    auto it = atoms_.find(name);
    if (it != atoms_.end()) return it->second;
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    atoms_[name] = a;
    return a;
}

int X11Backend::readDpi() {
    return readXftDpi(c_, screen_->root);
}

void X11Backend::loadKeyboard() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    minKeycode_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(count)), nullptr));
    if (!r) return;
    symsPerCode_ = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.p);
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r.p));
}

uint32_t X11Backend::keysymOf(uint8_t code, int column) const {
    if (code < minKeycode_ || column >= symsPerCode_) return 0;
    const size_t i = size_t(code - minKeycode_) * size_t(symsPerCode_) + size_t(column);
    return i < keysyms_.size() ? keysyms_[i] : 0;
}

Form* X11Backend::formOf(xcb_window_t w) const {
    auto it = windows_.find(w);
    return it == windows_.end() ? nullptr : it->second.form;
}

void X11Backend::setProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, uint32_t count,
                             const void* data) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, uint8_t(format), count, data);
}

void X11Backend::applyParams(xcb_window_t w, const WindowParams& p, bool mapped) {
    if (p.parent) return; // a child of a foreign window has no frame
    setProperty(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(p.caption.size()), p.caption.data());
    setProperty(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, uint32_t(p.caption.size()),
                p.caption.data());
    setProperty(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 21, "mervalunda\0Mervalunda");
    // _NET_WM_PING: a window manager (or anyone) can tell that the window still answers.
    const xcb_atom_t protocols[] = {atom("WM_DELETE_WINDOW"), atom("_NET_WM_PING")};
    setProperty(w, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    const uint32_t pid = uint32_t(getpid());
    setProperty(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    char machine[256] = {};
    if (gethostname(machine, sizeof machine - 1) == 0)
        setProperty(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, uint32_t(std::strlen(machine)),
                    machine);
    // WM_NORMAL_HINTS: the place is the program's; fixed borders cannot be resized.
    uint32_t hints[18] = {};
    const bool sizeable = p.border == BorderStyle::Sizeable || p.border == BorderStyle::SizeToolWin;
    hints[0] = 1 | 4 | 16; // USPosition, PPosition, PMinSize
    hints[1] = uint32_t(p.bounds.left);
    hints[2] = uint32_t(p.bounds.top);
    hints[5] = uint32_t(sizeable ? std::max(1, p.minSize.width) : p.bounds.width());
    hints[6] = uint32_t(sizeable ? std::max(1, p.minSize.height) : p.bounds.height());
    if (!sizeable) {
        hints[0] |= 32;
        hints[7] = uint32_t(p.bounds.width());
        hints[8] = uint32_t(p.bounds.height());
    }
    setProperty(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const uint32_t motif[5] = {2, 0, p.border == BorderStyle::None ? 0u : 1u, 0, 0};
    setProperty(w, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32, 5, motif);
    const bool tool =
        p.toolWindow || p.border == BorderStyle::ToolWindow || p.border == BorderStyle::SizeToolWin;
    const xcb_atom_t type = atom(p.modal || p.border == BorderStyle::Dialog ? "_NET_WM_WINDOW_TYPE_DIALOG"
                                 : tool                                     ? "_NET_WM_WINDOW_TYPE_UTILITY"
                                                                            : "_NET_WM_WINDOW_TYPE_NORMAL");
    setProperty(w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    if (p.transientFor) {
        const xcb_window_t t = xcb_window_t(p.transientFor);
        setProperty(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &t);
    }
    std::vector<xcb_atom_t> state;
    const bool maximized = p.state == WindowState::Maximized;
    if (maximized) {
        state.push_back(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
        state.push_back(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    }
    // WM_HINTS: takes input; starts iconic when minimized.
    const uint32_t wmHints[9] = {1 | 2, 1, p.state == WindowState::Minimized ? 3u : 1u, 0, 0, 0, 0, 0, 0};
    setProperty(w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    if (p.stayOnTop) state.push_back(atom("_NET_WM_STATE_ABOVE"));
    if (p.modal) state.push_back(atom("_NET_WM_STATE_MODAL"));
    if (tool) state.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
    if (!mapped) {
        setProperty(w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, uint32_t(state.size()), state.data());
    } else {
        // A mapped window asks the window manager.
        auto ask = [&](xcb_atom_t type, uint32_t a, uint32_t b, uint32_t c) {
            xcb_client_message_event_t m{};
            m.response_type = XCB_CLIENT_MESSAGE;
            m.format = 32;
            m.window = w;
            m.type = type;
            m.data.data32[0] = a;
            m.data.data32[1] = b;
            m.data.data32[2] = c;
            m.data.data32[3] = 1;
            xcb_send_event(c_, 0, screen_->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&m));
        };
        const xcb_atom_t wmState = atom("_NET_WM_STATE");
        ask(wmState, p.stayOnTop ? 1 : 0, atom("_NET_WM_STATE_ABOVE"), 0);
        ask(wmState, maximized ? 1 : 0, atom("_NET_WM_STATE_MAXIMIZED_VERT"),
            atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        if (p.state == WindowState::Minimized)
            ask(atom("WM_CHANGE_STATE"), 3, 0, 0);
        else
            xcb_map_window(c_, w);
    }
}

X11Backend::Visual X11Backend::visualInside(xcb_window_t parent) {
    const Visual root{screen_->root_depth, screen_->root_visual, screen_->default_colormap, false};
    if (parent == screen_->root) return root;
    // A host's window may have another visual than the root's (Qt gives its windows a 32-bit ARGB
    // one): a child that takes the root's colormap there is refused with BadMatch and never shows.
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, parent), nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, parent), nullptr));
    if (!a || !g || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return root;
    if (a->visual == screen_->root_visual && g->depth == screen_->root_depth && a->colormap != XCB_NONE)
        return {g->depth, a->visual, a->colormap, false};
    bool fits = false;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c_)); f.rem;
         xcb_format_next(&f))
        if (f.data->depth == g->depth && f.data->bits_per_pixel == 32)
            fits = g->depth == 24 || g->depth == 32;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen_); fits && d.rem;
         xcb_depth_next(&d)) {
        if (d.data->depth != g->depth) continue;
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v)) {
            const xcb_visualtype_t& t = *v.data;
            if (t.visual_id != a->visual) continue;
            if (t._class != XCB_VISUAL_CLASS_TRUE_COLOR || t.red_mask != 0xFF0000 || t.green_mask != 0xFF00 ||
                t.blue_mask != 0xFF)
                return root;
            if (a->colormap != XCB_NONE) return {g->depth, a->visual, a->colormap, false};
            const xcb_colormap_t own = xcb_generate_id(c_);
            xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, own, parent, a->visual);
            return {g->depth, a->visual, own, true};
        }
    }
    return root;
}

xcb_gcontext_t X11Backend::gcFor(uint8_t depth, xcb_window_t w) {
    if (depth == 0 || depth == screen_->root_depth) return gc_;
    xcb_gcontext_t& gc = depthGcs_[depth];
    if (gc == 0) {
        gc = xcb_generate_id(c_);
        const uint32_t gcValues[] = {0};
        xcb_create_gc(c_, gc, w, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    }
    return gc;
}

NativeHandle X11Backend::createWindow(Form& form, const WindowParams& p) {
    const xcb_window_t w = xcb_generate_id(c_);
    const xcb_window_t parent = p.parent ? xcb_window_t(p.parent) : screen_->root;
    const Visual visual = visualInside(parent);
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0,          XCB_GRAVITY_NORTH_WEST,
                               p.popup ? 1u : 0u,    kEventMask, visual.colormap};
    xcb_create_window(c_, visual.depth, w, parent, int16_t(p.bounds.left), int16_t(p.bounds.top),
                      uint16_t(std::max(1, p.bounds.width())), uint16_t(std::max(1, p.bounds.height())), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                      values);
    if (!p.popup) applyParams(w, p, false);
    if (busy_ && busyCursor_) xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, &busyCursor_);
    windows_[w] = {&form,
                   p.parent != 0,
                   false,
                   xcb_window_t(p.parent),
                   uint8_t(visual.depth == screen_->root_depth ? 0 : visual.depth),
                   visual.ownColormap ? visual.colormap : xcb_colormap_t(XCB_NONE)};
    xcb_flush(c_);
    return w;
}

void X11Backend::destroyWindow(NativeHandle h) {
    const xcb_window_t w = xcb_window_t(h);
    if (auto it = windows_.find(w); it != windows_.end()) {
        if (it->second.ownColormap != XCB_NONE) xcb_free_colormap(c_, it->second.ownColormap);
        windows_.erase(it);
    }
    xcb_destroy_window(c_, w); // a BadWindow when the parent took it along is ignored
    xcb_flush(c_);
}

void X11Backend::updateWindow(NativeHandle h, const WindowParams& p) {
    auto it = windows_.find(xcb_window_t(h));
    if (!p.popup) applyParams(xcb_window_t(h), p, it != windows_.end() && it->second.mapped);
    xcb_flush(c_);
}

void X11Backend::setVisible(NativeHandle h, bool visible, bool activate) {
    const xcb_window_t w = xcb_window_t(h);
    if (auto it = windows_.find(w); it != windows_.end()) it->second.mapped = visible;
    if (visible) {
        xcb_map_window(c_, w);
        const uint32_t raise[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, raise);
        (void)activate;
    } else {
        xcb_unmap_window(c_, w);
    }
    xcb_flush(c_);
}

void X11Backend::setBounds(NativeHandle h, Rect r) {
    const uint32_t v[] = {uint32_t(r.left), uint32_t(r.top), uint32_t(std::max(1, r.width())),
                          uint32_t(std::max(1, r.height()))};
    xcb_configure_window(
        c_, xcb_window_t(h),
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
    xcb_flush(c_);
}

void X11Backend::present(NativeHandle h, const Bitmap& picture, const std::vector<Rect>& rects) {
    const xcb_window_t w = xcb_window_t(h);
    const uint32_t maxBytes = xcb_get_maximum_request_length(c_) * 4 - 64;
    const auto it = windows_.find(w);
    const uint8_t depth = it != windows_.end() && it->second.depth ? it->second.depth : screen_->root_depth;
    // In a 32-bit window the bits past the colours are alpha: opaque, or a compositor shows nothing.
    const uint32_t alpha = depth == 32 ? 0xFF000000u : 0;
    const xcb_gcontext_t gc = gcFor(depth, w);
    std::vector<uint32_t> buffer;
    for (Rect r : rects) {
        r = r.intersect(picture.bounds());
        if (r.empty()) continue;
        const int rowsPerChunk = std::max(1, int(maxBytes / (uint32_t(r.width()) * 4)));
        for (int y = r.top; y < r.bottom; y += rowsPerChunk) {
            const int rows = std::min(rowsPerChunk, r.bottom - y);
            buffer.resize(size_t(r.width()) * size_t(rows));
            for (int j = 0; j < rows; ++j) {
                const uint32_t* src = picture.row(y + j) + r.left;
                uint32_t* dst = buffer.data() + size_t(j) * size_t(r.width());
                if (msbFirst_)
                    for (int i = 0; i < r.width(); ++i) dst[i] = __builtin_bswap32(src[i] | alpha);
                else if (alpha)
                    for (int i = 0; i < r.width(); ++i) dst[i] = src[i] | alpha;
                else
                    std::memcpy(dst, src, size_t(r.width()) * 4);
            }
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, uint16_t(r.width()), uint16_t(rows),
                          int16_t(r.left), int16_t(y), 0, depth, uint32_t(buffer.size() * 4),
                          reinterpret_cast<const uint8_t*>(buffer.data()));
        }
    }
    xcb_flush(c_);
}

Point X11Backend::screenOrigin(NativeHandle h) {
    Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, xcb_window_t(h), screen_->root, 0, 0), nullptr));
    return r ? Point{r->dst_x, r->dst_y} : Point{};
}

void X11Backend::focusWindow(NativeHandle h) {
    auto it = windows_.find(xcb_window_t(h));
    if (it == windows_.end()) return;
    // Inside a host's window no window manager gives us the keyboard; take it on a click. A click
    // on our own window while a window inside it (a plug-in's editor) holds the keyboard takes it
    // back: the window manager sees our window active already and does nothing.
    bool take = it->second.foreignParent;
    if (!take) {
        Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        take = r && r->focus != xcb_window_t(h) && isInside(r->focus, xcb_window_t(h));
    }
    if (take) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, xcb_window_t(h), XCB_CURRENT_TIME);
        xcb_flush(c_);
    }
}

bool X11Backend::isInside(xcb_window_t w, xcb_window_t ancestor) {
    // Windows nest a few levels deep; the bound only guards against a tree that changes meanwhile.
    for (int depth = 0; depth < 64 && w != XCB_NONE && w != screen_->root; ++depth) {
        Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
        if (!r) return false;
        if (r->parent == ancestor) return true;
        w = r->parent;
    }
    return false;
}

void X11Backend::passKeyOn(const xcb_key_press_event_t* e, xcb_window_t to) {
    xcb_key_press_event_t copy = *e;
    copy.response_type &= 0x7f;
    copy.event = to;
    copy.child = XCB_NONE;
    // No event mask: the event goes to the client that made the window, the host.
    xcb_send_event(c_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&copy));
    xcb_flush(c_);
}

void X11Backend::beginMove(NativeHandle h, Point screen) {
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = xcb_window_t(h);
    m.type = atom("_NET_WM_MOVERESIZE");
    m.data.data32[0] = uint32_t(screen.x);
    m.data.data32[1] = uint32_t(screen.y);
    m.data.data32[2] = 8; // move
    m.data.data32[3] = 1; // button 1
    m.data.data32[4] = 1;
    xcb_send_event(c_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(c_);
}

void X11Backend::grabPointer(NativeHandle h, bool grab) {
    if (grab) {
        Reply<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(
            c_,
            xcb_grab_pointer(c_, 1, xcb_window_t(h),
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr));
    } else {
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }
}

bool X11Backend::capture(NativeHandle h, Bitmap& out) {
    const xcb_window_t w = xcb_window_t(h);
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    if (!g) return false;
    Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u), nullptr));
    if (!img || xcb_get_image_data_length(img.p) < int(g->width) * int(g->height) * 4) return false;
    out.resize(g->width, g->height);
    const uint32_t* src = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img.p));
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) {
            uint32_t p = src[size_t(y) * g->width + size_t(x)];
            if (msbFirst_) p = __builtin_bswap32(p);
            out.row(y)[x] = p & 0xFFFFFF;
        }
    return true;
}

NativeHandle X11Backend::createChildWindow(NativeHandle parent, Rect r) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {screen_->black_pixel};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, xcb_window_t(parent), int16_t(r.left), int16_t(r.top),
                      uint16_t(std::max(1, r.width())), uint16_t(std::max(1, r.height())), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    windows_[w] = {nullptr, false, false, xcb_window_t(parent)};
    xcb_flush(c_);
    return w;
}

void X11Backend::destroyChildWindow(NativeHandle h) {
    windows_.erase(xcb_window_t(h));
    xcb_destroy_window(c_, xcb_window_t(h));
    xcb_flush(c_);
}

void X11Backend::setChildBounds(NativeHandle h, Rect r, bool visible) {
    setBounds(h, r);
    if (visible)
        xcb_map_window(c_, xcb_window_t(h));
    else
        xcb_unmap_window(c_, xcb_window_t(h));
    xcb_flush(c_);
}

void X11Backend::readEvents() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) queue_.push_back(e);
}

bool X11Backend::dispatchPending() {
    char drain[64];
    bool any = false;
    if (wake_[0] >= 0)
        while (read(wake_[0], drain, sizeof drain) > 0) any = true;
    readEvents();
    while (!queue_.empty()) {
        xcb_generic_event_t* e = queue_.front();
        queue_.pop_front();
        any = true;
        app_->guard("x11 event", [&] { handle(e); });
        std::free(e);
        if (app_->modalLoopEnding()) break;
        if (queue_.empty()) readEvents();
    }
    xcb_flush(c_);
    return any;
}

void X11Backend::discardInput() {
    readEvents();
    auto input = [](xcb_generic_event_t* e) {
        switch (e->response_type & 0x7f) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY:
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            return true;
        default:
            return false;
        }
    };
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (input(*it)) {
            std::free(*it);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
}

bool X11Backend::wait(int timeoutMs) {
    if (!queue_.empty()) return true;
    if (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
        queue_.push_back(e);
        return true;
    }
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) {
        // The display went away: nothing will ever come; a modal loop must give up.
        return false;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, wake_[0] >= 0 ? 2 : 1, timeoutMs < 0 ? 1000 : timeoutMs);
    return true;
}

void X11Backend::wake() {
    if (wake_[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(wake_[1], &b, 1);
    }
}

uint32_t X11Backend::clock() {
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
            .count() +
        1000);
}

void X11Backend::handleKey(xcb_key_press_event_t* e, bool press) {
    const auto info = windows_.find(e->event);
    if (info == windows_.end()) return;
    Form* f = info->second.form;
    // A key a window inside one of our child windows passed on (a plug-in's editor in the host's
    // panel) is the form's that holds the child window.
    if (!f && info->second.parent != XCB_NONE) f = formOf(info->second.parent);
    if (!f) return;
    const xcb_window_t host = info->second.foreignParent ? info->second.parent : XCB_NONE;
    const bool shifted = e->state & XCB_MOD_MASK_SHIFT;
    const bool numLock = e->state & XCB_MOD_MASK_2;
    const uint32_t base = keysymOf(e->detail, 0);
    uint32_t second = keysymOf(e->detail, 1);
    if (!second) second = base;
    uint32_t sym = base;
    if (numLock && x11::isKeypad(second))
        sym = second;
    else if (shifted)
        sym = second;
    if ((e->state & XCB_MOD_MASK_LOCK) && base >= 'a' && base <= 'z') sym = shifted ? base : second;
    int key = x11::virtualKeyOf(x11::isKeypad(sym) ? sym : base);
    if (!key) key = 0xFF; // a key without a code still types its character
    const ShiftState s = shiftOf(e->state);
    if (!press) {
        keyDown_[e->detail] = false;
        app_->handleKeyUp(*f, key, s);
        if (host != XCB_NONE && passedOn_[e->detail]) passKeyOn(e, host);
        passedOn_[e->detail] = false;
        return;
    }
    const bool repeat = keyDown_[e->detail];
    keyDown_[e->detail] = true;
    WeakRef<Form> ref = f->weak<Form>();
    const bool used = app_->handleKeyDown(*f, key, s, repeat);
    char32_t ch = 0;
    if (s & shift::Ctrl) {
        if (base >= 'a' && base <= 'z') ch = char32_t(base - 'a' + 1);
    } else if (!(s & shift::Alt)) {
        ch = x11::characterOf(sym);
    }
    f = ref.get();
    // Inside a host's window, a key none of ours used (nor typed into a text field) is the host's:
    // its shortcuts work while our window holds the keyboard.
    if (host != XCB_NONE && !used && !(f && ch && app_->takesCharacter(*f, ch))) {
        passedOn_[e->detail] = true;
        passKeyOn(e, host);
        return;
    }
    if (f && ch) app_->handleChar(*f, ch);
}

void X11Backend::serveSelection(xcb_selection_request_event_t* e) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = e->time;
    n.requestor = e->requestor;
    n.selection = e->selection;
    n.target = e->target;
    n.property = e->property ? e->property : e->target;
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    if (!ownsClipboard_ || e->selection != atom("CLIPBOARD")) {
        n.property = XCB_NONE;
    } else if (e->target == atom("TARGETS")) {
        const xcb_atom_t targets[] = {atom("TARGETS"), utf8, XCB_ATOM_STRING, atom("TEXT")};
        setProperty(e->requestor, n.property, XCB_ATOM_ATOM, 32, 4, targets);
    } else if (e->target == utf8 || e->target == XCB_ATOM_STRING || e->target == atom("TEXT")) {
        setProperty(e->requestor, n.property, e->target == atom("TEXT") ? utf8 : e->target, 8,
                    uint32_t(clipboard_.size()), clipboard_.data());
    } else {
        n.property = XCB_NONE;
    }
    xcb_send_event(c_, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c_);
}

void X11Backend::handle(xcb_generic_event_t* e) {
    switch (e->response_type & 0x7f) {
    case 0: // an error: windows we use may vanish with a host's; counted, nothing else to do
        ++errors_;
        return;
    case XCB_EXPOSE: {
        auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
        if (Form* f = formOf(x->window))
            app_->handleExposed(*f, Rect::ofSize(x->x, x->y, x->width, x->height));
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* x = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        auto it = windows_.find(x->window);
        if (it == windows_.end() || !it->second.form || x->event != x->window) return;
        Point p{x->x, x->y};
        if (!it->second.foreignParent && !(e->response_type & 0x80)) p = screenOrigin(x->window);
        app_->handleMoved(*it->second.form, Rect::ofSize(p.x, p.y, x->width, x->height));
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* x = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        auto it = windows_.find(x->window);
        if (it == windows_.end()) return;
        Form* f = it->second.form;
        windows_.erase(it);
        if (f && f->nativeHandle() == x->window) app_->handleNativeDestroyed(*f);
        return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* x = reinterpret_cast<xcb_button_press_event_t*>(e);
        Form* f = formOf(x->event);
        if (!f) return;
        const bool press = (e->response_type & 0x7f) == XCB_BUTTON_PRESS;
        const Point pos{x->event_x, x->event_y}, screen{x->root_x, x->root_y};
        const ShiftState s = shiftOf(x->state);
        if (x->detail == 4 || x->detail == 5) {
            if (press) app_->handleWheel(*f, pos, screen, x->detail == 4 ? 120 : -120, s);
            return;
        }
        if (x->detail < 1 || x->detail > 3) return;
        const MouseButton b = x->detail == 1   ? MouseButton::Left
                              : x->detail == 3 ? MouseButton::Right
                                               : MouseButton::Middle;
        if (press)
            app_->handleMouseDown(*f, pos, screen, b, s);
        else
            app_->handleMouseUp(*f, pos, screen, b, s);
        return;
    }
    case XCB_MOTION_NOTIFY: {
        auto* x = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        // Only the latest of a run of moves matters.
        if (!queue_.empty() && (queue_.front()->response_type & 0x7f) == XCB_MOTION_NOTIFY &&
            reinterpret_cast<xcb_motion_notify_event_t*>(queue_.front())->event == x->event)
            return;
        if (Form* f = formOf(x->event))
            app_->handleMouseMove(*f, {x->event_x, x->event_y}, {x->root_x, x->root_y}, shiftOf(x->state));
        return;
    }
    case XCB_LEAVE_NOTIFY: {
        auto* x = reinterpret_cast<xcb_leave_notify_event_t*>(e);
        if (x->mode != XCB_NOTIFY_MODE_NORMAL) return;
        if (Form* f = formOf(x->event)) app_->handleMouseLeave(*f);
        return;
    }
    case XCB_KEY_PRESS:
        handleKey(reinterpret_cast<xcb_key_press_event_t*>(e), true);
        return;
    case XCB_KEY_RELEASE: {
        auto* x = reinterpret_cast<xcb_key_release_event_t*>(e);
        // Auto-repeat shows as a release followed at once by a press of the same key: drop the
        // release, so the press repeats keyDown only.
        if (queue_.empty()) {
            // The press of a repeat is sent with the release; give it a moment to arrive.
            xcb_flush(c_);
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            readEvents();
            if (queue_.empty() && poll(&fd, 1, 2) > 0) readEvents();
        }
        if (!queue_.empty() && (queue_.front()->response_type & 0x7f) == XCB_KEY_PRESS) {
            auto* next = reinterpret_cast<xcb_key_press_event_t*>(queue_.front());
            if (next->detail == x->detail && next->time - x->time <= 1) return;
        }
        handleKey(reinterpret_cast<xcb_key_press_event_t*>(e), false);
        return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* x = reinterpret_cast<xcb_focus_in_event_t*>(e);
        if (x->mode == XCB_NOTIFY_MODE_GRAB || x->mode == XCB_NOTIFY_MODE_UNGRAB) return;
        const bool in = (e->response_type & 0x7f) == XCB_FOCUS_IN;
        // The keyboard went to a window inside the form (a plug-in's editor): the form stays active.
        if (!in && x->detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
        if (Form* f = formOf(x->event)) app_->handleActivated(*f, in);
        return;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* x = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (x->type == atom("WM_PROTOCOLS") && x->data.data32[0] == atom("WM_DELETE_WINDOW"))
            if (Form* f = formOf(x->window)) app_->handleCloseRequest(*f);
        if (x->type == atom("WM_PROTOCOLS") && x->data.data32[0] == atom("_NET_WM_PING") &&
            x->window != screen_->root) {
            xcb_client_message_event_t pong = *x;
            pong.response_type = XCB_CLIENT_MESSAGE;
            pong.window = screen_->root;
            xcb_send_event(c_, 0, screen_->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&pong));
            xcb_flush(c_);
        }
        return;
    }
    case XCB_SELECTION_REQUEST:
        serveSelection(reinterpret_cast<xcb_selection_request_event_t*>(e));
        return;
    case XCB_SELECTION_CLEAR:
        ownsClipboard_ = false;
        return;
    case XCB_MAPPING_NOTIFY:
        loadKeyboard();
        return;
    default:
        return;
    }
}

Rect X11Backend::workArea() {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, screen_->root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (r && r->format == 32 && xcb_get_property_value_length(r.p) >= 16) {
        const uint32_t* v = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
        if (v[2] && v[3]) return Rect::ofSize(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    }
    return screenRect();
}

bool X11Backend::asyncKeyDown(int key) {
    if (key == vk::LButton || key == vk::RButton || key == vk::MButton) {
        Reply<xcb_query_pointer_reply_t> p(
            xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr));
        if (!p) return false;
        const uint16_t mask = key == vk::LButton   ? XCB_BUTTON_MASK_1
                              : key == vk::RButton ? XCB_BUTTON_MASK_3
                                                   : XCB_BUTTON_MASK_2;
        return p->mask & mask;
    }
    Reply<xcb_query_keymap_reply_t> r(xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr));
    if (!r || !symsPerCode_) return false;
    for (int code = minKeycode_; code < 256; ++code) {
        if (!(r->keys[code / 8] & (1 << (code % 8)))) continue;
        const int k = x11::virtualKeyOf(keysymOf(uint8_t(code), 0));
        if (k == key) return true;
        if ((key == vk::LShift || key == vk::RShift) && k == vk::Shift) return true;
        if ((key == vk::LControl || key == vk::RControl) && k == vk::Control) return true;
        if ((key == vk::LMenu || key == vk::RMenu) && k == vk::Menu) return true;
    }
    return false;
}

Point X11Backend::pointerPos() {
    Reply<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr));
    return p ? Point{p->root_x, p->root_y} : Point{};
}

void X11Backend::warpPointer(Point s) {
    xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, int16_t(s.x), int16_t(s.y));
    xcb_flush(c_);
}

void X11Backend::setBusyCursor(bool busy) {
    busy_ = busy;
    if (busy && !busyCursor_) {
        const xcb_font_t font = xcb_generate_id(c_);
        xcb_open_font(c_, font, 6, "cursor");
        busyCursor_ = xcb_generate_id(c_);
        xcb_create_glyph_cursor(c_, busyCursor_, font, font, 150, 151, 0, 0, 0, 0xFFFF, 0xFFFF,
                                0xFFFF); // watch
        xcb_close_font(c_, font);
    }
    const uint32_t cursor = busy ? busyCursor_ : XCB_NONE;
    for (auto& [w, info] : windows_)
        if (info.form) xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, &cursor);
    xcb_flush(c_);
}

void X11Backend::setClipboardText(const std::string& text) {
    clipboard_ = text;
    xcb_set_selection_owner(c_, utility_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom("CLIPBOARD")), nullptr));
    ownsClipboard_ = r && r->owner == utility_;
}

std::string X11Backend::clipboardText() {
    if (ownsClipboard_) return clipboard_;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom("CLIPBOARD")), nullptr));
    if (!owner || owner->owner == XCB_NONE) return {};
    const xcb_atom_t property = atom("MV_SELECTION");
    for (xcb_atom_t target : {atom("UTF8_STRING"), xcb_atom_t(XCB_ATOM_STRING)}) {
        xcb_convert_selection(c_, utility_, atom("CLIPBOARD"), target, property, XCB_CURRENT_TIME);
        xcb_flush(c_);
        // Wait up to a second for the owner's answer; other events wait in the queue meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        xcb_atom_t got = XCB_NONE;
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < until) {
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            if (!e) {
                if (xcb_connection_has_error(c_)) return {};
                pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
                poll(&fd, 1, 20);
                continue;
            }
            if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == utility_) {
                got = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property;
                answered = true;
                std::free(e);
            } else if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                serveSelection(reinterpret_cast<xcb_selection_request_event_t*>(e));
                std::free(e);
            } else {
                queue_.push_back(e);
            }
        }
        if (!answered) return {};
        if (got == XCB_NONE) continue;
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, 1, utility_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
        if (!r) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(r.p)),
                           size_t(xcb_get_property_value_length(r.p)));
    }
    return {};
}

} // namespace

int x11DisplayWidth() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    int width = 0;
    if (c && !xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (it.data) width = it.data->width_in_pixels;
    }
    if (c) xcb_disconnect(c);
    return width;
}

int x11DisplayPpi() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    int ppi = 96;
    if (c && !xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (it.data) ppi = readXftDpi(c, it.data->root);
    }
    if (c) xcb_disconnect(c);
    return ppi;
}

std::unique_ptr<Backend> makeX11Backend(std::string* error) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        if (error) *error = "cannot open the X display";
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    bool trueColor = false;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == it.data->root_depth && f.data->bits_per_pixel == 32) trueColor = true;
    if (!it.data || it.data->root_depth < 24 || !trueColor) {
        xcb_disconnect(c);
        if (error) *error = "the X display has no 24-bit true-colour visual";
        return nullptr;
    }
    return std::make_unique<X11Backend>(c, screen);
}

} // namespace ui
