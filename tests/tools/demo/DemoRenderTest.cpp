// The demo's render is offline and starts from fixed seeds: however late a worker engine delivers
// its frames, the block waits for them, so the file comes out the same on a busy machine as on an
// idle one, sample for sample.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/patch/XPatch.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoRender.h"

namespace {

constexpr int kPad = 4; // the pad's part, rendered by a worker engine

// The pad's kernel, stalled now and then for far longer than a block and the worker's ring
// together (two blocks of 256 frames at 48 kHz: 10.7 ms), as a descheduled worker is on a
// loaded machine.
mv::XVoiceRoutine padKernel = nullptr;
std::atomic<int64_t> kernelCalls{0};
std::atomic<int> stalls{0};
constexpr int kStalls = 4;
constexpr int64_t kCallsBetweenStalls = 20000;

void StallingKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    const int64_t call = kernelCalls.fetch_add(1) + 1;
    if (call % kCallsBetweenStalls == 0 && stalls.load() < kStalls) {
        stalls.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    padKernel(v, p, g);
}

class DemoRender : public ::testing::Test {
protected:
    void SetUp() override {
        mv::ProcessValues() = mv::EngineProcessValues{};
        mv::PluginPaths paths;
        paths.ModuleFolder = dir_.path() + "/";
        paths.ModuleFileName = paths.ModuleFolder + "Mervalunda.so";
        paths.LogFilePath = dir_.path("Mervalunda.log");
        mv::SetCurrentPluginPaths(paths);
        options_.Patches = mvtest::FromProgram(MV_DEMO_PATCHES);
    }
    void TearDown() override {
        mv::SetCurrentPluginPaths({});
        mv::ProcessValues() = mv::EngineProcessValues{};
    }

    mvdemo::Render renderPad(const mvdemo::Prepared& prepared = {}) {
        bool plays[mvdemo::kDemoParts] = {};
        plays[kPad - 1] = true;
        return mvdemo::RenderPhrase(options_, plays, prepared);
    }

    mvtest::TempDir dir_;
    mvdemo::Options options_;
};

TEST_F(DemoRender, AStalledWorkerChangesNoSample) {
    const mvdemo::Render plain = renderPad();
    ASSERT_TRUE(plain.Loaded);
    ASSERT_GT(plain.Voices[kPad - 1], 0);
    EXPECT_EQ(plain.LateFrames, 0);
    EXPECT_GT(mvdemo::LevelOf(plain.Wav).Peak, 0.01) << "the pad sounds";

    const mvdemo::Render stalled = renderPad([](mv::XSynthCore& synth) {
        synth.LockEngine();
        mv::XPatch& pad = *synth.Parts[kPad - 1]->Patch;
        padKernel = pad.DspSlots.Kernel;
        pad.DspSlots.Kernel = StallingKernel;
        synth.UnlockEngine();
    });
    ASSERT_EQ(stalls.load(), kStalls) << "the worker stalled (" << kernelCalls.load() << " kernel calls)";
    EXPECT_EQ(stalled.LateFrames, 0);
    ASSERT_EQ(stalled.Wav.samples.size(), plain.Wav.samples.size());
    size_t differing = 0, first = plain.Wav.samples.size();
    for (size_t i = 0; i < plain.Wav.samples.size(); ++i)
        if (stalled.Wav.samples[i] != plain.Wav.samples[i]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "from frame " << first / 2;
}

} // namespace
