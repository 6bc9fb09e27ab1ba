// What samples cost: a grain build and a layered part-wavetable build from a 10 s sample, and one
// voice's sample oscillator per generator step (four lanes playing) at Upsample 2 and 8 with the
// six-point interpolator and two sections.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/SampleOsc.h"
#include "engine/dsp/prepare/GrainSample.h"
#include "engine/dsp/prepare/PartWavetables.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XWaveMemory.h"

namespace {

// Three benchmarks share one fixture, which builds a working patch record around a synthetic sine
// and points four sample slots at it. Each benchmark then sets the patch fields its path reads and
// times only the calls inside its state loop, so the construction of the fixture stays out of the
// figures. The preparation tables are registered globally, so the fixture registers them before it
// makes the patch and withdraws them after deleting it.
constexpr int kRate = 44100;
constexpr int kFrames = 10 * kRate;

struct Rig {
    // Declaration order matters: the pool is built before the memory that draws on it, and the
    // memory before the tables. Destruction runs the other way.
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 256 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    mv::XDspTables tables{memory, mv::XDspTableSettings{}, ""};
    mv::XEngineRates rates{48000.0f, 24000.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};
    alignas(16) float tempo[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    mv::XPatch* p = nullptr;
    std::unique_ptr<mv::XVoice> v = std::make_unique<mv::XVoice>();
    // Six spare zero frames surround the sound, two before it and four after, so an interpolator
    // can read past either end without leaving the buffer.
    std::vector<float> sample = std::vector<float>(kFrames + 6);

    Rig() {
        mv::InitNoteFrequencies();
        mv::SetPreparationTables(&tables);
        mv::InstallPatchPreparation();
        mv::InstallEffects();
        mv::InstallOscillators();
        mv::InstallSampleOscillator();
        p = mv::NewPatchRecord();
        mv::SetupPatchRecord(*p, nullptr, mv::XEngineCells{zero, autoMod, nullptr, &rates, tempo}, &memory);
        mv::InitPartPatch(mv::XPartRouting{-1, 0}, *p, true);
        mv::InitPartVoicing(*p, 1);
        // The phase step of 0.0627 rad gives 0.0627 * 44100 / 2π, about 440 Hz, at half of full
        // scale. Writing starts at index 2, behind the leading padding.
        for (int i = 0; i < kFrames; ++i) sample[size_t(i) + 2] = std::sin(float(i) * 0.0627f) * 0.5f;
        mv::XSampleSlots& s = p->SampleSlots;
        for (int l = 0; l < 4; ++l) {
            s.SourceData[l] = sample.data() + 2;
            s.SourceLength[l] = kFrames;
            s.SampleRate[l] = float(kRate);
            s.Cached[l] = sample.data(); // never released: the bench owns the data
            p->SampleOscLevel[l] = 1.0f;
            p->SampleOscLoop[l] = -1;
        }
    }
    // The borrowed pointers are cleared first so that deleting the record cannot release the
    // vector's memory. The body runs before the members are destroyed, so the pool and tables
    // still exist while the record goes.
    ~Rig() {
        for (int l = 0; l < 4; ++l) p->SampleSlots.Cached[l] = nullptr;
        mv::DeletePatchRecord(p);
        mv::SetPreparationTables(nullptr);
    }
};

void GrainBuild(benchmark::State& state) {
    Rig rig;
    rig.p->GrainOscDensity[0] = 0.5f;
    rig.p->GrainOscRound[0] = 0.2f;
    rig.p->GrainOscWindow[0] = 0.2f;
    rig.p->GrainOscSweep[0] = 0.5f;
    for (auto _ : state) benchmark::DoNotOptimize(mv::BuildGrainSample(*rig.p, 1));
    // Must come before the fixture's destructor, which overwrites the slot's Cached pointer with
    // null. Slot 1 here is index 0 of the arrays.
    mv::ResetSampleSlot(*rig.p, 1);
}
BENCHMARK(GrainBuild)->Unit(benchmark::kMillisecond);

void PartWavetableBuild(benchmark::State& state) {
    Rig rig;
    mv::XPartWavetables& w = rig.p->PartWavetables;
    w.Source[0] = 11; // the waves plus slot 1's slices
    w.Count[0] = 0;
    w.Bits[0] = 11;
    w.MinWindow[0] = 1;
    w.MaxWindow[0] = 255;
    w.Bandlimit[0] = 3;
    w.WaveRefs[0][0] = 818;
    w.WaveRefs[0][127] = 832;
    for (auto _ : state) mv::BuildPartWavetable(*rig.p, 0);
    // Read after the loop, so it reports the wave count left by the last build, not a sum over
    // iterations.
    state.counters["waves"] = w.Waves[0].Count;
}
BENCHMARK(PartWavetableBuild)->Unit(benchmark::kMillisecond);

void Playback(benchmark::State& state) {
    Rig rig;
    // The upsampling factor and the filter are set before the prepare and select calls below,
    // which take the patch as it then stands.
    rig.p->Upsample = int32_t(state.range(0));
    rig.p->SampleFilter = 17; // six-point, two sections
    mv::PreparePatch(*rig.p);
    mv::PrepareSampleRates(*rig.p);
    for (int slot = 1; slot <= 4; ++slot) mv::PrepareSampleSlot(*rig.p, slot);
    mv::SelectSampleOscRoutines(*rig.p);
    mv::InitVoice(*rig.v, rig.p);
    mv::VoiceNoteOn(*rig.v, 64, 100);
    mv::F4(0.0f).Store(rig.v->PitchOffset);
    // Run once, outside the loop: the timing covers rendering alone, and successive iterations
    // continue the same note.
    mv::SampleOscControl(rig.v.get(), rig.p, nullptr);
    for (auto _ : state) {
        mv::SampleOscRender(rig.v.get(), rig.p, nullptr);
        benchmark::DoNotOptimize(rig.v->SampleOscOutput[0]);
    }
    state.SetLabel("ns per generator step, four lanes");
}
BENCHMARK(Playback)->Arg(2)->Arg(8);

} // namespace

BENCHMARK_MAIN();
