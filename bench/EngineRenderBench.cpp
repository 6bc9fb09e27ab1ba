// Render speed of the engine frame with the test voice routine: frames per second for a number
// of sounding voices, in the single-engine mode (16 voices at most) and the multi mode
// (audio thread plus three workers).
#include <benchmark/benchmark.h>

#include "tests/support/EngineTestKit.h"

namespace {

void renderWith(benchmark::State& state, const char* settings, int parts) {
    const int voices = int(state.range(0));
    mvtest::EngineKit kit(settings, 44100.0f, 256);
    const int perPart = (voices + parts - 1) / parts;
    for (int n = 1; n <= parts; ++n) kit.preparePart(n, true, false, 16);
    int started = 0;
    for (int n = 1; n <= parts && started < voices; ++n)
        for (int k = 0; k < perPart && started < voices; ++k, ++started) kit.note(n - 1, 30 + k, 100, 0);
    kit.render();
    for (int b = 0; b < 20; ++b) kit.renderOnly(); // fill the rings
    for (auto _ : state) kit.renderOnly();
    state.SetItemsProcessed(state.iterations() * kit.block());
    state.counters["voices"] = voices;
}

void SingleEngine(benchmark::State& state) {
    renderWith(state, "", 1);
}
void MultiEngine(benchmark::State& state) {
    renderWith(state, "[Engine]\nDAWThreading=1\nQueue=512\n", 8);
}

} // namespace

BENCHMARK(SingleEngine)->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(MultiEngine)->Arg(8)->Arg(32)->Arg(128)->UseRealTime()->Unit(benchmark::kMicrosecond);
