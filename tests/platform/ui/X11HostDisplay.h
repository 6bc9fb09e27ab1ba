// A host program's own X connection and window, for tests that hand a window to a plug-in's editor:
// it counts the X errors that reach it and reads back what the window shows.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    // The shown top-level windows of process pid (by their _NET_WM_PID), in stacking order.
    std::vector<xcb_window_t> windowsOfProcess(uint32_t pid) {
        std::vector<xcb_window_t> out;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        if (tree == nullptr) return out;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!viewable) continue;
            auto* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (p != nullptr && xcb_get_property_value_length(p) == 4 &&
                *static_cast<const uint32_t*>(xcb_get_property_value(p)) == pid)
                out.push_back(children[i]);
            std::free(p);
        }
        std::free(tree);
        return out;
    }
    std::string title(xcb_window_t w) {
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
        std::string t;
        if (p != nullptr)
            t.assign(static_cast<const char*>(xcb_get_property_value(p)),
                     size_t(xcb_get_property_value_length(p)));
        std::free(p);
        return t;
    }
    int width(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        const int width = g != nullptr ? g->width : 0;
        std::free(g);
        return width;
    }
    // A _NET_WM_PING to the window, as a window manager sends it: true when the answer reaches the
    // root window within timeoutMs (the window's event loop runs).
    bool ping(xcb_window_t w, int timeoutMs) {
        const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, mask);
        const xcb_atom_t protocols = atom("WM_PROTOCOLS"), pingAtom = atom("_NET_WM_PING");
        const uint32_t stamp = ++pings;
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = protocols;
        m.data.data32[0] = pingAtom;
        m.data.data32[1] = stamp;
        m.data.data32[2] = w;
        xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < bound) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                bool answer = false;
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    auto* x = reinterpret_cast<xcb_client_message_event_t*>(e);
                    answer = x->window == screen->root && x->type == protocols &&
                             x->data.data32[0] == pingAtom && x->data.data32[1] == stamp &&
                             x->data.data32[2] == w;
                }
                if (e->response_type == 0) ++errors;
                std::free(e);
                if (answer) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // A press and release of the left button at (x, y) of the window, with modifiers held (the X
    // state bits: 4 Control, 8 Alt), sent to the window as the server would deliver them.
    void click(xcb_window_t w, int x, int y, uint16_t state = 0) {
        for (const bool press : {true, false}) {
            xcb_button_press_event_t b{};
            b.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
            b.detail = 1;
            b.root = screen->root;
            b.event = w;
            b.event_x = int16_t(x);
            b.event_y = int16_t(y);
            b.root_x = int16_t(x);
            b.root_y = int16_t(y);
            b.same_screen = 1;
            b.state = press ? state : uint16_t(state | XCB_BUTTON_MASK_1);
            xcb_send_event(c, 0, w, press ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                           reinterpret_cast<const char*>(&b));
        }
        xcb_flush(c);
    }
    // A press and release of the key with that key symbol (no modifiers), sent to the window.
    void pressKey(xcb_window_t w, uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
        if (map == nullptr) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int length = xcb_get_keyboard_mapping_keysyms_length(map);
        uint8_t code = 0;
        for (int i = 0; i < length && code == 0; ++i)
            if (syms[i] == keysym) code = uint8_t(setup->min_keycode + i / map->keysyms_per_keycode);
        std::free(map);
        for (const bool press : {true, false}) {
            xcb_key_press_event_t k{};
            k.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            k.detail = code;
            k.root = screen->root;
            k.event = w;
            k.same_screen = 1;
            xcb_send_event(c, 0, w, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&k));
        }
        xcb_flush(c);
    }
    // A drag with the left button held from (x0, y) to (x1, y) of the window, in ten moves.
    void drag(xcb_window_t w, int x0, int y, int x1) {
        auto send = [&](uint8_t type, int x, uint16_t state, uint32_t mask) {
            xcb_button_press_event_t e{}; // the motion event has the same layout
            e.response_type = type;
            e.detail = type == XCB_MOTION_NOTIFY ? 0 : 1;
            e.root = screen->root;
            e.event = w;
            e.event_x = e.root_x = int16_t(x);
            e.event_y = e.root_y = int16_t(y);
            e.same_screen = 1;
            e.state = state;
            xcb_send_event(c, 0, w, mask, reinterpret_cast<const char*>(&e));
            xcb_flush(c);
        };
        const uint32_t moves =
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_BUTTON_1_MOTION;
        send(XCB_MOTION_NOTIFY, x0, 0, moves);
        send(XCB_BUTTON_PRESS, x0, 0, XCB_EVENT_MASK_BUTTON_PRESS);
        for (int k = 1; k <= 10; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            send(XCB_MOTION_NOTIFY, x0 + (x1 - x0) * k / 10, XCB_BUTTON_MASK_1, moves);
        }
        send(XCB_BUTTON_RELEASE, x1, XCB_BUTTON_MASK_1, XCB_EVENT_MASK_BUTTON_RELEASE);
    }
    // Typed into the window key by key, with Shift where the character is a key's second symbol
    // (printable ASCII; '\r' is Return). False when a character has no key.
    bool typeText(xcb_window_t w, const std::string& text) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
        if (map == nullptr) return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        bool all = true;
        for (const char ch : text) {
            const uint32_t sym = ch == '\r' ? 0xFF0Du : uint32_t(static_cast<unsigned char>(ch));
            uint8_t code = 0;
            uint16_t state = 0;
            for (int k = 0; k < count && code == 0; ++k)
                for (int column = 0; column < 2 && column < per && code == 0; ++column)
                    if (syms[k * per + column] == sym) {
                        code = uint8_t(setup->min_keycode + k);
                        state = column == 1 ? XCB_MOD_MASK_SHIFT : 0;
                    }
            if (code == 0) {
                all = false;
                continue;
            }
            for (const bool press : {true, false}) {
                xcb_key_press_event_t e{};
                e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
                e.detail = code;
                e.root = screen->root;
                e.event = w;
                e.state = state;
                e.same_screen = 1;
                xcb_send_event(c, 0, w, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                               reinterpret_cast<const char*>(&e));
            }
        }
        std::free(map);
        xcb_flush(c);
        return all;
    }
    // The window's children, in stacking order.
    std::vector<xcb_window_t> children(xcb_window_t w) {
        std::vector<xcb_window_t> out;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (tree == nullptr) return out;
        const xcb_window_t* list = xcb_query_tree_children(tree);
        out.assign(list, list + xcb_query_tree_children_length(tree));
        std::free(tree);
        return out;
    }
    // The close box of a window manager: WM_DELETE_WINDOW.
    void requestClose(xcb_window_t w) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = atom("WM_PROTOCOLS");
        m.data.data32[0] = atom("WM_DELETE_WINDOW");
        xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c);
    }
    uint32_t pings = 0;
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
