#pragma once
// An auto-reset event for real-time threads: setting and waiting take no lock (a futex underneath),
// so a thread at real-time priority never waits behind one that holds a mutex.
#include <atomic>
#include <cstdint>

namespace os {

class RtSignal {
public:
    RtSignal() = default;
    RtSignal(const RtSignal&) = delete;
    RtSignal& operator=(const RtSignal&) = delete;

    // Wakes one waiter, or lets the next wait pass at once.
    void set();
    // Clears a signal nobody took.
    void reset() { state_.store(0); }
    // True when signalled within timeoutNs (a negative timeout waits without limit); the wait that
    // takes the signal clears it.
    bool wait(int64_t timeoutNs);

    // How many times set() had to wake a sleeper (a system call each); for tests and measurements.
    int64_t Wakes() const { return wakes_.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> state_{0};
    std::atomic<int32_t> waiters_{0}; // threads between deciding to sleep and waking up
    std::atomic<int64_t> wakes_{0};
};

} // namespace os
