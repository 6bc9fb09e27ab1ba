// A host's project load and rate change on its own thread while the editor's drain thread applies
// the host's automation, as a DAW has them when it opens a project or changes its rate with the
// window closed: setChunk and setSampleRate rebuild and re-prepare the parts the drain writes and
// prepares. Under ThreadSanitizer (scripts/test-threads) nothing may race; the output stays finite.
#include "tests/engine/editor/support/ChordAudioThread.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using edtest::EditorEnv;
using Clock = std::chrono::steady_clock;

class EditorChunkThreads : public testing::TestWithParam<std::string> {};

TEST_P(EditorChunkThreads, ChunksAndRatesWhileTheDrainThreadApplies) {
    EditorEnv env(GetParam() + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\nAutomation=1\r\n");
    ASSERT_NE(env.editor, nullptr);
    mvtest::EngineKit& kit = env.kit();
    vst::AEffect* effect = kit.effect;
    const int32_t count = kit.synth->ParameterCount;
    ASSERT_GT(count, mv::XSynthCore::kBaseParameters) << "the editor's parameters are declared";
    // The window closed: the host's automation now goes through the queue to the drain thread.
    kit.dispatch(vst::effEditClose);
    env.form = nullptr;
    std::vector<uint8_t> chunk;
    {
        void* data = nullptr;
        const auto size = int32_t(kit.dispatch(vst::effGetChunk, 0, 0, &data));
        ASSERT_GT(size, 0);
        const auto* bytes = static_cast<const uint8_t*>(data);
        chunk.assign(bytes, bytes + size);
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> sets{0};
    // The audio thread: a chord now and then, blocks at about the host's pace.
    edtest::ChordAudioThread audio(kit, stop, 3, std::chrono::milliseconds(2));
    // The host's automation lanes: random parameters to random values, which the drain thread
    // writes into the shown part's cells and prepares.
    std::thread automation([&] {
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (!stop.load()) {
            for (int k = 0; k < 8; ++k) {
                effect->setParameter(effect, int32_t(1 + rng() % uint32_t(count - 1)), value(rng));
                ++sets;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // The host's own thread: the project loaded again and again, the rate switched between loads.
    int32_t loads = 0, rates = 0;
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(2), bound = start + std::chrono::seconds(120);
    while ((Clock::now() < until || loads < 4 || sets.load() < 200 || audio.blocks.load() < 20) &&
           Clock::now() < bound) {
        EXPECT_EQ(kit.dispatch(vst::effSetChunk, 0, intptr_t(chunk.size()), chunk.data()), 1);
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rates % 2 == 0 ? 48000.0f : 44100.0f);
        ++rates;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    automation.join();
    audio.join();
    EXPECT_GE(loads, 4);
    EXPECT_GE(audio.blocks.load(), 20);
    EXPECT_GE(sets.load(), 200);
    EXPECT_EQ(audio.bad.load(), 0);
    EXPECT_TRUE(env.exceptions.empty()) << env.exceptions.front();
}

INSTANTIATE_TEST_SUITE_P(Threading, EditorChunkThreads, testing::Values(std::string(), edtest::kMultiEngine),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("SingleEngine") : std::string("Multi");
                         });

} // namespace
