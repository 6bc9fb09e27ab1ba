/*
 * Counts allocations through whichever of two sources is present, found by testing weak symbols
 * for null. Sanitizer hooks win over the preloaded counter. An AllocationWindow arms its own
 * thread, and callers compare allocationCount before and after. Asking for the counter or the
 * count installs the hooks, so do that before opening a window.
 */
#include "tools/vsthost/validate/AllocationProbe.h"

#include <atomic>
#include <cstddef>
#include <mutex>

// Present only when their libraries are: the counting allocator preloaded, or a sanitizer runtime.
extern "C" {
__attribute__((weak)) void mv_alloccount_arm(int on);
__attribute__((weak)) long mv_alloccount_total();
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                                     size_t),
                                                                    void (*onFree)(const volatile void*));
}

namespace vsthost::validate {

namespace {

thread_local bool armedHere = false;
std::atomic<long> hookedCount{0};
std::once_flag hooksInstalled;

// Runs inside the allocator, so it must not allocate itself.
void onMalloc(const volatile void*, size_t) {
    if (armedHere) hookedCount.fetch_add(1, std::memory_order_relaxed);
}

void onFree(const volatile void*) {}

bool preloaded() {
    return mv_alloccount_arm != nullptr && mv_alloccount_total != nullptr;
}

bool sanitizerHooks() {
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) return false;
    // Installed once per process; a second registration could count each allocation twice.
    std::call_once(hooksInstalled, [] { __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree); });
    return true;
}

} // namespace

const char* allocationCounter() {
    if (sanitizerHooks()) return "sanitizer hooks";
    if (preloaded()) return "LD_PRELOAD counter";
    return nullptr;
}

long allocationCount() {
    if (sanitizerHooks()) return hookedCount.load();
    if (preloaded()) return mv_alloccount_total();
    return 0;
}

// Only the outermost window on a thread arms and disarms, so a nested one cannot end counting
// early.
AllocationWindow::AllocationWindow() : armed_(!armedHere) {
    if (!armed_) return;
    armedHere = true;
    if (preloaded()) mv_alloccount_arm(1);
}

AllocationWindow::~AllocationWindow() {
    if (!armed_) return;
    armedHere = false;
    if (preloaded()) mv_alloccount_arm(0);
}

} // namespace vsthost::validate
