#pragma once
// Threads with the knobs the engine's workers need: stack size, priority and processor affinity.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace os {

struct ThreadOptions {
    size_t stackSize = 0;      // 0 = system default
    int priority = 0;          // Windows scale: 2 highest, 1 above normal, 0 normal, negative below
    uint64_t affinityMask = 0; // 0 = leave unset
};

class Thread {
public:
    Thread();
    ~Thread(); // joins a running thread
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread; false when the thread could not be created.
    bool start(std::function<void()> body, const ThreadOptions& options = {});
    void join();
    bool joinable() const;
    // Lets a thread that will not end go on its own (a plug-in that hangs in it); nothing joins it.
    void detach();

    // Both answer false when the system refuses (e.g. no permission for a raised priority).
    bool setPriority(int priority);
    bool setAffinity(uint64_t mask);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Applies to the calling thread.
bool setCurrentThreadPriority(int priority);
bool setCurrentThreadAffinity(uint64_t mask);
// Names the calling thread for the system's tools (top, /proc; at most 15 bytes are kept); false
// where the system has no names.
bool setCurrentThreadName(const char* name);

// How many threads this process runs now (0 when the system does not say).
int processThreadCount();
// The calling thread's priority in the real-time class (first-in-first-out or round-robin
// scheduling; on Windows the time-critical level), 0 when it runs in the ordinary class.
int currentRealtimePriority();
// Moves the calling thread into the real-time class at priority (1..99; Windows has one level),
// or back to the ordinary class with 0; false when the system refuses.
bool setCurrentThreadRealtime(int priority);
// A cheap identity of the calling thread.
uint64_t currentThreadId();
// The processor the calling thread runs on now (-1 where the system does not tell).
int currentProcessor();

// What the calling thread has met so far: page faults (memory or code touched for the first time)
// voluntary context switches (waits) and involuntary ones (preempted by another thread). False where
// the system does not count them per thread.
struct ThreadStalls {
    int64_t pageFaults = 0;
    int64_t waits = 0;
    int64_t preemptions = 0;
};
bool currentThreadStalls(ThreadStalls& stalls);
// The processor time the calling thread has used, in nanoseconds (-1 where the system does not
// tell): unlike the wall clock it does not grow while the thread is preempted.
int64_t currentThreadCpuNs();

} // namespace os
