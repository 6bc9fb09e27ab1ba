/*
 * Checks which settings and log paths ChoosePluginPaths picks from a name, a library path and a
 * local data folder. Each table row writes its ini files into a temporary folder, then compares
 * the returned paths as strings. The settings file beside the library is expected only when it
 * exists alone or when no local folder is given.
 */
#include "engine/core/PluginPaths.h"

#include "platform/os/Paths.h"
#include "tests/support/PluginTestSupport.h"

#include <gtest/gtest.h>

namespace {

using mvtest::TempDir;

struct PathCase {
    const char* what;
    bool localFile;
    bool besideFile;
    // False passes an empty data folder, so both settings and log must fall back to the library's
    // folder.
    bool localFolder;
    bool expectLocal;
};

TEST(PluginPaths, SettingsFileChoice) {
    const PathCase cases[] = {
        {"both files: the local one", true, true, true, true},
        {"only the one beside the library", false, true, true, false},
        {"only the local one", true, false, true, true},
        {"neither: the local path", false, false, true, true},
        {"no local folder: beside the library", false, false, false, false},
        {"no local folder, file beside", false, true, false, false},
    };
    for (const PathCase& c : cases) {
        // A new folder per row keeps one row's ini files from deciding the next.
        TempDir dir;
        const std::string module = dir.path("lib/Mervalunda.so");
        const std::string data = dir.path("data");
        if (c.localFile) dir.write("data/Mervalunda/Mervalunda.ini", "[Engine]\n");
        if (c.besideFile) dir.write("lib/Mervalunda.ini", "[Engine]\n");
        mv::PluginPaths p = mv::ChoosePluginPaths("Mervalunda", module, c.localFolder ? data : "");
        EXPECT_EQ(p.ModuleFileName, module) << c.what;
        EXPECT_EQ(p.ModuleFolder, dir.path("lib") + os::pathSeparator()) << c.what;
        const std::string local = dir.path("data/Mervalunda/Mervalunda.ini");
        const std::string beside = dir.path("lib/Mervalunda.ini");
        EXPECT_EQ(p.SettingsFilePath, c.expectLocal ? local : beside) << c.what;
        // The log stays in the local folder whichever settings file is read.
        EXPECT_EQ(p.LogFilePath,
                  c.localFolder ? dir.path("data/Mervalunda/Mervalunda.log") : dir.path("lib/Mervalunda.log"))
            << c.what;
    }
}

TEST(PluginPaths, NameComesFromTheCaller) {
    TempDir dir;
    // A folder given with its separator gets no second one.
    mv::PluginPaths p =
        mv::ChoosePluginPaths("Embedded", dir.path("Mervalunda.so"), dir.path("data") + os::pathSeparator());
    // The library is Mervalunda.so, yet folder and file are both Embedded: the name argument
    // decides, not the module's file name.
    EXPECT_EQ(p.SettingsFilePath, dir.path("data/Embedded/Embedded.ini"));
    EXPECT_EQ(p.LogFilePath, dir.path("data/Embedded/Embedded.log"));
}

} // namespace
