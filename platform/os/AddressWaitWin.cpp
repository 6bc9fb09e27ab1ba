// windows.h first: the other system headers build on it.
#include <windows.h>

#include <synchapi.h>

#include "platform/os/AddressWait.h"

namespace os {
namespace {

volatile void* wordAddress(const std::atomic<int32_t>& word) {
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  std::atomic<int32_t>::is_always_lock_free);
    return const_cast<std::atomic<int32_t>*>(&word);
}

} // namespace

void waitOnAddress(const std::atomic<int32_t>& word, int32_t expected, int64_t timeoutNs) {
    // Milliseconds, rounded up so a short wait still sleeps; INFINITE is reserved for no limit.
    DWORD ms = INFINITE;
    if (timeoutNs >= 0) {
        const int64_t rounded = (timeoutNs + 999'999) / 1'000'000;
        ms = rounded >= int64_t(INFINITE) ? INFINITE - 1 : DWORD(rounded);
    }
    WaitOnAddress(wordAddress(word), &expected, sizeof(expected), ms);
}

void wakeAddress(const std::atomic<int32_t>& word, bool all) {
    void* p = const_cast<void*>(wordAddress(word));
    if (all)
        WakeByAddressAll(p);
    else
        WakeByAddressSingle(p);
}

} // namespace os
