#include "engine/dsp/memory/XAddressSpace.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/dsp/memory/XGlobalMemory.h"
#include "platform/os/VirtualMemory.h"

namespace mv {

namespace {

constexpr std::int64_t kPresentStep = 4096; // the smallest page size of the targets

std::int64_t roundUp(std::int64_t v, std::int64_t step) {
    return (v + step - 1) / step * step;
}

} // namespace

std::int64_t XAddressSpace::Granularity() {
    return std::int64_t(os::virtualMemoryGranularity());
}

XAddressSpace::XAddressSpace(std::int64_t bytes) {
    // Twice the granularity keeps the origin on a granularity boundary.
    std::int64_t want = roundUp(std::max<std::int64_t>(bytes, 1), 2 * Granularity());
    // A process with a limited address space gets what it can have.
    while (want >= 2 * Granularity()) {
        if (void* p = os::reserveAddressSpace(std::size_t(want))) {
            base_ = static_cast<char*>(p);
            size_ = want;
            break;
        }
        want = roundUp(want / 2, 2 * Granularity());
        if (want < 2 * Granularity()) break;
    }
    if (!base_) throw std::bad_alloc();
    // Two halves that never merge: ranges come from above the origin first, so the offsets of
    // the first 8 GiB handed out are positive.
    free_.push_back({base_, size_ / 2});
    free_.push_back({base_ + size_ / 2, size_ / 2});
}

XAddressSpace::~XAddressSpace() {
    // A host that exits with engines still open leaves their workers reading pools here while
    // the process's destructors run: the reservation goes only when no range is taken.
    if (TakenRanges() == 0) os::releaseAddressSpace(base_, std::size_t(size_));
}

int XAddressSpace::TakenRanges() const {
    std::lock_guard hold(mutex_);
    return taken_;
}

std::int64_t XAddressSpace::InUse() const {
    std::lock_guard hold(mutex_);
    std::int64_t free = 0;
    for (const Range& r : free_) free += r.Size;
    return size_ - free;
}

XAddressSpace::Range XAddressSpace::Take(std::int64_t bytes) {
    const std::int64_t size = roundUp(std::max<std::int64_t>(bytes, 1), Granularity());
    std::lock_guard hold(mutex_);
    const char* origin = base_ + size_ / 2;
    std::size_t first = 0;
    while (first < free_.size() && free_[first].Base < origin) ++first;
    for (std::size_t k = 0; k < free_.size(); ++k) {
        const std::size_t i = (first + k) % free_.size();
        Range& r = free_[i];
        if (r.Size < size) continue;
        const Range taken{r.Base, size};
        r.Base += size;
        r.Size -= size;
        if (r.Size == 0) free_.erase(free_.begin() + std::ptrdiff_t(i));
        ++taken_;
        return taken;
    }
    std::int64_t free = 0;
    for (const Range& r : free_) free += r.Size;
    const double used = double(size_ - free + size) / double(XGlobalMemory::kMiB);
    throw std::runtime_error("Global memory full (" + XGlobalMemory::FormatMiB(used) + "MB/" +
                             XGlobalMemory::FormatMiB(double(size_) / double(XGlobalMemory::kMiB)) + "MB)!");
}

void XAddressSpace::Give(Range range) {
    if (!range.Base || range.Size <= 0) return;
    os::decommitPages(range.Base, std::size_t(range.Size));
    std::lock_guard hold(mutex_);
    --taken_;
    auto at = std::lower_bound(free_.begin(), free_.end(), range,
                               [](const Range& a, const Range& b) { return a.Base < b.Base; });
    at = free_.insert(at, range);
    const char* origin = base_ + size_ / 2;
    if (at + 1 != free_.end() && at->Base + at->Size == (at + 1)->Base && (at + 1)->Base != origin) {
        at->Size += (at + 1)->Size;
        free_.erase(at + 1);
    }
    if (at != free_.begin() && (at - 1)->Base + (at - 1)->Size == at->Base && at->Base != origin) {
        (at - 1)->Size += at->Size;
        free_.erase(at);
    }
}

void XAddressSpace::Commit(const Range& range, char* from, char* to, bool populate) {
    if (to <= from) return;
    const std::int64_t g = Granularity();
    std::int64_t lo = (from - range.Base) / g * g;
    std::int64_t hi = std::min(roundUp(to - range.Base, g), range.Size);
    if (!os::commitPages(range.Base + lo, std::size_t(hi - lo))) throw std::bad_alloc();
    if (!populate) return;
    // Committed pages appear at their first write, a page fault: that write would otherwise be the
    // audio thread's (a delay line's head moving into a fresh page). The system makes them present
    // in one call where it can; else a write that adds nothing does, without touching what a
    // concurrent writer stores.
    if (os::populatePages(range.Base + lo, std::size_t(hi - lo))) return;
    for (std::int64_t at = lo; at < hi; at += kPresentStep)
        std::atomic_ref<char>(range.Base[at]).fetch_or(0, std::memory_order_relaxed);
}

void XAddressSpace::Populate(char* from, char* to) {
    if (to <= from) return;
    const auto g = std::uintptr_t(Granularity());
    const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(from) / g * g;
    const std::uintptr_t hi = (reinterpret_cast<std::uintptr_t>(to) + g - 1) / g * g;
    if (os::populatePages(reinterpret_cast<void*>(lo), std::size_t(hi - lo))) return;
    for (std::uintptr_t at = lo; at < hi; at += kPresentStep)
        std::atomic_ref<char>(*reinterpret_cast<char*>(at)).fetch_or(0, std::memory_order_relaxed);
}

XAddressSpace& ProcessAddressSpace() {
    static XAddressSpace space(XAddressSpace::kProcessBytes);
    return space;
}

} // namespace mv
