/*
 * Puts threads to sleep and wakes them with the Linux futex call, using private futexes, which
 * work only between threads of one process.
 */
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "platform/os/AddressWait.h"

namespace os {
namespace {

int32_t* wordAddress(const std::atomic<int32_t>& word) {
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  std::atomic<int32_t>::is_always_lock_free);
    return reinterpret_cast<int32_t*>(const_cast<std::atomic<int32_t>*>(&word));
}

} // namespace

void waitOnAddress(const std::atomic<int32_t>& word, int32_t expected, int64_t timeoutNs) {
    timespec limit{};
    timespec* relative = nullptr;
    if (timeoutNs >= 0) {
        limit.tv_sec = time_t(timeoutNs / 1'000'000'000);
        limit.tv_nsec = long(timeoutNs % 1'000'000'000);
        relative = &limit;
    }
    // The kernel compares the word with expected before it sleeps, so a change made just before
    // this call makes it return at once and no wake is lost.
    syscall(SYS_futex, wordAddress(word), FUTEX_WAIT_PRIVATE, expected, relative, nullptr, 0);
}

void wakeAddress(const std::atomic<int32_t>& word, bool all) {
    syscall(SYS_futex, wordAddress(word), FUTEX_WAKE_PRIVATE, all ? INT_MAX : 1, nullptr, nullptr, 0);
}

} // namespace os
