#include <windows.h>

#include "platform/os/Time.h"

namespace os {

void sleepMs(unsigned ms) {
    Sleep(ms);
}

void yieldThread() {
    Sleep(0);
}

int64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t counterFrequency() {
    // Fixed at boot; asking once is enough.
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    return frequency;
}

} // namespace os
