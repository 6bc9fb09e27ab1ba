/*
 * Each cell's sequence number carries the hand-over: for position p it is p when free, p + 1 when
 * filled and p + 256 once taken, which frees it for the next round.
 */
#include "host/audio/CommandMailbox.h"

namespace dv {

CommandMailbox::CommandMailbox() {
    for (uint32_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i);
}

bool CommandMailbox::Post(const HostCommand& command) {
    uint32_t position = head_.load();
    for (;;) {
        Cell& cell = cells_[position % kCapacity];
        const uint32_t sequence = cell.sequence.load();
        // Signed, so it stays right when the counters wrap: position 256 meeting sequence 1 gives
        // -255, a message not yet taken.
        const auto difference = static_cast<int32_t>(sequence - position);
        if (difference == 0) {
            if (head_.compare_exchange_weak(position, position + 1)) {
                cell.command = command;
                // Take goes by this number, so it is stored after the copy.
                cell.sequence.store(position + 1);
                posted_.set();
                return true;
            }
        } else if (difference < 0) {
            return false; // full
        } else {
            position = head_.load();
        }
    }
}

bool CommandMailbox::Take(HostCommand& command) {
    Cell& cell = cells_[tail_ % kCapacity];
    if (cell.sequence.load() != tail_ + 1) return false;
    command = cell.command;
    cell.sequence.store(tail_ + kCapacity);
    ++tail_;
    return true;
}

bool CommandMailbox::Wait(int32_t timeoutMs) {
    return posted_.wait(timeoutMs < 0 ? -1 : int64_t(timeoutMs) * 1'000'000);
}

} // namespace dv
