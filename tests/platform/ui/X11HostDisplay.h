// A host program's own X connection and window, for tests that hand a window to a plug-in's editor:
// it counts the X errors that reach it and reads back what the window shows.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mvtest {

// The host's own connection and window.
struct HostDisplay {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen =
        xcb_connection_has_error(c) ? nullptr : xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    int errors = 0;
    ~HostDisplay() { xcb_disconnect(c); }
    // A top-level window of the screen's default visual, or of a 32-bit ARGB one with a colormap
    // of its own as Qt makes them (XCB_NONE when the screen has none).
    xcb_window_t makeWindow(int w, int h, bool argb = false) {
        const xcb_window_t win = xcb_generate_id(c);
        if (!argb) {
            const uint32_t v[] = {screen->white_pixel};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, v);
        } else {
            const xcb_visualid_t visual = argbVisual();
            if (visual == XCB_NONE) return XCB_NONE;
            const xcb_colormap_t colormap = xcb_generate_id(c);
            xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
            const uint32_t v[] = {0xFFFFFFFFu, 0, colormap};
            xcb_create_window(c, 32, win, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, v);
        }
        xcb_map_window(c, win);
        sync();
        return win;
    }
    xcb_visualid_t argbVisual() {
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != 32) continue;
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
                 xcb_visualtype_next(&v))
                if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000)
                    return v.data->visual_id;
        }
        return XCB_NONE;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if (e->response_type == 0) ++errors;
            std::free(e);
        }
    }
    // The pixel at (x, y) of the window with what its children show, as 0xRRGGBB.
    uint32_t pixel(xcb_window_t w, int x, int y) {
        auto* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
        uint32_t p = 0;
        if (r && xcb_get_image_data_length(r) >= 4) {
            const uint8_t* d = xcb_get_image_data(r);
            p = uint32_t(d[2]) << 16 | uint32_t(d[1]) << 8 | d[0];
        }
        std::free(r);
        return p;
    }
    // The byte past the colours of the pixel at (x, y): its alpha in a 32-bit window.
    uint32_t alpha(xcb_window_t w, int x, int y) {
        auto* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
        const uint32_t a = r && xcb_get_image_data_length(r) >= 4 ? xcb_get_image_data(r)[3] : 0;
        std::free(r);
        return a;
    }
    // The w x h pixels from the window's corner as 0xRRGGBB, row by row (empty when unreadable).
    std::vector<uint32_t> pixels(xcb_window_t win, int w, int h) {
        auto* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0, uint16_t(w), uint16_t(h), ~0u),
            nullptr);
        std::vector<uint32_t> out;
        if (r && xcb_get_image_data_length(r) >= 4 * w * h) {
            const uint8_t* d = xcb_get_image_data(r);
            out.resize(size_t(w) * size_t(h));
            for (size_t i = 0; i < out.size(); ++i, d += 4)
                out[i] = uint32_t(d[2]) << 16 | uint32_t(d[1]) << 8 | d[0];
        }
        std::free(r);
        return out;
    }
};

} // namespace mvtest
