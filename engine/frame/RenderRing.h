#pragma once
// The hand-over between a worker engine and the audio thread: a ring of frames in which the audio
// thread writes host inputs and reads outputs, and the worker renders up to N frames ahead.
// Each index has one writer; each side writes its slot data before it publishes its index.
// Every input slot also carries the number of the host frame it was collected at, so the worker
// knows which MIDI belongs to the frame it renders.
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "engine/frame/OnUsePages.h"

namespace mv {

class RenderRing {
public:
    static constexpr int32_t kMaxFrames = 4096;
    static constexpr int32_t kMinFrames = 32;
    static constexpr int32_t kInputs = 8;
    // A frame's output as the worker routed it: main left, right, individual left, right.
    static constexpr int32_t kOutputs = 4;

    // A ring without slots (an engine the audio thread renders itself) holds no memory for them
    // and must never be restarted or used. The slots of a worker's ring take memory once
    // populate() brought them in, before the engine first plays: an engine that never gets voices
    // holds address space only.
    explicit RenderRing(bool slots = true)
        : memory_(slots ? sizeof(Slots) : 0), slots_(static_cast<Slots*>(memory_.data())) {
        if (slots_) restart(kMinFrames);
    }
    bool hasSlots() const { return slots_ != nullptr; }
    // Not for the audio thread, and before the audio thread or the worker use the slots.
    void populate() { memory_.populate(); }

    // Empties the ring: the worker may render n frames ahead. Only while neither side runs.
    void restart(int32_t n);
    int32_t frames() const { return frames_; }

    // ---- worker side ----
    bool full() const { return nextWorkerSlot() < 0; }
    // The slot to render next, or -1 when the ring is full.
    int32_t nextWorkerSlot() const;
    // Slots the worker may render now, from nextWorkerSlot() on (wrapping at frames()); publishing
    // the last of them publishes all before it.
    int32_t freeWorkerSlots() const;
    const float* inputSlot(int32_t slot) const { return slots_->input[slot]; }
    // The inputs of the slots from `slot` on, a row each, up to the ring's end.
    const float (*inputRows(int32_t slot) const)[kInputs] { return &slots_->input[slot]; }
    // The host frame whose inputs the slot holds.
    int64_t slotFrame(int32_t slot) const { return slots_->frame[slot]; }
    float* outputSlot(int32_t slot) { return slots_->output[slot]; }
    // The outputs of the slots from `slot` on, a row each, up to the ring's end.
    float (*outputRows(int32_t slot))[kOutputs] { return &slots_->output[slot]; }
    // The share of the engine's companion parts in each slot's output, routed as the output (the
    // rest is the leader's): written with the output, read when a load drops a part's share.
    float* shareSlot(int32_t slot) { return slots_->share[slot]; }
    float (*shareRows(int32_t slot))[kOutputs] { return &slots_->share[slot]; }
    // Publishes the slot and wakes the audio thread when it waits for a frame.
    void publishWorkerSlot(int32_t slot);
    // Whether every slot's inputs are zero, the slots of the run the worker took with its last
    // look at the free slots among them: those are not written again before it publishes them, so
    // a value the audio thread stored after that look holds for them too. Relaxed: the index that
    // handed the slots over orders the value stored with them.
    bool quietInputs() const { return quietInputs_.load(std::memory_order_relaxed) != 0; }

    // ---- audio side ----
    // True when a rendered frame waits; then hands the frame's inputs (of host frame `frame`) in
    // and takes its output.
    bool collect(const float in[kInputs], int64_t frame, float out[kOutputs]);
    // collect for up to n frames in a row, from host frame `frame` on (in[k], out[k]); the frames
    // collected, as many as wait. quiet: every row of `in` is zero (once the slots all hold zeros,
    // zeros are not written again).
    int32_t collectRun(const float (*in)[kInputs], int64_t frame, int32_t n, float (*out)[kOutputs],
                       bool quiet = false);
    // Rendered frames that wait to be collected.
    int32_t ready() const;
    // Sleeps until `frames` rendered frames wait (or the ring is full), at most timeoutNs; may
    // return early. Waiting for a batch costs one wake, not one per frame.
    void waitForFrames(int32_t frames, int64_t timeoutNs);

    // ---- control side ----
    // A patch loaded into one of the engine's parts (the leader, else its companions): the frames
    // the ring holds now were rendered before it, and leave that part's share out as they are
    // collected, so no audio of the old patch follows the load. The engine is locked (its renderer
    // stays out); the audio thread may collect meanwhile.
    void dropPartBefore(bool leader);

private:
    // The indices count frames modulo twice the length: equal indices mean an empty ring, indices
    // a length apart a full one, so all frames() slots hold rendered frames. A ring that kept one
    // slot back would leave the worker one frame of every block to render within a block of
    // its inputs instead of two blocks.
    int32_t slotOf(int32_t index) const { return index < frames_ ? index : index - frames_; }
    // The audio side's count of slots holding zeros after n more were written (quiet: with zeros).
    void countQuiet(int32_t n, bool quiet);
    int32_t advance(int32_t index, int32_t n) const {
        index += n;
        return index >= 2 * frames_ ? index - 2 * frames_ : index;
    }

    int32_t frames_ = kMinFrames;
    std::atomic<int32_t> audioIndex_{0};           // frames collected, modulo 2 * frames_
    std::atomic<int32_t> workerIndex_{kMinFrames}; // frames published, modulo 2 * frames_
    std::atomic<int32_t> audioWants_{0};           // frames the waiting audio thread wants; 0: not waiting
    int32_t quietRows_ = 0;                        // audio side: the last slots written that hold zeros
    std::atomic<int32_t> quietInputs_{0};          // quietRows_ covers every slot
    // A load's drop: the share to leave out (1 the leader's, 2 the companions', 3 both) in the low
    // word, the worker index it ends at in the high word; 0: none. The audio side clears it.
    std::atomic<uint64_t> drop_{0};
    // The drop applied to the n frames collected into out from index `position` on.
    void applyDrop(int32_t position, int32_t n, float (*out)[kOutputs]);
    // Zero pages are the slots' first state.
    struct Slots {
        alignas(16) float input[kMaxFrames][kInputs];
        alignas(16) float output[kMaxFrames][kOutputs];
        alignas(16) float share[kMaxFrames][kOutputs];
        int64_t frame[kMaxFrames];
    };
    static_assert(std::is_trivially_default_constructible_v<Slots>);
    OnUsePages memory_;
    Slots* slots_;
};

} // namespace mv
