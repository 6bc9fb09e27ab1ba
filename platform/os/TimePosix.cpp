/*
 * Sleeping, yielding, monotonic time and process CPU time for POSIX systems, built on the standard
 * library's clocks and getrusage, with no state kept between calls.
 */
#include "platform/os/Time.h"

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace os {

void sleepMs(unsigned ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void yieldThread() {
    std::this_thread::yield();
}

int64_t counterNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t counterFrequency() {
    return 1'000'000'000;
}

double processCpuSeconds() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0.0;
    // Seconds and microseconds come in separate fields: 1 s and 500000 us add up to 1.5.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

} // namespace os
