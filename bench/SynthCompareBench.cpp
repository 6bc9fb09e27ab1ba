// The engine against two other synthesizers on one score: 1, 8, 16 and 64 held notes of a
// two-oscillator, filtered, enveloped patch at 48 kHz in 256-frame blocks, each plug-in driven
// through the test host the same way. Prints how many times faster than real time each renders,
// by the wall clock and by the process's CPU time (getrusage: every thread of the process, so
// machine load does not enter it and worker threads do), and the engine's CPU ratio to the others.
//
// Mervalunda plays its default patch (two oscillators, a ladder filter with its envelope, the
// amplifier envelope); amsynth and ZynAddSubFX play the patches they open with, amsynth with its
// polyphony raised to 64 (its configuration gives 16). Up to 16 notes the engine runs its
// single-engine mode (16 voices); 64 notes need its multi mode, where they go to parts 1 to 4: a
// project chunk gives each of those parts the default patch and 16 voices (one engine per part,
// three on worker threads).
//
// `--patch FILE` plays FILE in place of the default patch (bench/patches/FourLanes.zq sounds all four
// lanes): the library is copied into a private folder with FILE as the patch beside it.
//
// A row is valid only when the same notes sound on every side: before timing, each plug-in plays
// the chord with the notes started one after another, lowest first and then highest first, and the
// lowest note of each part must sound in the last second: its pitch there stands 10 dB above the
// same chord without it - a synthesizer out of voices drops the oldest or refuses the newest, and
// either is the lowest in one of the orders. Invalid cells are marked "!" and left out of the
// ratios.
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/plugin/MultiChunk.h"
#include "platform/os/Time.h"
#include "tools/vsthost/PluginHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int kCounts[] = {1, 8, 16, 64};
// The notes start a quarter second in, on every side: in the engine's multi mode, notes sent in the
// first blocks after a project chunk do not always all sound (the oldest note of a worker part was
// lost in 2 of 6 checks), which would make the 64-note row invalid by chance.
constexpr double kLeadIn = 0.25;

struct Peer {
    const char* Name;
    std::string Path;
    bool Engine; // ours: the settings folder chooses its mode
};

// count held notes, distinct keys spread over five octaves from C2 (64 notes: a semitone apart);
// with `parts`, note k goes to channel k % parts.
std::vector<vsthost::Note> HeldNotes(int count, int parts) {
    std::vector<vsthost::Note> notes;
    for (int k = 0; k < count; ++k) {
        vsthost::Note n;
        n.start = kLeadIn;
        n.key = 36 + (count == 1 ? 24 : k * std::max(60, count) / count);
        n.velocity = 100;
        n.channel = k % parts;
        notes.push_back(n);
    }
    return notes;
}

int PartsFor(const Peer& peer, int count) {
    return peer.Engine && count > 16 ? 4 : 1;
}

// The library the engine side loads (a private copy with `--patch`).
std::string engineLibrary = MV_ENGINE_LIBRARY;

// The engine's multi setup for `parts` parts: each plays the default patch beside the library with
// 16 voices, as a host's project would restore it.
std::vector<uint8_t> EngineChunk(int parts) {
    mv::MultiChunkData data;
    const std::string patch =
        (std::filesystem::path(engineLibrary).parent_path() / "MervalundaPatches" / "Mervalunda.zq").string();
    for (int n = 0; n < parts; ++n) {
        mv::ChunkPart p;
        p.PartId = n;
        p.LastVoice = 15;
        p.Path = patch;
        data.Parts.push_back(p);
    }
    std::vector<uint8_t> bytes;
    mv::EncodeMultiChunk(data, 8, false, bytes);
    return bytes;
}

struct Timing {
    double Wall = 0.0, Cpu = 0.0; // times real time
    float PeakDb = -999.0f;
    bool Ok = false;
};

