// dolvane: the host program. With a display it opens its main window; with --headless, for a
// render or a device list, or when no display can be opened, it runs without windows.
#include "host/app/HeadlessRun.h"
#include "host/windows/WindowRun.h"
#include "platform/os/ChildProcess.h"
#include "platform/os/Cpu.h"
#include "platform/os/Paths.h"
#include "platform/os/Thread.h"
#include "platform/ui/Application.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void onStopSignal(int) {
    stopRequested.store(true);
}

} // namespace

int main(int argc, char** argv) {
    dv::HeadlessOptions options;
    std::string error;
    if (!dv::ParseHeadlessArgs(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "dolvane: %s\n%s", error.c_str(), dv::kHeadlessUsage);
        return 1;
    }
    if (options.Help) {
        std::fputs(dv::kHeadlessUsage, stdout);
        return 0;
    }
    // The command thread: the run time's x87 setting, SSE with flush-to-zero, below normal priority.
    // Not on Linux: there every thread it starts (a plug-in's open, the engines' workers) would
    // inherit its nice value, where Windows starts each thread at normal; the audio path runs at
    // real-time priority either way.
    os::setX87ControlWord(0x037F);
    os::setMxcsr(0x9FC0);
#ifndef __linux__
    os::setCurrentThreadPriority(-2);
#endif
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    dv::HeadlessContext context;
    context.ProgramFolder = os::folderOf(os::executablePath());
    context.DataFolder = os::userDataDir();
    context.Stop = &stopRequested;
    const char* display = std::getenv("DISPLAY");
    if (!options.Headless && options.Render.empty() && !options.ListDevices && display != nullptr &&
        *display != 0) {
        std::string why;
        if (std::unique_ptr<ui::Application> app = ui::Application::create(ui::BackendKind::X11, &why))
            return dv::RunWithWindows(options, context, *app);
        std::fprintf(stderr, "dolvane: %s; running without windows\n", why.c_str());
    }
    return dv::RunHeadless(options, context);
}
