// The X11 backend's input: the event queue and its waits, dispatching events to forms, keys (with
// the keys a form leaves passed on to its host's window), and the pointer and key state queries.
#include "platform/ui/X11BackendImpl.h"

#include "platform/ui/Application.h"
#include "platform/ui/X11Keys.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace ui::x11 {
namespace {

// X reports the state from just before the event: the press of the left button does not carry Left
// yet, while its release still does.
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

} // namespace

// Climbs from w through its parents, with one round trip per level. A window does not count as
// inside itself, and a window that has vanished gives false.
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
    // Clears the mark of a sent event; the server sets it again on the copy. The event is also
    // readdressed, since it still names the window that received it.
    copy.response_type &= 0x7f;
    copy.event = to;
    copy.child = XCB_NONE;
    // No event mask: the event goes to the client that made the window, the host.
    xcb_send_event(c_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&copy));
    xcb_flush(c_);
}

// Takes what has arrived without blocking. The queue owns the events from here until they are
// dispatched or discarded.
void X11Backend::readEvents() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) queue_.push_back(e);
}

// Handles what is waiting and tells whether there was anything, counting a wake with no event.
bool X11Backend::dispatchPending() {
    char drain[64];
    bool any = false;
    // Empties the pipe, so several wakes before this call count as one and wait() does not return
    // at once for old bytes.
    if (wake_[0] >= 0)
        while (read(wake_[0], drain, sizeof drain) > 0) any = true;
    readEvents();
    while (!queue_.empty()) {
        xcb_generic_event_t* e = queue_.front();
        // Removed before it is handled: a handler may run a nested loop that dispatches from the
        // same queue, and handle() looks at the front to see the event that follows.
        queue_.pop_front();
        any = true;
        app_->guard("x11 event", [&] { handle(e); });
        std::free(e);
        // Events still queued stay there for the next call, which may come from an outer loop.
        if (app_->modalLoopEnding()) break;
        if (queue_.empty()) readEvents();
    }
    xcb_flush(c_);
    return any;
}

// Drops keys, buttons, moves and crossings that have arrived so far. Exposures, window changes and
// selection events stay, in their order, because state and drawing depend on them.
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

// True tells the caller to go on, even if the time ran out with nothing to do; false means the
// connection is lost.
bool X11Backend::wait(int timeoutMs) {
    if (!queue_.empty()) return true;
    // XCB may have read events into its own buffer while fetching a reply. The socket then shows
    // nothing to read, and poll would sleep although an event is there.
    if (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
        queue_.push_back(e);
        return true;
    }
    // Requests still buffered must go out before sleeping, or the server could not answer them.
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) {
        // The display went away: nothing will ever come; a modal loop must give up.
        return false;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A negative timeout sleeps for at most a second and then returns true, so the caller has to
    // loop. The pipe is polled only if it was created.
    poll(fds, wake_[0] >= 0 ? 2 : 1, timeoutMs < 0 ? 1000 : timeoutMs);
    return true;
}

void X11Backend::wake() {
    if (wake_[1] >= 0) {
        const char b = 1;
        // The result can be ignored: if the pipe is full, it is already readable and wakes the
        // waiter.
        [[maybe_unused]] ssize_t n = write(wake_[1], &b, 1);
    }
}

// Milliseconds since the backend was made, starting at 1000. The 32-bit value wraps after about 49
// days, so compare times by unsigned difference.
uint32_t X11Backend::clock() {
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
            .count() +
        1000);
}