// Renders the notes once in a fresh instance (the engine with its parts set up for them).
Timing Render(const Peer& peer, const std::vector<vsthost::Note>& notes, int parts, double seconds,
              vsthost::WavData& audio) {
    Timing t;
    vsthost::PluginHost host;
    std::string error;
    if (!host.load(peer.Path, error)) {
        std::fprintf(stderr, "%s: %s\n", peer.Name, error.c_str());
        return t;
    }
    host.setup(kRate, kBlock, vsthost::SetupOrder::OpenFirst);
    if (peer.Engine && parts > 1) {
        std::vector<uint8_t> chunk = EngineChunk(parts);
        host.dispatch(vst::effSetChunk, 0, intptr_t(chunk.size()), chunk.data());
    }
    vsthost::RenderStats stats;
    const double cpu = os::processCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    t.Ok = host.render(notes, seconds, 2, audio, stats, error);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double cpuSeconds = os::processCpuSeconds() - cpu;
    if (!t.Ok) std::fprintf(stderr, "%s: %s\n", peer.Name, error.c_str());
    host.shutdown();
    t.PeakDb = stats.peak.empty() || stats.peak[0] <= 0.0f ? -999.0f : 20.0f * std::log10(stats.peak[0]);
    t.Wall = wallSeconds > 0.0 ? stats.audioSeconds / wallSeconds : 0.0;
    t.Cpu = cpuSeconds > 0.0 ? stats.audioSeconds / cpuSeconds : 0.0;
    return t;
}

// |X(f)| of the Hann-windowed left channel over the render's last second.
double LastSecondMagnitude(const vsthost::WavData& a, int key) {
    const double f = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    const size_t frames = a.samples.size() / size_t(a.channels), n = size_t(kRate);
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < n && i < frames; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1));
        acc += double(a.samples[(frames - n + i) * size_t(a.channels)]) * w *
               std::polar(1.0, -2.0 * M_PI * f * double(i) / kRate);
    }
    return std::abs(acc);
}

// Whether every note of the score sounds together (see above); `why` names the notes that did not.
bool AllNotesSound(const Peer& peer, int count, std::string& why) {
    const int parts = PartsFor(peer, count);
    const std::vector<vsthost::Note> notes = HeldNotes(count, parts);
    std::vector<vsthost::Note> lowest(size_t(parts), vsthost::Note{127});
    for (const vsthost::Note& n : notes)
        if (n.key < lowest[size_t(n.channel)].key) lowest[size_t(n.channel)] = n;
    bool all = true;
    for (int order = 0; order < 2; ++order) {
        std::vector<vsthost::Note> staggered = notes;
        for (vsthost::Note& n : staggered)
            n.start = kLeadIn + 0.008 * (order == 0 ? n.key - 36 : 127 - n.key);
        vsthost::WavData chord;
        if (!Render(peer, staggered, parts, 2.0, chord).Ok) return false;
        for (const vsthost::Note& low : lowest) {
            // The same chord without the note: a sounding note leaves its pitch, a dropped one leaves
            // nothing to miss. Comparing two chords keeps a synthesizer's own level control out.
            std::vector<vsthost::Note> others;
            for (const vsthost::Note& n : staggered)
                if (n.key != low.key) others.push_back(n);
            vsthost::WavData without;
            if (!Render(peer, others, parts, 2.0, without).Ok) return false;
            const double ratio =
                LastSecondMagnitude(chord, low.key) / std::max(LastSecondMagnitude(without, low.key), 1e-12);
            if (!(ratio > std::pow(10.0, 10.0 / 20.0))) {
                all = false;
                char text[80];
                std::snprintf(text, sizeof text, " key %d (%s) %.1f dB over the chord without it;", low.key,
                              order == 0 ? "oldest" : "newest", 20.0 * std::log10(std::max(ratio, 1e-12)));
                why += text;
            }
        }
    }
    return all;
}

