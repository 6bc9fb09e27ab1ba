// Cost of the voice kernel per render step: a voice whose resonant filters ring out into silence
// against a silent voice, with the render threads' floating-point mode (flush-to-zero and
// denormals-are-zero) and, for comparison, without it. Both filters run (filter A with both
// sections, the ladder) and the filter control stage runs at every step, as with ControlRate 0;
// TickedVoice runs it once every 16 steps instead (the default patch's ControlRate), the kernel's
// share of a voice as a patch plays it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "common/CommonUnit.h"
#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/filters/FilterControl.h"
#include "engine/dsp/memory/XAddressSpace.h"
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
#include "platform/os/Cpu.h"

namespace {

constexpr uint32_t kRenderMxcsr = 0x9FC0; // what every render thread loads
constexpr uint32_t kPlainMxcsr = 0x1F80;  // the processor's default: denormals computed
constexpr int kSteps = 48000;             // one second at the render rate

struct Setup {
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 256 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    std::unique_ptr<mv::XDspTables> tables;
    mv::XEngineRates rates{48000.0f, 24000.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};
    mv::XPatch* patch = nullptr;
    mv::XVoice* silent = nullptr;
    mv::XVoice* ringing = nullptr;
    mv::XVoice* work = nullptr;

    Setup() {
        mv::InitNoteFrequencies();
        mv::XDspTableSettings settings;
        settings.MaxWindow = 63;
        tables = std::make_unique<mv::XDspTables>(memory, settings, "");
        mv::SetPreparationTables(tables.get());
        mv::InstallVoiceKernels();
        mv::InstallPatchPreparation();
        mv::InstallEffects();
        patch = mv::NewPatchRecord();
        mv::SetupPatchRecord(*patch, nullptr, mv::XEngineCells{zero, autoMod, nullptr, &rates, nullptr});
        mv::InitPartPatch(mv::XPartRouting{-1, 0}, *patch, true);
        mv::InitPartVoicing(*patch, 1);
        mv::XPatch& p = *patch;
        p.Oversample = 0;
        p.AuxFilterMode = 1;
        p.AuxFilterType = 0;
        p.FilterMode = 1;
        for (int l = 0; l < 4; ++l) {
            p.AuxFilterCutoff[l] = 800.0f + 300.0f * float(l);
            p.AuxFilterRange[l] = 0.0f;
            p.AuxFilterReso[l] = 0.9f;
            p.AuxFilterBand12Init[l] = 0.0f;
            p.AuxFilterBand24Init[l] = 0.0f;
            p.AuxFilter24Level[l] = 1.0f;
            p.FilterAuxInput[l] = 1.0f;
            p.FilterCutoff[l] = 1500.0f;
            p.FilterRange[l] = 0.0f;
            p.FilterReso[l] = 0.5f;
            p.FilterPole1Init[l] = 0.0f;
            p.FilterDrift[l] = 0.0f;
            p.AmplifierDCFilter[l] = 0.0001f;
        }
        mv::PreparePatch(p);
        mv::PrepareSampleRates(p);
        mv::PrepareRateScaling(p);
        for (mv::XVoice** v : {&silent, &ringing, &work}) {
            *v = static_cast<mv::XVoice*>(::operator new(sizeof(mv::XVoice), std::align_val_t(16)));
            std::memset(static_cast<void*>(*v), 0, sizeof(mv::XVoice));
            mv::InitVoice(**v, patch);
            for (int32_t& g : (*v)->UnisonMask) g = -1;
            mv::VoiceNoteOn(**v, 60, 100);
            mv::SetVoiceState(**v, 0);
        }
        // The ringing voice: one loud sample, then the filters are left to ring.
        Step(*ringing, 1.0f);
        for (int i = 0; i < 64; ++i) Step(*ringing, 0.0f);
        Step(*silent, 0.0f);
    }

    void Step(mv::XVoice& v, float x, bool tick = true) {
        for (float& o : v.OscOutput) o = x;
        if (tick) mv::FilterControl(&v, patch, nullptr);
        patch->DspSlots.Kernel(&v, patch, nullptr);
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

// One second of steps from the chosen start state, under the chosen floating-point mode.
void Run(benchmark::State& state, bool ringing, int period = 1) {
    Setup& s = Shared();
    const uint32_t mxcsr = state.range(0) ? kRenderMxcsr : kPlainMxcsr;
    float peak = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(static_cast<void*>(s.work), ringing ? s.ringing : s.silent, offsetof(mv::XVoice, Lock));
        state.ResumeTiming();
        os::MxcsrGuard mode(mxcsr);
        for (int i = 0; i < kSteps; ++i) s.Step(*s.work, 0.0f, i % period == 0);
        peak = std::max(peak, std::fabs(s.work->Output[0]));
    }
    benchmark::DoNotOptimize(peak);
    state.SetItemsProcessed(state.iterations() * kSteps);
    state.counters["ns/step"] = benchmark::Counter(double(kSteps) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SilentVoice(benchmark::State& state) {
    Run(state, false);
}
void RingOutVoice(benchmark::State& state) {
    Run(state, true);
}
void TickedVoice(benchmark::State& state) {
    Run(state, false, 16);
}

} // namespace

// Arg 1: the render threads' mode (flush-to-zero, denormals-are-zero); arg 0: the default mode.
BENCHMARK(SilentVoice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(RingOutVoice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(TickedVoice)->Arg(1)->Unit(benchmark::kMillisecond);
