#pragma once
// The wall clock the paced benchmarks keep their blocks to: the monotonic clock in nanoseconds, and
// a sleep until an absolute point of it (a signal does not cut it short).
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace paced {

inline int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

inline void SleepUntil(int64_t ns) {
    timespec t{};
    t.tv_sec = time_t(ns / 1'000'000'000);
    t.tv_nsec = long(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
}

} // namespace paced
