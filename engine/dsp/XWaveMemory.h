#pragma once
// Where wave and table data live. In 64-bit builds everything the kernels gather from comes from
// the engine's pool; in 32-bit builds from the heap, with origin 0. Blocks are zeroed and 16-byte
// aligned; a failed request throws (std::bad_alloc or the pool's "Global memory full" message).
//
// A rebuildable block is named by its raw pointer, which a descriptor keeps in RawBlock. Heap
// blocks follow the record's rule (AlignedAlloc into RawBlock, FreeWaveTableData frees them);
// pool blocks go back to the pool for the next build of the same size.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/dsp/GatherOrigin.h"

namespace mv {

class XGlobalMemory;

struct XWaveBlock {
    float* Data = nullptr; // 16-byte aligned
    void* Raw = nullptr;   // what ReleaseBlock takes
};

class XWaveMemory {
public:
    virtual ~XWaveMemory() = default;
    // A block for data that may be rebuilt.
    virtual XWaveBlock AcquireBlock(std::int64_t bytes) = 0;
    virtual void ReleaseBlock(void* raw) = 0;
    // A block kept for the life of this memory.
    virtual void* Alloc(std::int64_t bytes) = 0;
    virtual const float* Origin() const = 0;

    GatherOffset OffsetOf(const void* p) const { return GatherOffsetOf(Origin(), p); }
    float* AllocFloats(std::int64_t count) { return static_cast<float*>(Alloc(count * 4)); }
};

// Heap blocks, origin 0 (the 32-bit build, and work that is never gathered from).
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

// The process-wide heap memory: the record's own descriptors (contour waves, part wavetables,
// generator waves) are built here until the 64-bit build routes them to its pool.
XHeapWaveMemory& ProcessHeapWaveMemory();

// Blocks from an engine pool; the pool must outlive every table built from it.
class XPoolWaveMemory final : public XWaveMemory {
public:
    explicit XPoolWaveMemory(XGlobalMemory& pool) : pool_(pool) {}
    XWaveBlock AcquireBlock(std::int64_t bytes) override;
    void ReleaseBlock(void* raw) override;
    void* Alloc(std::int64_t bytes) override;
    const float* Origin() const override;

private:
    XGlobalMemory& pool_;
};

} // namespace mv
