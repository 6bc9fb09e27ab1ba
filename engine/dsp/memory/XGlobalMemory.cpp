#include "engine/dsp/memory/XGlobalMemory.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace mv {

namespace {

constexpr std::int64_t roundUp16(std::int64_t v) {
    return (v + 15) & ~std::int64_t(15);
}
constexpr std::int64_t roundDown16(std::int64_t v) {
    return v & ~std::int64_t(15);
}

} // namespace

XGlobalMemory* XGlobalMemory::Create(std::int64_t sizeMiB) {
    return new XGlobalMemory(ProcessAddressSpace(), sizeMiB * kMiB);
}

XGlobalMemory::XGlobalMemory(XAddressSpace& space, std::int64_t totalBytes, std::int64_t lowCapBytes)
    : space_(space) {
    if (totalBytes < 0 || lowCapBytes < 0) throw std::invalid_argument("XGlobalMemory: negative size");
    totalSize_ = totalBytes;
    lowSize_ = totalBytes < lowCapBytes ? totalBytes : lowCapBytes;
    highSize_ = totalBytes - lowSize_;
    const std::int64_t highFirst = std::min(highSize_, kGrowStep);
    const std::int64_t lowFirst = std::min(lowSize_, kGrowStep);
    range_ = space_.Take(highFirst + lowFirst);
    split_ = range_.Base + highFirst;
    chunks_.reserve(8);
    chunks_.push_back({range_, split_, split_});
    lowStart_ = lowCursor_ = split_;
    lowEnd_ = range_.Base + range_.Size;
    highTop_ = highCursor_ = split_;
    highFloor_ = range_.Base;
}

XGlobalMemory::~XGlobalMemory() {
    for (const Chunk& c : chunks_) space_.Give(c.range);
}

std::int64_t XGlobalMemory::Committed() const {
    std::int64_t bytes = 0;
    for (const Chunk& c : chunks_) bytes += c.committedTo - c.committedFrom;
    return bytes;
}

std::int64_t XGlobalMemory::Taken() const {
    std::int64_t bytes = 0;
    for (const Chunk& c : chunks_) bytes += c.range.Size;
    return bytes;
}

XGlobalMemory::Chunk& XGlobalMemory::grow(std::int64_t bytes) {
    chunks_.reserve(chunks_.size() + 1); // the record is kept whatever happens after the take
    const XAddressSpace::Range r = space_.Take(std::max(bytes, kGrowStep));
    chunks_.push_back({r, r.Base, r.Base});
    return chunks_.back();
}

std::int64_t XGlobalMemory::PoolSizeMiB(bool multiMode, std::int64_t configured) {
    const std::int64_t def = multiMode ? 2048 : 1024;
    std::int64_t v = configured <= 0 ? def : configured;
    return v > 4096 ? 4096 : v;
}

std::string XGlobalMemory::FormatMiB(double mib) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, mib, std::chars_format::fixed, 1);
    std::string s(buf, res.ptr);
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    if (s == "-0") s = "0";
    return s;
}

namespace {

// Commits the pages of chunk c that cover [from, to), growing its committed interval.
template <class Chunk>
void commitIn(Chunk& c, char* from, char* to, bool populate) {
    if (to <= from) return;
    const std::int64_t g = XAddressSpace::Granularity();
    char* const base = c.range.Base;
    if (c.committedTo <= c.committedFrom) c.committedFrom = c.committedTo = base + (from - base) / g * g;
    if (to > c.committedTo) {
        XAddressSpace::Commit(c.range, c.committedTo, to, populate);
        c.committedTo = base + std::min((to - base + g - 1) / g * g, c.range.Size);
    }
    if (from < c.committedFrom) {
        XAddressSpace::Commit(c.range, from, c.committedFrom, populate);
        c.committedFrom = base + (from - base) / g * g;
    }
}

char* roundUp16(char* p) {
    return p + (roundUp16(std::int64_t(reinterpret_cast<std::uintptr_t>(p))) -
                std::int64_t(reinterpret_cast<std::uintptr_t>(p)));
}

} // namespace

