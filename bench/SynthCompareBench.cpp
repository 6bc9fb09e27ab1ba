// The engine against two other synthesizers on one score: 1, 8, 16 and 64 held notes of a
// two-oscillator, filtered, enveloped patch at 48 kHz in 256-frame blocks, each plug-in driven
// through the test host the same way. Prints how many times faster than real time each renders
// and the engine's ratio to the others.
//
// Mervalunda plays its default patch (two oscillators, a ladder filter with its envelope, the
// amplifier envelope); amsynth and ZynAddSubFX play the patches they open with. Up to 16 notes
// the engine runs its single-engine mode (16 voices); 64 notes need its multi mode, where they
// go to parts 1 to 4 (16 each, one engine per part, three on worker threads).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/vsthost/PluginHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int kCounts[] = {1, 8, 16, 64};

struct Peer {
    const char* Name;
    std::string Path;
    bool Engine; // ours: the settings folder chooses its mode
};

// count held notes spread over five octaves from C2; with `parts`, note k goes to channel k % parts.
std::vector<vsthost::Note> HeldNotes(int count, int parts) {
    std::vector<vsthost::Note> notes;
    for (int k = 0; k < count; ++k) {
        vsthost::Note n;
        n.key = 36 + (count == 1 ? 24 : k * 60 / count);
        n.velocity = 100;
        n.channel = k % parts;
        notes.push_back(n);
    }
    return notes;
}

// Renders the score once in a fresh instance; 0 when the plug-in cannot be loaded.
double TimesRealTime(const Peer& peer, int count, double seconds, float& peakDb) {
    vsthost::PluginHost host;
    std::string error;
    if (!host.load(peer.Path, error)) {
        std::fprintf(stderr, "%s: %s\n", peer.Name, error.c_str());
        return 0.0;
    }
    host.setup(kRate, kBlock, vsthost::SetupOrder::OpenFirst);
    vsthost::WavData audio;
    vsthost::RenderStats stats;
    const int parts = peer.Engine && count > 16 ? 4 : 1;
    if (!host.render(HeldNotes(count, parts), seconds, 2, audio, stats, error)) {
        std::fprintf(stderr, "%s: %s\n", peer.Name, error.c_str());
        return 0.0;
    }
    host.shutdown();
    peakDb = stats.peak.empty() || stats.peak[0] <= 0.0f ? -999.0f : 20.0f * std::log10(stats.peak[0]);
    return stats.elapsedSeconds > 0.0 ? stats.audioSeconds / stats.elapsedSeconds : 0.0;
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
    if (argc > 1) seconds = std::atof(argv[1]);
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: synth_compare_bench [SECONDS]\n");
        return 2;
    }
    // A private data folder: the settings and logs of the plug-ins go there, not to the user's.
    std::random_device random;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mv-compare-" + std::to_string(random()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    const Peer peers[] = {{"Mervalunda", MV_ENGINE_LIBRARY, true},
                          {"amsynth", "/usr/lib/vst/amsynth_vst.so", false},
                          {"ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so", false}};
    std::printf("%.0f s of held notes at %.0f Hz in %d-frame blocks, times real time (peak dBFS)\n\n",
                seconds, kRate, kBlock);
    std::printf("%-6s %-22s %-22s %-22s %-10s %-10s\n", "notes", "Mervalunda", "amsynth", "ZynAddSubFX",
                "/amsynth", "/Zyn");
    for (int count : kCounts) {
        double x[3] = {};
        float peak[3] = {};
        for (int k = 0; k < 3; ++k) {
            if (peers[k].Engine) EngineMode(home / "data", count > 16);
            x[k] = std::filesystem::exists(peers[k].Path) ? TimesRealTime(peers[k], count, seconds, peak[k])
                                                          : 0.0;
        }
        char cells[3][32];
        for (int k = 0; k < 3; ++k)
            std::snprintf(cells[k], sizeof cells[k], x[k] > 0.0 ? "%.1f (%.1f)" : "-", x[k], double(peak[k]));
        std::printf("%-6d %-22s %-22s %-22s %-10.2f %-10.2f%s\n", count, cells[0], cells[1], cells[2],
                    x[1] > 0.0 ? x[0] / x[1] : 0.0, x[2] > 0.0 ? x[0] / x[2] : 0.0,
                    count > 16 ? "  (engine: multi mode, 4 parts)" : "");
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
