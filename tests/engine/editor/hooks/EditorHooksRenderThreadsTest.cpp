// The oscillator, operator and part hooks on the editor's thread while notes sound on the host's
// audio thread, with the part rendered in place and on the worker engines. The values go in as
// the controls store them (relaxed single cells); the hooks whose preparations write several cells
// hold the part. Under ThreadSanitizer nothing may race; everywhere the output stays finite.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "common/RelaxedCells.h"
#include "engine/editor/hooks/EditorHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace {

using edtest::EditorEnv;
using namespace mv;

class EditorHooksRenderThreads : public testing::TestWithParam<std::string> {};

// Notes sound while the editor thread calls every hook of these pages with
// random values: nothing faults and every sample stays finite (under ThreadSanitizer, nothing races
// beyond the relaxed cells).
TEST_P(EditorHooksRenderThreads, HooksUnderSoundingNotesStayFinite) {
    EditorEnv env(GetParam());
    TEditorForm& form = *env.form;
    mvtest::EngineKit& kit = env.kit();
    XPatch& p = *form.CurrentPatch();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0}, bad{0};
    // The host's audio thread: notes on and off, blocks rendered, outputs checked.
    std::thread audio([&] {
        int key = 40;
        while (!stop.load()) {
            kit.note(0, key, 100, 0);
            kit.send(0x80, uint8_t(key - 7 < 40 ? key + 30 : key - 7), 0, 10);
            key = key >= 90 ? 40 : key + 3;
            kit.render();
            for (int c = 0; c < 2; ++c)
                for (float x : kit.out(c))
                    if (!std::isfinite(x)) ++bad;
            ++blocks;
        }
    });
    std::mt19937 rng(7);
    const XHookId ids[] = {
        XHookId::OscPitchChanged,
        XHookId::OscCenterChanged,
        XHookId::AuxOscPitchChanged,
        XHookId::OperatorPitchChanged,
        XHookId::BreakpointChanged,
        XHookId::SuperOscChanged,
        XHookId::AuxSuperOscChanged,
        XHookId::SuperFilterChanged,
        XHookId::PitchExpChanged,
        XHookId::WaveIndexChanged,
        XHookId::OvertoneChanged,
        XHookId::AuxInterpolateChanged,
        XHookId::OperatorInterpolateChanged,
        XHookId::FormantsChanged,
        XHookId::DeraterChanged,
        XHookId::ResolutionChanged,
        XHookId::MixerFilterChanged,
        XHookId::OperatorEnvTimeChanged,
        XHookId::SyncMasterChanged,
        XHookId::OscWaveformChanged,
        XHookId::VoiceModChanged,
        XHookId::PathChannelChanged,
        XHookId::UnisonoChanged,
    };
    // Enough of both sides whatever the machine's load: 3 s, 200 hook calls and 20 blocks at
    // least; the bound only stops a hung renderer from hanging the test.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(3), bound = start + std::chrono::seconds(120);
    int calls = 0;
    while ((std::chrono::steady_clock::now() < until || calls < 200 || blocks.load() < 20) &&
           std::chrono::steady_clock::now() < bound) {
        const int l = int(rng() % 4);
        std::uniform_real_distribution<float> u(-200.0f, 200.0f);
        StoreRelaxed(p.OscSemitone[l], u(rng));
        StoreRelaxed(p.OscCenter[l], u(rng));
        StoreRelaxed(p.AuxOscDetune[l], u(rng));
        StoreRelaxed(p.OPCoarse[rng() & 1][l], u(rng) * 0.1f);
        StoreRelaxed(p.OPBreakpoint[rng() & 1][l], u(rng));
        StoreRelaxed(p.SuperOscSaws[l], int32_t(rng() % 40) - 10);
        StoreRelaxed(p.Resolution[l], int32_t(rng() % 300) - 100);
        StoreRelaxed(p.Derater[l], int32_t(rng() % 40) - 5);
        StoreRelaxed(p.OscSyncMaster[l], int32_t(rng() % 20) - 2);
        StoreRelaxed(p.Trimmers[rng() % 16][0], u(rng) * 0.01f);
        XHookCall call{form, nullptr, nullptr, nullptr, l + 1};
        FindHook(ids[rng() % std::size(ids)])(call);
        if (rng() % 50 == 0) SetPartPolyphony(form, *form.CurrentPart(), int32_t(rng() % 24));
        ++calls;
    }
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 20) << "after " << calls << " hook calls";
    EXPECT_EQ(bad.load(), 0);
}

// The filter pages refresh their ranges (a page built, a patch shown) on the editor's thread
// without the part's lock, while voices read the limits that refresh derives: under
// ThreadSanitizer nothing races.
TEST_P(EditorHooksRenderThreads, FilterPagesRefreshWhileNotesSound) {
    EditorEnv env(GetParam());
    TEditorForm& form = *env.form;
    mvtest::EngineKit& kit = env.kit();
    // Filter A on: the voices read its limits every step.
    form.ApplyPatchEdit(
        false, [&] { form.CurrentPatch()->AuxFilterMode = 1; }, 0, 0);
    ASSERT_NE(form.CurrentPatch()->Derived.AuxFilterModeWord, 0);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        for (int key = 40; !stop.load(); key = key >= 88 ? 40 : key + 4) {
            kit.note(0, key, 100, 0);
            kit.send(0x80, uint8_t(key), 0, 200);
            kit.render();
            ++blocks;
        }
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int refreshes = 0;
         (refreshes < 200 || blocks.load() < 20) && std::chrono::steady_clock::now() < bound; ++refreshes)
        form.UpdateFilterControls();
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 20);
}

INSTANTIATE_TEST_SUITE_P(Threading, EditorHooksRenderThreads,
                         testing::Values(std::string(), edtest::kMultiEngine),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("InPlace") : std::string("Workers");
                         });

} // namespace
