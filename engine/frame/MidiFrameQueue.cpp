#include "engine/frame/MidiFrameQueue.h"

#include <algorithm>
#include <atomic>

#include "platform/os/VirtualMemory.h"

namespace mv {

namespace {
constexpr int32_t kPageCells = 4096 / 4; // the smallest page there is
} // namespace

void MidiFrameQueue::resize(int32_t cells) {
    release();
    // Whole frames only, so a frame's scan never runs past the end.
    cells_ =
        std::max<int32_t>((cells + kCellsPerFrame - 1) / kCellsPerFrame * kCellsPerFrame, kCellsPerFrame);
    const std::size_t step = os::virtualMemoryGranularity();
    const std::size_t bytes = (std::size_t(cells_) * sizeof(uint32_t) + step - 1) / step * step;
    void* p = os::reserveAddressSpace(bytes);
    if (p != nullptr && os::commitPages(p, bytes)) {
        cell_ = static_cast<uint32_t*>(p);
        reserved_ = bytes;
        present_ = 0;
        makePresent(cells_ - kCellsPerFrame, cells_);
    } else {
        if (p != nullptr) os::releaseAddressSpace(p, bytes);
        heapCells_ = std::make_unique<uint32_t[]>(size_t(cells_)); // zeroed: every cell present
        cell_ = heapCells_.get();
        present_ = cells_;
    }
    top_ = 0;
}

void MidiFrameQueue::release() {
    if (reserved_ != 0) os::releaseAddressSpace(cell_, reserved_);
    reserved_ = 0;
    heapCells_.reset();
    cell_ = nullptr;
    present_ = 0;
}

void MidiFrameQueue::makePresent(int32_t from, int32_t to) {
    from = std::max(from, 0) / kPageCells * kPageCells;
    to = std::min(to, cells_);
    if (from >= to) return;
    if (!os::populatePages(cell_ + from, std::size_t(to - from) * sizeof(uint32_t)))
        // A write that adds nothing brings each page in; what a cell holds stays.
        for (int32_t i = from; i < to; i += kPageCells)
            std::atomic_ref<uint32_t>(cell_[i]).fetch_or(0u, std::memory_order_relaxed);
}

void MidiFrameQueue::prepare(int32_t frames) {
    const int32_t wanted =
        int32_t(std::min<int64_t>(2 * int64_t(std::max(frames, 1)) * kCellsPerFrame, cells_));
    if (wanted <= present_) return;
    makePresent(present_, wanted);
    present_ = wanted;
}

void MidiFrameQueue::grow(int32_t cells) {
    if (cells > cells_) resize(cells);
}

void MidiFrameQueue::clear() {
    // No cell from top_ on holds a message: the pages past it stay untouched.
    std::fill(cell_, cell_ + top_, 0u);
    top_ = 0;
}

bool MidiFrameQueue::push(int32_t deltaFrames, uint32_t message) {
    if ((message & 0xFF) == 0) return false; // a zero first byte would read as a free cell
    const int32_t lastFrame = cells_ / kCellsPerFrame - 1;
    if (deltaFrames < 0) deltaFrames = 0;
    if (deltaFrames > lastFrame) deltaFrames = lastFrame;
    for (int32_t i = deltaFrames * kCellsPerFrame; i < cells_; ++i)
        if (cell_[size_t(i)] == 0) {
            cell_[size_t(i)] = message;
            if (i >= top_) top_ = i + 1;
            return true;
        }
    return false;
}

} // namespace mv
