// The X11 backend's windows: creating forms and plain child windows (inside a foreign parent with
// its visual where it has one), their window-manager properties, showing, moving, focus, pointer
// grabs, and drawing a form's picture into its window or reading it back.
#include "platform/ui/X11BackendImpl.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ui::x11 {
namespace {

// Events chosen for every window that createWindow makes. Exposure matters because those windows
// have no background: the server paints nothing there itself.
constexpr uint32_t kEventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE;

} // namespace

// Writes the properties a window manager reads. While the window is unmapped the state goes into
// _NET_WM_STATE directly; once mapped, that property belongs to the window manager and changes
// have to be requested by message. It does not flush, so callers do.
void X11Backend::applyParams(xcb_window_t w, const WindowParams& p, bool mapped) {
    if (p.parent) return; // a child of a foreign window has no frame
    setProperty(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(p.caption.size()), p.caption.data());
    setProperty(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, uint32_t(p.caption.size()),
                p.caption.data());
    // Instance and class name are separated by an embedded zero, so the length is given outright:
    // 10 + 1 + 10 = 21.
    setProperty(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 21, "mervalunda\0Mervalunda");
    // _NET_WM_PING: a window manager (or anyone) can tell that the window still answers.
    const xcb_atom_t protocols[] = {atom("WM_DELETE_WINDOW"), atom("_NET_WM_PING")};
    setProperty(w, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    // A process id means something only together with the machine it runs on, so WM_CLIENT_MACHINE
    // is set alongside.
    const uint32_t pid = uint32_t(getpid());
    setProperty(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // One byte is held back from gethostname, so the zeroed buffer stays terminated even if a long
    // name is cut.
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
    // With a fixed border the minimum and, below, the maximum both equal the current size: a
    // 400x300 form gets 400x300 twice, which leaves no room to resize. Flag 32 marks the maximum
    // in slots 7 and 8 as valid.
    hints[5] = uint32_t(sizeable ? std::max(1, p.minSize.width) : p.bounds.width());
    hints[6] = uint32_t(sizeable ? std::max(1, p.minSize.height) : p.bounds.height());
    if (!sizeable) {
        hints[0] |= 32;
        hints[7] = uint32_t(p.bounds.width());
        hints[8] = uint32_t(p.bounds.height());
    }
    setProperty(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // The leading 2 says that only the decorations field, the third one, is meaningful: 0 removes
    // the frame, 1 asks for the full one.
    const uint32_t motif[5] = {2, 0, p.border == BorderStyle::None ? 0u : 1u, 0, 0};
    setProperty(w, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32, 5, motif);
    const bool tool =
        p.toolWindow || p.border == BorderStyle::ToolWindow || p.border == BorderStyle::SizeToolWin;
    // Dialog wins over tool: a modal tool window is typed as a dialog, yet still gets the
    // skip-taskbar state below because that depends on tool alone.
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
    // An initial state of 3 is iconic and 1 is normal.
    setProperty(w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    if (p.stayOnTop) state.push_back(atom("_NET_WM_STATE_ABOVE"));
    if (p.modal) state.push_back(atom("_NET_WM_STATE_MODAL"));
    if (tool) state.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
    if (!mapped) {
        setProperty(w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, uint32_t(state.size()), state.data());
    } else {
        // A mapped window asks the window manager.
        auto ask = [&](xcb_atom_t type, uint32_t a, uint32_t b, uint32_t c) {
            // The request goes to the root window with the substructure masks, because that is
            // where the window manager listens. The fourth value, 1, identifies the sender as an
            // ordinary application.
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
        // The first value is the action: 1 adds the state, 0 removes it. Sending it either way
        // also clears a state that was set earlier.
        ask(wmState, p.stayOnTop ? 1 : 0, atom("_NET_WM_STATE_ABOVE"), 0);
        // Both directions travel in one message, so the window manager changes them together
        // instead of passing through a half-maximized size.
        ask(wmState, maximized ? 1 : 0, atom("_NET_WM_STATE_MAXIMIZED_VERT"),
            atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        // 3 asks for the iconic state. In the other case mapping restores a window that was
        // iconified and does nothing to one already shown.
        if (p.state == WindowState::Minimized)
            ask(atom("WM_CHANGE_STATE"), 3, 0, 0);
        else
            xcb_map_window(c_, w);
    }
}

// Chooses depth, visual and colormap for a window created inside parent. The root's set is the
// fallback whenever the parent cannot be queried or its pixels do not match the layout that
// present sends. The last field of the result is true only when a colormap was created here and
// must be freed later.
X11Backend::Visual X11Backend::visualInside(xcb_window_t parent) {
    const Visual root{screen_->root_depth, screen_->root_visual, screen_->default_colormap, false};
    if (parent == screen_->root) return root;
    // A host's window may have another visual than the root's (Qt gives its windows a 32-bit ARGB
    // one): a child that takes the root's colormap there is refused with BadMatch and never shows.
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, parent), nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, parent), nullptr));
    if (!a || !g || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return root;
    // The parent has the root's visual, so its own colormap can be used without checking the pixel
    // layout.
    if (a->visual == screen_->root_visual && g->depth == screen_->root_depth && a->colormap != XCB_NONE)
        return {g->depth, a->visual, a->colormap, false};
    // present builds four bytes per pixel, so the server's format for this depth must use 32 bits
    // per pixel, and only depths 24 and 32 are accepted. Otherwise the loop over depths does not
    // run and the root's visual is returned.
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
            // Pixels are sent as 0xRRGGBB without conversion, so the visual's colour masks have to
            // be exactly these.
            if (t._class != XCB_VISUAL_CLASS_TRUE_COLOR || t.red_mask != 0xFF0000 || t.green_mask != 0xFF00 ||
                t.blue_mask != 0xFF)
                return root;
            if (a->colormap != XCB_NONE) return {g->depth, a->visual, a->colormap, false};
            // The parent has no colormap to share, so one is made for its visual. The true flag
            // leads createWindow to record it and destroyWindow to free it.
            const xcb_colormap_t own = xcb_generate_id(c_);
            xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, own, parent, a->visual);
            return {g->depth, a->visual, own, true};
        }
    }
    return root;
}

