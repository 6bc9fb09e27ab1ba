#include "tests/support/AllocationCounter.h"

#include "platform/os/Sanitizers.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif
#include <new>
#if MV_THREAD_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
thread_local long threadAllocations = 0;

void countAllocation() {
    ++threadAllocations;
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}

#if MV_THREAD_SANITIZER
// ThreadSanitizer's runtime defines operator new and delete itself, so a program's own collide
// with them at the link: there its allocation hook counts, which sees malloc's blocks as well as
// new's. Installed before main, on the only thread there is then, as the runtime asks.
void onMalloc(const volatile void*, size_t) {
    countAllocation();
}
void onFree(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree);
#else
// The Windows C runtime has no aligned_alloc, and its aligned blocks need their own free.
#if defined(_WIN32)
void* alignedAllocate(size_t align, size_t size) {
    return _aligned_malloc(size, align);
}
void alignedFree(void* p) {
    _aligned_free(p);
}
#else
void* alignedAllocate(size_t align, size_t size) {
    return std::aligned_alloc(align, size);
}
void alignedFree(void* p) {
    std::free(p);
}
#endif

void* allocate(size_t size, size_t align) {
    countAllocation();
    void* p = align <= alignof(std::max_align_t) ? std::malloc(size ? size : 1)
                                                 : alignedAllocate(align, (size + align - 1) / align * align);
    if (!p) throw std::bad_alloc();
    return p;
}
#endif

} // namespace

namespace mvtest {

void StartCountingAllocations() {
    allocations = 0;
    counting = true;
}

long StopCountingAllocations() {
    counting = false;
    return allocations.load();
}

long ThreadAllocations() {
    return threadAllocations;
}

} // namespace mvtest

#if !MV_THREAD_SANITIZER
// These operators are the allocator pair: memory from the counting new goes back through free. GCC
// sees new's result reach free once it inlines a delete and takes it for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
    return allocate(size, 0);
}
void* operator new[](size_t size) {
    return allocate(size, 0);
}
void* operator new(size_t size, std::align_val_t align) {
    return allocate(size, size_t(align));
}
void* operator new[](size_t size, std::align_val_t align) {
    return allocate(size, size_t(align));
}
// The standard library's nothrow forms (std::stable_sort's buffer) must come from the same pair.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, size_t(align));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, size_t(align));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    alignedFree(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    alignedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    alignedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    alignedFree(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    alignedFree(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    alignedFree(p);
}
#endif
