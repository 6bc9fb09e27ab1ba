#pragma once
// Where the tables the voice kernels gather from live, and how many engines share them.
//
// A kernel names a table by a 32-bit offset counted in floats from one origin and reads
// origin + offset, so everything it reads must lie within 8 GiB on either side of that origin.
// In 64-bit builds the process therefore reserves one range of address space, 16 GiB with the
// origin in its middle, that holds no memory until pages are committed on use:
//   - the read-only table set (lookup tables, wave tables, registries), built once per process
//     at the first engine's first open and shared by every engine, in a range of its own;
//   - each engine's own pool (XGlobalMemory, limited to the size its settings ask for): a first
//     range taken when the engine is created, further ranges as its blocks need them, all given
//     back, their pages released, when it is destroyed.
// A pool that finds no room in the free part of the reservation (at its creation or as it grows)
// is refused with the pool's "Global memory full" message. Offsets of the shared set and of any engine's pool
// are all counted from the same origin, so one kernel path reads both. 32-bit builds reserve nothing: their
// tables come from the heap and the origin is address 0.
#include <cstdint>
#include <mutex>
#include <vector>

namespace mv {

class XAddressSpace {
public:
    static constexpr std::int64_t kProcessBytes = std::int64_t(16) << 30;

    struct Range {
        char* Base = nullptr;
        std::int64_t Size = 0; // a multiple of the commit granularity
    };

    // Reserves bytes (rounded up to the granularity) with the origin in the middle; a smaller
    // reservation when the process cannot have that much. Throws std::bad_alloc when none.
    explicit XAddressSpace(std::int64_t bytes);
    // Releases the reservation unless a range is still taken (an engine left open at exit).
    ~XAddressSpace();
    XAddressSpace(const XAddressSpace&) = delete;
    XAddressSpace& operator=(const XAddressSpace&) = delete;

    const float* Origin() const { return reinterpret_cast<const float*>(base_ + size_ / 2); }
    std::int64_t Size() const { return size_; }
    std::int64_t InUse() const;
    // Ranges taken and not given back (the shared set and every open engine's pool).
    int TakenRanges() const;

    // A free range of at least bytes, nothing committed. Throws std::runtime_error with the
    // "Global memory full (used MB/available MB)!" message when no free range is that large.
    Range Take(std::int64_t bytes);
    // Releases every page of the range and makes it free again.
    void Give(Range range);
    // Commits the pages that cover [from, to) (rounded out to the granularity, kept inside
    // the range) and makes them present, so that no later write faults. Throws std::bad_alloc
    // when the system refuses.
    // populate false leaves the pages to appear at their first write (memory only a builder
    // off the audio thread writes, and which may never be written).
    static void Commit(const Range& range, char* from, char* to, bool populate = true);
    // Brings the committed pages over [from, to), widened to whole granules, into memory.
    static void Populate(char* from, char* to);

    static std::int64_t Granularity();

private:
    char* base_ = nullptr;
    std::int64_t size_ = 0;
    mutable std::mutex mutex_;
    std::vector<Range> free_; // sorted by address, neighbours merged
    int taken_ = 0;
};

// The process's reservation, made on first use (64-bit builds only).
XAddressSpace& ProcessAddressSpace();

} // namespace mv
