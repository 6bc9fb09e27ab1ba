#pragma once
// The program with its windows: the main window over the host, the editors of the slots in it and
// in their own windows, the dialogs as windows. The command line is the headless one's; a run
// ends with Exit, with the window's close button, after --seconds or on a signal (the last two
// shut down without questions, as the headless run does).
#include "host/app/HeadlessRun.h"

namespace ui {
class Application;
}

namespace dv {

int RunWithWindows(const HeadlessOptions& options, const HeadlessContext& context, ui::Application& app);

} // namespace dv
