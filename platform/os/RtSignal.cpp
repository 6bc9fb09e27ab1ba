#include "platform/os/RtSignal.h"

#include "platform/os/AddressWait.h"
#include "platform/os/Time.h"

namespace os {

void RtSignal::set() {
    // The wake is a system call: only when someone may sleep. A waiter counts itself before the
    // kernel compares the word, and this reads the count after the word is set (both in the one
    // sequentially consistent order), so either the waiter finds the word set and does not sleep,
    // or this sees the waiter and wakes it.
    if (state_.exchange(1) == 0 && waiters_.load() > 0) {
        wakes_.fetch_add(1, std::memory_order_relaxed);
        wakeAddress(state_);
    }
}

bool RtSignal::wait(int64_t timeoutNs) {
    const int64_t deadline = timeoutNs < 0 ? 0 : counterNow() + timeoutNs;
    for (;;) {
        int32_t expected = 1;
        if (state_.compare_exchange_strong(expected, 0)) return true;
        int64_t left = -1;
        if (timeoutNs >= 0) {
            left = deadline - counterNow();
            if (left <= 0) return false;
        }
        // Sleeps only while the word is still 0: a set() between the test above and here wakes at once.
        waiters_.fetch_add(1);
        waitOnAddress(state_, 0, left);
        waiters_.fetch_sub(1);
    }
}

} // namespace os
