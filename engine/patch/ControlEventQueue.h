#pragma once
// The part record's control event queue: a bounded ring with many producers (host threads through
// setParameter, the audio thread's MIDI controllers, the embedding interface's Que* calls) and one
// drain at a time.
//
// A producer claims a position by a compare-exchange on the tail, writes its entry and publishes
// it by storing the cell's lap. The drain takes cells in position order while each one is
// published, so every producer's entries come out in the order it queued them, each once. A full
// queue refuses the entry and counts it; no producer ever waits for the drain, and a producer that
// was preempted between claim and publish only holds back the entries after its own until the next
// drain.
//
// The cells' lap words count relative to the cell's index, so a zeroed record is an empty queue:
// cell i expects the producer of lap L (position L + i) when its word is L, holds that entry when
// it is L + 1, and is free for lap L + capacity once drained.
#include "engine/patch/XPatch.h"

#include <atomic>
#include <cstdint>

namespace mv {

inline constexpr uint32_t kControlEventMask = uint32_t(kControlEventCapacity) - 1;
static_assert((kControlEventCapacity & (kControlEventCapacity - 1)) == 0, "the ring wraps by masking");

// Any thread, lock-free: false when the queue is full (the entry is dropped and counted).
inline bool PushControlEvent(XPatch& p, int32_t code, int32_t value) {
    std::atomic_ref<uint32_t> tail(p.ControlEventTail);
    uint32_t pos = tail.load(std::memory_order_relaxed);
    uint32_t cell = 0, lap = 0;
    for (;;) {
        cell = pos & kControlEventMask;
        lap = pos - cell;
        const uint32_t seen =
            std::atomic_ref<uint32_t>(p.ControlEventLaps[cell]).load(std::memory_order_acquire);
        const auto ahead = int32_t(seen - lap);
        if (ahead == 0) {
            if (tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        } else if (ahead < 0) {
            // The cell still holds the entry of the lap before: the drain is a whole ring behind.
            std::atomic_ref<uint32_t>(p.ControlEventDropped).fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = tail.load(std::memory_order_relaxed);
        }
    }
    p.ControlEventCodes[cell] = code;
    p.ControlEventValues[cell] = value;
    std::atomic_ref<uint32_t>(p.ControlEventLaps[cell]).store(lap + 1, std::memory_order_release);
    return true;
}

// One drain at a time (the caller serialises): hands each published entry, oldest first, to
// apply(code, value) and frees its cell before the call, so producers may refill while entries
// are applied. Stops at the first cell not yet published or after `limit` entries; the count
// taken.
template <class F>
int32_t DrainControlEvents(XPatch& p, F&& apply, int32_t limit = 4 * kControlEventCapacity) {
    std::atomic_ref<uint32_t> head(p.ControlEventHead);
    int32_t taken = 0;
    while (taken < limit) {
        const uint32_t pos = head.load(std::memory_order_relaxed);
        const uint32_t cell = pos & kControlEventMask, lap = pos - cell;
        std::atomic_ref<uint32_t> word(p.ControlEventLaps[cell]);
        if (word.load(std::memory_order_acquire) != lap + 1) break;
        const int32_t code = p.ControlEventCodes[cell];
        const int32_t value = p.ControlEventValues[cell];
        head.store(pos + 1, std::memory_order_relaxed);
        word.store(lap + uint32_t(kControlEventCapacity), std::memory_order_release);
        ++taken;
        apply(code, value);
    }
    return taken;
}

// Entries claimed and not yet drained (any thread; a moment's view).
inline int32_t PendingControlEvents(const XPatch& p) {
    const uint32_t tail =
        std::atomic_ref<uint32_t>(const_cast<uint32_t&>(p.ControlEventTail)).load(std::memory_order_acquire);
    const uint32_t head =
        std::atomic_ref<uint32_t>(const_cast<uint32_t&>(p.ControlEventHead)).load(std::memory_order_acquire);
    return int32_t(tail - head);
}

inline uint32_t DroppedControlEvents(const XPatch& p) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(p.ControlEventDropped))
        .load(std::memory_order_relaxed);
}

} // namespace mv
