#pragma once
// Where wave and table data live. In 64-bit builds everything the kernels gather from comes from
// the engine's pool; in 32-bit builds from the heap, with origin 0. Blocks are zeroed and 16-byte
// aligned; a failed request throws (std::bad_alloc or the pool's "Global memory full" message).
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "engine/dsp/GatherOrigin.h"

namespace mv {

class XGlobalMemory;

class XWaveMemory {
public:
    virtual ~XWaveMemory() = default;
    // A block for data that may be rebuilt: ReleaseBlock gives it back.
    virtual void* AcquireBlock(std::int64_t bytes) = 0;
    virtual void ReleaseBlock(const void* p) = 0;
    // A block kept for the life of this memory.
    virtual void* Alloc(std::int64_t bytes) = 0;
    virtual const float* Origin() const = 0;

    GatherOffset OffsetOf(const void* p) const { return GatherOffsetOf(Origin(), p); }
    float* AllocFloats(std::int64_t count) { return static_cast<float*>(Alloc(count * 4)); }
};

// Heap blocks, origin 0 (the 32-bit build and work that is never gathered from).
class XHeapWaveMemory final : public XWaveMemory {
public:
    XHeapWaveMemory() = default;
    ~XHeapWaveMemory() override;
    XHeapWaveMemory(const XHeapWaveMemory&) = delete;
    XHeapWaveMemory& operator=(const XHeapWaveMemory&) = delete;

    void* AcquireBlock(std::int64_t bytes) override;
    void ReleaseBlock(const void* p) override;
    void* Alloc(std::int64_t bytes) override { return AcquireBlock(bytes); }
    const float* Origin() const override { return nullptr; }
    std::size_t LiveBlocks() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<const void*, void*> raw_; // aligned pointer -> raw block
};

// Blocks from an engine pool; the pool must outlive every table built from it.
class XPoolWaveMemory final : public XWaveMemory {
public:
    explicit XPoolWaveMemory(XGlobalMemory& pool) : pool_(pool) {}
    void* AcquireBlock(std::int64_t bytes) override;
    void ReleaseBlock(const void* p) override;
    void* Alloc(std::int64_t bytes) override;
    const float* Origin() const override;

private:
    XGlobalMemory& pool_;
};

} // namespace mv
