#pragma once
// Where wave data, contour points and tables live. In 64-bit builds everything the kernels gather
// from comes from the process's reservation (an engine's pool or the shared table set); in 32-bit
// builds from the heap, with origin 0. Blocks are zeroed and 16-byte aligned; a failed request
// throws (std::bad_alloc or the pool's "Global memory full" message).
//
// A block goes back to the memory that made it: a descriptor that owns data keeps that memory
// in Owner and its block in RawBlock, and FreeWaveTableData gives it back there.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/patch/GatherOrigin.h"
#include "engine/patch/MemoryOwners.h"

namespace mv {

struct XWaveBlock {
    float* Data = nullptr; // 16-byte aligned
    void* Raw = nullptr;   // what ReleaseBlock takes
};

class XWaveMemory {
public:
    virtual ~XWaveMemory() = default;
    // A block for data that may be rebuilt or given back.
    virtual XWaveBlock AcquireBlock(std::int64_t bytes) = 0;
    virtual void ReleaseBlock(void* raw) = 0;
    // A block kept for the life of this memory.
    virtual void* Alloc(std::int64_t bytes) = 0;
    // The same, its pages in memory only once Populate asks for them (or at their first write):
    // records that may never be used take address space only.
    virtual void* AllocOnUse(std::int64_t bytes) { return Alloc(bytes); }
    // Brings [p, p + bytes) of such a block into memory. Not for the audio thread.
    virtual void Populate(void* p, std::int64_t bytes) {
        (void)p;
        (void)bytes;
    }
    virtual const float* Origin() const = 0;

    GatherOffset OffsetOf(const void* p) const { return GatherOffsetOf(Origin(), p); }
    float* AllocFloats(std::int64_t count) { return static_cast<float*>(Alloc(count * 4)); }

    // Bytes this memory took for the owner (new blocks only: a block given back and taken again
    // counts once).
    std::int64_t OwnedBytes(MemoryOwner owner) const { return ownerSums_.Bytes(owner); }

protected:
    MemoryOwnerSums ownerSums_;
};

// Heap blocks, origin 0: the 32-bit build, and records that belong to no engine.
class XHeapWaveMemory final : public XWaveMemory {
public:
    XHeapWaveMemory() = default;
    ~XHeapWaveMemory() override;
    XHeapWaveMemory(const XHeapWaveMemory&) = delete;
    XHeapWaveMemory& operator=(const XHeapWaveMemory&) = delete;

    XWaveBlock AcquireBlock(std::int64_t bytes) override;
    void ReleaseBlock(void* raw) override;
    void* Alloc(std::int64_t bytes) override;
    const float* Origin() const override { return nullptr; }
    // Rebuildable blocks handed out and not yet given back.
    std::int64_t LiveBlocks() const { return live_.load(); }

private:
    std::mutex mutex_;
    std::vector<void*> kept_; // raw blocks of Alloc, freed with this memory
    std::atomic<std::int64_t> live_{0};
};

// The process-wide heap memory: what records without an engine (the user's init patch, the
// defaults record) build into.
XHeapWaveMemory& ProcessHeapWaveMemory();

} // namespace mv
