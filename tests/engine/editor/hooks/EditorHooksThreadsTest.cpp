// The voice modules' hooks on the editor's thread while notes sound on an audio thread: the hooks'
// single cells are stored relaxed and the renderer reads them relaxed, so ThreadSanitizer finds
// no race.
#include "common/RelaxedCells.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using edtest::EditorEnv;

} // namespace

namespace {

// Notes sound on an audio thread while the editor's thread runs every hook of the voice modules
// with random lanes and values: the hooks that lock wait for the renderer, the others store single
// cells, and the output stays finite.
TEST(EditorHooksVoiceThreads, HooksRunWhileNotesSound) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    mvtest::EngineKit& kit = env.kit();
    kit.preparePart(1, true, false, 8, true);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, bad{0};
    std::thread audio([&] {
        for (int i = 0; !stop.load(); ++i) {
            if (i % 16 == 0) kit.note(0, 40 + (i / 16) % 40, 100, 0);
            if (i % 16 == 8) kit.note(0, 40 + (i / 16) % 40, 0, 0);
            kit.render();
            for (float x : kit.out(0))
                if (!std::isfinite(x)) bad.fetch_add(1);
            blocks.fetch_add(1);
        }
    });
    // The voice modules' hooks (the pages' others open dialogs, load files or rebuild effects).
    using H = mv::XHookId;
    const H ids[] = {H::VectorModeChanged,       H::CombModeChanged,          H::MorphModeChanged,
                     H::ShaperModeChanged,       H::CompModeChanged,          H::FilterHModeChanged,
                     H::OscModeChanged,          H::AuxOscModeChanged,        H::OperatorModeChanged,
                     H::MixerModeChanged,        H::BalancerModeChanged,      H::NoiseModeChanged,
                     H::OscFMModeChanged,        H::AuxOscFMModeChanged,      H::RingModModeChanged,
                     H::FilterAModeChanged,      H::FilterModeChanged,        H::CombRangeChanged,
                     H::AuxFilterRangeChanged,   H::FilterRangeChanged,       H::CombTrackingChanged,
                     H::FilterTrackingChanged,   H::CombCurveChanged,         H::FeedbackCurveChanged,
                     H::DriveCurveChanged,       H::AuxFilterNegativeChanged, H::MorphLimiterChanged,
                     H::FilterTuneChanged,       H::AuxFilterResoChanged,     H::NormalizeChanged,
                     H::AmplifierPanChanged,     H::PostFilterInputChanged,   H::CombDelayChanged,
                     H::AuxFilterLimiterChanged, H::DiodeTypeChanged,         H::FilterInputChanged,
                     H::LfoRateChanged,          H::LfoShapeChanged,          H::LfoSyncChanged,
                     H::EnvTimeChanged,          H::EnvCurveChanged,          H::LagTimeChanged,
                     H::LagCurveChanged,         H::SampleHoldTimeChanged,    H::SampleHoldSourceChanged,
                     H::SyncModDestChanged,      H::SyncModSourceChanged,     H::TransModSourceChanged,
                     H::TransModFilterChanged,   H::ModifierOperationChanged, H::AudioMatrixChanged,
                     H::FastMatrixChanged,       H::MidiModRateChanged,       H::ModDestChanged};
    std::vector<mv::XHookFn> hooks;
    for (H id : ids)
        if (mv::XHookFn fn = mv::FindHook(id)) hooks.push_back(fn);
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            if (t.joinable()) t.join();
        }
    } join{stop, audio};
    ASSERT_EQ(hooks.size(), std::size(ids));
    std::mt19937 rng(39);
    // Both sides enough, however loaded the machine; the bound only stops a hung renderer.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(2), bound = start + std::chrono::seconds(120);
    int calls = 0;
    while ((std::chrono::steady_clock::now() < until || calls < 200 || blocks.load() < 20) &&
           std::chrono::steady_clock::now() < bound) {
        const int l = int(rng() % 4);
        mv::StoreRelaxed(p.FilterTracking[l], std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng));
        mv::StoreRelaxed(p.CombTracking[l], std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng));
        mv::StoreRelaxed(p.SampleHoldTime[l], std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
        mv::XHookCall call{f, nullptr, nullptr, nullptr, l + 1};
        hooks[rng() % hooks.size()](call);
        ++calls;
    }
    stop = true;
    if (audio.joinable()) audio.join();
    EXPECT_GE(blocks.load(), 20) << "after " << calls << " hook calls";
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(p.EditLock.load(), 0);
}

} // namespace
