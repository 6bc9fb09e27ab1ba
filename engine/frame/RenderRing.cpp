#include "engine/frame/RenderRing.h"

#include "engine/frame/EngineState.h"
#include "platform/os/AddressWait.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mv {

void RenderRing::restart(int32_t n) {
    frames_ = std::clamp(n, kMinFrames, kMaxFrames);
    // No old audio after a restart; slots never brought into memory hold zeros already.
    if (memory_.populated()) {
        std::memset(slots_->input, 0, sizeof(slots_->input));
        std::memset(slots_->output, 0, sizeof(slots_->output));
        std::memset(slots_->share, 0, sizeof(slots_->share));
    }
    drop_.store(0);
    quietRows_ = frames_;
    quietInputs_.store(1, std::memory_order_relaxed);
    audioIndex_.store(0);
    workerIndex_.store(frames_); // every slot holds a rendered (silent) frame
}

// The worker's look at the audio thread's index takes the inputs written before it.
int32_t RenderRing::freeWorkerSlots() const {
    int32_t n = workerIndex_.load(std::memory_order_relaxed) - audioIndex_.load();
    if (n < 0) n += 2 * frames_;
    return frames_ - n;
}

int32_t RenderRing::nextWorkerSlot() const {
    if (freeWorkerSlots() == 0) return -1;
    return slotOf(workerIndex_.load(std::memory_order_relaxed));
}

void RenderRing::publishWorkerSlot(int32_t slot) {
    const int32_t position = workerIndex_.load(std::memory_order_relaxed);
    int32_t ahead = slot - slotOf(position);
    if (ahead < 0) ahead += frames_;
    workerIndex_.store(advance(position, ahead + 1));
    // The audio thread states its want before it looks at the index a last time, so either it
    // sees this slot or this sees the want.
    const int32_t wants = audioWants_.load();
    if (wants != 0 && (ready() >= wants || ready() == frames_)) os::wakeAddress(workerIndex_);
}

bool RenderRing::collect(const float in[kInputs], int64_t frame, float out[kOutputs]) {
    const int32_t position = audioIndex_.load(std::memory_order_relaxed);
    if (position == workerIndex_.load()) return false;
    const int32_t slot = slotOf(position);
    // The worker reads these inputs only after the slot comes round again, i.e. after the index
    // below is published.
    std::memcpy(slots_->input[slot], in, sizeof(float) * kInputs);
    bool quiet = true;
    for (int32_t c = 0; c < kInputs; ++c) quiet = quiet && std::bit_cast<uint32_t>(in[c]) == 0;
    countQuiet(1, quiet);
    slots_->frame[slot] = frame;
    std::memcpy(out, slots_->output[slot], sizeof(float) * kOutputs);
    if (drop_.load(std::memory_order_acquire) != 0)
        applyDrop(position, 1, reinterpret_cast<float(*)[kOutputs]>(out));
    audioIndex_.store(advance(position, 1));
    return true;
}

int32_t RenderRing::collectRun(const float (*in)[kInputs], int64_t frame, int32_t n, float (*out)[kOutputs],
                               bool quiet) {
    const int32_t position = audioIndex_.load(std::memory_order_relaxed);
    int32_t waiting = workerIndex_.load() - position;
    if (waiting < 0) waiting += 2 * frames_;
    n = std::min(n, waiting);
    // Zeros over slots that hold zeros already are left out.
    const bool write = !(quiet && quietRows_ >= frames_);
    if (n > 0) countQuiet(n, quiet);
    // Up to the ring's end, then from its start: each stretch of slots copied at once.
    for (int32_t k = 0, slot = slotOf(position); k < n; slot = 0) {
        const int32_t m = std::min(n - k, frames_ - slot);
        if (write) std::memcpy(slots_->input[slot], in[k], sizeof(slots_->input[0]) * size_t(m));
        // Counted in 64 bits: an int index widened per slot costs the loop twice its stores.
        int64_t* stamp = slots_->frame + slot;
        for (int64_t f = frame + k, end = f + m; f < end; ++f) *stamp++ = f;
        std::memcpy(out[k], slots_->output[slot], sizeof(slots_->output[0]) * size_t(m));
        k += m;
    }
    if (n > 0 && drop_.load(std::memory_order_acquire) != 0) applyDrop(position, n, out);
    if (n > 0) audioIndex_.store(advance(position, n));
    return std::max(n, 0);
}

