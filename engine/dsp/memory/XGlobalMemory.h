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

    // Address space a pool takes at first, for each region, and at least each time it grows: an
    // engine uses a few tens of MiB, so a process holds many engines whatever their pools' limits.
    static constexpr std::int64_t kGrowStep = std::int64_t(64) * kMiB;

    // A pool of sizeMiB mebibytes in the process's reservation (the engine's constructor).
    static XGlobalMemory* Create(std::int64_t sizeMiB);
    // A pool of at most totalBytes split into a low region of at most lowCapBytes and a high region.
    // It takes space for up to kGrowStep of each region now and more as its blocks need it. Throws
    // the "Global memory full" message when the space has no room for what it takes.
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
    // A low block whose pages appear at their first write (or an explicit populate), not at once:
    // it takes whole granules of its own, so that no block handed out later shares a granule with
    // it and misses its own pages' population.
    void* AllocOnUse(std::int64_t size);
    // Off: blocks handed out from now on get their pages at their first write, not at once. For a
    // pool that only builders off the audio thread write, where a block may stay unwritten.
    void SetPopulate(bool populate) { populate_ = populate; }
    // Alloc(size) as an offset in floats from the origin.
    std::int32_t AllocIndex(std::int64_t size);
    // p - origin in floats (logical shift of the 64-bit difference) or in bytes; low 32 bits.
    std::int32_t OffsetOf(const void* p, bool inFloats = true) const;
    // origin + a zero-extended byte offset.
    void* AddressOf(std::uint32_t offset) const;

    // The gather origin: the reservation's, shared by every pool and the table set.
    float* Origin() const { return const_cast<float*>(space_.Origin()); }
    // Where the regions meet in the first range: the low region grows up from here, the high
    // region down (each continues in ranges of its own when the first is full).
    char* Split() const { return split_; }
    std::int64_t TotalSize() const { return totalSize_; }
    std::int64_t LowSize() const { return lowSize_; }
    std::int64_t HighSize() const { return highSize_; }
    // Bytes handed out so far, measured from the split (low) and down from it (high).
    std::int64_t LowUsed() const { return lowUsedBefore_ + (lowCursor_ - lowStart_); }
    std::int64_t HighUsed() const { return highUsedBefore_ + (highTop_ - highCursor_); }
    // Bytes with memory behind them.
    std::int64_t Committed() const;
    // Address space the pool has taken.
    std::int64_t Taken() const;
    // The reservation's ranges the pool holds (it grows a range at a time).
    int Ranges() const { return int(chunks_.size()); }
    XAddressSpace::Range RangeAt(int i) const { return chunks_[std::size_t(i)].range; }
    std::size_t BlockRecordCount() const { return blocks_.size(); }

    // "####0.#" with "." as the separator, as the full-pool message writes mebibytes.
    static std::string FormatMiB(double mib);

private:
    struct BlockRecord {
        char* block;
        std::int64_t size;
        bool inUse;
    };
    // A range taken from the space: [base, end); its pages committed in [committedFrom, committedTo).
    struct Chunk {
        XAddressSpace::Range range;
        char* committedFrom;
        char* committedTo;
    };
    void* allocLow(std::int64_t size, std::int64_t spill);
    // Takes a further range of at least bytes for one region; the pool's first range otherwise.
    Chunk& grow(std::int64_t bytes);

    XAddressSpace& space_;
    XAddressSpace::Range
        range_; // the first range: the high region's start below the split, the low one's above
    std::vector<Chunk> chunks_; // chunks_[0] is range_; later ones were taken as the pool grew
    std::vector<BlockRecord> blocks_;
    std::int64_t totalSize_ = 0;
    std::int64_t lowSize_ = 0;
    std::int64_t highSize_ = 0;
    char* split_ = nullptr;
    // The low region grows up in its current chunk, the high region down in its own.
    std::size_t lowChunk_ = 0, highChunk_ = 0;
    char* lowStart_ = nullptr; // where the low region began in its current chunk
    char* lowCursor_ = nullptr;
    char* lowEnd_ = nullptr;
    std::int64_t lowUsedBefore_ = 0; // handed out in the low region's earlier chunks
    char* highTop_ = nullptr;        // where the high region began in its current chunk
    char* highCursor_ = nullptr;
    char* highFloor_ = nullptr;
    std::int64_t highUsedBefore_ = 0;
    bool populate_ = true;
};

} // namespace mv
