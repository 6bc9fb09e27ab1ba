/*
 * Collects MIDI events in one half while the render path delivers the other. Each push runs
 * between claim() and release(), and TakeFrame swaps only when no push is under way, so nobody
 * still writes to the half it returns. FinishFrame must empty that half before the next TakeFrame,
 * or it takes new events behind the old ones.
 */
#include "host/audio/SlotMidiQueue.h"

#include <algorithm>

namespace dv {

SlotMidiQueue::SlotMidiQueue()
    : records_(std::make_unique<QueueEventRecord[]>(2 * kCapacity)), blocks_(std::make_unique<Block[]>(2)) {
    for (int h = 0; h < 2; ++h) {
        blocks_[h].numEvents = 0;
        blocks_[h].reserved = 0;
        for (int i = 0; i < kCapacity; ++i) {
            QueueEventRecord& r = records_[h * kCapacity + i];
            InitQueueRecord(r);
            blocks_[h].events[i] = reinterpret_cast<vst::VstEvent*>(&r);
        }
    }
    InitQueueRecord(single_);
    singleBlock_.numEvents = 1;
    singleBlock_.events[0] = reinterpret_cast<vst::VstEvent*>(&single_);
}

QueueEventRecord* SlotMidiQueue::claim(uint32_t& ticket) {
    const uint32_t state = state_.fetch_add(2);
    const uint32_t half = state & 1u;
    const int32_t index = count_[half].fetch_add(1);
    ticket = half;
    // The counter runs on past a full half: the 2049th claim gets index 2048 and null, so readers
    // clamp the count.
    if (index >= kCapacity) return nullptr;
    return &records_[half * kCapacity + static_cast<uint32_t>(index)];
}

bool SlotMidiQueue::PushShort(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames,
                              uint8_t portByte) {
    uint32_t half = 0;
    QueueEventRecord* r = claim(half);
    if (r != nullptr) FillShortMessage(*r, status, data1, data2, deltaFrames, portByte);
    // Needed after a failed claim too: otherwise the writer count never returns to 0 and no later
    // frame can swap.
    release();
    return r != nullptr;
}

bool SlotMidiQueue::PushSysEx(std::span<const uint8_t> body, uint8_t portByte) {
    // Tested before claim(), because a claimed record cannot be given back and would be delivered
    // unfilled.
    if (body.size() > kInlineSysExMaxBody) return false;
    uint32_t half = 0;
    QueueEventRecord* r = claim(half);
    if (r != nullptr) FillInlineSysEx(*r, body, portByte);
    release();
    return r != nullptr;
}

vst::VstEvents* SlotMidiQueue::TakeFrame() {
    uint32_t state = state_.load();
    // A writer that enters after the load changes state_ and makes the exchange fail. State 3 (one
    // writer, half 1) gives null; state 1 becomes 0 and half 1 is read.
    if ((state >> 1) != 0 || !state_.compare_exchange_strong(state, state ^ 1u)) return nullptr;
    readHalf_ = static_cast<int32_t>(state & 1u);
    const int32_t n = std::min(count_[readHalf_].load(), kCapacity);
    if (n == 0) return nullptr;
    blocks_[readHalf_].numEvents = n;
    return reinterpret_cast<vst::VstEvents*>(&blocks_[readHalf_]);
}

void SlotMidiQueue::FinishFrame() {
    blocks_[readHalf_].numEvents = 0;
    count_[readHalf_].store(0);
}

// Both Single calls reuse one record, so the result holds only until the next of them.
vst::VstEvents* SlotMidiQueue::Single(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames,
                                      uint8_t portByte) {
    FillShortMessage(single_, status, data1, data2, deltaFrames, portByte);
    return reinterpret_cast<vst::VstEvents*>(&singleBlock_);
}

vst::VstEvents* SlotMidiQueue::SingleSysEx(std::span<const uint8_t> body, uint8_t portByte) {
    if (!FillInlineSysEx(single_, body, portByte)) return nullptr;
    return reinterpret_cast<vst::VstEvents*>(&singleBlock_);
}

void SlotMidiQueue::ClearReadHalf() {
    const int32_t read = static_cast<int32_t>((state_.load() & 1u) ^ 1u);
    blocks_[read].numEvents = 0;
    count_[read].store(0);
}

int32_t SlotMidiQueue::Pending() const {
    return std::min(count_[state_.load() & 1u].load(), kCapacity);
}

} // namespace dv
