/*
 * Hooks five fault signals to one process-wide handler and offers that handler file, standard
 * error and clock calls built on bare system calls. installFaultHandler stores the handler, and
 * onFaultSignal later calls it, then raises the signal again so that the default action follows.
 */
#include "platform/os/FaultSignals.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace os {

namespace {

FaultHandler gHandler = nullptr;

extern "C" void onFaultSignal(int sig) {
    const int saved = errno;
    if (gHandler != nullptr) gHandler(sig);
    errno = saved;
    // The handler was reset on entry: once this returns the default action ends the process (a
    // fault comes again from the same instruction; a raised signal is raised again here).
    raise(sig);
}

} // namespace

bool installFaultHandler(FaultHandler handler) {
    // Stored before the first sigaction, so a fault right after it already finds the handler.
    gHandler = handler;
    struct sigaction action {};
    action.sa_handler = onFaultSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    bool all = true;
    // sigaction stands before the && so that a refused signal does not keep the later ones from
    // being installed.
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        all = sigaction(sig, &action, nullptr) == 0 && all;
    return all;
}

bool appendFileSignalSafe(const char* path, const char* bytes, size_t size) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One attempt only: a short write counts as failure, though its bytes stay in the file.
    const bool whole = write(fd, bytes, size) == ssize_t(size);
    close(fd);
    return whole;
}

void writeStandardErrorSignalSafe(const char* bytes, size_t size) {
    [[maybe_unused]] const ssize_t written = write(2, bytes, size);
}

const char* faultSignalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

int64_t wallSecondsSignalSafe() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec);
}

int64_t localUtcOffsetSeconds() {
    const time_t now = time(nullptr);
    tm local{};
    return localtime_r(&now, &local) != nullptr ? int64_t(local.tm_gmtoff) : 0;
}

} // namespace os
