#pragma once
// The X11 backend, built on XCB and not on Xlib: Xlib's error handlers are process-wide, so a plug-in
// using Xlib would replace its host's handler or let Xlib end the host on a BadWindow. With XCB an
// error is an event of our own connection, which the backend ignores (a host may destroy the window
// an editor lives in at any time).
//
// One connection per application. A modal loop reads only this connection: the host's windows wait
// until it ends. Keys arrive as Windows virtual-key codes with their characters; the clipboard is the
// CLIPBOARD selection (UTF-8 text); the screen's ppi is Xft.dpi, else 96.
#include "platform/ui/Backend.h"

#include <memory>
#include <string>

namespace ui {

// Null when no display can be opened; error says why.
std::unique_ptr<Backend> makeX11Backend(std::string* error);
// The default display's ppi (Xft.dpi, else 96) through a connection of its own; 96 without a display.
int x11DisplayPpi();
// The default screen's width in pixels; 0 without a display.
int x11DisplayWidth();

} // namespace ui