// The engine reads its settings from $XDG_DATA_HOME/Mervalunda/Mervalunda.ini when it creates an
// instance: the multi mode for 64 notes, the single-engine mode below.
void EngineMode(const std::filesystem::path& data, bool multi) {
    std::filesystem::create_directories(data / "Mervalunda");
    std::ofstream((data / "Mervalunda" / "Mervalunda.ini").string())
        << (multi ? "[Engine]\r\nDAWThreading=1\r\n" : "[Engine]\r\n");
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 8.0;
    std::string patchFile;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--patch" && i + 1 < argc)
            patchFile = argv[++i];
        else if (!arg.empty() && arg[0] != '-')
            seconds = std::atof(arg.c_str());
        else
            usage = true;
    }
    if (usage || !(seconds > 0.0) || (!patchFile.empty() && !std::filesystem::exists(patchFile))) {
        std::fprintf(stderr, "usage: synth_compare_bench [SECONDS] [--patch FILE]\n");
        return 2;
    }
    // A private data folder: the settings and logs of the plug-ins go there, not to the user's.
    std::random_device random;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mv-compare-" + std::to_string(random()));
    std::filesystem::create_directories(home / "config" / "amsynth");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // amsynth reads its voice limit from its configuration (16 as installed).
    std::ofstream((home / "config" / "amsynth" / "config").string()) << "polyphony\t64\n";
    if (!patchFile.empty()) {
        const std::filesystem::path copy = home / "engine";
        std::filesystem::create_directories(copy / "MervalundaPatches");
        std::filesystem::copy_file(MV_ENGINE_LIBRARY, copy / "Mervalunda.so");
        std::filesystem::copy_file(patchFile, copy / "MervalundaPatches" / "Mervalunda.zq");
        engineLibrary = (copy / "Mervalunda.so").string();
    }

    const Peer peers[] = {{"Mervalunda", engineLibrary, true},
                          {"amsynth", "/usr/lib/vst/amsynth_vst.so", false},
                          {"ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so", false}};
    std::printf(
        "%.0f s (notes held from %.2f s) at %.0f Hz in %d-frame blocks: times real time by wall clock /\n"
        "by the process's CPU time (peak dBFS); ratios of the CPU figures; \"!\" not all notes sounded\n\n",
        seconds, kLeadIn, kRate, kBlock);
    if (!patchFile.empty()) std::printf("Mervalunda plays %s\n\n", patchFile.c_str());
    std::printf("%-6s %-20s %-24s %-24s %-24s %-9s %-9s\n", "notes", "per part (engine)", "Mervalunda",
                "amsynth", "ZynAddSubFX", "/amsynth", "/Zyn");
    std::string notes;
    for (int count : kCounts) {
        Timing t[3];
        bool valid[3] = {};
        for (int k = 0; k < 3; ++k) {
            if (!std::filesystem::exists(peers[k].Path)) continue;
            if (peers[k].Engine) EngineMode(home / "data", count > 16);
            std::string why;
            valid[k] = AllNotesSound(peers[k], count, why);
            if (!valid[k])
                notes += std::string(peers[k].Name) + ", " + std::to_string(count) + " notes:" + why + "\n";
            vsthost::WavData audio;
            const int parts = PartsFor(peers[k], count);
            t[k] = Render(peers[k], HeldNotes(count, parts), parts, seconds, audio);
        }
        char cells[3][40];
        for (int k = 0; k < 3; ++k)
            std::snprintf(cells[k], sizeof cells[k], t[k].Ok ? "%.1f / %.1f (%.1f)%s" : "-", t[k].Wall,
                          t[k].Cpu, double(t[k].PeakDb), valid[k] ? "" : " !");
        const int parts = PartsFor(peers[0], count);
        std::string perPart;
        for (int n = 0; n < parts; ++n)
            perPart += (n ? "+" : "") + std::to_string(count / parts + (n < count % parts));
        perPart += parts > 1 ? " (4 parts)" : " (part 1)";
        auto ratio = [&](int k) {
            char text[16] = "-";
            if (t[0].Ok && t[k].Ok && valid[0] && valid[k] && t[k].Cpu > 0.0)
                std::snprintf(text, sizeof text, "%.2f", t[0].Cpu / t[k].Cpu);
            return std::string(text);
        };
        std::printf("%-6d %-20s %-24s %-24s %-24s %-9s %-9s\n", count, perPart.c_str(), cells[0], cells[1],
                    cells[2], ratio(1).c_str(), ratio(2).c_str());
    }
    if (!notes.empty()) std::printf("\nNot every note sounded:\n%s", notes.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
