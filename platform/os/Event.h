#pragma once
// Auto- and manual-reset events with timed waits. Setting takes no lock: one atomic exchange,
// and a wake only when a thread waits, so the audio thread may set one.
#include <atomic>
#include <cstdint>

namespace os {

class Event {
public:
    explicit Event(bool manualReset, bool signalled = false)
        : state_(signalled ? 1 : 0), manual_(manualReset) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // True when it woke a sleeping waiter (a system call); setting an event nobody sleeps on
    // costs one atomic exchange.
    bool set();
    // Sets the event and wakes nobody: a thread inside a nap or a timed wait takes it when that
    // ends. Never a system call; for a setter that must not make one and a waiter that never
    // sleeps without a limit.
    void setQuiet();
    void reset();
    // True when signalled within timeoutMs; a negative timeout waits forever.
    // An auto-reset event is cleared by the wait that takes it.
    bool wait(int timeoutMs);
    bool waitNs(int64_t timeoutNs);
    // Looks for the signal without sleeping, for at most spinNs: a thread that expects a set
    // within about that long takes it without a wake-up's latency, and the setter makes no system
    // call. Pause hints between looks, and now and then the processor goes to another thread that
    // wants it. True when it took the signal; false once the time is up (the caller then waits).
    bool poll(int64_t spinNs);
    // Sleeps about napNs, or until set() (not setQuiet()), then takes the signal if it is there.
    // For a thread that knows when it will be needed: a setter in a hurry still wakes it, one that
    // is not leaves it to wake on its own time and makes no system call. Where the system cannot
    // sleep that finely, a nap is a waitNs.
    bool nap(int64_t napNs);

private:
    bool take();

    std::atomic<int32_t> state_;      // 1 signalled
    std::atomic<int32_t> waiters_{0}; // threads inside wait
    std::atomic<int32_t> nappers_{0}; // threads inside nap
    std::atomic<int32_t> kicks_{0};   // bumped by set() to end the naps
    const bool manual_;
};

} // namespace os
