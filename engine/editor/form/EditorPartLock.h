#pragma once
// The editor's part lock with a time limit: the engine's counters go up, then the editor waits for
// the part's renderer and MIDI handler with growing pauses (yields, then sleeps up to a
// millisecond). A renderer that stays busy past the limit (a host that holds a lock its audio
// thread needs) makes the lock give up: the counters go back and the caller defers its edit.
#include <cstdint>
#include <functional>

namespace mv {

class XSynthCore;

struct PartLockWait {
    int64_t LimitNs = 1'000'000'000;
    // Injectable for tests: a monotonic clock in nanoseconds and the pause of one back-off step.
    std::function<int64_t()> NowNs;
    std::function<void(int64_t ns)> Pause;
};

// True when the lock is held (release it with XSynthCore::UnlockPartEngine); false after the
// limit, with the counters as they were. A part the engine does not have needs no lock: true.
bool TryLockPartEngine(XSynthCore& synth, int32_t part, const PartLockWait& wait);

} // namespace mv
