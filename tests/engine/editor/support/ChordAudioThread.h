#pragma once
// The host's audio thread beside an editor's threads: now and then a chord (three keys a major
// third apart, the last chord released first), blocks rendered, every sample of both main outputs
// checked. When told to stop it releases its last chord and renders that block too.
#include "tests/support/EngineTestKit.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>

namespace edtest {

class ChordAudioThread {
public:
    // seed: the chords' keys and times; pause: the wait after each block (none: blocks back to
    // back, the most renders against the other threads).
    ChordAudioThread(mvtest::EngineKit& kit, const std::atomic<bool>& stop, uint32_t seed,
                     std::chrono::microseconds pause = {}) {
        thread_ = std::thread([&kit, &stop, seed, pause, this] {
            std::mt19937 rng(seed);
            int root = 48;
            while (!stop.load()) {
                if (rng() % 4 == 0) {
                    for (int k = 0; k < 3; ++k) kit.send(0x80, uint8_t(root + 4 * k), 0, 0);
                    root = 36 + int(rng() % 48);
                    for (int k = 0; k < 3; ++k) kit.note(0, root + 4 * k, 100, int32_t(rng() % 200));
                }
                kit.render();
                for (int c = 0; c < 2; ++c)
                    for (float x : kit.out(c))
                        if (!std::isfinite(x)) ++bad;
                ++blocks;
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
            }
            for (int k = 0; k < 3; ++k) kit.send(0x80, uint8_t(root + 4 * k), 0, 0);
            kit.render();
        });
    }
    ChordAudioThread(const ChordAudioThread&) = delete;
    ChordAudioThread& operator=(const ChordAudioThread&) = delete;
    ~ChordAudioThread() { join(); }

    void join() {
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<int64_t> blocks{0}, bad{0};

private:
    std::thread thread_;
};

} // namespace edtest
