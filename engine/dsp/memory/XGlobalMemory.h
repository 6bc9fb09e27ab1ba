#pragma once
// The 64-bit engine's memory pool: a range of the process's reservation (XAddressSpace.h says
// how the ranges share it). Every block the voice engine gathers from lives in the reservation,
// so a table is named by a 32-bit offset (in floats) from the reservation's origin.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dsp/memory/XAddressSpace.h"

namespace mv {

class XGlobalMemory {
public:
    static constexpr std::int64_t kMiB = std::int64_t(1) << 20;
    static constexpr std::int64_t kLowRegionCap = std::int64_t(2048) * kMiB;

    // A pool of sizeMiB mebibytes in the process's reservation (the engine's constructor).
    static XGlobalMemory* Create(std::int64_t sizeMiB);
    // totalBytes of space split into a low region of at most lowCapBytes and a high region below
    // it. Throws the "Global memory full" message when the space has no room for the pool.
    XGlobalMemory(XAddressSpace& space, std::int64_t totalBytes, std::int64_t lowCapBytes = kLowRegionCap);
    // Gives the range back to the space, with its pages.
    ~XGlobalMemory();
    XGlobalMemory(const XGlobalMemory&) = delete;
    XGlobalMemory& operator=(const XGlobalMemory&) = delete;

    // Pool size from [Engine] "DAWMemory" (single engine, default 1024) or "Memory" (multi mode,
    // default 2048): values <= 0 take the default, the result is at most 4096 MiB.
    static std::int64_t PoolSizeMiB(bool multiMode, std::int64_t configured);

    // Zeroed, 16-byte aligned block; size >= 0 from the low region, size < 0 (magnitude) from the
    // high region. Throws std::runtime_error "Global memory full (...MB/...MB)!" when it does not fit.
    void* Alloc(std::int64_t size);
    // A block that can be given back with ReleaseBlock and is reused by a request of the same size.
    void* AcquireBlock(std::int64_t size);
    void ReleaseBlock(const void* p);
    // Alloc(size) as an offset in floats from the origin.
    std::int32_t AllocIndex(std::int64_t size);
    // p - origin in floats (logical shift of the 64-bit difference) or in bytes; low 32 bits.
    std::int32_t OffsetOf(const void* p, bool inFloats = true) const;
    // origin + a zero-extended byte offset.
    void* AddressOf(std::uint32_t offset) const;

    // The gather origin: the reservation's, shared by every pool and the table set.
    float* Origin() const { return const_cast<float*>(space_.Origin()); }
    // Where the regions meet: the low region grows up from here, the high region down.
    char* Split() const { return range_.Base + highSize_; }
    std::int64_t TotalSize() const { return totalSize_; }
    std::int64_t LowSize() const { return lowSize_; }
    std::int64_t HighSize() const { return highSize_; }
    // Bytes handed out so far, measured from the split (low) and down from it (high).
    std::int64_t LowUsed() const { return lowCursor_ - highSize_; }
    std::int64_t HighUsed() const { return highSize_ - highCursor_; }
    // Bytes with memory behind them.
    std::int64_t Committed() const { return committedEnd_ - committedStart_; }
    std::size_t BlockRecordCount() const { return blocks_.size(); }

    // "####0.#" with "." as the separator, as the full-pool message writes mebibytes.
    static std::string FormatMiB(double mib);

private:
    struct BlockRecord {
        char* block;
        std::int64_t size;
        bool inUse;
    };
    void commit(std::int64_t from, std::int64_t to);

    XAddressSpace& space_;
    XAddressSpace::Range range_;
    std::vector<BlockRecord> blocks_;
    std::int64_t totalSize_ = 0;
    std::int64_t lowSize_ = 0;
    std::int64_t highSize_ = 0;
    // Byte positions from range_.Base: the low region is [highSize_, highSize_ + lowSize_),
    // the high region [0, highSize_); [committedStart_, committedEnd_) has memory behind it.
    std::int64_t lowCursor_ = 0;
    std::int64_t highCursor_ = 0;
    std::int64_t committedStart_ = 0;
    std::int64_t committedEnd_ = 0;
};

} // namespace mv
