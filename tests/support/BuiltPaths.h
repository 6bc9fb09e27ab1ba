#pragma once
// Files of the build and source trees that a test program uses, named relative to the program's
// own folder: the compile commands hold no folder of the checkout, so a clone at another path
// compiles alike (ccache serves it), and the program still finds its files when run by hand.
#include "platform/os/ChildProcess.h"
#include "platform/os/Paths.h"
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

namespace mvtest {

// The folder of the running program. Not the loader's name for it: under qemu the program's
// argv[0] is the emulator's start script; qemu answers for the program itself, Wine gives the
// Windows name of the .exe.
inline const std::string& ProgramFolder() {
    static const std::string folder = os::folderOf(os::executablePath());
    return folder;
}

// PATH relative to the program's folder, as a full path. A pointer where a literal stood before:
// the text lives to the end of the process.
inline const char* FromProgram(const char* relative) {
    static std::mutex lock;
    static std::deque<std::string> kept;
    const std::string& folder = ProgramFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "cannot tell this program's folder, so '%s' cannot be found from it\n",
                     relative);
        std::abort();
    }
    const std::string full = (std::filesystem::path(folder) / relative).lexically_normal().string();
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string& k : kept)
        if (k == full) return k.c_str();
    return kept.emplace_back(full).c_str();
}

} // namespace mvtest
