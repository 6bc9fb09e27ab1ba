// How long the editor's part lock is held (the part's engine, in the single-engine mode all audio,
// stands still meanwhile) by a sample load, a part wavetable rebuild and a reverb structure change,
// on a real part of an offscreen editor. Each figure times the work the hook runs under the lock.
// Run by hand: build/bench/bench/editor_lock_bench
#include "tests/engine/dsp/samples/WavFixture.h"
#include "tests/engine/editor/support/EditorTestKit.h"
#include "tests/support/TempDir.h"

#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/samples/XSampleCache.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct LockBench {
    edtest::EditorEnv env{edtest::kMultiEngine, "Scale=100\r\n"};
    mvtest::TempDir dir;
    mv::XPatch& p = *env.form->CurrentPatch();
    std::string file;
    LockBench() {
        // Ten seconds of a 44.1 kHz mono sample.
        file = dir.write("long.wav", mv::test::FloatSine(220.0, 44100, 10.0));
        env.kit().preparePart(1, true, false);
        for (int k = 0; k < 8; ++k) env.kit().note(0, 48 + k, 100, 0);
        env.kit().render();
    }
};

// What the lock held before: the file read and decoded into the cache, then bound.
void BM_SampleLoadReadUnderTheLock(benchmark::State& state) {
    LockBench b;
    mv::SetText(b.p.SampleOscFile[0], b.file);
    for (auto _ : state) {
        mv::LoadSampleOsc(b.p, 1); // the only reference: released and read again each time
        benchmark::DoNotOptimize(b.p.SampleSlots.PlayLength[0].load());
    }
}
BENCHMARK(BM_SampleLoadReadUnderTheLock)->Unit(benchmark::kMicrosecond);

// What the lock holds now: the file is in the cache (read before the lock), the slot only binds.
void BM_SampleLoadBindUnderTheLock(benchmark::State& state) {
    LockBench b;
    mv::SetText(b.p.SampleOscFile[0], b.file);
    int32_t rate = 0, frames = 0;
    float* held = b.p.Cells.Samples->Load(b.file, 1, rate, frames);
    for (auto _ : state) {
        mv::LoadSampleOsc(b.p, 1);
        benchmark::DoNotOptimize(b.p.SampleSlots.PlayLength[0].load());
    }
    b.p.Cells.Samples->Release(held);
}
BENCHMARK(BM_SampleLoadBindUnderTheLock)->Unit(benchmark::kMicrosecond);

// A part wavetable of 64 waves of 1024 points in 32 band-limited levels (8 MB) rebuilt for
// oscillator 1, and every bound voice's wave binding, as a wavetable rebuild does under the lock.
void BM_PartWavetableRebuild(benchmark::State& state) {
    LockBench b;
    mv::XPartWavetables& w = b.p.PartWavetables;
    w.Count[0] = 64;
    w.Bits[0] = 10;
    w.Size[0] = 1024;
    w.MinWindow[0] = 1;
    w.MaxWindow[0] = 32;
    w.Bandlimit[0] = 0;
    w.Source[0] = 0;
    for (int n = 0; n < 64; ++n) w.WaveRefs[0][n] = 1 + n % 8;
    b.p.OscWaveform[0] = 512;
    for (auto _ : state) {
        w.Rebuild[0] = 1;
        mv::PrepareOscillatorWave(b.p, 0);
        for (int32_t k = 0; k <= b.p.LastVoice; ++k)
            if (mv::XVoice* v = b.p.BoundVoices[k]) mv::BindOscillatorWave(*v, b.p, 0);
        benchmark::DoNotOptimize(w.Waves[0]);
    }
    state.counters["waves"] = double(w.Waves[0].Count);
    state.counters["flag"] = double(w.Rebuild[0]);
}
BENCHMARK(BM_PartWavetableRebuild)->Unit(benchmark::kMicrosecond);

// A reverb structure slider: the network freed and built again, its settings and the Timeverb.
void BM_ReverbStructureChange(benchmark::State& state) {
    LockBench b;
    int i = 0;
    for (auto _ : state) {
        b.p.ReverbCombLines = 4 + (i++ & 7);
        b.p.Reverb->FreeNetwork();
        b.p.Reverb->BuildNetwork();
        b.p.Reverb->UpdateParams();
        b.p.Reverb->UpdateTimeverb();
        benchmark::DoNotOptimize(b.p.Reverb->State().CombCount);
    }
}
BENCHMARK(BM_ReverbStructureChange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
