// What an FM voice costs. First the operator routines alone on one voice (render step at 48 kHz,
// envelopes and control tick every 16 steps): four operators, algorithm 1 on eight operators,
// eight operators with the full route matrix, eight formant operators with windows. Then, in the
// same run, whole voices through the test host: the engine playing a six-operator voice file
// (algorithm 1) as its start patch and, for reference, its default sound, amsynth and ZynAddSubFX playing the
// patches they open with, 16 held notes each. Figures are microseconds per voice and second of audio.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/memory/XAddressSpace.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/OperatorAlgorithms.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XWaveMemory.h"
#include "platform/os/Cpu.h"
#include "tools/vsthost/PluginHost.h"

namespace {

// Also the divisor for the tick and voice figures: kSteps equals kRate, so the microseconds a
// round takes are already the microseconds per second of one voice, with no scaling.
constexpr double kRate = 48000.0;
constexpr int kSteps = 48000; // one second
constexpr int kRounds = 20;
constexpr int kHostNotes = 16;

// One row of the operator table. Mode goes into the patch's OperatorMode first, then Edit fills
// the fields that mode is measured with, so the two must be chosen together.
struct Config {
    const char* Name;
    int32_t Mode;
    void (*Edit)(mv::XPatch&);
};

void FourOperators(mv::XPatch& p) {
    // The call below is given no algorithm number, only the patch, so the number has to be stored
    // first.
    p.OperatorAlgorithm = 33;
    mv::ApplyOperatorAlgorithm(p, 0.3f);
}
void AlgorithmOne(mv::XPatch& p) {
    p.OperatorAlgorithm = 1;
    mv::ApplyOperatorAlgorithm(p, 0.3f);
}
// Sets the routes directly instead of going through an algorithm: every entry of the four route
// arrays is nonzero. The eight carriers at 0.125 add up to 1.
void FullMatrix(mv::XPatch& p) {
    for (int g = 0; g < 2; ++g)
        for (int s = 0; s < 4; ++s) {
            p.OPFMRoute1[g][s] = 0.05f;
            p.OPFMRoute2[g][s] = 0.05f;
            p.OPFMRoute3[g][s] = 0.05f;
            p.OPFMRoute4[g][s] = 0.05f;
            p.OPCarrier[g][s] = 0.125f;
        }
}
void FormantWindows(mv::XPatch& p) {
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            // Gives each lane its own mode (2, 4, 6, 8, the same in both groups) and each operator
            // its own centre, from 600 for the first to 600 + 400 * 7 = 3400 for the last.
            p.FOPMode[g][l] = 2 + 2 * l;
            p.FOPCenter[g][l] = 600.0f + 400.0f * float(g * 4 + l);
            p.OPCarrier[g][l] = 0.125f;
        }
}

const Config kConfigs[] = {
    {"4-OP (algorithm 33)", 0x01, FourOperators},
    {"8-OP algorithm 1", 0x02, AlgorithmOne},
    {"8x8-OP (all routes)", 0x04, FullMatrix},
    {"8-FOP with windows", 0x32, FormantWindows},
};

// Declaration order matters: the wave memory is built on the pool and the tables on the wave
// memory, and destruction runs the other way. One instance serves all configurations, so the
// tables are built once and outside the timed loops.
struct Setup {
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 256 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    std::unique_ptr<mv::XDspTables> tables;
    mv::XEngineRates rates{float(kRate), float(kRate / 2), 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};

    Setup() {
        mv::InitNoteFrequencies();
        mv::XDspTableSettings settings;
        settings.MaxWindow = 63;
        tables = std::make_unique<mv::XDspTables>(memory, settings, "");
        mv::SetPreparationTables(tables.get());
        mv::InstallOperators();
        mv::InstallPatchPreparation();
        mv::InstallEffects();
    }
};

// Microseconds per second of one voice.
double OperatorVoiceCost(Setup& s, const Config& c, float& peak) {
    mv::XPatch* patch = mv::NewPatchRecord();
    // Hands over the addresses of cells inside Setup, which is why main keeps that object alive
    // across all the calls.
    mv::SetupPatchRecord(*patch, nullptr, mv::XEngineCells{s.zero, s.autoMod, nullptr, &s.rates, nullptr});
    mv::InitPartPatch(mv::XPartRouting{-1, 0}, *patch, true);
    mv::InitPartVoicing(*patch, 1);
    mv::XPatch& p = *patch;
    p.Oversample = 0;
    p.OperatorMode = c.Mode;
    // The edit comes after the part patch is initialised and before the three preparation calls,
    // so these work from the edited values. A change to the patch further down would not be
    // prepared.
    c.Edit(p);
    mv::PreparePatch(p);
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    // Raw storage, aligned to 16 bytes and zeroed by hand: no constructor runs, so InitVoice
    // starts from all-zero bytes. The delete at the end has to name the same alignment and runs no
    // destructor.
    auto* v = static_cast<mv::XVoice*>(::operator new(sizeof(mv::XVoice), std::align_val_t(16)));
    std::memset(static_cast<void*>(v), 0, sizeof(mv::XVoice));
    mv::InitVoice(*v, patch);
    mv::VoiceNoteOn(*v, 60, 100);
    mv::SetVoiceState(*v, 0);
    // Turns on flush-to-zero and denormals-are-zero with the floating-point exceptions masked, so
    // that tiny values in the signal don't slow the timed steps.
    os::MxcsrGuard mode(0x9FC0);
    double best = 1e30;
    // The note is not restarted between rounds: each one continues from the state the last one
    // left. The sustained voice therefore runs for 20 seconds of audio in all.
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSteps; ++i) {
            if (i % 16 == 0) {
                // Nothing else in this loop writes the pitch offsets, so the plain note pitch is
                // copied into all four lanes before the control slots run. With 48000 steps this
                // happens 3000 times a round.
                for (int l = 0; l < 4; ++l) v->PitchOffset[l] = v->Pitch;
                p.DspSlots.OpEnvelopes(v, &p, nullptr);
                p.DspSlots.OpControl(v, &p, nullptr);
            }
            p.DspSlots.OpRender(v, &p, nullptr);
            // Looks at the first operator only and accumulates over all rounds, so the caller has
            // to pass in zero.
            peak = std::max(peak, std::fabs(v->Op.Operators[0]));
        }
        const std::chrono::duration<double, std::micro> us = std::chrono::steady_clock::now() - start;
        // The fastest round counts, because interruptions by other work can only add time. The
        // starting value of 1e30 makes the first round replace it.
        best = std::min(best, us.count());
    }
    ::operator delete(v, std::align_val_t(16));
    return best;
}