// Turns a key event into a key code and a character. A press goes to the form as a key first; then
// its character follows, or the key is passed to the host's window if the form has no use for it.
void X11Backend::handleKey(xcb_key_press_event_t* e, bool press) {
    const auto info = windows_.find(e->event);
    if (info == windows_.end()) return;
    Form* f = info->second.form;
    // A key a window inside one of our child windows passed on (a plug-in's editor in the host's
    // panel) is the form's that holds the child window.
    if (!f && info->second.parent != XCB_NONE) f = formOf(info->second.parent);
    if (!f) return;
    // Copied now because the handlers called below may change windows_ and leave info invalid.
    const xcb_window_t host = info->second.foreignParent ? info->second.parent : XCB_NONE;
    const bool shifted = e->state & XCB_MOD_MASK_SHIFT;
    const bool numLock = e->state & XCB_MOD_MASK_2;
    const uint32_t base = keysymOf(e->detail, 0);
    uint32_t second = keysymOf(e->detail, 1);
    // A key with a single symbol gives the same one with Shift.
    if (!second) second = base;
    uint32_t sym = base;
    // With Num Lock on, a keypad key takes its second symbol whether or not Shift is held.
    if (numLock && x11::isKeypad(second))
        sym = second;
    else if (shifted)
        sym = second;
    // Caps Lock affects the letters a to z only, and Shift reverses it: with the lock on, the A
    // key gives "A", and with Shift "a". A digit key keeps the symbol chosen above.
    if ((e->state & XCB_MOD_MASK_LOCK) && base >= 'a' && base <= 'z') sym = shifted ? base : second;
    // The code comes from the unshifted symbol, so Shift+1 is still the key 1. Keypad keys use the
    // chosen symbol, as Num Lock decides which key they are.
    int key = x11::virtualKeyOf(x11::isKeypad(sym) ? sym : base);
    if (!key) key = 0xFF; // a key without a code still types its character
    const ShiftState s = shiftOf(e->state);
    if (!press) {
        keyDown_[e->detail] = false;
        app_->handleKeyUp(*f, key, s);
        // The host gets a release only for a press it was given, so that its presses and releases
        // stay paired.
        if (host != XCB_NONE && passedOn_[e->detail]) passKeyOn(e, host);
        passedOn_[e->detail] = false;
        return;
    }
    // A press of a key already held is a repeat. This relies on handle() dropping the releases
    // that auto-repeat produces.
    const bool repeat = keyDown_[e->detail];
    keyDown_[e->detail] = true;
    // The key handler may destroy the form. The weak reference is then null, and f is read from it
    // again before any further use.
    WeakRef<Form> ref = f->weak<Form>();
    const bool used = app_->handleKeyDown(*f, key, s, repeat);
    char32_t ch = 0;
    if (s & shift::Ctrl) {
        // Ctrl with a letter gives the control characters 1 to 26, so Ctrl+C is 3. Ctrl with
        // another key gives no character, nor does Alt.
        if (base >= 'a' && base <= 'z') ch = char32_t(base - 'a' + 1);
    } else if (!(s & shift::Alt)) {
        ch = x11::characterOf(sym);
    }
    f = ref.get();
    // Inside a host's window, a key none of ours used (nor typed into a text field) is the host's:
    // its shortcuts work while our window holds the keyboard.
    if (host != XCB_NONE && !used && !(f && ch && app_->takesCharacter(*f, ch))) {
        // Remembered per keycode, so that the release is handed over too.
        passedOn_[e->detail] = true;
        passKeyOn(e, host);
        return;
    }
    // The character is sent even if the key handler used the key.
    if (f && ch) app_->handleChar(*f, ch);
}

