// Cost per voice and render step of the comb variants (one to four lines), of the vocoder with 8,
// 16 and 32 bands, and of a comb ringing out against a silent voice, with the render threads'
// floating-point mode. The kernel runs as in a voice (filters off); the control stages run once
// per 32 steps, as at the default control rate.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "common/CommonUnit.h"
#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/filters/Comb.h"
#include "engine/dsp/filters/FilterControl.h"
#include "engine/dsp/filters/VocoderBank.h"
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
#include "platform/os/Cpu.h"

namespace {

// Each benchmark goes through Run, which builds a Part (a patch with one voice holding a note) and
// then times blocks of 48000 steps. A step writes one sample, noise or zero, over the voice's
// oscillator outputs and calls the kernel the patch holds; on every 32nd step the control
// functions run first. The tables and installed functions live in one static Tables object that
// the first Part creates and later ones reuse, so their cost stays outside the timed loop.
constexpr uint32_t kRenderMxcsr = 0x9FC0;
constexpr int kSteps = 48000;

// Members are built in the order written: the memory refers to the pool, and the tables made in
// the constructor body refer to the memory, so the three must keep this order.
struct Tables {
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 256 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    std::unique_ptr<mv::XDspTables> tables;
    Tables() {
        mv::InitNoteFrequencies();
        mv::XDspTableSettings settings;
        settings.MaxWindow = 63;
        tables = std::make_unique<mv::XDspTables>(memory, settings, "");
        mv::SetPreparationTables(tables.get());
        mv::InstallVoiceKernels();
        mv::InstallPatchPreparation();
        mv::InstallEffects();
    }
};

// The patch is handed the addresses of zero, autoMod and rates, so a Part has to stay where it was
// built for as long as its patch is in use.
struct Part {
    mv::XEngineRates rates{48000.0f, 24000.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};
    mv::XPatch* patch = mv::NewPatchRecord();
    mv::XVoice* voice = nullptr;

    // combLines 0: comb off; vocoder bands 0: vocoder off.
    Part(int combLines, int bands, bool silent) {
        static Tables tables;
        mv::SetupPatchRecord(*patch, nullptr, mv::XEngineCells{zero, autoMod, nullptr, &rates});
        mv::InitPartPatch(mv::XPartRouting{-1, 0}, *patch, true);
        mv::InitPartVoicing(*patch, 1);
        mv::XPatch& p = *patch;
        p.Oversample = 0;
        p.CombMode = combLines ? (silent ? 1 : 2) : 0;
        for (int l = 0; l < 4; ++l) {
            p.CombDelay[l] = l < combLines ? 0.02f : 0.0f;
            p.CombFrequency[l] = 200.0f + 50.0f * float(l);
            p.CombRange[l] = 0.0f;
            p.CombFeedback[l] = 0.99f;
        }
        p.VocoderBands = bands;
        // The comb and vocoder fields are written before this point because the preparation works
        // from the patch as it stands; a field changed later would need it run again.
        mv::PreparePatch(p);
        mv::PrepareSampleRates(p);
        mv::PrepareRateScaling(p);
        // Raw storage aligned to 16 bytes: no constructor runs, so the voice starts as plain zero
        // bytes, and the clearing has to come before InitVoice.
        voice = static_cast<mv::XVoice*>(::operator new(sizeof(mv::XVoice), std::align_val_t(16)));
        std::memset(static_cast<void*>(voice), 0, sizeof(mv::XVoice));
        mv::InitVoice(*voice, patch);
        for (int32_t& g : voice->UnisonMask) g = -1;
        mv::VoiceNoteOn(*voice, 60, 100);
        mv::SetVoiceState(*voice, 0);
    }
};

void Run(benchmark::State& state, int combLines, int bands, bool silent) {
    Part part(combLines, bands, silent);
    mv::XVoice& v = *part.voice;
    mv::XPatch& p = *part.patch;
    // Set after the Part is built, so table building and patch preparation still run in the
    // caller's floating-point mode.
    os::MxcsrGuard mode(kRenderMxcsr);
    uint32_t seed = 1;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            // True at i = 0, 32, 64 and so on, 1500 times in 48000 steps. Step 0 is among them, so
            // the kernel's first call already finds control values.
            if ((i & 31) == 0) {
                if (p.CombMode) mv::CombControl(&v, &p, nullptr);
                // Runs whatever the comb and vocoder settings, so its cost is part of the
                // KernelOnly figure too.
                mv::FilterControl(&v, &p, nullptr);
                if (p.Derived.VocoderSlowSpan) mv::VocoderControl(&v, &p, nullptr);
            }
            // A xorshift generator: from a nonzero seed it never reaches zero. It also advances
            // when the input is silent, so both cases carry its cost.
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            // The top 24 bits fit a float exactly and give a value from -0.5 up to but not
            // including 0.5; a seed of 0x80000000 gives 8388608 / 16777216 - 0.5 = 0.
            const float x = silent ? 0.0f : float(seed >> 8) / float(1 << 24) - 0.5f;
            for (float& o : v.OscOutput) o = x;
            p.DspSlots.Kernel(&v, &p, nullptr);
        }
        benchmark::DoNotOptimize(v.Output[0]);
    }
    // Inverting the rate gives time per step, and the stored value is in seconds: 10 iterations of
    // 2.4 ms are 480000 steps in 24 ms, or 5e-8, which is 50 ns.
    state.counters["ns/step"] = benchmark::Counter(double(kSteps) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void KernelOnly(benchmark::State& s) {
    // The base for the other rows: what they show above it is the cost of the comb or the vocoder.
    Run(s, 0, 0, false);
}
void Comb(benchmark::State& s) {
    Run(s, int(s.range(0)), 0, false);
}
void Vocoder(benchmark::State& s) {
    Run(s, 0, int(s.range(0)), false);
}
// A noise-filled comb with no input ringing out, against the same voice with cleared lines.
void CombTail(benchmark::State& s) {
    Run(s, 4, 0, false);
}
void CombSilent(benchmark::State& s) {
    Run(s, 4, 0, true);
}

} // namespace

BENCHMARK(KernelOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(Comb)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(Vocoder)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(CombTail)->Unit(benchmark::kMillisecond);
BENCHMARK(CombSilent)->Unit(benchmark::kMillisecond);
