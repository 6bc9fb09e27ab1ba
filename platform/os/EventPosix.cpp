/*
 * The flag is guarded by a mutex, and a condition variable carries the wake-up from a setter to
 * the threads in wait.
 */
#include "platform/os/Event.h"

#include <chrono>

namespace os {

Event::Event(bool manualReset, bool signalled) : manual_(manualReset), state_(signalled) {}

Event::~Event() = default;

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = true;
    }
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = false;
}

bool Event::wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs < 0)
        cv_.wait(lock, [this] { return state_; });
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return state_; }))
        return false;
    // Cleared under the same lock that saw it set, so one signal lets a single waiter through.
    if (!manual_) state_ = false;
    return true;
}

} // namespace os
