/*
 * Exchanges audio one frame at a time between the audio side and a worker: collect takes a slot's
 * finished output and leaves new input in its place, while two atomic indices keep the sides out
 * of each other's slots. A separate delay line is reset here too.
 */
#include "engine/core/RenderRing.h"

#include "engine/core/EngineState.h"

#include <algorithm>
#include <cstring>

namespace mv {

void RenderRing::restart(int32_t n) {
    frames_ = std::clamp(n, kMinFrames, kMaxFrames);
    std::memset(input_, 0, sizeof(input_));
    audioIndex_.store(0);
    // With 4 frames and no progress by the worker, collect succeeds for slots 0 to 2 and refuses
    // at 3.
    workerIndex_.store(frames_ - 1);
}

int32_t RenderRing::nextWorkerSlot() const {
    int32_t next = workerIndex_.load(std::memory_order_relaxed) + 1;
    if (next >= frames_) next = 0;
    return next == audioIndex_.load() ? -1 : next;
}

bool RenderRing::collect(const float in[kInputs], float out[2]) {
    int32_t slot = audioIndex_.load(std::memory_order_relaxed);
    if (slot == workerIndex_.load()) return false;
    // The worker reads these inputs only after the slot comes round again, i.e. after the index
    // below is published.
    std::memcpy(input_[slot], in, sizeof(float) * kInputs);
    out[0] = output_[slot][0];
    out[1] = output_[slot][1];
    int32_t next = slot + 1;
    audioIndex_.store(next >= frames_ ? 0 : next);
    return true;
}

void OutputDelay::restart(int32_t frames) {
    frames_ = std::clamp(frames, 0, kMaxFrames);
    pos_ = 0;
    std::memset(line_, 0, sizeof(line_));
}

} // namespace mv
