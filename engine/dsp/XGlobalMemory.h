#pragma once
// The 64-bit engine's memory pool. Every block the voice engine gathers from lives here, so a
// table can be named by a 32-bit offset (in floats) from the pool's origin.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

class XGlobalMemory {
public:
    static constexpr std::int64_t kMiB = std::int64_t(1) << 20;
    static constexpr std::int64_t kLowRegionCap = std::int64_t(2048) * kMiB;

    // A pool of sizeMiB mebibytes (the engine's constructor).
    static XGlobalMemory* Create(std::int64_t sizeMiB);
    // totalBytes split into a low region of at most lowCapBytes and a high region below it.
    // Tests inject small sizes here; the engine uses Create.
    XGlobalMemory(std::int64_t totalBytes, std::int64_t lowCapBytes = kLowRegionCap);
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
    // origin + a zero-extended byte offset (low region only).
    void* AddressOf(std::uint32_t offset) const;

    float* Origin() const { return reinterpret_cast<float*>(base_ + highSize_); }
    std::int64_t TotalSize() const { return totalSize_; }
    std::int64_t LowSize() const { return lowSize_; }
    std::int64_t HighSize() const { return highSize_; }
    // Bytes handed out so far, measured from the origin (low) and down from it (high).
    std::int64_t LowUsed() const { return lowCursor_ - highSize_; }
    std::int64_t HighUsed() const { return highSize_ - highCursor_; }
    std::size_t BlockRecordCount() const { return blocks_.size(); }

    // "####0.#" with "." as the separator, as the full-pool message writes mebibytes.
    static std::string FormatMiB(double mib);

private:
    struct BlockRecord {
        char* block;
        std::int64_t size;
        bool inUse;
    };

    std::vector<BlockRecord> blocks_;
    void* raw_ = nullptr;
    char* base_ = nullptr;
    std::int64_t totalSize_ = 0;
    std::int64_t lowSize_ = 0;
    std::int64_t highSize_ = 0;
    // Cursors are byte positions from base_: the low region is [highSize_, highSize_ + lowSize_),
    // the high region [0, highSize_).
    std::int64_t lowCursor_ = 0;
    std::int64_t highCursor_ = 0;
};

} // namespace mv
