// The first open loads the user init patch beside the library and, outside the own host, the
// default patch into part 1; a patch that cannot be loaded leaves the part as it was and says
// why in the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/core/PartPatchFiles.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/patch/PatchInit.h"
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
    std::unique_ptr<mv::XSynthesizer> synth;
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

TEST_F(FirstOpenPatches, APatchThatCannotBeLoadedIsLoggedAndChangesNothing) {
    dir.write("MervalundaPatches/Mervalunda.zq", std::string("\x7f\x45\x4c\x46\x02\x01", 6));
    Open();
    EXPECT_EQ(mv::UserInitPatch(), nullptr);
    // Part 1 names the default patch whether or not it loads; its sound is unchanged.
    EXPECT_EQ(synth->Parts[0]->Patch->PatchFileName.View(), dir.path("MervalundaPatches/Mervalunda.zq"));
    EXPECT_NE(Log().find("Default patch: " + dir.path("MervalundaPatches/Mervalunda.zq") + ": line 1"),
              std::string::npos)
        << Log();
}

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
