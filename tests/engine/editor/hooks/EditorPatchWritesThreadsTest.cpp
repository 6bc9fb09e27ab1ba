// Whole-patch edits while the host reads the cells they write (run under ThreadSanitizer by
// scripts/test-threads): the window's thread rewrites the operators' routing (a new algorithm) and
// optimizes the patch while the host reads every parameter, the cells of the pages not built yet
// among them. Nothing may race; the output stays finite.
#include "tests/engine/editor/support/ChordAudioThread.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include "common/RelaxedCells.h"
#include "engine/editor/hooks/EditorHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

namespace {

using edtest::EditorEnv;
using namespace mv;
using Clock = std::chrono::steady_clock;

// The host's reads of every parameter, value and text, as a DAW's lanes show them.
void ReadAllParameters(vst::AEffect* effect, int32_t count, std::atomic<int64_t>& reads) {
    char text[64];
    for (int32_t index = 1; index < count; ++index) {
        (void)effect->getParameter(effect, index);
        effect->dispatcher(effect, vst::effGetParamDisplay, index, 0, text, 0.0f);
        ++reads;
    }
}

// The window shows, its pages built as they show (the operators' pages never here): the window's
// thread picks algorithms and optimizes the patch while the host reads every parameter.
TEST(EditorPatchWritesThreads, AlgorithmsAndOptimizingWhileTheHostReadsTheCells) {
    EditorEnv::PagesWhenShown lazy;
    EditorEnv env("[Boot]\r\nTimer=0\r\n", "Scale=100\r\nAutomation=1\r\n");
    ASSERT_NE(env.form, nullptr);
    TEditorForm& form = *env.form;
    mvtest::EngineKit& kit = env.kit();
    vst::AEffect* effect = kit.effect;
    const int32_t count = kit.synth->ParameterCount;
    ASSERT_GT(count, XSynthCore::kBaseParameters);
    XPatch& p = *form.CurrentPatch();
    StoreRelaxed(p.OperatorMode, 2);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    // The host's audio thread: chords now and then, every block checked.
    edtest::ChordAudioThread audio(kit, stop, 5);
    std::thread host([&] {
        while (!stop.load()) ReadAllParameters(effect, count, reads);
    });
    std::mt19937 rng(9);
    int edits = 0;
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(2), bound = start + std::chrono::seconds(120);
    while ((Clock::now() < until || edits < 40 || reads.load() < 2000) && Clock::now() < bound) {
        if (edits % 4 == 3) {
            OptimizePatchClick(form);
        } else {
            StoreRelaxed(p.OperatorAlgorithm, int32_t(1 + rng() % 40));
            XHookCall call{form, nullptr, nullptr, nullptr, 1};
            FindHook(XHookId::OperatorAlgorithmChanged)(call);
        }
        env.pump();
        ++edits;
    }
    stop = true;
    host.join();
    audio.join();
    EXPECT_GE(audio.blocks.load(), 20);
    EXPECT_EQ(audio.bad.load(), 0);
    EXPECT_TRUE(env.exceptions.empty()) << env.exceptions.front();
}

} // namespace