// Bytes never handed out are zero: the ranges' pages are fresh when the pool gets them.
void* XGlobalMemory::Alloc(std::int64_t size) {
    if (size < 0 && highSize_ == 0) size = -size;
    if (size >= 0) return allocLow(size, 0);
    const std::int64_t n = -size;
    auto at = [](const char* p) { return std::int64_t(reinterpret_cast<std::uintptr_t>(p)); };
    std::int64_t start = roundDown16(at(highCursor_) - n);
    // The high region is full: the request falls back to the low region.
    if (HighUsed() + (at(highCursor_) - start) > highSize_) return allocLow(n, highSize_);
    if (start < at(highFloor_)) {
        // Only its current range is full: the region goes on in a new one, growing down from its top.
        Chunk& c = grow(n + 16);
        highUsedBefore_ += highTop_ - highCursor_;
        highChunk_ = chunks_.size() - 1;
        highTop_ = highCursor_ = c.range.Base + c.range.Size;
        highFloor_ = c.range.Base;
        start = roundDown16(at(highCursor_) - n);
    }
    char* p = highCursor_ - (at(highCursor_) - start);
    commitIn(chunks_[highChunk_], p, highCursor_, populate_);
    highCursor_ = p;
    return p;
}

void* XGlobalMemory::AllocOnUse(std::int64_t size) {
    const std::int64_t g = XAddressSpace::Granularity();
    const auto roundUp = [g](std::int64_t v) { return (v + g - 1) / g * g; };
    const std::int64_t bytes = roundUp(std::max<std::int64_t>(size, 1));
    // The granule the cursor is in is committed (and populated) already: the block starts at the
    // next one, and ends on a granule's end.
    const char* base = chunks_[lowChunk_].range.Base;
    const std::int64_t at = roundUp16(lowCursor_ - base);
    std::int64_t pad = roundUp(at) - at;
    // A block that does not fit goes to a new range, which begins on a granule.
    if (pad + bytes > (lowEnd_ - base) - at) pad = 0;
    const bool populate = populate_;
    populate_ = false;
    char* p = nullptr;
    try {
        p = static_cast<char*>(allocLow(pad + bytes, 0));
    } catch (...) {
        populate_ = populate;
        throw;
    }
    populate_ = populate;
    return p + pad;
}

void* XGlobalMemory::allocLow(std::int64_t size, std::int64_t spill) {
    char* p = roundUp16(lowCursor_);
    const std::int64_t end = lowUsedBefore_ + (p - lowStart_) + size;
    if (end > lowSize_) {
        const double used = double(end + spill) / double(kMiB);
        const double avail = double(lowSize_ + spill) / double(kMiB);
        throw std::runtime_error("Global memory full (" + FormatMiB(used) + "MB/" + FormatMiB(avail) +
                                 "MB)!");
    }
    if (size > lowEnd_ - p) {
        // The low region's current range is full: it goes on in a new one.
        Chunk& c = grow(size);
        lowUsedBefore_ += lowCursor_ - lowStart_;
        lowChunk_ = chunks_.size() - 1;
        lowStart_ = lowCursor_ = p = c.range.Base;
        lowEnd_ = c.range.Base + c.range.Size;
    }
    commitIn(chunks_[lowChunk_], p, p + size, populate_);
    lowCursor_ = p + size;
    return p;
}

void* XGlobalMemory::AcquireBlock(std::int64_t size) {
    for (BlockRecord& r : blocks_) {
        if (!r.inUse && r.size == size) {
            r.inUse = true;
            std::memset(r.block, 0, std::size_t(size < 0 ? -size : size));
            return r.block;
        }
    }
    blocks_.reserve(blocks_.size() + 1); // keep the pool unchanged when the record cannot be stored
    char* p = static_cast<char*>(Alloc(size));
    blocks_.push_back({p, size, true});
    return p;
}

void XGlobalMemory::ReleaseBlock(const void* p) {
    for (BlockRecord& r : blocks_) {
        if (r.block == p && r.inUse) {
            r.inUse = false;
            return;
        }
    }
}

std::int32_t XGlobalMemory::AllocIndex(std::int64_t size) {
    return OffsetOf(Alloc(size), true);
}

std::int32_t XGlobalMemory::OffsetOf(const void* p, bool inFloats) const {
    const std::uint64_t diff = std::uint64_t(reinterpret_cast<std::uintptr_t>(p)) -
                               std::uint64_t(reinterpret_cast<std::uintptr_t>(Origin()));
    return std::int32_t(std::uint32_t(inFloats ? (diff >> 2) : diff));
}

void* XGlobalMemory::AddressOf(std::uint32_t offset) const {
    return reinterpret_cast<char*>(Origin()) + offset;
}

} // namespace mv
