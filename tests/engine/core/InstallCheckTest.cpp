// The library's first open fills every start-up table the lower layers call upward through:
// the engine's own open path, with the sound editor installed as the library installs it (its
// installer is linked in).
#include "engine/core/InstallCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/PluginPaths.h"
#include "engine/plugin/XSynthesizer.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/PrivateFolders.h"

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

bool contains(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(InstallCheck, FirstOpenInstallsEverySlotAndLogsNoUninstalledUse) {
    // Before any engine opened, the engine's side is missing: the query sees the tables.
    const std::vector<std::string> before = mv::MissingInstalls();
    EXPECT_TRUE(contains(before, "PatchServices.PreparePatch"));
    EXPECT_TRUE(contains(before, "VoiceModules.EnvNoteOn"));
    EXPECT_FALSE(contains(before, "SoundEditorMaker.Make")) << "installed when the library loads";

    // The log where the library keeps it, in this test's own folders.
    mv::PluginPaths paths;
    paths.LogFilePath = mvtest::PrivateFolders::dir->path("data") + "/Mervalunda/Mervalunda.log";
    mv::SetCurrentPluginPaths(paths);
    {
        auto synth = std::make_unique<mv::XSynthesizer>(&mvtest::KitHost::callback);
        vst::AEffect* e = synth->getAeffect();
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        e->dispatcher(e, vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
        e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
        const std::vector<std::string> missing = mv::MissingInstalls();
        std::string list;
        for (const std::string& m : missing) list += m + "\n";
        EXPECT_TRUE(missing.empty()) << list;

        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        synth.release(); // effClose deleted it
    }
    const std::string& logPath = paths.LogFilePath;
    const std::string log = fileText(logPath);
    EXPECT_EQ(log.find("used before it was installed"), std::string::npos) << log;

    // The same log takes such a line when there is one.
    static constinit mv::XInstallNote probe{"Probe", "Entry"};
    mv::NoteUninstalled(probe);
    mv::LogUninstalledUses();
    EXPECT_NE(fileText(logPath).find("Probe.Entry used before it was installed\r\n"), std::string::npos);
}

} // namespace
