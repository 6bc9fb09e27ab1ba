// Real plug-ins from the Debian packages in the host's slots: the refusals of plug-ins whose
// channels do not fit, and a project of amsynth (chunk form), MVerb (parameter form) and an LSP
// effect that saves the same text from its second round on.
#include "platform/os/Files.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

namespace {

// Loads real plug-ins into the host's slots and checks what the host reports, runs and saves. One
// test opens plug-ins that must be refused and reads the message each leaves in the fixture's
// dialogs. The other fills three slots, saves a project, then twice loads the last saved file and
// saves it under a new name, so that the three texts can be compared. In both, a plug-in is loaded
// into its slot before the slot is opened, and audio is stepped in between to show the path runs.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

using dvtest::DolvaneFixture;

using dvtest::kAmsynth;
using dvtest::kCompressor;
using dvtest::kMVerb;
using dvtest::readText;

// A slot's section up to its blob's Size line (its window values follow).
std::string section(const std::string& text, const std::string& name) {
    const size_t start = text.find("[" + name + "]");
    if (start == std::string::npos) return std::string();
    // The search for Size= starts at the section's header, so an earlier section's line is not
    // taken. The cut falls before the line break; with no line break found, the rest of the text
    // is returned.
    const size_t end = text.find("\r\n", text.find("Size=", start));
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(DolvaneRealPlugins, PluginsWhoseChannelsDoNotFitAreRefused) {
    struct Case {
        int32_t slot;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {0, "/usr/lib/vst/Kars-vst.so", "Zero/Odd number of outputs are not supported!"},
        {1, "/usr/lib/vst/lsp-plugins/limiter-mono.so", "Odd number of inputs are not supported!"},
        {0, "/usr/lib/vst/lsp-plugins/multisampler-x12-do.so", "Max. 10 synthesizer outputs supported!"},
        {1, "/usr/lib/vst/lsp-plugins/crossover-stereo.so", "Max. 10 effect outputs supported!"},
        {2, "/usr/lib/vst/lsp-plugins/oscilloscope-x4.so", "Max. 8 effect inputs supported!"},
    };
    DolvaneFixture f;
    dv::DolvaneHost& host = f.start();
    for (const Case& c : cases) {
        ASSERT_TRUE(os::fileExists(c.file)) << c.file << " is not installed (scripts/install-deps)";
        // Errors gather across cases in the one fixture, so they are emptied here for the count of
        // exactly one to belong to this plug-in.
        f.dialogs.Errors.clear();
        host.LoadSlotPlugin(c.slot, c.file, false);
        EXPECT_FALSE(host.OpenSlot(c.slot)) << c.file;
        ASSERT_EQ(f.dialogs.Errors.size(), 1u) << c.file;
        EXPECT_EQ(f.dialogs.Errors[0], c.message) << c.file;
        EXPECT_FALSE(host.Core().Vst.VstPlugins(c.slot).ProcessEnabled.load()) << c.file;
        f.step(4); // the path goes on without the slot
    }
    EXPECT_TRUE(host.Core().Path.EngineRunning.load());
}

TEST(DolvaneRealPlugins, ProjectSavesTheSameTextFromItsSecondRoundOn) {
    for (const char* file : {kAmsynth, kMVerb, kCompressor})
        ASSERT_TRUE(os::fileExists(file)) << file << " is not installed (scripts/install-deps)";
    DolvaneFixture f;
    const std::string rounds[] = {f.dir.path("r1.dvp"), f.dir.path("r2.dvp"), f.dir.path("r3.dvp")};
    {
        dv::DolvaneHost& host = f.start();
        host.LoadSlotPlugin(0, kAmsynth, false);
        ASSERT_TRUE(host.OpenSlot(0)) << f.errors();
        host.LoadSlotPlugin(1, kMVerb, false);
        ASSERT_TRUE(host.OpenSlot(1)) << f.errors();
        host.LoadSlotPlugin(2, kCompressor, false);
        ASSERT_TRUE(host.OpenSlot(2)) << f.errors();
        // 0.25 is exact in binary floating point, so a correct round trip brings back the same
        // value.
        host.Core().Vst.VstPlugins(1).SetParameter(0, 0.25f);
        f.step(40);
        host.SetProjectFileName(rounds[0]);
        ASSERT_TRUE(host.SaveProject());
        host.FormClose();
    }
    // Round 1 loads r1.dvp and saves r2.dvp; round 2 loads r2.dvp and saves r3.dvp.
    for (int32_t round = 1; round < 3; ++round) {
        dv::DolvaneHost& host = f.start({rounds[round - 1]});
        EXPECT_TRUE(f.dialogs.Errors.empty()) << f.errors();
        for (int32_t s = 0; s < 3; ++s) EXPECT_TRUE(host.Core().Vst.VstPlugins(s).ProcessEnabled.load()) << s;
        EXPECT_FLOAT_EQ(host.Core().Vst.VstPlugins(1).GetParameter(0), 0.25f);
        f.step(40);
        // The new name is set before saving, so the file just loaded keeps its text for the
        // comparisons below.
        host.SetProjectFileName(rounds[round]);
        ASSERT_TRUE(host.SaveProject());
        host.FormClose();
    }
    const std::string first = readText(rounds[0]), second = readText(rounds[1]), third = readText(rounds[2]);
    EXPECT_EQ(second, third);
    // Only amsynth rewrites its chunk once; the parameter form and the LSP chunk stay as they were.
    EXPECT_EQ(section(first, "FX1"), section(second, "FX1"));
    EXPECT_EQ(section(first, "FX2"), section(second, "FX2"));
    EXPECT_NE(section(first, "Synthesizer").find("Plugin=" + std::string(kAmsynth)), std::string::npos);
    const std::string mverb = section(second, "FX1"), lsp = section(second, "FX2");
    ASSERT_GT(mverb.find("Data1="), 0u);
    // The 6 skips "Data1=" and the 16 skips eight bytes written as two hex digits each; the next 8
    // digits are four bytes, where 66 is f and 78 is x.
    EXPECT_EQ(mverb.substr(mverb.find("Data1=") + 6 + 16, 8), "66786678") << "the parameter form fxfx";
    EXPECT_EQ(lsp.substr(lsp.find("Data1=") + 6 + 16, 8), "46584658") << "the chunk form FXFX";
}

} // namespace
