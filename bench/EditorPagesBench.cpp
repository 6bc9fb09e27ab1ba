// The sound editor's page build and page switches, offscreen: the first open builds every page
// from its table; a switch shows a page (and applies its view). Run by hand:
//   build/release/bench/editor_pages_bench
#include "tests/engine/editor/support/EditorTestKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// An engine and its editor's first open: the window, the option lists and every page built from a
// table (the engine's own creation is in the figure; first_open_bench gives it alone).
void BM_FirstOpenBuildsAllPages(benchmark::State& state) {
    for (auto _ : state) {
        edtest::EditorEnv env(edtest::kMultiEngine, "Scale=100\r\n");
        benchmark::DoNotOptimize(env.form);
    }
}
BENCHMARK(BM_FirstOpenBuildsAllPages)->Unit(benchmark::kMillisecond);

// The first open alone (the window, the option lists and every page built from its table); the
// engine is made outside the timing, the window is painted after it.
void BM_FirstOpenPageBuildOnly(benchmark::State& state) {
    size_t controls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            uitest::OffscreenApp app;
            edtest::SoundEditorInstalled installed;
            auto kit = std::make_unique<mvtest::EngineKit>(edtest::kMultiEngine);
            guitest::UseSettings("Scale=100\r\n");
            auto* editor = dynamic_cast<mv::XEditor*>(kit->synth->Interface);
            state.ResumeTiming();
            editor->open(nullptr);
            state.PauseTiming();
            controls = 0;
            for (const auto& page : editor->EditorForm()->PageControls) controls += page.size();
            editor->close();
            kit.reset();
            guitest::UseSettings();
        }
        state.ResumeTiming();
    }
    state.counters["controls"] = double(controls);
}
BENCHMARK(BM_FirstOpenPageBuildOnly)->Unit(benchmark::kMillisecond);

// Switching between two built pages through their buttons, painting the window each time.
void BM_PageSwitch(benchmark::State& state) {
    edtest::EditorEnv env(edtest::kMultiEngine, "Scale=100\r\n");
    const int pages[] = {mv::OscPage, mv::AuxOscPage};
    size_t controls = 0;
    for (int p : pages) controls = std::max(controls, env.form->PageControls[size_t(p)].size());
    int i = 0;
    for (auto _ : state) {
        env.form->SelectPage(pages[i++ & 1]);
        env.pump(); // the window repaints the page now shown
        benchmark::DoNotOptimize(env.form->picture());
    }
    state.counters["controls"] = double(controls);
}
BENCHMARK(BM_PageSwitch)->Unit(benchmark::kMillisecond);

// The same between the two largest pages, Matrix/16 and Matrix/32 (368 controls each).
void BM_MatrixPageSwitch(benchmark::State& state) {
    edtest::EditorEnv env(edtest::kMultiEngine, "Scale=100\r\n");
    const int pages[] = {mv::ModPage1, mv::ModPage2};
    int i = 0;
    for (auto _ : state) {
        env.form->SelectPage(pages[i++ & 1]);
        env.pump();
        benchmark::DoNotOptimize(env.form->picture());
    }
    state.counters["controls"] = double(env.form->PageControls[size_t(mv::ModPage1)].size());
}
BENCHMARK(BM_MatrixPageSwitch)->Unit(benchmark::kMillisecond);

// Switching to the page with the most controls (and back to Osc/Main), painting each time.
void BM_LargestPageSwitch(benchmark::State& state) {
    edtest::EditorEnv env(edtest::kMultiEngine, "Scale=100\r\n");
    int largest = mv::OscPage;
    for (int p = 0; p < mv::kEditorPages; ++p)
        if (env.form->PageControls[size_t(p)].size() > env.form->PageControls[size_t(largest)].size())
            largest = p;
    int i = 0;
    for (auto _ : state) {
        const int page = i++ & 1 ? mv::OscPage : largest;
        env.form->ShowContainer(page);
        env.pump();
        benchmark::DoNotOptimize(env.form->picture());
    }
    state.counters["page"] = double(largest);
    state.counters["controls"] = double(env.form->PageControls[size_t(largest)].size());
}
BENCHMARK(BM_LargestPageSwitch)->Unit(benchmark::kMillisecond);

// A part switch with Patch/FX shown: every page rebinds to the other part's patch.
void BM_PartSwitch(benchmark::State& state) {
    edtest::EditorEnv env(edtest::kMultiEngine, "Scale=100\r\n");
    int i = 0;
    for (auto _ : state) {
        env.form->SwitchPart(i++ & 1 ? 1 : 2);
        env.pump();
        benchmark::DoNotOptimize(env.form->picture());
    }
}
BENCHMARK(BM_PartSwitch)->Unit(benchmark::kMillisecond);

} // namespace
