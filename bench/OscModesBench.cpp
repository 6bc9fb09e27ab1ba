// Per-voice cost of the oscillator modes: one voice's oscillator control (every 16 steps) and
// render slots at 48 kHz, in ns per generator step and in percent of one real-time core, for the
// modes that cost most; then, in the same run, whole voices of the engine's default patch,
// amsynth and ZynAddSubFX (16 held notes through the test host), as ns per voice and sample.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/memory/XAddressSpace.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XWaveMemory.h"
#include "tools/vsthost/PluginHost.h"

namespace {

constexpr double kRate = 48000.0;
// Four seconds of audio in a single timed pass; there is no best of several rounds here.
constexpr int kSteps = 48000 * 4;

// One patch and one voice are shared by all modes, and StepCost sets both up again for each. The
// members are built in declaration order, so the cells, rates and patch exist when the constructor
// body passes them on.
struct Setup {
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 256 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    std::unique_ptr<mv::XDspTables> tables;
    mv::XEngineRates rates{48000.0f, 24000.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};
    mv::XPatch* patch = mv::NewPatchRecord();
    std::unique_ptr<mv::XVoice> voice = std::make_unique<mv::XVoice>();

    Setup() {
        mv::InitNoteFrequencies();
        mv::XDspTableSettings settings;
        settings.MaxWindow = 31;
        tables = std::make_unique<mv::XDspTables>(memory, settings, std::string());
        mv::InstallOscillators();
        mv::SetPreparationTables(tables.get());
        mv::InstallPatchPreparation();
        mv::InstallEffects();
        mv::SetupPatchRecord(*patch, nullptr, mv::XEngineCells{zero, autoMod, nullptr, &rates});
    }
    // The body of a destructor runs before the members are destroyed, so the voice and the pool
    // are both still there when the buffers are given back.
    ~Setup() { mv::ReleaseVoiceLaneBuffers(*voice); }
};

// Osc and Aux select the modes of the main and the auxiliary oscillator; the table below leaves
// one of them at 0 so that the other is the one measured. Saws is written to both oscillators'
// counts.
struct Mode {
    const char* Name;
    int32_t Osc, Aux, Saws;
};

// ns per generator step of one voice (four lanes) in the given mode.
double StepCost(Setup& s, const Mode& m) {
    mv::XPatch& p = *s.patch;
    mv::XVoice& v = *s.voice;
    // Needed for each mode because the patch is shared. The fields below are set after it and
    // before the preparation calls, which then see the mode to be measured.
    mv::InitPartPatch(mv::XPartRouting{-1, 0}, p, true);
    p.OscMode = m.Osc;
    p.AuxOscMode = m.Aux;
    p.Oversample = 0;
    p.DigitizerOn[0] = -1;
    for (int l = 0; l < 4; ++l) {
        p.SuperOscSaws[l] = m.Saws;
        p.AuxSuperOscSaws[l] = m.Saws;
    }
    mv::PreparePatch(p);
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::InitVoice(v, &p);
    mv::VoiceNoteOn(v, 60, 100);
    // The step counter starts at 0 in every call, so each call opens with a control tick. The
    // warm-up's 4800 steps are a multiple of 16, which keeps the tick spacing even where the timed
    // pass takes over.
    const auto run = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            if (i % 16 == 0) {
                // The aligned store needs PitchOffset on a 16-byte boundary; the same holds for
                // OscSum and KernelSignal below.
                _mm_store_ps(v.PitchOffset, _mm_set1_ps(v.Pitch));
                p.DspSlots.OscControl(&v, &p, nullptr);
                p.DspSlots.AuxOscControl(&v, &p, nullptr);
            }
            // Cleared before both render slots, so nothing of the previous step's sum is left in
            // it.
            _mm_store_ps(v.OscSum, _mm_setzero_ps());
            p.DspSlots.OscRender(&v, &p, nullptr);
            p.DspSlots.AuxOscRender(&v, &p, nullptr);
            // Copied once both render slots have run and before the two remaining slots, so these
            // find the current step's signal in KernelSignal.
            _mm_store_ps(v.KernelSignal, _mm_load_ps(v.OscSum));
            p.DspSlots.AuxOscExtra(&v, &p, nullptr);
            p.DspSlots.OscFm(&v, &p, nullptr);
        }
    };
    // A tenth of a second untimed, so that first calls and cold caches stay out of the figure.
    run(4800);
    const auto start = std::chrono::steady_clock::now();
    run(kSteps);
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // For example, 19.2 ms for the 192000 steps is 100 ns per step.
    return ns / kSteps;
}

