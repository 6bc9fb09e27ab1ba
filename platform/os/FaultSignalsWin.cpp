#include "platform/os/FaultSignals.h"

#include <csignal>
#include <ctime>

namespace os {

// The crash log is the Linux host's; Windows reports crashes its own way.
bool installFaultHandler(FaultHandler) {
    return false;
}

bool appendFileSignalSafe(const char*, const char*, size_t) {
    return false;
}

void writeStandardErrorSignalSafe(const char*, size_t) {}

const char* faultSignalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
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
    return int64_t(std::time(nullptr));
}

int64_t localUtcOffsetSeconds() {
    return 0;
}

} // namespace os
