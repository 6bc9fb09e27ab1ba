#include "engine/dsp/memory/XGlobalMemory.h"

#include <algorithm>
#include <charconv>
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
    range_ = space_.Take(totalBytes);
    totalSize_ = totalBytes;
    lowSize_ = totalBytes < lowCapBytes ? totalBytes : lowCapBytes;
    highSize_ = totalBytes - lowSize_;
    lowCursor_ = highSize_;
    highCursor_ = highSize_;
    committedStart_ = committedEnd_ = highSize_;
}

XGlobalMemory::~XGlobalMemory() {
    space_.Give(range_);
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

// The cursors only move away from the split, so the committed part is one interval around it.
void XGlobalMemory::commit(std::int64_t from, std::int64_t to) {
    const std::int64_t g = XAddressSpace::Granularity();
    if (to > committedEnd_) {
        XAddressSpace::Commit(range_, range_.Base + committedEnd_, range_.Base + to);
        committedEnd_ = std::min((to + g - 1) / g * g, range_.Size);
    }
    if (from < committedStart_) {
        XAddressSpace::Commit(range_, range_.Base + from, range_.Base + committedStart_);
        committedStart_ = from / g * g;
    }
}

// Bytes never handed out are zero: the range's pages are fresh when the pool gets them.
void* XGlobalMemory::Alloc(std::int64_t size) {
    std::int64_t spill = 0;
    if (size < 0 && highSize_ == 0) size = -size;
    if (size < 0) {
        const std::int64_t n = -size;
        const std::int64_t p = roundDown16(highCursor_ - n);
        if (p >= 0) {
            commit(p, highCursor_);
            highCursor_ = p;
            return range_.Base + p;
        }
        // The high region is full: the request falls back to the low region.
        spill = highSize_;
        size = n;
    }
    const std::int64_t p = roundUp16(lowCursor_);
    const std::int64_t end = p + size;
    if (end > highSize_ + lowSize_) {
        const double used = double(end - highSize_ + spill) / double(kMiB);
        const double avail = double(lowSize_ + spill) / double(kMiB);
        throw std::runtime_error("Global memory full (" + FormatMiB(used) + "MB/" + FormatMiB(avail) +
                                 "MB)!");
    }
    commit(p, end);
    lowCursor_ = end;
    return range_.Base + p;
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
