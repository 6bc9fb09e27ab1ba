#include "gui/GuiEventRing.h"

#include <cstring>

namespace mv {

GuiEventRing::GuiEventRing() {
    // Slot i is free for position i: its sequence is not i + 1 until a writer publishes it.
    for (uint32_t i = 0; i < kSlots; ++i) slots_[i].Sequence.store(i, std::memory_order_relaxed);
}

bool GuiEventRing::Post(TGuiEventKind kind, int32_t value, const void* payload, int32_t length,
                        void* sender) {
    if (length < 0 || length > TGuiEvent::kPayloadSize || (length > 0 && payload == nullptr)) return false;
    if (pending_.fetch_add(1) >= kMaxPending) {
        pending_.fetch_sub(1);
        return false;
    }
    // At most 255 positions are claimed and not yet drained, so the drain has released this
    // position's slot (the position 256 before it) before the claim; reading the slot's free
    // mark orders our writes after the drain's reads.
    const uint32_t position = write_.fetch_add(1);
    Slot& slot = slots_[position % kSlots];
    (void)slot.Sequence.load(std::memory_order_acquire);
    TGuiEvent& e = slot.Event;
    e.Kind = kind;
    e.Value = value;
    e.Length = length;
    e.Sender = sender;
    if (length > 0) std::memcpy(e.Payload, payload, size_t(length));
    slot.Sequence.store(position + 1, std::memory_order_release);
    return true;
}

void GuiEventRing::Drain(const Dispatch& dispatch, const std::function<void()>& onError) {
    for (;;) {
        Slot& slot = slots_[read_ % kSlots];
        if (slot.Sequence.load(std::memory_order_acquire) != read_ + 1) return; // empty or being filled
        try {
            if (dispatch) dispatch(slot.Event);
        } catch (...) {
            if (onError) onError();
        }
        // Released before the count drops: a writer that then claims this slot finds it free.
        slot.Sequence.store(read_ + kSlots, std::memory_order_release);
        ++read_;
        pending_.fetch_sub(1);
    }
}

int32_t PackMidiBytes(const uint8_t bytes[4]) {
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                   uint32_t(bytes[3]) << 24);
}

void UnpackMidiBytes(int32_t value, uint8_t bytes[4]) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(uint32_t(value) >> (8 * i));
}

} // namespace mv
