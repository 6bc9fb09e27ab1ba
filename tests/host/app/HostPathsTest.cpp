// Where the host's files live, the engine name mapping, the trusted plug-in folders, and the names
// of a driver's channel pairs and MIDI devices.
#include "host/app/HostPaths.h"
#include "host/app/AudioMidiConfiguration.h"
#include "host/app/PluginTrust.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The steps build on each other, so their order matters. With no settings file anywhere the data
// folder wins, with one only beside the program the program's folder does, and once both exist the
// data folder wins again. An empty data folder name leaves only the program's folder. The chosen
// folder ends in a slash, although the data folder is passed without one.
TEST(HostPaths, SettingsFolderIsTheDataFolderUnlessOnlyTheProgramHasOne) {
    mvtest::TempDir dir;
    const std::string program = dir.path("bin") + "/";
    const std::string data = dir.path("data");
    std::filesystem::create_directories(program);
    dv::HostFiles files = dv::ChooseHostFiles(program, data);
    EXPECT_EQ(files.Folder, data + "/Dolvane/");
    EXPECT_EQ(files.SettingsFile, data + "/Dolvane/Dolvane.ini");
    EXPECT_EQ(files.LogFile, data + "/Dolvane/Dolvane.log");
    dir.write("bin/Dolvane.ini", "");
    EXPECT_EQ(dv::ChooseHostFiles(program, data).Folder, program);
    dir.write("data/Dolvane/Dolvane.ini", "");
    EXPECT_EQ(dv::ChooseHostFiles(program, data).Folder, data + "/Dolvane/");
    EXPECT_EQ(dv::ChooseHostFiles(program, "").Folder, program);
}

TEST(HostPaths, PluginFoldersFollowVstPath) {
    const char* saved = std::getenv("VST_PATH");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer serves only to tell whether the variable was set at all.
    const std::string keep = saved != nullptr ? saved : "";
    // The list holds an entry without a final slash, one with it and an empty one. The results
    // show that a slash is added only where it lacks, and that the empty entry between the two
    // colons yields no folder, so /opt/c/ comes third.
    setenv("VST_PATH", "/opt/a:/opt/b/::/opt/c", 1);
    const std::vector<std::string> folders = dv::UsualVstFolders();
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0], "/opt/a/");
    EXPECT_EQ(folders[1], "/opt/b/");
    EXPECT_EQ(folders[2], "/opt/c/");
    // The usual system folder stays in the list even when VST_PATH is set; the variable's folders
    // come before it, and the first of them is the default.
    EXPECT_NE(std::find(folders.begin(), folders.end(), "/usr/lib/vst/"), folders.end());
    EXPECT_EQ(dv::DefaultPluginFolder(), "/opt/a/");
    unsetenv("VST_PATH");
    EXPECT_EQ(dv::DefaultPluginFolder().back(), '/');
    if (saved != nullptr) setenv("VST_PATH", keep.c_str(), 1);
}

TEST(HostPaths, EngineFilesOfOtherBuildsMapToThisBuildsEngine) {
    mvtest::TempDir dir;
    dir.write("Mervalunda.so", "");
    dir.write("Vormik.so", "");
    const std::string folder = dir.path() + "/";
    struct Case {
        std::string in;
        bool found;
        std::string out;
    };
    // Letter case, the ending and a tail such as 64, 32 or R9 do not matter, as long as the name
    // is the engine's and its .so lies in the same folder. In /nowhere there is no such file, so
    // the name is not mapped. Where the result is false the name must come back unchanged.
    const Case cases[] = {
        {folder + "Mervalunda64.dll", true, folder + "Mervalunda.so"},
        {folder + "MERVALUNDAR9.DLL", true, folder + "Mervalunda.so"},
        {folder + "mervalunda32.dll", true, folder + "Mervalunda.so"},
        {folder + "Mervalunda.dll", true, folder + "Mervalunda.so"},
        {folder + "Mervalunda.so", true, folder + "Mervalunda.so"},
        {folder + "Vormik64.dll", false, folder + "Vormik64.dll"}, // another name is not this one
        {"/nowhere/Mervalunda64.dll", false, "/nowhere/Mervalunda64.dll"},
        {folder + "amsynth.so", false, folder + "amsynth.so"},
    };
    for (const Case& c : cases) {
        // The function rewrites its argument in place, so each case works on a copy.
        std::string name = c.in;
        EXPECT_EQ(dv::MapEngineFileName(name, "Mervalunda"), c.found) << c.in;
        EXPECT_EQ(name, c.out) << c.in;
    }
    // This very name was refused above when the engine asked for was Mervalunda; the engine name
    // passed in decides the match.
    std::string vormik = folder + "Vormik64.dll";
    EXPECT_TRUE(dv::MapEngineFileName(vormik, "Vormik"));
    EXPECT_EQ(vormik, folder + "Vormik.so");
}