// A graphics context works only on drawables of the depth it was created for. Depth 0 stands for
// the root's depth and uses the shared gc_; other depths get one context each, created on first
// use and kept for later windows of that depth.
xcb_gcontext_t X11Backend::gcFor(uint8_t depth, xcb_window_t w) {
    if (depth == 0 || depth == screen_->root_depth) return gc_;
    // Held by reference, so the id generated below lands in the cache; a new entry starts at 0,
    // which means not created yet.
    xcb_gcontext_t& gc = depthGcs_[depth];
    if (gc == 0) {
        gc = xcb_generate_id(c_);
        const uint32_t gcValues[] = {0};
        xcb_create_gc(c_, gc, w, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    }
    return gc;
}

// Creates a form's window unmapped; setVisible shows it later. The parent is the foreign window if
// one is given, else the root.
NativeHandle X11Backend::createWindow(Form& form, const WindowParams& p) {
    const xcb_window_t w = xcb_generate_id(c_);
    const xcb_window_t parent = p.parent ? xcb_window_t(p.parent) : screen_->root;
    const Visual visual = visualInside(parent);
    // The values must follow the order of the mask bits, not the order of the names in the call.
    // The explicit border pixel is needed when the depth differs from the parent's: the default
    // border is copied from the parent and the server would refuse it with BadMatch. North-west
    // gravity keeps the old contents in place while the window is resized.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0,          XCB_GRAVITY_NORTH_WEST,
                               p.popup ? 1u : 0u,    kEventMask, visual.colormap};
    // X refuses a zero width or height, so an empty form still gets 1x1.
    xcb_create_window(c_, visual.depth, w, parent, int16_t(p.bounds.left), int16_t(p.bounds.top),
                      uint16_t(std::max(1, p.bounds.width())), uint16_t(std::max(1, p.bounds.height())), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                      values);
    // A popup is override-redirect: the window manager leaves it alone, so the properties would
    // have no reader.
    if (!p.popup) applyParams(w, p, false);
    if (busy_ && busyCursor_) xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, &busyCursor_);
    // The last two values are the depth, stored as 0 when it equals the root's, and the colormap
    // to free, XCB_NONE when it is borrowed.
    windows_[w] = {&form,
                   p.parent != 0,
                   false,
                   xcb_window_t(p.parent),
                   uint8_t(visual.depth == screen_->root_depth ? 0 : visual.depth),
                   visual.ownColormap ? visual.colormap : xcb_colormap_t(XCB_NONE)};
    xcb_flush(c_);
    return w;
}

