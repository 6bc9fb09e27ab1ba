/*
 * Serves heap blocks in two ways: releasable ones, counted while they are out, and kept ones,
 * listed under a lock until the destructor frees them.
 */
#include "engine/patch/XWaveMemory.h"

#include <new>

#include "common/CommonUnit.h"

namespace mv {

namespace {

void* alignedOrThrow(void*& raw, std::int64_t bytes) {
    // A negative size counts as its absolute value.
    void* p = AlignedAlloc(raw, std::size_t(bytes < 0 ? -bytes : bytes));
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

XHeapWaveMemory::~XHeapWaveMemory() {
    for (void*& raw : kept_) FreeBlock(raw);
}

XWaveBlock XHeapWaveMemory::AcquireBlock(std::int64_t bytes) {
    XWaveBlock b;
    b.Data = static_cast<float*>(alignedOrThrow(b.Raw, bytes));
    ownerSums_.Add(bytes < 0 ? -bytes : bytes);
    ++live_;
    return b;
}

void XHeapWaveMemory::ReleaseBlock(void* raw) {
    if (!raw) return;
    FreeBlock(raw);
    --live_;
}

void* XHeapWaveMemory::Alloc(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    // Room is made before allocating, so push_back cannot throw afterwards and leak the new block.
    kept_.reserve(kept_.size() + 1);
    void* raw = nullptr;
    void* p = alignedOrThrow(raw, bytes);
    kept_.push_back(raw);
    ownerSums_.Add(bytes < 0 ? -bytes : bytes);
    return p;
}

XHeapWaveMemory& ProcessHeapWaveMemory() {
    static XHeapWaveMemory memory;
    return memory;
}

} // namespace mv
