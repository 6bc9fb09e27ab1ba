#include "platform/os/Event.h"

#include "platform/os/AddressWait.h"
#include "platform/os/Cpu.h"
#include "platform/os/Time.h"

namespace os {

bool Event::set() {
    // A waiter counts itself before it looks at the state, so either it sees the signal or this
    // sees the waiter.
    state_.exchange(1);
    bool woke = false;
    // Nappers and waiters are woken even when the event was set already: a quiet set left them
    // asleep.
    if (nappers_.load() != 0) {
        kicks_.fetch_add(1);
        wakeAddress(kicks_, true);
        woke = true;
    }
    if (waiters_.load() != 0) {
        wakeAddress(state_, manual_);
        woke = true;
    }
    return woke;
}

void Event::setQuiet() {
    // Released: what the setter wrote before is there for the thread that takes the signal.
    state_.store(1, std::memory_order_release);
}

void Event::reset() {
    state_.store(0);
}

bool Event::take() {
    if (manual_) return state_.load() == 1;
    int32_t signalled = 1;
    return state_.compare_exchange_strong(signalled, 0);
}

bool Event::poll(int64_t spinNs) {
    if (take()) return true;
    if (spinNs <= 0) return false;
    const int64_t end = counterNow() + int64_t(double(spinNs) * double(counterFrequency()) * 1e-9);
    // About a microsecond of looks between clock reads and yields: a thread of the same real-time
    // class that shares this processor (the setter itself, on a machine with few cores) waits no
    // longer than that for it.
    constexpr int kLooks = 32;
    for (;;) {
        for (int k = 0; k < kLooks; ++k) {
            if (state_.load(std::memory_order_relaxed) != 0 && take()) return true;
            cpuPause();
        }
        if (counterNow() >= end) return take();
        yieldThread();
    }
}

bool Event::nap(int64_t napNs) {
#ifdef _WIN32
    // The system's sleeps last a millisecond or more: a nap left to run out after a lazy set
    // would oversleep the moment it was meant for.
    return waitNs(napNs);
#else
    if (take()) return true;
    const double ticksPerNs = double(counterFrequency()) * 1e-9;
    const int64_t end = counterNow() + int64_t(double(napNs) * ticksPerNs);
    for (;;) {
        const int64_t left = int64_t(double(end - counterNow()) / ticksPerNs);
        if (left <= 0) return take();
        // Counted before the state is looked at, as a waiter is: set() either sees the napper
        // and kicks it, or the napper sees the signal.
        const int32_t kick = kicks_.load();
        nappers_.fetch_add(1);
        const bool signalled = state_.load() != 0;
        if (!signalled) waitOnAddress(kicks_, kick, left);
        nappers_.fetch_sub(1);
        if (signalled || kicks_.load() != kick) return take();
    }
#endif
}

bool Event::wait(int timeoutMs) {
    return waitNs(timeoutMs < 0 ? -1 : int64_t(timeoutMs) * 1'000'000);
}

bool Event::waitNs(int64_t timeoutNs) {
    const double ticksPerNs = double(counterFrequency()) * 1e-9;
    const int64_t end = timeoutNs < 0 ? 0 : counterNow() + int64_t(double(timeoutNs) * ticksPerNs);
    for (;;) {
        if (take()) return true;
        int64_t left = -1;
        if (timeoutNs >= 0) {
            left = int64_t(double(end - counterNow()) / ticksPerNs);
            if (left <= 0) return false;
        }
        waiters_.fetch_add(1);
        if (state_.load() == 0) waitOnAddress(state_, 0, left);
        waiters_.fetch_sub(1);
    }
}

} // namespace os
