#include "platform/os/RtSignal.h"

#include "platform/os/AddressWait.h"
#include "platform/os/Time.h"

namespace os {

void RtSignal::set() {
    if (state_.exchange(1) == 0) wakeAddress(state_);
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
        waitOnAddress(state_, 0, left);
    }
}

} // namespace os
