#include <windows.h>

#include "platform/os/Time.h"

namespace os {

void sleepMs(unsigned ms) {
    Sleep(ms);
}

void yieldThread() {
    Sleep(0);
}

namespace {

int64_t performanceFrequency() {
    // Fixed at boot; asking once is enough.
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    return frequency;
}

} // namespace

int64_t counterNow() {
    // Scaled to nanoseconds as on the other systems, whole seconds and the rest apart so the
    // product cannot overflow.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t f = performanceFrequency();
    const int64_t ticks = now.QuadPart;
    return ticks / f * 1'000'000'000 + ticks % f * 1'000'000'000 / f;
}

int64_t counterFrequency() {
    return 1'000'000'000;
}

double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    auto seconds = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7; // 100 ns units
    };
    return seconds(kernel) + seconds(user);
}

} // namespace os
