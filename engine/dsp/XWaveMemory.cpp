/*
 * Hands out wave data blocks and takes them back, either from the heap, with a mutex-guarded map
 * from aligned to raw pointers, or by forwarding to the engine pool.
 */
#include "engine/dsp/XWaveMemory.h"

#include <new>

#include "engine/core/CommonUnit.h"
#include "engine/dsp/XGlobalMemory.h"

namespace mv {

XHeapWaveMemory::~XHeapWaveMemory() {
    // Blocks still out are freed here, so no pointer may outlive this object.
    for (auto& [aligned, raw] : raw_) FreeBlock(raw);
}

void* XHeapWaveMemory::AcquireBlock(std::int64_t bytes) {
    // A negative size counts by magnitude: -64 asks for 64 bytes.
    if (bytes < 0) bytes = -bytes;
    void* raw = nullptr;
    void* p = AlignedAlloc(raw, std::size_t(bytes));
    if (!p) throw std::bad_alloc();
    std::lock_guard lock(mutex_);
    try {
        raw_.emplace(p, raw);
    } catch (...) {
        // The map never took the block, so nothing else would free it.
        FreeBlock(raw);
        throw;
    }
    return p;
}

void XHeapWaveMemory::ReleaseBlock(const void* p) {
    std::lock_guard lock(mutex_);
    auto it = raw_.find(p);
    // Null or already released pointers end here.
    if (it == raw_.end()) return;
    FreeBlock(it->second);
    raw_.erase(it);
}

std::size_t XHeapWaveMemory::LiveBlocks() const {
    std::lock_guard lock(mutex_);
    return raw_.size();
}

void* XPoolWaveMemory::AcquireBlock(std::int64_t bytes) {
    return pool_.AcquireBlock(bytes);
}
void XPoolWaveMemory::ReleaseBlock(const void* p) {
    pool_.ReleaseBlock(p);
}
void* XPoolWaveMemory::Alloc(std::int64_t bytes) {
    return pool_.Alloc(bytes);
}
const float* XPoolWaveMemory::Origin() const {
    return pool_.Origin();
}

} // namespace mv
