// The X11 backend's clipboard: the CLIPBOARD selection as UTF-8 text, served to other clients
// from the utility window and read through it.
#include "platform/ui/X11BackendImpl.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string>

namespace ui::x11 {

// Answers another client's request for the clipboard: the data is written into a property of the
// requestor's window, then a notify event names that property. XCB_NONE in its place means
// refusal. It is called from the event handler and from the wait in clipboardText.
void X11Backend::serveSelection(xcb_selection_request_event_t* e) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = e->time;
    n.requestor = e->requestor;
    n.selection = e->selection;
    n.target = e->target;
    // Old clients may send no property; the convention is to use the target's atom as the
    // property's name.
    n.property = e->property ? e->property : e->target;
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    if (!ownsClipboard_ || e->selection != atom("CLIPBOARD")) {
        n.property = XCB_NONE;
    } else if (e->target == atom("TARGETS")) {
        const xcb_atom_t targets[] = {atom("TARGETS"), utf8, XCB_ATOM_STRING, atom("TEXT")};
        setProperty(e->requestor, n.property, XCB_ATOM_ATOM, 32, 4, targets);
    } else if (e->target == utf8 || e->target == XCB_ATOM_STRING || e->target == atom("TEXT")) {
        // TEXT leaves the encoding to the owner, so the property is marked UTF8_STRING to tell the
        // requestor what it got.
        setProperty(e->requestor, n.property, e->target == atom("TEXT") ? utf8 : e->target, 8,
                    uint32_t(clipboard_.size()), clipboard_.data());
    } else {
        n.property = XCB_NONE;
    }
    // Sent after the property is written, because the requestor reads it as soon as the event
    // arrives.
    xcb_send_event(c_, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c_);
}

void X11Backend::setClipboardText(const std::string& text) {
    clipboard_ = text;
    xcb_set_selection_owner(c_, utility_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // Taking a selection has no reply, so the owner is asked for. ownsClipboard_ is set only if
    // the server really names the utility window.
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom("CLIPBOARD")), nullptr));
    ownsClipboard_ = r && r->owner == utility_;
}

std::string X11Backend::clipboardText() {
    // Our own text needs no conversion through the server, and the wait below would otherwise be
    // for ourselves.
    if (ownsClipboard_) return clipboard_;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom("CLIPBOARD")), nullptr));
    if (!owner || owner->owner == XCB_NONE) return {};
    const xcb_atom_t property = atom("MV_SELECTION");
    // STRING is tried only when the owner refuses UTF8_STRING. An owner that does not answer in
    // time ends the call, so the wait is not repeated for the second target.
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
                // Sleeps in slices of 20 ms, so that the deadline is checked even when nothing
                // arrives.
                poll(&fd, 1, 20);
                continue;
            }
            if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == utility_) {
                got = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property;
                answered = true;
                std::free(e);
            } else if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                // ownsClipboard_ is false here, so this sends a refusal at once instead of leaving
                // the other client waiting.
                serveSelection(reinterpret_cast<xcb_selection_request_event_t*>(e));
                std::free(e);
            } else {
                // Kept in order of arrival for dispatchPending, which will free it.
                queue_.push_back(e);
            }
        }
        if (!answered) return {};
        if (got == XCB_NONE) continue;
        // The 1 asks the server to delete the property once it has been read to the end. The
        // length is in units of four bytes, so up to 4 MiB is fetched.
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, 1, utility_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
        if (!r) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(r.p)),
                           size_t(xcb_get_property_value_length(r.p)));
    }
    return {};
}

} // namespace ui::x11
