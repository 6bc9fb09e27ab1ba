// Rendering on the audio thread and three workers while another thread takes and releases the
// engine lock and the editor's part locks and changes the sample rate. Built under
// ThreadSanitizer by scripts/test-threads; the sanitizer reports any race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/EngineTestKit.h"

namespace {

TEST(EngineThreads, LocksAndRateChangesWhileRendering) {
    for (const char* settings : {"[Engine]\nDAWThreading=1\nQueue=128\n",
                                 "[Engine]\nDAWThreading=1\nMultithreading=0\nQueue=32\n"}) {
        SCOPED_TRACE(settings);
        mvtest::EngineKit kit(settings, 44100.0f, 64);
        for (int n = 1; n <= 8; ++n) kit.preparePart(n, true, n % 2 == 0, 8);

        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        std::thread audio([&] {
            int key = 0;
            while (!stop.load()) {
                if (blocks.load() % 8 == 0) // rate changes silence the voices: keep notes coming
                    for (int n = 1; n <= 8; ++n, ++key) kit.note(n - 1, 40 + key % 40, 100, key % 64);
                kit.render();
                blocks.fetch_add(1);
            }
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int round = 0;
        while (std::chrono::steady_clock::now() < end) {
            kit.synth->LockEngine();
            kit.synth->UnlockEngine();
            const int part = 1 + round % 8;
            kit.synth->LockPartEngine(part);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            kit.synth->UnlockPartEngine(part);
            if (round % 50 == 0)
                kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, round % 100 ? 48000.0f : 44100.0f);
            ++round;
        }
        stop = true;
        audio.join();
        EXPECT_GT(blocks.load(), 100);
        EXPECT_GT(round, 100);
        for (int n = 1; n <= 8; ++n) EXPECT_EQ(kit.synth->Parts[n - 1]->Patch->EditLock.load(), 0);
    }
}

} // namespace
