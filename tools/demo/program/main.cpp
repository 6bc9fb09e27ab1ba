// mvdemo: the system's main job in one command. It opens the engine in its multi mode the way a
// host does (first open, the default patch loaded from beside the library), loads three more
// patches into parts 2 to 4 (their Polyphony gives those parts voices), plays a short phrase -
// chords on the default patch, a melody, a bass line and a pad - renders it to a WAV file and
// tells where the file is, how loud it is and how many times faster than real time it rendered.
// Then it renders each part alone and prints its level: a part that stays silent fails the run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/PluginPaths.h"
#include "platform/os/ChildProcess.h"
#include "platform/os/Paths.h"
#include "tools/demo/DemoRender.h"
#include "tools/wavfile/WavFile.h"

namespace {

using namespace mvdemo;

// A part whose render alone stays below this is taken as silent.
constexpr double kSilentDb = -60.0;

double Decibels(double x) {
    return x > 0.0 ? 20.0 * std::log10(x) : -200.0;
}

bool ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--out" && hasValue)
            o.Out = argv[++i];
        else if (a == "--library" && hasValue)
            o.LibraryFolder = argv[++i];
        else if (a == "--patches" && hasValue)
            o.Patches = argv[++i];
        else if (a == "--rate" && hasValue)
            o.Rate = std::atof(argv[++i]);
        else if (a == "--block" && hasValue)
            o.Block = std::atoi(argv[++i]);
        else if (a == "--stems" && hasValue)
            o.Stems = argv[++i];
        else
            return false;
    }
    return o.Rate >= 8000.0 && o.Block >= 1 && o.Block <= 8192;
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    Options o;
    const char* usage =
        "usage: mvdemo [--out FILE.wav] [--library FOLDER] [--patches FOLDER] "
        "[--rate HZ] [--block FRAMES] [--stems PREFIX]\n"
        "Renders the demo phrase through the engine in FOLDER (default: the build's) with the\n"
        "default patch beside it and the demo patches in --patches (default: data), then each of\n"
        "its four parts alone to tell its level (--stems: also to PREFIX-part1.wav .. part4.wav).\n";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
#ifdef MV_LIBRARY_FOLDER
    // The build names the library's folder relative to this program's: a build tree found at
    // another path (a clone elsewhere) still runs by hand.
    o.LibraryFolder =
        (fs::path(os::folderOf(os::executablePath())) / MV_LIBRARY_FOLDER).lexically_normal().string();
#endif
    if (!ParseArguments(argc, argv, o) || o.LibraryFolder.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::random_device random;
    const fs::path settings = fs::temp_directory_path() / ("mvdemo-" + std::to_string(random()));
    fs::create_directories(settings);
    mv::PluginPaths paths;
    paths.ModuleFolder = (fs::path(o.LibraryFolder) / "").string();
    paths.ModuleFileName = paths.ModuleFolder + "Mervalunda.so";
    paths.LogFilePath = (settings / "Mervalunda.log").string();
    mv::SetCurrentPluginPaths(paths);

    int status = 0;
    {
        bool all[kDemoParts];
        std::fill(std::begin(all), std::end(all), true);
        const Render mix = RenderPhrase(o, all);
        if (!mix.Loaded) status = 1;
        const Level level = LevelOf(mix.Wav);
        const double seconds = double(mix.Wav.samples.size() / 2) / o.Rate;
        if (!vsthost::writeWav(o.Out, mix.Wav, vsthost::WavFormat::Float32)) {
            std::fprintf(stderr, "mvdemo: cannot write %s\n", o.Out.c_str());
            status = 1;
        } else {
            std::printf(
                "Wrote %s: %.1f s at %.0f Hz, %d channels (default patch, Demo Lead, Demo Bass, Demo Pad)\n",
                fs::absolute(o.Out).string().c_str(), seconds, o.Rate, mix.Wav.channels);
            std::printf("peak %.1f dBFS, RMS %.1f dBFS\n", Decibels(level.Peak), Decibels(level.Rms));
            std::printf("rendered in %.3f s: %.1f x real time\n", mix.Seconds,
                        mix.Seconds > 0.0 ? seconds / mix.Seconds : 0.0);
        }
        if (!level.Finite) {
            std::fprintf(stderr, "mvdemo: the rendered audio holds values that are not finite\n");
            status = 1;
        }
        if (level.Peak == 0.0) {
            std::fprintf(stderr, "mvdemo: the engine rendered silence\n");
            status = 1;
        }
        if (mix.LateFrames != 0) {
            std::fprintf(stderr, "mvdemo: %d worker frames came too late and stayed silent\n",
                         mix.LateFrames);
            status = 1;
        }
        // Each part alone, in an engine of its own: its level, and whether it sounds at all.
        for (int k = 0; k < kDemoParts; ++k) {
            bool solo[kDemoParts] = {};
            solo[k] = true;
            const Render alone = RenderPhrase(o, solo);
            const Level l = LevelOf(alone.Wav);
            std::printf("part %d, %-13s %-7s %2d voices: peak %6.1f dBFS, RMS %6.1f dBFS\n", k + 1,
                        kPartPatches[k], kPartRoles[k], alone.Voices[k], Decibels(l.Peak), Decibels(l.Rms));
            const std::string stem = o.Stems + "-part" + std::to_string(k + 1) + ".wav";
            if (!o.Stems.empty() && !vsthost::writeWav(stem, alone.Wav, vsthost::WavFormat::Float32)) {
                std::fprintf(stderr, "mvdemo: cannot write %s\n", stem.c_str());
                status = 1;
            }
            if (alone.LateFrames != 0) {
                std::fprintf(stderr, "mvdemo: part %d alone: %d worker frames came too late\n", k + 1,
                             alone.LateFrames);
                status = 1;
            }
            if (Decibels(l.Peak) < kSilentDb) {
                std::fprintf(stderr, "mvdemo: part %d (%s) is silent\n", k + 1, kPartPatches[k]);
                status = 1;
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(settings, ignored);
    return status;
}
