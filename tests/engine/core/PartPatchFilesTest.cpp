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
#include <vector>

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
    // The peak of a chord played through the host's entry for a tenth of a second.
    float ChordPeak() {
        vst::AEffect* e = synth->getAeffect();
        constexpr int32_t kBlock = 256;
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        e->dispatcher(e, vst::effSetBlockSize, 0, kBlock, nullptr, 0);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0);
        vst::VstMidiEvent notes[3] = {};
        std::vector<char> list(sizeof(vst::VstEvents) + 3 * sizeof(vst::VstEvent*));
        auto* block = reinterpret_cast<vst::VstEvents*>(list.data());
        block->numEvents = 3;
        auto** slots = reinterpret_cast<vst::VstEvent**>(list.data() + offsetof(vst::VstEvents, events));
        const char keys[3] = {48, 60, 67};
        for (int k = 0; k < 3; ++k) {
            notes[k].type = vst::kVstMidiType;
            notes[k].byteSize = sizeof(vst::VstMidiEvent);
            notes[k].midiData[0] = char(0x90);
            notes[k].midiData[1] = keys[k];
            notes[k].midiData[2] = 100;
            slots[k] = reinterpret_cast<vst::VstEvent*>(&notes[k]);
        }
        e->dispatcher(e, vst::effProcessEvents, 0, 0, block, 0);
        std::vector<std::vector<float>> out(size_t(e->numOutputs), std::vector<float>(kBlock));
        std::vector<std::vector<float>> in(size_t(e->numInputs), std::vector<float>(kBlock));
        std::vector<float*> outputs, inputs;
        for (auto& c : out) outputs.push_back(c.data());
        for (auto& c : in) inputs.push_back(c.data());
        float peak = 0.0f;
        for (int b = 0; b < 19; ++b) {
            e->processReplacing(e, inputs.data(), outputs.data(), kBlock);
            for (const auto& c : out)
                for (float x : c) peak = std::max(peak, std::fabs(x));
        }
        return peak;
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
    const std::string defaultPatch =
        dir.write("MervalundaPatches/Mervalunda.zq",
                  "[Engine]\r\nVersion=4.8.H\r\n[Modules]\r\nOscMode=1\r\nFilterMode=1\r\n[Osc.1]\r\n"
                  "OscSemitone=5\r\nOscLevel=0.3\r\n");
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

// The shipped default patch cut at every length, as a failed copy or a full disk leaves it: each
// cut either sounds as it is (a chord is heard) or is refused with a log line, the copy built into
// the library playing instead; one refused as silent is silent when a part loads it. A cut that
// keeps the modes but no level (its first 42 to 67 bytes) loads as a patch: only its notes show it
// silent.
TEST_F(FirstOpenPatches, EveryCutOfTheShippedDefaultPatchSoundsOrIsLogged) {
    const char* root = std::getenv("MV_TEST_DATA");
    ASSERT_NE(root, nullptr);
    std::string shipped;
    ASSERT_TRUE(os::readFile(std::string(root) + "/../../data/MervalundaPatches/Mervalunda.zq", shipped));
    ASSERT_GT(shipped.size(), 200u);
    const std::string file = dir.path("MervalundaPatches/Mervalunda.zq");
    const std::string silentLine =
        "Default patch: " + file +
        ": its notes make no sound, part 1 plays the copy built into the library\r\n";
    constexpr float kHeard = 1e-3f; // -60 dB
    size_t silentCuts = 0;
    for (size_t bytes = 1; bytes <= shipped.size(); ++bytes) {
        SCOPED_TRACE("cut to " + std::to_string(bytes) + " bytes");
        dir.write("MervalundaPatches/Mervalunda.zq", shipped.substr(0, bytes));
        std::filesystem::remove(dir.path("Mervalunda.log"));
        Open();
        const std::string log = Log();
        if (log.find("Default patch: ") == std::string::npos)
            EXPECT_GT(ChordPeak(), kHeard) << "silent, and nothing in the log";
        else
            EXPECT_GT(ChordPeak(), kHeard) << "the built-in copy is silent\n" << log;
        if (log == silentLine) {
            ++silentCuts;
            ASSERT_TRUE(synth->LoadPart(1, file)); // as the embedding's PartLoad loads it
            EXPECT_LT(ChordPeak(), kHeard) << "refused as silent, but a part that loads it sounds";
        }
        synth.reset();
    }
    EXPECT_GE(silentCuts, 20u);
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
