#include "engine/editor/form/EditorPartLock.h"

#include "engine/core/EngineServices.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/patch/XPatch.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace mv {

namespace {

constexpr int kYieldRounds = 64;
constexpr int64_t kFirstSleepNs = 20'000, kLongestSleepNs = 1'000'000;

int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void pause(int64_t ns) {
    if (ns <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

// Takes one count back, never below 0.
void decrement(std::atomic<int32_t>& counter) {
    int32_t v = counter.load();
    while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {}
}

} // namespace

bool TryLockPartEngine(XSynthCore& s, int32_t n, const PartLockWait& wait) {
    if (n < 1 || n > s.PartCount || s.Parts[n - 1] == nullptr) return true;
    // One thread prepares the part at a time: the editor's drains, and what its drain thread readies
    // aside while the part plays, end first (released by XSynthCore::UnlockPartEngine).
    if (s.Interface != nullptr) EngineServices().EditorHoldDrain(*s.Interface);
    const int32_t e = EngineOfPart(n);
    for (int32_t k = e; k <= s.PartCount; k += 4) s.Parts[k - 1]->Patch->EditLock.fetch_add(1);
    const auto now = [&] { return wait.NowNs ? wait.NowNs() : steadyNow(); };
    const int64_t start = now();
    int64_t sleep = 0;
    for (int round = 0; s.Engine(e).busy.load() || s.MidiBusy.load(); ++round) {
        if (now() - start >= wait.LimitNs) {
            // Given up: the counters go back, and a renderer that deferred its wait on them goes on.
            for (int32_t k = e; k <= s.PartCount; k += 4) {
                XPatch& record = *s.Parts[k - 1]->Patch;
                decrement(record.EditLock);
                s.FlushDeferredPartSignal(record);
            }
            if (s.Interface != nullptr) EngineServices().EditorReleaseDrain(*s.Interface);
            return false;
        }
        if (round >= kYieldRounds) sleep = std::min(kLongestSleepNs, std::max(kFirstSleepNs, sleep * 2));
        if (wait.Pause)
            wait.Pause(sleep);
        else
            pause(sleep);
    }
    s.FlushPartEngineVoices(n);
    return true;
}

} // namespace mv
