// Shows a plug-in's editor in a window of the window layer: the plug-in opens its editor inside a
// NativeHost (effEditOpen with that child window), gets effEditIdle calls while the window runs, and
// the window's content can be read back from the X server into a PNG file.
#pragma once

#include "tools/vsthost/PluginHost.h"

#include <string>

namespace vsthost {

// Runs the editor for `seconds` (or until its window is closed); writes the window to `png` when
// given. False with a reason when there is no editor or no display.
bool showEditor(PluginHost& host, double seconds, const std::string& png, std::string& error);

} // namespace vsthost
