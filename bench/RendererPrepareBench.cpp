// What a part's renderer runs before its block once host automation changed a structural setting
// and the drain thread made ready what the work loads and takes: the preparation and the rebinding
// of the sounding voices, per family of hooks, with 16 voices sounding in the single-engine mode;
// for the delay's and the reverb's lines, their install in place of the lines in use.
// The time is the audio thread's, in place of the part's lock the work held before.
// Run by hand: build/bench/bench/renderer_prepare_bench
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/PartPatchFiles.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/editor/hooks/EditorHeadlessHooks.h"
#include "engine/patch/XPatch.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>

namespace {

using H = mv::XHookId;

struct RendererPart {
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit kit{""};
    mv::XPatch* p = nullptr;
    mv::XMulti* part = nullptr;
    RendererPart() {
        mv::InstallControlModules();
        std::string error;
        if (!mv::LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) return;
        part = kit.synth->Parts[0];
        p = part->Patch;
        for (int k = 0; k < 16; ++k) kit.note(0, 40 + 2 * k, 100, 0);
        kit.render();
    }
};

void Prepare(benchmark::State& state, std::initializer_list<H> ids) {
    RendererPart r;
    if (r.p == nullptr) return state.SkipWithError("no default patch");
    mv::XHookSet hooks;
    for (const H id : ids) hooks.set(size_t(id));
    if (!mv::ReadyHooksAside(*r.p, hooks)) return state.SkipWithError("the work does not fit the renderer");
    for (auto _ : state) mv::ApplyHooksWithoutWindow(*r.p, r.part, hooks);
    state.counters["sounding"] = double(r.kit.sounding(1));
}

// The families whose lines the drain thread stages: staged before each run and the lines they
// replaced given back after it, neither timed; the delay and the reverb switched on.
void PrepareStaged(benchmark::State& state, std::initializer_list<H> ids) {
    RendererPart r;
    if (r.p == nullptr) return state.SkipWithError("no default patch");
    for (float* wet : {r.p->DelayWet, r.p->ReverbWet})
        for (int l = 0; l < 4; ++l) wet[l] = 0.3f;
    mv::XHookSet hooks;
    for (const H id : ids) hooks.set(size_t(id));
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = mv::ReadyHooksAside(*r.p, hooks);
        state.ResumeTiming();
        if (!ready) return state.SkipWithError("the work does not fit the renderer");
        mv::ApplyHooksWithoutWindow(*r.p, r.part, hooks);
        state.PauseTiming();
        mv::SpentAside(*r.p, true);
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(PrepareStaged, DelayLength, {H::DelayLengthChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PrepareStaged, ReverbNetwork, {H::ReverbNetworkChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PrepareStaged, FxConfig, {H::FxConfigChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PrepareStaged, Oversampling, {H::OversampleChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PrepareStaged, VocoderLayout, {H::VocoderLayoutChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Prepare, OscillatorMode, {H::OscModeChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Prepare, FilterType, {H::FilterTypeChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Prepare, WaveSelection, {H::OscWaveformChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Prepare, MatrixRouting, {H::ModSourceChanged, H::ModDestChanged})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Prepare, MatrixCurve, {H::ModCurveChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Prepare, EffectSwitchedOn, {H::FxWetChanged})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Prepare, FilterCutoff, {H::FilterCutoffChanged})->Unit(benchmark::kMicrosecond);

} // namespace