// Microseconds per voice and second of audio of a plug-in holding kHostNotes notes.
double HostVoiceCost(const std::string& path, double seconds) {
    vsthost::PluginHost host;
    std::string error;
    // A failure prints its reason and yields 0, which main takes as no figure and shows as a dash.
    if (!host.load(path, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 0.0;
    }
    host.setup(kRate, 256, vsthost::SetupOrder::OpenFirst);
    std::vector<vsthost::Note> notes;
    for (int k = 0; k < kHostNotes; ++k) {
        vsthost::Note n;
        // Keys 36 to 81 in steps of three, so all notes are different and none retriggers another.
        n.key = 36 + k * 3;
        n.velocity = 100;
        notes.push_back(n);
    }
    vsthost::WavData audio;
    vsthost::RenderStats stats;
    if (!host.render(notes, seconds, 2, audio, stats, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 0.0;
    }
    host.shutdown();
    // For example, 8 seconds of audio rendered in 0.4 seconds gives 400000 / (8 * 16) = 3125
    // microseconds. The test avoids a division by zero when no audio was counted.
    return stats.audioSeconds > 0.0 ? stats.elapsedSeconds * 1e6 / (stats.audioSeconds * kHostNotes) : 0.0;
}

// A six-operator voice file: algorithm 1, every operator sounding, sustained envelopes.
const char* const kFmVoice = "[Operators]\r\nAlgorithm=1\r\nFeedback=0.3\r\nKeySync=1\r\nTranspose=0\r\n"
                             "PitchModSense=0\r\n[LFO]\r\nLfoWave=0\r\nLfoKeySync=0\r\n";

} // namespace

int main(int argc, char** argv) {
    double seconds = 8.0;
    if (argc > 1) seconds = std::atof(argv[1]);
    // Written as a negation so that NaN is refused too; text that is no number reads as 0 and also
    // ends here.
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: operator_bench [SECONDS]\n");
        return 2;
    }
    Setup s;
    std::printf("Operator routines, one voice at %.0f Hz, control tick every 16 steps (best of %d)\n", kRate,
                kRounds);
    std::printf("%-24s %-16s %-16s\n", "", "us/voice-second", "voices in real time");
    for (const Config& c : kConfigs) {
        float peak = 0.0f;
        const double us = OperatorVoiceCost(s, c, peak);
        // The last figure is how many such voices fill one second of computing: 500 microseconds
        // each gives 2000.
        std::printf("%-24s %-16.1f %-16.0f%s\n", c.Name, us, 1e6 / us,
                    std::isfinite(peak) ? "" : "  (not finite!)");
    }

    // A private data folder and a copy of the engine beside its start patch.
    std::random_device random;
    // The random suffix keeps runs at the same time out of each other's folders.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mv-opbench-" + std::to_string(random()));
    std::filesystem::create_directories(home / "lib" / "MervalundaPatches");
    // Set before the first plug-in is loaded, since the plug-ins run with this process's
    // environment.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    const std::filesystem::path engine = home / "lib" / std::filesystem::path(MV_ENGINE_LIBRARY).filename();
    std::filesystem::copy_file(MV_ENGINE_LIBRARY, engine);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the host loads the engine. Binary mode keeps the line ends as they are written.
    std::ofstream(home / "lib" / "MervalundaPatches" / "Mervalunda.zq", std::ios::binary) << kFmVoice;
    // For reference, a second copy without a start patch plays the default sound.
    std::filesystem::create_directories(home / "plain");
    const std::filesystem::path plain = home / "plain" / engine.filename();
    std::filesystem::copy_file(MV_ENGINE_LIBRARY, plain);

    std::printf("\nWhole voices through the test host, %d held notes, %.0f s at %.0f Hz\n", kHostNotes,
                seconds, kRate);
    const struct {
        const char* Name;
        std::string Path;
    } peers[] = {{"Mervalunda (6-OP, alg. 1)", engine.string()},
                 {"Mervalunda (default sound)", plain.string()},
                 {"amsynth", "/usr/lib/vst/amsynth_vst.so"},
                 {"ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so"}};
    for (const auto& peer : peers) {
        // A plug-in that is not installed is skipped without a message, and the others still run.
        const double us = std::filesystem::exists(peer.Path) ? HostVoiceCost(peer.Path, seconds) : 0.0;
        if (us > 0.0)
            std::printf("%-26s %-12.1f us/voice-second\n", peer.Name, us);
        else
            std::printf("%-26s -\n", peer.Name);
    }
    std::error_code ignored;
    // The error-code form does not throw, so a folder that can't be removed leaves the exit status
    // at 0.
    std::filesystem::remove_all(home, ignored);
    return 0;
}
