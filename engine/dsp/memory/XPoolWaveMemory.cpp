/*
 * Passes wave-memory requests on to a bump-allocating pool and books their cost. Each allocating
 * call adds the growth of the pool's used total to the owner sums; one that throws adds nothing.
 */
#include "engine/dsp/memory/XPoolWaveMemory.h"

#include "engine/dsp/memory/XAddressSpace.h"
#include "engine/dsp/memory/XGlobalMemory.h"

namespace mv {

XPoolWaveMemory::XPoolWaveMemory(XGlobalMemory& pool) : pool_(pool) {}

// owned_ is declared before pool_, so it already holds the pool when the reference binds.
XPoolWaveMemory::XPoolWaveMemory(std::unique_ptr<XGlobalMemory> pool)
    : owned_(std::move(pool)), pool_(*owned_) {}

// Defaulted here because deleting the owned pool needs the complete XGlobalMemory type.
XPoolWaveMemory::~XPoolWaveMemory() = default;

XWaveBlock XPoolWaveMemory::AcquireBlock(std::int64_t bytes) {
    const std::int64_t before = pool_.LowUsed() + pool_.HighUsed();
    void* p = pool_.AcquireBlock(bytes);
    // With the low cursor 8 bytes past a 16-byte boundary, a new 100-byte block adds 108; a reused
    // one adds 0.
    ownerSums_.Add(pool_.LowUsed() + pool_.HighUsed() - before);
    return {static_cast<float*>(p), p};
}

// The pool's cursors stay put, so a released block remains counted.
void XPoolWaveMemory::ReleaseBlock(void* raw) {
    pool_.ReleaseBlock(raw);
}

void* XPoolWaveMemory::Alloc(std::int64_t bytes) {
    const std::int64_t before = pool_.LowUsed() + pool_.HighUsed();
    void* p = pool_.Alloc(bytes);
    ownerSums_.Add(pool_.LowUsed() + pool_.HighUsed() - before);
    return p;
}

void* XPoolWaveMemory::AllocOnUse(std::int64_t bytes) {
    const std::int64_t before = pool_.LowUsed() + pool_.HighUsed();
    void* p = pool_.AllocOnUse(bytes);
    // Counts whole granules plus the padding before them, even for one byte.
    ownerSums_.Add(pool_.LowUsed() + pool_.HighUsed() - before);
    return p;
}

void XPoolWaveMemory::Populate(void* p, std::int64_t bytes) {
    char* from = static_cast<char*>(p);
    XAddressSpace::Populate(from, from + bytes);
}

const float* XPoolWaveMemory::Origin() const {
    return pool_.Origin();
}

std::unique_ptr<XWaveMemory> CreatePoolMemory(std::int64_t sizeMiB) {
    if constexpr (sizeof(void*) == 4) {
        return std::make_unique<XHeapWaveMemory>();
    } else {
        return std::make_unique<XPoolWaveMemory>(
            std::unique_ptr<XGlobalMemory>(XGlobalMemory::Create(sizeMiB)));
    }
}

} // namespace mv
