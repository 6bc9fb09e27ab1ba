#pragma once
// Waiting on a 32-bit word until another thread changes it: the sleeping side of lock-free
// hand-overs. A wake costs one system call and only when someone may be waiting; neither side
// takes a lock.
#include <atomic>
#include <cstdint>

namespace os {

// Sleeps while word holds expected, at most timeoutNs nanoseconds (negative: no limit). May
// return early (a wake, a signal, a spurious return): the caller looks at the word again.
void waitOnAddress(const std::atomic<int32_t>& word, int32_t expected, int64_t timeoutNs);
// Wakes one thread (or all) sleeping on word.
void wakeAddress(const std::atomic<int32_t>& word, bool all = false);

} // namespace os
