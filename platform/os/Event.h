#pragma once
// Auto- and manual-reset events with timed waits.
#if !defined(_WIN32)
#include <condition_variable>
#include <mutex>
#endif

namespace os {

class Event {
public:
    explicit Event(bool manualReset, bool signalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when signalled within timeoutMs; a negative timeout waits forever.
    // An auto-reset event is cleared by the wait that takes it.
    bool wait(int timeoutMs);

private:
#if defined(_WIN32)
    void* handle_; // the system's event object
#else
    std::mutex mutex_;
    std::condition_variable cv_;
    const bool manual_;
    bool state_;
#endif
};

} // namespace os
