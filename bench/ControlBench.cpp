// What the control modules cost one voice: a control tick (LFOs with the envelope, lag and
// sample-and-hold increments, envelopes, modifiers, modulation matrix) of the default patch and
// of patches with 8 and 32 matrix routes, and the audio-rate matrix run of a render step.
#include <benchmark/benchmark.h>

#include <memory>

#include "common/CommonUnit.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XWaveMemory.h"

namespace {

// Sets up a patch and a voice with one note on, which the two benchmarks then drive directly,
// without an engine around them. ControlTick times the four control stages in sequence for a given
// number of matrix routes, and AudioRateMatrix times only the matrix render with all 32 routes
// filled. The tables are published through a global pointer before the patch is made, and the
// destructor withdraws it before the tables themselves go.
struct Rig {
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 256 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    mv::XDspTables tables{memory, mv::XDspTableSettings{}, ""};
    mv::XEngineRates rates{48000.0f, 24000.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};
    alignas(16) float tempo[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    mv::XPatch* p = nullptr;
    std::unique_ptr<mv::XVoice> v = std::make_unique<mv::XVoice>();

    explicit Rig(int routes) {
        mv::InitNoteFrequencies();
        mv::SetPreparationTables(&tables);
        mv::InstallPatchPreparation();
        mv::InstallEffects();
        mv::InstallControlModules();
        p = mv::NewPatchRecord();
        mv::SetupPatchRecord(*p, nullptr, mv::XEngineCells{zero, autoMod, nullptr, &rates, tempo});
        mv::InitPartPatch(mv::XPartRouting{-1, 0}, *p, true);
        mv::InitPartVoicing(*p, 1);
        for (int k = 0; k < routes; ++k) {
            // Routes fill groups of four: k = 5 lands in group 1, lane 1 with source 6. Sources
            // repeat after 16, so route 16 uses source 1 again, and 32 routes fill groups 0 to 7.
            p->ModSource[k / 4][k % 4] = 1 + k % 16; // LFOs and envelopes
            p->ModDest[k / 4][k % 4] = 329;          // Pitch
            p->ModAmount[k / 4][k % 4] = 0.01f;
            // Every third route gets the curve: routes 0, 3 and 6 of 8, or 11 of 32.
            p->ModCurve[k / 4][k % 4] = k % 3 == 0 ? 12 : 0;
            p->ModSmooth[k / 4][k % 4] = 0.5f;
        }
        // Set before ScaleEnvelopeSteps, so that the steps are scaled with this rate in place.
        p->ControlRate = 16;
        mv::ScaleEnvelopeSteps(*p);
        mv::InitVoice(*v, p);
        mv::VoiceNoteOn(*v, 60, 100);
    }
    ~Rig() {
        // The voice's buffers and the patch are released while the pool and tables still exist,
        // since members are destroyed only after this body.
        mv::ReleaseVoiceLaneBuffers(*v);
        mv::DeletePatchRecord(p);
        mv::SetPreparationTables(nullptr);
    }
};

void ControlTick(benchmark::State& state) {
    Rig rig(int(state.range(0)));
    mv::XVoice* v = rig.v.get();
    mv::XPatch* p = rig.p;
    for (auto _ : state) {
        mv::LfoControl(v, p, nullptr);
        mv::EnvControl(v, p, nullptr);
        p->DspSlots.Modifiers(v, p, nullptr);
        // Last in the tick, so the routes work with the LFO and envelope values made just before.
        mv::ModMatrixControl(v, p, nullptr);
        benchmark::DoNotOptimize(v->Pitch);
    }
    state.counters["routes"] = double(state.range(0));
}
BENCHMARK(ControlTick)->Arg(0)->Arg(8)->Arg(32)->Unit(benchmark::kNanosecond);

// The matrix at audio rate: all eight groups per render step.
void AudioRateMatrix(benchmark::State& state) {
    Rig rig(32);
    rig.p->AudioModMatrix = 8;
    // The constructor does not call PreparePatch, so the audio-rate setting is written first and
    // the patch prepared here, ahead of the timed loop.
    mv::PreparePatch(*rig.p);
    for (auto _ : state) {
        mv::ModMatrixRender(rig.v.get(), rig.p, nullptr);
        benchmark::DoNotOptimize(rig.v->Pitch);
    }
}
BENCHMARK(AudioRateMatrix)->Unit(benchmark::kNanosecond);

} // namespace
