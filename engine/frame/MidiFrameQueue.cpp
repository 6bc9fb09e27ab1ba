#include "engine/frame/MidiFrameQueue.h"

#include <algorithm>

namespace mv {

void MidiFrameQueue::resize(int32_t cells) {
    // Whole frames only, so a frame's scan never runs past the end.
    cells_ =
        std::max<int32_t>((cells + kCellsPerFrame - 1) / kCellsPerFrame * kCellsPerFrame, kCellsPerFrame);
    cell_.assign(size_t(cells_), 0);
    top_ = 0;
}

void MidiFrameQueue::grow(int32_t cells) {
    if (cells > cells_) resize(cells);
}

void MidiFrameQueue::clear() {
    std::fill(cell_.begin(), cell_.end(), 0u);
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