// Only a colormap created for this window is freed; one borrowed from the parent or the screen
// stays. A handle that is no longer in windows_ still gets the destroy request.
void X11Backend::destroyWindow(NativeHandle h) {
    const xcb_window_t w = xcb_window_t(h);
    if (auto it = windows_.find(w); it != windows_.end()) {
        if (it->second.ownColormap != XCB_NONE) xcb_free_colormap(c_, it->second.ownColormap);
        windows_.erase(it);
    }
    xcb_destroy_window(c_, w); // a BadWindow when the parent took it along is ignored
    xcb_flush(c_);
}

// The recorded mapped flag decides whether applyParams writes the state or asks for it; an unknown
// handle is treated as unmapped.
void X11Backend::updateWindow(NativeHandle h, const WindowParams& p) {
    auto it = windows_.find(xcb_window_t(h));
    if (!p.popup) applyParams(xcb_window_t(h), p, it != windows_.end() && it->second.mapped);
    xcb_flush(c_);
}

void X11Backend::setVisible(NativeHandle h, bool visible, bool activate) {
    const xcb_window_t w = xcb_window_t(h);
    // Recorded at once, without waiting for the server, so that an updateWindow right after this
    // already takes the path for a mapped window.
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
    // The order x, y, width, height is that of the mask bits. Negative positions survive the cast,
    // since the server reads the low 16 bits as signed: -10 becomes 0xFFFFFFF6, whose low half
    // 0xFFF6 is -10 again.
    const uint32_t v[] = {uint32_t(r.left), uint32_t(r.top), uint32_t(std::max(1, r.width())),
                          uint32_t(std::max(1, r.height()))};
    xcb_configure_window(
        c_, xcb_window_t(h),
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
    xcb_flush(c_);
}

// Copies the given parts of the picture to the same coordinates in the window. Each rectangle is
// clipped and then sent in bands of whole rows, because one request may not exceed the server's
// limit.
void X11Backend::present(NativeHandle h, const Bitmap& picture, const std::vector<Rect>& rects) {
    const xcb_window_t w = xcb_window_t(h);
    // The limit comes in units of four bytes; 64 bytes are kept back for the request header. With
    // a limit of 65535 units that leaves 262076 bytes, so a rectangle 1000 pixels wide (4000 bytes
    // a row) goes out 65 rows at a time.
    const uint32_t maxBytes = xcb_get_maximum_request_length(c_) * 4 - 64;
    const auto it = windows_.find(w);
    // A stored depth of 0, or a window not in windows_, means the root's depth.
    const uint8_t depth = it != windows_.end() && it->second.depth ? it->second.depth : screen_->root_depth;
    // In a 32-bit window the bits past the colours are alpha: opaque, or a compositor shows nothing.
    const uint32_t alpha = depth == 32 ? 0xFF000000u : 0;
    const xcb_gcontext_t gc = gcFor(depth, w);
    std::vector<uint32_t> buffer;
    for (Rect r : rects) {
        // Clipping comes first, since the row pointers below are used without further bounds
        // checks, and an empty width would divide by zero.
        r = r.intersect(picture.bounds());
        if (r.empty()) continue;
        const int rowsPerChunk = std::max(1, int(maxBytes / (uint32_t(r.width()) * 4)));
        for (int y = r.top; y < r.bottom; y += rowsPerChunk) {
            const int rows = std::min(rowsPerChunk, r.bottom - y);
            buffer.resize(size_t(r.width()) * size_t(rows));
            for (int j = 0; j < rows; ++j) {
                const uint32_t* src = picture.row(y + j) + r.left;
                uint32_t* dst = buffer.data() + size_t(j) * size_t(r.width());
                // Alpha is added before the swap so that it ends up in the right byte: 0x00112233
                // becomes 0xFF112233 and is sent as 0x332211FF.
                if (msbFirst_)
                    for (int i = 0; i < r.width(); ++i) dst[i] = __builtin_bswap32(src[i] | alpha);
                else if (alpha)
                    for (int i = 0; i < r.width(); ++i) dst[i] = src[i] | alpha;
                else
                    std::memcpy(dst, src, size_t(r.width()) * 4);
            }
            // xcb has taken over the data when this returns, so the next band can reuse the
            // buffer.
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, uint16_t(r.width()), uint16_t(rows),
                          int16_t(r.left), int16_t(y), 0, depth, uint32_t(buffer.size() * 4),
                          reinterpret_cast<const uint8_t*>(buffer.data()));
        }
    }
    xcb_flush(c_);
}

