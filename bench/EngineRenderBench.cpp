// Cost of the engine frame: nanoseconds per output frame on the audio thread ("ns/frame") and in
// the whole process, workers included ("cpu ns/frame"), for an idle engine and for 16 and 128
// silent voices (started voices whose routine slots are all empty), in the single-engine mode
// (16 voices at most) and the multi mode (audio thread plus three workers); beside them a plain
// clearing of the same output buffers. "FourNotes" plays the same four notes on part 1 with
// every part given voices, to compare the two modes. "DefaultPatchIdle" is an idle single-mode
// engine on the shipped default patch, fresh (0) and after a note has played and ended (1).
// "NoteStart" is the audio thread's time for the block in which 16 notes are struck together
// (their events and the block, "us/strike"), single mode (0, one part) and multi mode (1, two
// notes on each of eight parts), the voices silent so that starting them is what counts. The
// strike block also renders the voices (all 16 on the audio thread in single mode, the four of
// engine 1 in multi mode), so "us/next", the block after it with the same voices and no starts,
// stands beside it: their difference is what the starts cost the audio thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/core/PartPatchFiles.h"
#include "engine/dsp/control/ControlModules.h"
#include "tests/support/EngineTestKit.h"

namespace {

constexpr int32_t kBlock = 256;
const char* const kSingle = "";
const char* const kMulti = "[Engine]\nDAWThreading=1\nQueue=1024\n";

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Body>
void measure(benchmark::State& state, Body&& body) {
    const double cpuStart = processSeconds();
    for (auto _ : state) body();
    const double cpu = processSeconds() - cpuStart;
    const double frames = double(state.iterations()) * kBlock;
    state.counters["ns/frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu ns/frame"] = frames > 0 ? cpu * 1e9 / frames : 0.0;
}

// voices silent voices spread over the parts that have voices (16 each).
void Silent(benchmark::State& state, const char* settings, int parts) {
    const int voices = int(state.range(0));
    mvtest::EngineKit kit(settings, 44100.0f, kBlock);
    for (int n = 1; n <= parts; ++n) kit.preparePart(n, true, false, 16, /*silent=*/true);
    int started = 0;
    for (int n = 1; n <= parts && started < voices; ++n)
        for (int k = 0; k < 16 && started < voices; ++k, ++started) kit.note(n - 1, 30 + k, 100, 0);
    kit.render();
    for (int b = 0; b < 80; ++b) kit.renderOnly(); // the rings fill, idle parts come to rest
    measure(state, [&] { kit.renderOnly(); });
    state.counters["voices"] = started;
}

void SingleEngine(benchmark::State& state) {
    Silent(state, kSingle, 1);
}
void MultiEngine(benchmark::State& state) {
    Silent(state, kMulti, 8);
}

// The same four notes on part 1; in the multi mode every part has its 16 voices.
void FourNotes(benchmark::State& state) {
    const bool multi = state.range(0) != 0;
    mvtest::EngineKit kit(multi ? kMulti : kSingle, 44100.0f, kBlock);
    const int parts = multi ? 8 : 1;
    for (int n = 1; n <= parts; ++n) kit.preparePart(n, true, false, 16, true);
    for (int k = 0; k < 4; ++k) kit.note(0, 60 + k, 100, 0);
    kit.render();
    for (int b = 0; b < 80; ++b) kit.renderOnly();
    measure(state, [&] { kit.renderOnly(); });
    state.SetLabel(multi ? "multi" : "single");
}

void NoteStart(benchmark::State& state) {
    const bool multi = state.range(0) != 0;
    mvtest::EngineKit kit(multi ? kMulti : kSingle, 44100.0f, 64);
    const int parts = multi ? 8 : 1;
    for (int n = 1; n <= parts; ++n) kit.preparePart(n, true, false, 16, true);
    for (int b = 0; b < 80; ++b) kit.renderOnly();
    double seconds = 0.0, nextSeconds = 0.0;
    for (auto _ : state) {
        for (int k = 0; k < 16; ++k) kit.note(k % parts, 48 + k, 100, 0);
        const auto start = std::chrono::steady_clock::now();
        kit.render();
        const auto end = std::chrono::steady_clock::now();
        kit.render();
        nextSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - end).count();
        seconds += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (int k = 0; k < 16; ++k) kit.send(uint8_t(0x80 | (k % parts)), uint8_t(48 + k), 0, 0);
        for (int b = 0; b < 40; ++b) kit.render(); // released, the workers idle again
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["us/strike"] = seconds * 1e6 / n;
    // The next block plays the same voices without starting them: the difference is the starts.
    state.counters["us/next"] = nextSeconds * 1e6 / n;
    state.SetLabel(multi ? "multi" : "single");
}

void DefaultPatchIdle(benchmark::State& state) {
    const bool played = state.range(0) != 0;
    mvtest::EngineKit kit(kSingle, 48000.0f, kBlock);
    mv::InstallControlModules(); // the real envelopes
    std::string error;
    kit.synth->LockEngine();
    const bool loaded = mv::LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error);
    kit.synth->UnlockEngine();
    if (!loaded) return state.SkipWithError(error.c_str());
    if (played) {
        kit.note(0, 60, 100, 0);
        for (int b = 0; b < 100; ++b) kit.render();
        kit.send(0x80, 60, 0, 0);
    }
    for (int b = 0; b < 30 * 48000 / kBlock; ++b) kit.render(); // thirty seconds after the release
    measure(state, [&] { kit.renderOnly(); });
    state.SetLabel(played ? "after a note" : "fresh");
}

// The floor: clearing the outputs of one block, 2 and 10 channels.
void ClearOnly(benchmark::State& state) {
    const int channels = int(state.range(0));
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    for (auto& c : out) c.resize(size_t(kBlock));
    measure(state, [&] {
        for (auto& c : out) std::memset(c.data(), 0, sizeof(float) * kBlock);
        benchmark::ClobberMemory();
    });
    state.counters["channels"] = channels;
}

} // namespace

BENCHMARK(ClearOnly)->Arg(2)->Arg(10)->UseRealTime();
BENCHMARK(SingleEngine)->Arg(0)->Arg(16)->UseRealTime();
BENCHMARK(MultiEngine)->Arg(0)->Arg(16)->Arg(128)->UseRealTime();
BENCHMARK(FourNotes)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(NoteStart)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(DefaultPatchIdle)->Arg(0)->Arg(1)->UseRealTime();