// ns per voice and sample of a plug-in playing 16 held notes; 0 when it cannot be loaded.
double PeerCost(const std::string& path, double seconds) {
    // Every failure in this function returns 0 without a message, and main prints a dash for it.
    if (!std::filesystem::exists(path)) return 0.0;
    vsthost::PluginHost host;
    std::string error;
    if (!host.load(path, error)) return 0.0;
    host.setup(kRate, 256, vsthost::SetupOrder::OpenFirst);
    std::vector<vsthost::Note> notes;
    for (int k = 0; k < 16; ++k) {
        vsthost::Note n;
        n.key = 36 + k * 3;
        n.velocity = 100;
        notes.push_back(n);
    }
    vsthost::WavData audio;
    vsthost::RenderStats stats;
    if (!host.render(notes, seconds, 2, audio, stats, error)) return 0.0;
    host.shutdown();
    // Four seconds with 16 notes are 4 * 48000 * 16 = 3072000 voice samples, so 0.3072 seconds of
    // rendering comes to 100 ns.
    return stats.elapsedSeconds * 1e9 / (stats.audioSeconds * kRate * 16.0);
}

} // namespace

int main() {
    // Kept so that it can be put back once the oscillator modes are done. The register belongs to
    // the thread, so the setting covers Setup and every StepCost call made here.
    const unsigned mxcsr = _mm_getcsr();
    _mm_setcsr(0x9FC0); // the render threads' flush-to-zero
    Setup s;
    const Mode modes[] = {
        {"Wave", 1, 0, 1},
        {"[XWave+P/R]", 8, 0, 1},
        {"SuperSaw x16", 33, 0, 16},
        {"SuperWave x16", 51, 0, 16},
        {"aux SuperSaw x16", 0, 33, 16},
        {"aux FormantSaw", 0, 37, 1},
        {"aux Morph", 0, 47, 1},
        {"HyperSaw Auto", 35, 0, 1},
        {"aux HyperSaw Auto", 0, 35, 1},
        {"HyperWave Auto", 37, 0, 1},
        {"[HyperWave] Auto", 47, 0, 1},
        {"HyperSync", 45, 0, 1},
        {"aux HyperSync", 0, 45, 1},
    };
    std::printf("oscillator slots of one voice (4 lanes) at %.0f Hz\n", kRate);
    std::printf("%-20s %12s %14s\n", "mode", "ns/step", "% of a core");
    for (const Mode& m : modes) {
        const double ns = StepCost(s, m);
        // Nanoseconds per step times steps per second, over the 1e9 ns of a second and times 100,
        // is a division by 1e7: 100 ns gives 0.48 percent.
        std::printf("%-20s %12.1f %14.3f\n", m.Name, ns, ns * kRate / 1e7);
    }
    // Restored before the host part, so the plug-ins are not handed this benchmark's
    // floating-point mode.
    _mm_setcsr(mxcsr);

    // The plug-ins read their settings from a private data folder.
    std::random_device random;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mv-oscbench-" + std::to_string(random()));
    std::filesystem::create_directories(home);
    // The environment has to be in place before PeerCost loads the first plug-in into this
    // process.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    std::printf("\nwhole voices, 16 held notes through the test host\n%-20s %12s\n", "plug-in",
                "ns/voice/sample");
    const struct {
        const char* Name;
        std::string Path;
    } peers[] = {{"Mervalunda default", MV_ENGINE_LIBRARY},
                 {"amsynth", "/usr/lib/vst/amsynth_vst.so"},
                 {"ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so"}};
    for (const auto& peer : peers) {
        const double ns = PeerCost(peer.Path, 4.0);
        // Zero stands for no result, so the row is still printed and the table keeps its three
        // lines.
        if (ns > 0.0)
            std::printf("%-20s %12.1f\n", peer.Name, ns);
        else
            std::printf("%-20s %12s\n", peer.Name, "-");
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
