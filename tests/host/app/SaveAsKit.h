#pragma once
// What the Save As tests share, in the host's process and through the program as a user runs it:
// the demo project's files copied into a test's folder, every file below a folder with its bytes,
// and the level of a render.
#include "tests/host/app/DolvanePeers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace dvtest {

// Copies the demo project (its project, song, tracks and patches) from demoFolder into folder,
// which it makes.
inline void copyDemoProject(const std::string& demoFolder, const std::string& folder) {
    static const char* const kDemoFiles[] = {"Demo.dvp",   "Demo.seq",    "Bass.trk",
                                             "Chords.trk", "Demo Pad.zq", "Demo Bass.zq"};
    std::filesystem::create_directories(folder);
    for (const char* name : kDemoFiles)
        std::filesystem::copy_file(demoFolder + "/" + name, folder + "/" + name);
}

// Every file below a folder with its bytes, by its name relative to the folder.
inline std::map<std::string, std::string> filesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = readText(e.path().string());
    return files;
}

// The level (RMS, dB) of a render's 16-bit samples after the song's start delay (its first half
// second). The engine's voices start at free phases: two renders of one sound match in level over
// these seconds (within a few hundredths of a dB; a half second alone strays by more than 0.2 dB now
// and then), not in bytes.
inline double levelDb(const std::string& data) {
    const size_t from = 48000, n = data.size() / 2; // samples of both channels at 48 kHz: half a second
    if (n <= from) return -1000.0;
    double sum = 0.0;
    for (size_t i = from; i < n; ++i) {
        int16_t v = 0;
        std::memcpy(&v, data.data() + 2 * i, 2);
        sum += double(v) * v;
    }
    return 10.0 * std::log10(sum / double(n - from) / (32768.0 * 32768.0) + 1e-30);
}

} // namespace dvtest