void RenderRing::dropPartBefore(bool leader) {
    const uint64_t what = leader ? 1 : 2;
    const uint64_t mark = uint64_t(uint32_t(workerIndex_.load()));
    uint64_t old = drop_.load();
    // A drop still under way for the same frames takes this part's share out too.
    for (;;) {
        const uint64_t both = (old != 0 && (old >> 32) == mark) ? (old & 3) | what : what;
        if (drop_.compare_exchange_weak(old, both | mark << 32)) return;
    }
}

void RenderRing::applyDrop(int32_t position, int32_t n, float (*out)[kOutputs]) {
    const uint64_t d = drop_.load(std::memory_order_acquire);
    if (d == 0) return;
    const auto what = int32_t(d & 3);
    const auto mark = int32_t(d >> 32);
    // Frames from the audio index up to the mark were rendered before the load.
    auto before = [&](int32_t index) {
        int32_t ahead = mark - index;
        if (ahead < 0) ahead += 2 * frames_;
        return ahead > 0 && ahead <= frames_;
    };
    for (int32_t k = 0; k < n; ++k) {
        const int32_t index = advance(position, k);
        if (!before(index)) continue;
        const float* share = slots_->share[slotOf(index)];
        for (int32_t c = 0; c < kOutputs; ++c)
            out[k][c] = what == 3 ? 0.0f : what == 1 ? share[c] : out[k][c] - share[c];
    }
    // Past the mark: the drop is done (unless a new load marked other frames meanwhile).
    if (!before(advance(position, n))) {
        uint64_t expected = d;
        drop_.compare_exchange_strong(expected, 0);
    }
}

void RenderRing::countQuiet(int32_t n, bool quiet) {
    quietRows_ = quiet ? std::min(quietRows_ + n, frames_) : 0;
    // Stored before the index that hands the slots over (see quietInputs).
    quietInputs_.store(quietRows_ >= frames_ ? 1 : 0, std::memory_order_relaxed);
}

int32_t RenderRing::ready() const {
    int32_t n = workerIndex_.load() - audioIndex_.load(std::memory_order_relaxed);
    return n < 0 ? n + 2 * frames_ : n;
}

void RenderRing::waitForFrames(int32_t frames, int64_t timeoutNs) {
    frames = std::clamp(frames, 1, frames_);
    const int32_t seen = workerIndex_.load();
    audioWants_.store(frames);
    if (workerIndex_.load() == seen && ready() < frames) os::waitOnAddress(workerIndex_, seen, timeoutNs);
    audioWants_.store(0);
}

void OutputDelay::restart(int32_t frames) {
    frames_ = std::clamp(frames, 0, kMaxFrames);
    pos_ = 0;
    std::memset(line_, 0, sizeof(line_));
    std::memset(share_, 0, sizeof(share_));
    dropLeft_.store(0);
    dropWhat_.store(0);
}

void OutputDelay::dropPartBefore(bool leader) {
    const int32_t what = leader ? 1 : 2;
    dropWhat_.store(dropLeft_.load() > 0 ? dropWhat_.load() | what : what);
    dropLeft_.store(frames_);
}

void OutputDelay::dropOne(float out[4], const float share[4]) {
    const int32_t what = dropWhat_.load(std::memory_order_relaxed);
    for (int i = 0; i < 4; ++i) out[i] = what == 3 ? 0.0f : what == 1 ? share[i] : out[i] - share[i];
    dropLeft_.store(dropLeft_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

} // namespace mv