TEST(PluginTrust, JudgedOnTheResolvedPath) {
    mvtest::TempDir dir;
    const std::string trusted = dir.path("vst");
    const std::string plugin = dir.write("vst/sub/good.so", "x");
    const std::string outside = dir.write("elsewhere/bad.so", "x");
    // Both links lie inside the trusted folder but lead out of it, one to a file and one to a
    // whole folder. A check on the path's text alone would accept them.
    std::filesystem::create_symlink(outside, trusted + "/link.so");
    std::filesystem::create_directory_symlink(dir.path("elsewhere"), trusted + "/linkdir");
    dv::PluginTrust trust;
    trust.TrustFolder(trusted);
    EXPECT_TRUE(trust.IsTrusted(plugin));
    // Dots in the path do no harm by themselves: this one resolves to a file still inside the
    // folder, while the one further down climbs out and is refused.
    EXPECT_TRUE(trust.IsTrusted(trusted + "/sub/../sub/good.so"));
    EXPECT_FALSE(trust.IsTrusted(outside));
    EXPECT_FALSE(trust.IsTrusted(trusted + "/link.so")) << "a link out of the folder";
    EXPECT_FALSE(trust.IsTrusted(trusted + "/linkdir/bad.so"));
    EXPECT_FALSE(trust.IsTrusted(trusted + "/../elsewhere/bad.so"));
    EXPECT_FALSE(trust.IsTrusted(dir.path("vstx/good.so"))) << "a folder whose name only starts alike";
    EXPECT_FALSE(trust.IsTrusted(trusted + "/missing.so"));
    // Trust given through the link lands on the file it points to, so the file's own path is
    // accepted afterwards, though its folder is still not trusted.
    trust.TrustFile(trusted + "/link.so");
    EXPECT_TRUE(trust.IsTrusted(outside)) << "a file the user chose, however it is named";
}

TEST(ChannelNames, FiveChannelDeviceOffersTwoPairsAndASingleChannel) {
    // Channels are paired from the first on, and an odd last one stands alone: five give 1+2, 3+4
    // and 5. The name carries only the numbers, while the caption adds the device's own channel
    // names in brackets.
    const std::vector<dv::ChannelItem> items =
        dv::ChannelPairItems("Output", {"Out 1", "Out 2", "Out 3", "Out 4", "Out 5"});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Name, "Output1+2");
    EXPECT_EQ(items[1].Name, "Output3+4");
    EXPECT_EQ(items[2].Name, "Output5");
    EXPECT_EQ(items[0].Caption, "Output 1 + 2 [Out 1 + Out 2]");
    EXPECT_EQ(items[2].Caption, "Output 5 [Out 5]");
    // A long channel name is cut for the caption: of the 40 characters given here 31 remain.
    const std::vector<dv::ChannelItem> inputs =
        dv::ChannelPairItems("Input", {"system:capture_1", std::string(40, 'x')});
    EXPECT_EQ(inputs[0].Caption, "Input 1 + 2 [system:capture_1 + " + std::string(31, 'x') + "]");
}

TEST(ChannelNames, StoredNamesAndTheBracketRule) {
    const std::vector<std::string> outputs{"None", "Output1+2", "Output3+4", "Output5"};
    // The result is an index into the list, and case is ignored. An unknown name gives 0, which is
    // the entry None.
    EXPECT_EQ(dv::LookupConfigurationName(outputs, "output3+4"), 2);
    EXPECT_EQ(dv::LookupConfigurationName(outputs, "Output7+8"), 0);
    const std::vector<std::string> midi{"None", "Keys [hw:1,0,0]", "Pads", "Pads [2]"};
    struct Case {
        std::string stored;
        int32_t found;
    };
    // An exact match goes first, so "Pads [2]" finds index 3. Failing that, the bracketed part is
    // left out on both sides: "Keys [hw:2,0,0]" still finds the keyboard at 1 after its address
    // changed, and " Pads [9]" takes the first Pads, at 2. A stored name without brackets, like
    // "keys", gets no such second try here and ends at 0.
    for (const Case& c : {Case{"Keys [hw:2,0,0]", 1}, Case{"keys", 0}, Case{"Pads [2]", 3},
                          Case{" Pads [9]", 2}, Case{"Drums [1]", 0}, Case{"None", 0}})
        EXPECT_EQ(dv::LookupMidiDeviceName(midi, c.stored), c.found) << c.stored;
}

} // namespace
