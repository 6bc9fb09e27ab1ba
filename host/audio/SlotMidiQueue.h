#pragma once
// The host's MIDI queue for the plug-in slots: two halves of 2048 preallocated 100-byte event
// records. Writers on any thread (MIDI inputs, the sequencer's tick, the command thread) append to
// the write half; at the start of every MIDI frame the render path swaps the halves and hands the
// read half to the slots.
//
// The writers and the swap share one atomic word: the write half in bit 0 and the number of busy
// writers above it. A writer enters by adding to the count (which also tells it the half), claims a
// record with its own counter and leaves by subtracting; the swap flips bit 0 only while the count
// is 0. The render path never waits for a writer: a frame that finds one busy swaps next frame.
#include "host/audio/QueueEventRecord.h"
#include "platform/vst2/VstTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace dv {

class SlotMidiQueue {
public:
    static constexpr int32_t kCapacity = 2048;

    SlotMidiQueue();
    SlotMidiQueue(const SlotMidiQueue&) = delete;
    SlotMidiQueue& operator=(const SlotMidiQueue&) = delete;

    // Any thread. False when the half is full (the message is lost) or a body does not fit.
    bool PushShort(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames, uint8_t portByte);
    bool PushSysEx(std::span<const uint8_t> body, uint8_t portByte);

    // Render path: swaps the halves when no writer is busy and returns the events to deliver, or
    // null when there are none this frame. FinishFrame empties the delivered half.
    vst::VstEvents* TakeFrame();
    void FinishFrame();
    // Render path, MidiFrame off: one message to deliver at once, in a record of its own.
    vst::VstEvents* Single(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames,
                           uint8_t portByte);
    vst::VstEvents* SingleSysEx(std::span<const uint8_t> body, uint8_t portByte);
    // Command thread, path quiet: forgets events left behind by a frame that failed.
    void ClearReadHalf();

    int32_t WriteHalf() const { return static_cast<int32_t>(state_.load() & 1u); }
    int32_t Pending() const;

private:
    struct Block {
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[kCapacity];
    };
    struct SingleBlock {
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[2];
    };
    static_assert(offsetof(Block, events) == offsetof(vst::VstEvents, events));

    QueueEventRecord* claim(uint32_t& ticket);
    void release() { state_.fetch_sub(2); }

    std::unique_ptr<QueueEventRecord[]> records_; // 2 x kCapacity
    std::unique_ptr<Block[]> blocks_;             // 2
    std::atomic<uint32_t> state_{0};              // bit 0 write half, above it busy writers x 2
    std::atomic<int32_t> count_[2]{};
    int32_t readHalf_ = 1;
    QueueEventRecord single_{};
    SingleBlock singleBlock_{};
};

} // namespace dv
