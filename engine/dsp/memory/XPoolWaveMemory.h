#pragma once
// Wave and table memory in a pool of the process's reservation, and the memory an engine or the
// shared table set gets: such a pool in 64-bit builds, the heap in 32-bit builds.
#include <cstdint>
#include <memory>

#include "engine/patch/XWaveMemory.h"

namespace mv {

class XGlobalMemory;

// Blocks from a pool; the pool must outlive every table built from it.
class XPoolWaveMemory final : public XWaveMemory {
public:
    explicit XPoolWaveMemory(XGlobalMemory& pool);
    // Owns the pool: it goes, and its range with it, when this memory goes.
    explicit XPoolWaveMemory(std::unique_ptr<XGlobalMemory> pool);
    ~XPoolWaveMemory() override;

    XWaveBlock AcquireBlock(std::int64_t bytes) override;
    void ReleaseBlock(void* raw) override;
    void* Alloc(std::int64_t bytes) override;
    void* AllocOnUse(std::int64_t bytes) override;
    void Populate(void* p, std::int64_t bytes) override;
    const float* Origin() const override;
    XGlobalMemory& Pool() const { return pool_; }

private:
    std::unique_ptr<XGlobalMemory> owned_;
    XGlobalMemory& pool_;
};

// A memory of sizeMiB: a pool of that size in the process's reservation in 64-bit builds
// (throws "Global memory full" when it does not fit), the heap in 32-bit builds.
std::unique_ptr<XWaveMemory> CreatePoolMemory(std::int64_t sizeMiB);

} // namespace mv