// Asks the server where the window's corner (0, 0) lies on the root, which also works inside a
// foreign parent. It waits for the answer and gives a default Point if the query fails.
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
        // Focus is taken back only from a window inside ours; if another application holds it,
        // this does nothing.
        take = r && r->focus != xcb_window_t(h) && isInside(r->focus, xcb_window_t(h));
    }
    if (take) {
        // With the revert mode set to parent, focus passes to the nearest viewable ancestor if
        // this window disappears, which inside a host is the host's own window.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, xcb_window_t(h), XCB_CURRENT_TIME);
        xcb_flush(c_);
    }
}

void X11Backend::beginMove(NativeHandle h, Point screen) {
    // The button press that starts the drag leaves the pointer grabbed by us; until it is released
    // the window manager cannot grab it to perform the move.
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = xcb_window_t(h);
    m.type = atom("_NET_WM_MOVERESIZE");
    // The position is in root coordinates, as the message requires.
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

// Waiting for the reply means the server has decided on the grab before this returns, and it also
// sends the request, so only the release needs a flush. The owner-events argument of 1 lets our
// other windows keep getting their own pointer events.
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

// Reads the window back from the server into out. On failure it returns false before out is
// touched.
bool X11Backend::capture(NativeHandle h, Bitmap& out) {
    const xcb_window_t w = xcb_window_t(h);
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    if (!g) return false;
    Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u), nullptr));
    // Besides a refused request, this rejects images with fewer than four bytes per pixel, which
    // the loop below would read past the end.
    if (!img || xcb_get_image_data_length(img.p) < int(g->width) * int(g->height) * 4) return false;
    out.resize(g->width, g->height);
    const uint32_t* src = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img.p));
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) {
            uint32_t p = src[size_t(y) * g->width + size_t(x)];
            if (msbFirst_) p = __builtin_bswap32(p);
            // Drops the alpha or padding byte, so a captured 0xFF112233 is stored as 0x112233.
            out.row(y)[x] = p & 0xFFFFFF;
        }
    return true;
}

// Makes a plain window with the parent's depth and visual. The server fills it with black, and no
// events are selected on it.
NativeHandle X11Backend::createChildWindow(NativeHandle parent, Rect r) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {screen_->black_pixel};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, xcb_window_t(parent), int16_t(r.left), int16_t(r.top),
                      uint16_t(std::max(1, r.width())), uint16_t(std::max(1, r.height())), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    // No form belongs to this window, so the form pointer is null; the parent is still recorded.
    windows_[w] = {nullptr, false, false, xcb_window_t(parent)};
    xcb_flush(c_);
    return w;
}

// There is no colormap to release here, because createChildWindow takes over the parent's visual.
void X11Backend::destroyChildWindow(NativeHandle h) {
    windows_.erase(xcb_window_t(h));
    xcb_destroy_window(c_, xcb_window_t(h));
    xcb_flush(c_);
}

void X11Backend::setChildBounds(NativeHandle h, Rect r, bool visible) {
    // The bounds go first, so a window being shown appears at its new place and size.
    setBounds(h, r);
    if (visible)
        xcb_map_window(c_, xcb_window_t(h));
    else
        xcb_unmap_window(c_, xcb_window_t(h));
    xcb_flush(c_);
}

} // namespace ui::x11
