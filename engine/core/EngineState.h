#pragma once
// What one engine (a leader part and its companions) shares between its renderer, the audio
// thread and the engine lock. Flags are sequentially consistent atomics: a locker raises its
// counter and then re-checks Busy, a renderer raises Busy and then re-checks the lock, so the
// two can never both go ahead.
#include <atomic>
#include <cstdint>

#include "engine/core/RenderRing.h"
#include "platform/os/Event.h"

namespace mv {

struct EngineState {
    std::atomic<int32_t> busy{0};           // the renderer is inside its work
    std::atomic<int32_t> exitFlag{0};       // asks the worker to end
    std::atomic<int32_t> workerWaiting{0};  // the worker waits for the work event
    std::atomic<int32_t> deferredSignal{0}; // the audio thread waits for the done event
    os::Event work{false};
    os::Event done{false};

    // Load accounting: written by the renderer, read by the editor.
    int32_t framesSinceMeasure = 0;
    int64_t measureStart = 0;
    std::atomic<int32_t> framesMeasured{0};
    std::atomic<int64_t> busyTicks{0};

    RenderRing ring; // used by worker engines only
};

} // namespace mv