// Sends one event to the form it belongs to. The event stays the caller's and is freed there. The
// top bit of the type marks events sent by another client; masking it treats them like the
// server's own.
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
        // Skips plain child windows, which have no form, and reports that came through a different
        // window than the one that changed.
        if (it == windows_.end() || !it->second.form || x->event != x->window) return;
        Point p{x->x, x->y};
        // The server reports a position relative to the parent, which may be the window manager's
        // frame, so the screen position is asked for. A sent event already holds root coordinates,
        // and a form in a foreign parent keeps parent coordinates.
        if (!it->second.foreignParent && !(e->response_type & 0x80)) p = screenOrigin(x->window);
        app_->handleMoved(*it->second.form, Rect::ofSize(p.x, p.y, x->width, x->height));
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* x = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        auto it = windows_.find(x->window);
        if (it == windows_.end()) return;
        Form* f = it->second.form;
        // Forgotten before the application hears of it, so that the dead window is no longer
        // found. The form was read first, because erasing makes the iterator invalid.
        windows_.erase(it);
        // Only if the form still uses this window; it may have got another one by now.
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
        // X reports the wheel as buttons 4 (up) and 5 (down), with a press and a release per
        // notch. Counting the press alone gives one step of 120 for each.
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
        // The front of the queue is the event right after this one. A click between two moves
        // therefore ends the run, and the form sees the move that led up to the click.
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
        // Grabbing or releasing the pointer also produces leave events, though the pointer has not
        // moved out.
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
            // Read before polling, since the press may already be in XCB's buffer, where poll
            // cannot see it. Otherwise up to 2 ms are spent waiting for it.
            readEvents();
            if (queue_.empty() && poll(&fd, 1, 2) > 0) readEvents();
        }
        if (!queue_.empty() && (queue_.front()->response_type & 0x7f) == XCB_KEY_PRESS) {
            auto* next = reinterpret_cast<xcb_key_press_event_t*>(queue_.front());
            // A release at time 5000 and a press of the same key at 5000 or 5001 are a repeat; a
            // press at 5040 is a new one. Returning here leaves keyDown_ set, which is how
            // handleKey recognises the repeat.
            if (next->detail == x->detail && next->time - x->time <= 1) return;
        }
        handleKey(reinterpret_cast<xcb_key_press_event_t*>(e), false);
        return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* x = reinterpret_cast<xcb_focus_in_event_t*>(e);
        // A keyboard grab moves the focus for a while, for instance during a window manager's
        // shortcut; the form does not become active or inactive by it.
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
        // The window manager asks whether the program still responds. The answer is the same
        // message sent back to the root window; a message already addressed to the root is not
        // answered again.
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
        // Another client has taken the clipboard; from now on clipboardText asks that owner
        // instead of returning clipboard_.
        ownsClipboard_ = false;
        return;
    case XCB_MAPPING_NOTIFY:
        // Without this, keys would be translated with the old layout after the user changes it.
        loadKeyboard();
        return;
    default:
        return;
    }
}

// Asks the server for the present state instead of using keyDown_, which knows only the key events
// sent to our windows.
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
    // Zero symbols per code means that no keyboard mapping has been loaded, so codes could not be
    // translated.
    if (!r || !symsPerCode_) return false;
    for (int code = minKeycode_; code < 256; ++code) {
        // The reply has one bit per keycode: code 38 is bit 6 of byte 4.
        if (!(r->keys[code / 8] & (1 << (code % 8)))) continue;
        const int k = x11::virtualKeyOf(keysymOf(uint8_t(code), 0));
        if (k == key) return true;
        // A key known just as Shift answers for the left and the right one alike; the same holds
        // for Control and Alt below.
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
    // No source window is given, so the pointer moves wherever it is now, and the position is
    // relative to the root.
    xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, int16_t(s.x), int16_t(s.y));
    xcb_flush(c_);
}

void X11Backend::setBusyCursor(bool busy) {
    busy_ = busy;
    // The cursor is made on first use and kept for later calls until the destructor frees it.
    if (busy && !busyCursor_) {
        const xcb_font_t font = xcb_generate_id(c_);
        xcb_open_font(c_, font, 6, "cursor");
        busyCursor_ = xcb_generate_id(c_);
        // In the cursor font, the glyph after a shape is its mask: 150 is the watch and 151 its
        // mask. The font can be closed afterwards, as the cursor does not depend on it.
        xcb_create_glyph_cursor(c_, busyCursor_, font, font, 150, 151, 0, 0, 0, 0xFFFF, 0xFFFF,
                                0xFFFF); // watch
        xcb_close_font(c_, font);
    }
    // XCB_NONE removes the window's own cursor, so that it shows its parent's again.
    const uint32_t cursor = busy ? busyCursor_ : XCB_NONE;
    for (auto& [w, info] : windows_)
        if (info.form) xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, &cursor);
    xcb_flush(c_);
}

} // namespace ui::x11
