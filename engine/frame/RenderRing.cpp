#include "engine/frame/RenderRing.h"

#include "engine/frame/EngineState.h"
#include "platform/os/AddressWait.h"

#include <algorithm>
#include <cstring>

namespace mv {

void RenderRing::restart(int32_t n) {
    frames_ = std::clamp(n, kMinFrames, kMaxFrames);
    std::memset(input_, 0, sizeof(input_));
    std::memset(output_, 0, sizeof(output_)); // no old audio after a restart
    audioIndex_.store(0);
    workerIndex_.store(frames_ - 1);
}

int32_t RenderRing::nextWorkerSlot() const {
    int32_t next = workerIndex_.load(std::memory_order_relaxed) + 1;
    if (next >= frames_) next = 0;
    return next == audioIndex_.load() ? -1 : next;
}

int32_t RenderRing::freeWorkerSlots() const {
    const int32_t n = audioIndex_.load() - workerIndex_.load(std::memory_order_relaxed) - 1;
    return n < 0 ? n + frames_ : n;
}

void RenderRing::publishWorkerSlot(int32_t slot) {
    workerIndex_.store(slot);
    // The audio thread states its want before it looks at the index a last time, so either it
    // sees this slot or this sees the want.
    const int32_t wants = audioWants_.load();
    if (wants != 0 && (ready() >= wants || nextWorkerSlot() < 0)) os::wakeAddress(workerIndex_);
}

bool RenderRing::collect(const float in[kInputs], int64_t frame, float out[kOutputs]) {
    int32_t slot = audioIndex_.load(std::memory_order_relaxed);
    if (slot == workerIndex_.load()) return false;
    // The worker reads these inputs only after the slot comes round again, i.e. after the index
    // below is published.
    std::memcpy(input_[slot], in, sizeof(float) * kInputs);
    frame_[slot] = frame;
    std::memcpy(out, output_[slot], sizeof(float) * kOutputs);
    int32_t next = slot + 1;
    audioIndex_.store(next >= frames_ ? 0 : next);
    return true;
}

int32_t RenderRing::ready() const {
    int32_t n = workerIndex_.load() - audioIndex_.load(std::memory_order_relaxed);
    return n < 0 ? n + frames_ : n;
}

void RenderRing::waitForFrames(int32_t frames, int64_t timeoutNs) {
    frames = std::clamp(frames, 1, frames_ - 1);
    const int32_t seen = workerIndex_.load();
    audioWants_.store(frames);
    if (workerIndex_.load() == seen && ready() < frames) os::waitOnAddress(workerIndex_, seen, timeoutNs);
    audioWants_.store(0);
}

void OutputDelay::restart(int32_t frames) {
    frames_ = std::clamp(frames, 0, kMaxFrames);
    pos_ = 0;
    std::memset(line_, 0, sizeof(line_));
}

} // namespace mv
