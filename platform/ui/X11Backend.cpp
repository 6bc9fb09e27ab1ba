// The X11 backend's connection: opening the display, the screen's measures, atoms and the keyboard
// mapping, and the display queries that need no backend. Windows, input and the clipboard are in
// X11Windows.cpp, X11Input.cpp and X11Clipboard.cpp.
#include "platform/ui/X11Backend.h"

#include "platform/ui/X11BackendImpl.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace ui::x11 {

// Xft.dpi of the server's resource database, else 96.
int readXftDpi(xcb_connection_t* c, xcb_window_t root) {
    // The length is counted in units of four bytes, so up to 256 KiB of the resource database is
    // read.
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16), nullptr));
    if (!r) return 96;
    const std::string db(static_cast<const char*>(xcb_get_property_value(r.p)),
                         size_t(xcb_get_property_value_length(r.p)));
    const size_t at = db.find("Xft.dpi:");
    if (at == std::string::npos) return 96;
    // The 8 skips the name and its colon. atof passes over leading blanks and stops at the line's
    // end, so the rest of the database does no harm.
    const double dpi = std::atof(db.c_str() + at + 8);
    // Text that is not a number reads as 0 and falls out of the range, giving 96; 143.6 is rounded
    // to 144.
    return dpi >= 24 && dpi <= 960 ? int(dpi + 0.5) : 96;
}

X11Backend::X11Backend(xcb_connection_t* c, int screenNumber) : c_(c) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    msbFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    gc_ = xcb_generate_id(c_);
    // Switches off graphics exposures, so that copies made with this context do not fill the queue
    // with exposure events.
    const uint32_t gcValues[] = {0};
    xcb_create_gc(c_, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    utility_ = xcb_generate_id(c_);
    // Property changes are selected because converted selections are delivered as properties of
    // this window.
    const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, utility_, screen_->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    // wake() writes to this pipe and wait() polls it. Both ends are non-blocking: draining ends
    // when the pipe is empty, and a wake cannot hang on a full one. Without a pipe, the code tests
    // for negative descriptors and goes without.
    if (pipe(wake_) == 0) {
        fcntl(wake_[0], F_SETFL, O_NONBLOCK);
        fcntl(wake_[1], F_SETFL, O_NONBLOCK);
    }
    xcb_get_maximum_request_length(c_); // turns on big requests where the server has them
    loadKeyboard();
    ppi_ = readDpi();
    xcb_flush(c_);
}

// The backend owns the connection and the events still queued, which XCB allocated with malloc.
// Server objects are released and flushed before the disconnect, after which c_ can no longer be
// used.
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

// Asks the server on the first use of a name, which costs a round trip, and answers later calls
// from atoms_. The 0 passed for only_if_exists makes the server create an atom it does not know
// yet.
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

// Fetches the symbols of all keycodes in one table. It runs again when the server reports a
// changed mapping; if the request fails, the previous table stays in use.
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
    // The table holds symsPerCode_ entries for each keycode in turn. With a lowest code of 8 and 7
    // symbols per code, code 38 in column 1 is entry 30 * 7 + 1 = 211. A result of 0 means no
    // symbol.
    const size_t i = size_t(code - minKeycode_) * size_t(symsPerCode_) + size_t(column);
    return i < keysyms_.size() ? keysyms_[i] : 0;
}

Form* X11Backend::formOf(xcb_window_t w) const {
    auto it = windows_.find(w);
    return it == windows_.end() ? nullptr : it->second.form;
}

void X11Backend::setProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, uint32_t count,
                             const void* data) {
    // The count is in items of the given format, not bytes: four atoms at format 32 are a count of
    // 4.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, uint8_t(format), count, data);
}

Rect X11Backend::workArea() {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, screen_->root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // The property holds x, y, width and height for each desktop, and the first four values are
    // used. Four 32-bit values take 16 bytes; a shorter or empty answer falls back to the whole
    // screen.
    if (r && r->format == 32 && xcb_get_property_value_length(r.p) >= 16) {
        const uint32_t* v = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
        if (v[2] && v[3]) return Rect::ofSize(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    }
    return screenRect();
}

} // namespace ui::x11

namespace ui {

int x11DisplayWidth() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    int width = 0;
    if (c && !xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (it.data) width = it.data->width_in_pixels;
    }
    // xcb_connect returns an object even when connecting failed, and that object must be released
    // as well.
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
        if (it.data) ppi = x11::readXftDpi(c, it.data->root);
    }
    if (c) xcb_disconnect(c);
    return ppi;
}

// Checks the display before a backend exists, so a failure leaves nothing behind but the error
// text. The caller may pass null for error when it does not want the reason.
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
    // The depth alone does not tell how pixels are stored. The server's format list must also give
    // the root's depth 32 bits per pixel, as depth 24 can be packed into three bytes.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == it.data->root_depth && f.data->bits_per_pixel == 32) trueColor = true;
    if (!it.data || it.data->root_depth < 24 || !trueColor) {
        xcb_disconnect(c);
        if (error) *error = "the X display has no 24-bit true-colour visual";
        return nullptr;
    }
    // The connection passes to the backend here, whose destructor disconnects it; it must not be
    // released in this function afterwards.
    return std::make_unique<x11::X11Backend>(c, screen);
}

} // namespace ui
