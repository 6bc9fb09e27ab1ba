// What an instance costs when a host opens it, in time and resident memory: the first instance of
// a process builds the shared table set, later ones only their own engine, each with the default
// patch. Measured on an installed copy - the library with its patches folder, as the install rule
// puts it into a VST folder - loaded and opened through the test host the way a DAW does. Run by
// hand:
//   build/bench/bench/first_open_bench [--library FILE] [MaxWindow]
// Without --library it installs the build into a scratch folder first (cmake --install).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "tools/vsthost/PluginHost.h"

namespace {

namespace fs = std::filesystem;

// The process's resident memory in MiB (Linux: VmRSS of /proc/self/status).
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
    return 0.0;
}

struct Opened {
    std::unique_ptr<vsthost::PluginHost> host;
    double ms, residentMiB;
};

// Loads and opens one instance as a host does, at 48 kHz with 256-frame blocks.
Opened open(const std::string& library) {
    const double before = residentMiB();
    const auto start = std::chrono::steady_clock::now();
    auto host = std::make_unique<vsthost::PluginHost>();
    std::string error;
    if (!host->load(library, error)) {
        std::fprintf(stderr, "first_open_bench: %s\n", error.c_str());
        std::exit(1);
    }
    host->setup(48000.0, 256, vsthost::SetupOrder::OpenFirst);
    const auto end = std::chrono::steady_clock::now();
    return {std::move(host), std::chrono::duration<double, std::milli>(end - start).count(),
            residentMiB() - before};
}

// The engine reads its settings from $XDG_DATA_HOME/Mervalunda/Mervalunda.ini at each instance.
void writeSettings(const fs::path& data, const std::string& text) {
    fs::create_directories(data / "Mervalunda");
    std::ofstream((data / "Mervalunda" / "Mervalunda.ini").string()) << text;
}

} // namespace

int main(int argc, char** argv) {
    std::string library;
    int maxWindow = 1023;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc)
            library = argv[++i];
        else if (std::atoi(argv[i]) > 0)
            maxWindow = std::atoi(argv[i]);
        else {
            std::fprintf(stderr, "usage: first_open_bench [--library FILE] [MaxWindow]\n");
            return 2;
        }
    }
    // A private home: the engine's settings and log go there, not to the user's.
    std::random_device random;
    const fs::path scratch = fs::temp_directory_path() / ("mv-first-open-" + std::to_string(random()));
    fs::create_directories(scratch);
    setenv("HOME", scratch.c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    if (library.empty()) {
        const std::string install = std::string("\"") + MV_CMAKE + "\" --install \"" + MV_BINARY_DIR +
                                    "\" --component engine --prefix \"" + (scratch / "vst").string() +
                                    "\" > /dev/null";
        if (std::system(install.c_str()) != 0) {
            std::fprintf(stderr, "first_open_bench: %s failed\n", install.c_str());
            return 1;
        }
        library = (scratch / "vst" / "Mervalunda.so").string();
    }
    const bool patches = fs::exists(fs::path(library).parent_path() / "MervalundaPatches" / "Mervalunda.zq");
    writeSettings(scratch / "data", "[Engine]\r\nMaxWindow=" + std::to_string(maxWindow) + "\r\n");

    std::printf("%s (%s)\nfirst open at MaxWindow %d (single-engine mode, 48 kHz), resident memory at start "
                "%.1f MiB\n",
                library.c_str(), patches ? "with its patches folder" : "alone: the built-in default patch",
                maxWindow, residentMiB());
    Opened first = open(library);
    std::printf("first instance:  %8.1f ms  %+8.1f MiB resident\n", first.ms, first.residentMiB);
    Opened second = open(library);
    std::printf("second instance: %8.1f ms  %+8.1f MiB resident\n", second.ms, second.residentMiB);
    Opened third = open(library);
    std::printf("third instance:  %8.1f ms  %+8.1f MiB resident\n", third.ms, third.residentMiB);
    writeSettings(scratch / "data",
                  "[Engine]\r\nDAWThreading=1\r\nMaxWindow=" + std::to_string(maxWindow) + "\r\n");
    Opened multi = open(library);
    std::printf("multi mode:      %8.1f ms  %+8.1f MiB resident (8 parts, 128 voices, 3 workers)\n", multi.ms,
                multi.residentMiB);
    const double before = residentMiB();
    for (Opened* o : {&multi, &third, &second}) {
        o->host->shutdown();
        o->host.reset();
    }
    std::printf("closing all but the first:   %+8.1f MiB resident\n", residentMiB() - before);
    first.host->shutdown();
    first.host.reset();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
