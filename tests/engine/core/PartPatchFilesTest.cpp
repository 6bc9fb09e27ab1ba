// The first open loads the user init patch beside the library and, outside the own host, the
// default patch into part 1; a patch that cannot be loaded leaves the part as it was and says
// why in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>

#include "engine/core/PartPatchFiles.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/patch/PatchInit.h"
#include "engine/plugin/XSynthesizer.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/TempDir.h"

namespace mvtest {
namespace {

class FirstOpenPatches : public ::testing::Test {
protected:
    void Open() {
        mv::ProcessValues() = mv::EngineProcessValues{};
        mv::PluginPaths paths;
        paths.ModuleFolder = dir.path() + os::pathSeparator();
        paths.SettingsFilePath = dir.path("Mervalunda.ini");
        paths.LogFilePath = dir.path("Mervalunda.log");
        mv::SetCurrentPluginPaths(paths);
        synth = std::make_unique<mv::XSynthesizer>(&KitHost::callback);
        synth->getAeffect()->dispatcher(synth->getAeffect(), vst::effOpen, 0, 0, nullptr, 0);
    }
    void TearDown() override {
        synth.reset();
        mv::SetCurrentPluginPaths({});
        mv::ProcessValues() = mv::EngineProcessValues{};
    }
    std::string Log() {
        std::string text;
        os::readFile(dir.path("Mervalunda.log"), text);
        return text;
    }

    TempDir dir;
    std::unique_ptr<mv::XSynthCore> synth;
};

TEST_F(FirstOpenPatches, TheUserInitPatchAndTheDefaultPatchReachPartOne) {
    dir.write("IniMervalunda.zq", "[Osc.1]\r\nOscDetune=0.25\r\nOscSemitone=3\r\n");
    const std::string defaultPatch = dir.write("MervalundaPatches/Mervalunda.zq",
                                               "[Engine]\r\nVersion=4.8.H\r\n[Osc.1]\r\nOscSemitone=5\r\n");
    Open();
    ASSERT_NE(mv::UserInitPatch(), nullptr);
    EXPECT_EQ(mv::UserInitPatch()->OscDetune[0], 0.25f);
    const mv::XPatch& p = *synth->Parts[0]->Patch;
    EXPECT_EQ(p.OscSemitone[0], 5.0f);
    EXPECT_EQ(p.OscDetune[0], 0.25f); // from the user init patch
    EXPECT_EQ(p.PatchFileName.View(), defaultPatch);
    EXPECT_EQ(Log(), "");
}

#if !defined(_WIN32)
// The patch built into the library, as a part holds it after loading.
std::string BuiltInPatchText(mv::XSynthCore& synth) {
    std::string error;
    EXPECT_TRUE(mv::LoadBuiltInDefaultPatch(synth, 1, "built-in.zq", error)) << error;
    return mv::PatchFileText(*synth.Parts[0]->Patch, "x.zq", false);
}

// A default patch that cannot be read is taken as a missing one: part 1 plays the copy built into
// the library, not the silent init patch, and one log line says why. A FIFO without a writer is
// refused at once: the open never waits for it.
TEST_F(FirstOpenPatches, ADefaultPatchThatCannotBeReadPlaysTheBuiltInCopy) {
    const std::string file = dir.path("MervalundaPatches/Mervalunda.zq");
    const struct {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"garbage",
         [&] { dir.write("MervalundaPatches/Mervalunda.zq", std::string("\x7f\x45\x4c\x46\x02\x01", 6)); },
         file + ": line 1: not a text file"},
        {"empty", [&] { dir.write("MervalundaPatches/Mervalunda.zq", ""); },
         file + ": holds no patch settings"},
        {"a folder", [&] { std::filesystem::create_directories(file); }, file + ": is a folder"},
        {"a FIFO",
         [&] {
             std::filesystem::create_directories(dir.path("MervalundaPatches"));
             ASSERT_EQ(std::system(("mkfifo '" + file + "'").c_str()), 0);
         },
         file + ": is not a regular file"},
        {"a device",
         [&] {
             std::filesystem::create_directories(dir.path("MervalundaPatches"));
             std::filesystem::create_symlink("/dev/zero", file);
         },
         file + ": is not a regular file"},
        {"over the size limit",
         [&] {
             // Sparse: 64 MB and a byte of nothing on disk.
             dir.write("MervalundaPatches/Mervalunda.zq", "[Voice]\r\n");
             std::filesystem::resize_file(file, (std::uintmax_t(64) << 20) + 1);
         },
         file + ": the file is too large (a patch file holds at most 64 MB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path("MervalundaPatches"));
        std::filesystem::remove(dir.path("Mervalunda.log"));
        c.make();
        auto open = std::async(std::launch::async, [&] { Open(); });
        if (open.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // A writer lets an open that waits on the FIFO return, so that the test ends.
            std::ofstream writer(file);
            open.wait();
            ADD_FAILURE() << "the open waited";
        }
        open.get();
        const mv::XPatch& p = *synth->Parts[0]->Patch;
        EXPECT_EQ(p.PatchFileName.View(), file);
        EXPECT_EQ(Log(), "Default patch: " + c.reason + ", part 1 plays the copy built into the library\r\n");
        const std::string played = mv::PatchFileText(p, "x.zq", false);
        EXPECT_EQ(played, BuiltInPatchText(*synth));
        synth.reset();
    }
}
#endif

// A library without its patches folder (copied alone into a host's plug-in folder): part 1 plays the
// default patch built into the library, not the silent init patch, and the log says so.
TEST_F(FirstOpenPatches, AMissingDefaultPatchIsLoggedAndItsBuiltInCopyPlays) {
    Open();
    const std::string defaultPatch = dir.path("MervalundaPatches/Mervalunda.zq");
    const mv::XPatch& p = *synth->Parts[0]->Patch;
    EXPECT_EQ(p.PatchFileName.View(), defaultPatch);
    EXPECT_NE(Log().find("Default patch: " + defaultPatch +
                         " is missing, part 1 plays the copy built into the library"),
              std::string::npos)
        << Log();
    const std::string builtIn = mv::PatchFileText(p, "x.zq", false);
    EXPECT_NE(builtIn.find("FilterGain"), std::string::npos) << "not the silent init patch";
    // The same patch the file in the source tree gives.
    const char* root = std::getenv("MV_TEST_DATA");
    ASSERT_NE(root, nullptr);
    std::string error;
    ASSERT_TRUE(mv::LoadPartPatchFile(
        *synth, 1, std::string(root) + "/../../data/MervalundaPatches/Mervalunda.zq", true, error))
        << error;
    EXPECT_EQ(mv::PatchFileText(p, "x.zq", false), builtIn);
}

TEST_F(FirstOpenPatches, LoadingIntoAPartByNumber) {
    Open();
    const std::string file = dir.write("p.zq", "[Voice]\r\nVolume=0.5\r\n");
    std::string error;
    EXPECT_TRUE(mv::LoadPartPatchFile(*synth, 1, file, true, error));
    EXPECT_EQ(synth->Parts[0]->Patch->Volume, 0.5f);
    EXPECT_FALSE(mv::LoadPartPatchFile(*synth, 40, file, true, error));
    EXPECT_FALSE(mv::LoadPartPatchFile(*synth, 1, dir.path("none.zq"), true, error));
    EXPECT_NE(error.find("does not exist"), std::string::npos);
}

} // namespace
} // namespace mvtest
