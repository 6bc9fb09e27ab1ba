/*
 * Builds the auto-reset event on a futex: state_ is 1 while a signal is pending. set() wakes one
 * sleeper only when it turns 0 into 1, so repeated sets merge into one signal; wait() takes it by
 * swapping 1 back to 0.
 */
#include "platform/os/RtSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/os/Time.h"

namespace os {
namespace {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));

int32_t* word(std::atomic<int32_t>& state) {
    return reinterpret_cast<int32_t*>(&state);
}

} // namespace

void RtSignal::set() {
    if (state_.exchange(1) == 0) syscall(SYS_futex, word(state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool RtSignal::wait(int64_t timeoutNs) {
    const int64_t deadline = timeoutNs < 0 ? 0 : counterNow() + timeoutNs;
    for (;;) {
        int32_t expected = 1;
        if (state_.compare_exchange_strong(expected, 0)) return true;
        timespec remaining{};
        timespec* limit = nullptr;
        if (timeoutNs >= 0) {
            // Recomputed on each pass from the fixed deadline, so early wake-ups do not lengthen
            // the wait.
            const int64_t left = deadline - counterNow();
            if (left <= 0) return false;
            // 1,500,000,000 ns splits into 1 s and 500,000,000 ns.
            remaining.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            remaining.tv_nsec = static_cast<long>(left % 1'000'000'000);
            limit = &remaining;
        }
        // Sleeps only while the word is still 0: a set() between the test above and here wakes at once.
        syscall(SYS_futex, word(state_), FUTEX_WAIT_PRIVATE, 0, limit, nullptr, 0);
    }
}

} // namespace os
