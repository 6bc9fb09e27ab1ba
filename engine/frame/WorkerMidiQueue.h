#pragma once
// MIDI for the parts of a worker engine: the audio thread appends each message with the host
// frame it belongs to; the worker hands it to its part just before it renders that frame. One
// writer, one reader, no lock; the storage is fixed when the engine is made. The same queue
// carries the notes an arpeggiator hands down the overflow chain to another engine's parts.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/frame/OnUsePages.h"

namespace mv {

struct WorkerMidi {
    int64_t frame;    // host frame the message belongs to
    uint32_t message; // four MIDI bytes, byte 0 lowest
    int32_t part;     // 1-based part number
    int32_t reserved; // voices held for the message until it is delivered (overflow parts)
};

class WorkerMidiQueue {
public:
    static constexpr uint32_t kCapacity = 8192;

    // capacity: a power of two, or 0 for a queue that takes nothing. Every page of the entries is
    // brought into memory here, so the audio thread never meets one for the first time (a first
    // touch is a page fault, which can take milliseconds); with onUse, only by populate(), which
    // must come before any thread uses the queue.
    explicit WorkerMidiQueue(uint32_t capacity = kCapacity, bool onUse = false)
        : memory_(sizeof(WorkerMidi) * capacity), entries_(static_cast<WorkerMidi*>(memory_.data())),
          capacity_(capacity) {
        if (!onUse) memory_.populate();
    }
    // Not for the audio thread.
    void populate() { memory_.populate(); }
    // The entries, for looking at which of their pages are in memory.
    const void* storage() const { return entries_; }

    // Audio thread. False when the queue is full (the message is not taken).
    bool push(const WorkerMidi& m) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= capacity_) return false;
        entries_[tail & (capacity_ - 1)] = m;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Worker. The oldest message, when one waits and belongs to a frame up to `frame`.
    const WorkerMidi* peek(int64_t frame) const {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        const WorkerMidi& m = entries_[head & (capacity_ - 1)];
        return m.frame <= frame ? &m : nullptr;
    }
    // Any message at all, whatever its frame.
    const WorkerMidi* peekAny() const { return peek(INT64_MAX); }
    void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    // Messages pushed and not yet popped; from any thread an estimate only. What the reader
    // wrote before a pop is seen once the pop is.
    uint32_t waiting() const {
        return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire);
    }

private:
    OnUsePages memory_; // zero pages are empty entries
    WorkerMidi* entries_;
    uint32_t capacity_;
    alignas(64) std::atomic<uint32_t> tail_{0};
    alignas(64) std::atomic<uint32_t> head_{0};
};

} // namespace mv
