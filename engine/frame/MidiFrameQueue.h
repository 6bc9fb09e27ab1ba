#pragma once
// Messages that wait for their sample frame: 16 cells of 4 bytes per frame. A message whose
// frame is full takes the next free cell after it (and so sounds a frame or more later). One writer (event
// intake) and one reader (the block loop) that run one after the other on the audio thread.
// The cells are pages that read as zero and take memory once written: the cells a block reaches
// are made present before the audio thread writes them (prepare), the rest never take memory.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace mv {

class MidiFrameQueue {
public:
    static constexpr int32_t kCellsPerFrame = 16;

    explicit MidiFrameQueue(int32_t cells) { resize(cells); }
    ~MidiFrameQueue() { release(); }
    MidiFrameQueue(const MidiFrameQueue&) = delete;
    MidiFrameQueue& operator=(const MidiFrameQueue&) = delete;

    int32_t cells() const { return cells_; }
    // Grows to cells and drops what waits; never shrinks. Not for the audio thread.
    void grow(int32_t cells);
    void clear();
    // Makes present the cells that blocks of up to `frames` frames reach: two cells a frame's
    // sixteen (spills after them) and the last frame's, where stamps beyond the queue land.
    // Messages that wait stay. Not for the audio thread.
    void prepare(int32_t frames);
    // Cells from the first on that are in memory (and the last frame's).
    int32_t presentCells() const { return present_; }
    // The cells, for a look at which of their pages are in memory.
    const uint32_t* cellData() const { return cell_; }

    // A frame beyond the queue counts as its last frame. False (message dropped) only when no
    // cell is free.
    bool push(int32_t deltaFrames, uint32_t message);

    // Hands the messages of frame f to deliver(message) in cell order and clears each delivered
    // cell. The scan stays inside the frame's own 16 cells: a message that overflowed into the
    // next frame's cells waits for that frame. On the block's last frame (last) everything from
    // the frame's cells on is handed over, so nothing stamped or spilled past the block is left
    // behind. deliver returns false to keep a message (and stop).
    template <typename Deliver>
    int dispatchFrame(int32_t frame, bool last, Deliver&& deliver) {
        if (frame < 0 || int64_t(frame) * kCellsPerFrame >= cells_) return 0;
        int count = 0;
        const int32_t first = frame * kCellsPerFrame;
        const int32_t end = last ? (top_ > first ? top_ : first) : first + kCellsPerFrame;
        for (int32_t i = first; i < end; ++i) {
            const uint32_t m = cell_[size_t(i)];
            if (m == 0) {
                if (last) continue; // later frames' cells may hold messages after a gap
                break;
            }
            // Cleared first: a message whose handler throws is not offered again.
            cell_[size_t(i)] = 0;
            if (!deliver(m)) {
                cell_[size_t(i)] = m;
                return count;
            }
            ++count;
        }
        if (last && top_ > first) top_ = first;
        return count;
    }

    // Whether a message may wait at frame f or later: false means the block's last frame, if it is
    // f, has nothing to hand over.
    bool waitsFrom(int32_t frame) const { return int64_t(top_) > int64_t(frame) * kCellsPerFrame; }

    bool hasMessages(int32_t frame) const {
        return frame >= 0 && int64_t(frame) * kCellsPerFrame < cells_ &&
               cell_[size_t(frame) * kCellsPerFrame] != 0;
    }
    uint32_t cell(int32_t i) const { return cell_[size_t(i)]; }

    // Cell layout: midi byte 0 in the low byte, so a first byte of 0 marks a free cell.
    static uint32_t pack(const uint8_t m[4]) {
        return uint32_t(m[0]) | (uint32_t(m[1]) << 8) | (uint32_t(m[2]) << 16) | (uint32_t(m[3]) << 24);
    }
    static void unpack(uint32_t cell, uint8_t m[4]) {
        m[0] = uint8_t(cell);
        m[1] = uint8_t(cell >> 8);
        m[2] = uint8_t(cell >> 16);
        m[3] = uint8_t(cell >> 24);
    }

private:
    void resize(int32_t cells);
    void release();
    void makePresent(int32_t from, int32_t to);

    uint32_t* cell_ = nullptr;
    std::size_t reserved_ = 0;              // bytes of address space the cells have; 0: from the heap
    std::unique_ptr<uint32_t[]> heapCells_; // where the system reserves no address space
    int32_t cells_ = 0;
    int32_t present_ = 0;
    int32_t top_ = 0; // one past the highest cell that may hold a message
};

} // namespace mv
