// vsthost as a command line, as the demo, the scripts and the README run it: plug-in information,
// file renders and their arguments, the real-time mode (with real plug-ins too) and the render
// path's checks.
#include "platform/os/Files.h"
#include "platform/os/Sanitizers.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"
#include "tools/wavfile/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using mvtest::TempDir;

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

// vsthost as a command line: through the emulator where the target needs one (qemu; Wine starts
// Windows programs by itself).
std::string VsthostCommand() {
#ifdef MV_EMULATOR_PROGRAM
    return std::string(mvtest::FromProgram(MV_EMULATOR_PROGRAM)) + " " MV_EMULATOR_ARGUMENTS " " +
           mvtest::FromProgram(MV_VSTHOST);
#else
    return mvtest::FromProgram(MV_VSTHOST);
#endif
}

int run(const std::string& arguments, const std::string& output) {
    return std::system((VsthostCommand() + " " + arguments + " > " + output + " 2>&1").c_str());
}

TEST(VsthostCommand, InfoOfMervalunda) {
    const std::string out = mvtest::PrivateFolders::dir->path("info.txt");
    ASSERT_EQ(run(std::string(mvtest::FromProgram(MV_ENGINE_LIBRARY)) + " --info --pins", out), 0);
    const std::string text = mvtest::readAll(out);
    for (const char* line : {"unique id:      'ZQ48'", "vendor:         Ostrobelkin",
                             "product:        Mervalunda", "vendor version: 480", "parameters:     129",
                             "inputs:         4", "outputs:        2", "program name:   Multi Mode"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(VsthostCommand, RendersToAFileAndRejectsBadArguments) {
    const std::string out = mvtest::PrivateFolders::dir->path("render.txt");
    const std::string wav = mvtest::PrivateFolders::dir->path("render.wav");
    ASSERT_EQ(run(std::string(mvtest::FromProgram(MV_ENGINE_LIBRARY)) +
                      " --seconds 0.25 --rate 22050 --block 100 --order rate-first "
                      "--notes \"C4 E4:80@0.1-0.2\" --channels all --pcm16 --out " +
                      wav,
                  out),
              0)
        << mvtest::readAll(out);
    vsthost::WavData back;
    ASSERT_TRUE(vsthost::readWav(wav, back));
    EXPECT_EQ(back.sampleRate, 22050);
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.samples.size(), 2u * 5513);
    EXPECT_NE(mvtest::readAll(out).find("x real time"), std::string::npos);

    EXPECT_NE(run(std::string(mvtest::FromProgram(MV_ENGINE_LIBRARY)) + " --rate 0", out), 0);
    EXPECT_NE(run(std::string(mvtest::FromProgram(MV_ENGINE_LIBRARY)) + " --notes Q9", out), 0);
    EXPECT_NE(run("--info", out), 0);
    EXPECT_NE(run("/nonexistent.so", out), 0);
}

// The real-time mode reports its slowest block, where a stall of the render path shows: the test
// plug-in's "param-race" sleeps 0.3 ms in every block.
TEST(VsthostCommand, RealTimeModeReportsItsSlowestBlock) {
    const std::string out = mvtest::PrivateFolders::dir->path("slowest.txt");
    ASSERT_EQ(setenv("MV_FAULT", "param-race", 1), 0);
    const int status = run(std::string(mvtest::FromProgram(MV_FAULTY_PLUGIN)) +
                               " --audio offline --fast --rate 48000 --block 256 --seconds 0.5 --notes C4",
                           out);
    unsetenv("MV_FAULT");
    ASSERT_EQ(status, 0) << mvtest::readAll(out);
    const std::string text = mvtest::readAll(out);
    const size_t at = text.find("slowest block ");
    ASSERT_NE(at, std::string::npos) << text;
    const double ms = std::strtod(text.c_str() + at + 14, nullptr);
    EXPECT_GE(ms, 0.3) << text;
    EXPECT_LT(ms, 1000.0) << text;
}

// The real-time mode on the unpaced Offline driver is a render too: the take holds exactly the time
// asked however far the driver runs before it stops, and a plug-in that drops its work for a
// real-time deadline (the test plug-in's "late-worker") still sounds, as the host says it renders
// offline.
TEST(VsthostCommand, AnUnpacedTakeHoldsExactlyTheTimeAskedAndSounds) {
    const std::string out = mvtest::PrivateFolders::dir->path("take.txt");
    const std::string wav = mvtest::PrivateFolders::dir->path("take.wav");
    ASSERT_EQ(setenv("MV_FAULT", "late-worker", 1), 0);
    const int status = run(std::string(mvtest::FromProgram(MV_FAULTY_PLUGIN)) +
                               " --audio offline --fast --rate 48000 --block 256 --seconds 0.5 --notes C4"
                               " --format float --record " +
                               wav,
                           out);
    unsetenv("MV_FAULT");
    ASSERT_EQ(status, 0) << mvtest::readAll(out);
    vsthost::WavData back;
    ASSERT_TRUE(vsthost::readWav(wav, back)) << mvtest::readAll(out);
    ASSERT_EQ(back.channels, 2);
    EXPECT_EQ(back.samples.size(), 2u * 24000) << "0.5 s at 48 kHz, not whole blocks nor what came after";
    float peak = 0.0f;
    for (float s : back.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01f);
}

// The real-time mode with real plug-ins: the host's audio path on the Offline driver with an effect
// after the synth, recorded by the host's recorder. Those plug-ins leave allocations behind at unload
// (leak checks are for our own code).
TEST(VsthostCommand, RealTimePathRecordsAmsynthThroughMVerb) {
    const std::string synth = "/usr/lib/vst/amsynth_vst.so", reverb = "/usr/lib/vst/MVerb-vst.so";
    if (!std::filesystem::exists(synth) || !std::filesystem::exists(reverb))
        GTEST_SKIP() << "plug-ins missing";
    const std::string wav = mvtest::PrivateFolders::dir->path("realtime.wav");
    const std::string out = mvtest::PrivateFolders::dir->path("realtime.txt");
    const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
                                VsthostCommand() + " " + synth + " --fx1 " + reverb +
                                " --audio offline --fast --rate 48000 --block 128 --frame -2 --notes '48 55 "
                                "60' --seconds 2 --record " +
                                wav + " --format float > " + out + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << mvtest::readAll(out);
    EXPECT_NE(mvtest::readAll(out).find("MIDI frames of 64"), std::string::npos) << mvtest::readAll(out);
    vsthost::WavData back;
    ASSERT_TRUE(vsthost::readWav(wav, back));
    EXPECT_EQ(back.sampleRate, 48000);
    ASSERT_GE(back.samples.size(), 2u * 48000 * 3 / 2);
    double sum = 0.0;
    for (float s : back.samples) sum += double(s) * s;
    EXPECT_GT(std::sqrt(sum / back.samples.size()), 0.01);
}

// The host's render thread with the engine: sixteen notes starting at once in 64-frame blocks, and
// no block waits (a lock, a sleep, a timed wait) or takes a page fault (a fresh stack page, memory
// touched for the first time), the first block included.
TEST(VsthostCommand, RenderPathBlocksNeitherWaitNorFault) {
#if MV_ADDRESS_SANITIZER || MV_THREAD_SANITIZER
    GTEST_SKIP() << "a sanitizer's shadow memory takes page faults of its own";
#endif
    const std::string out = mvtest::PrivateFolders::dir->path("stalls.txt");
    ASSERT_EQ(
        run(std::string(mvtest::FromProgram(MV_ENGINE_LIBRARY)) +
                " --audio offline --fast --rate 48000 --block 64 --seconds 2 --notes \"40 43 46 49 52 55 "
                "58 61 64 67 70 73 76 79 82 85\"",
            out),
        0)
        << mvtest::readAll(out);
    const std::string text = mvtest::readAll(out);
    EXPECT_NE(text.find("; 0 blocks waited, 0 took a page fault"), std::string::npos) << text;
}

// As users install a VST 2 plug-in: the library copied alone into a plug-in folder, a link there
// to the built library (absolute or relative), or the install rule (the library with its data). Each run has
// a home and per-user folders of its own, so no settings or patches from elsewhere help. A lone library plays
// the default patch built into it and says so in its log; a linked one finds the patches beside the real
// file.
TEST(VsthostCommand, ALoneOrLinkedLibrarySoundsInAnEmptyFolder) {
    namespace fs = std::filesystem;
    enum class Install { LoneCopy, AbsoluteLink, RelativeLink, CmakeInstall };
    const struct {
        Install how;
        const char* what;
    } cases[] = {
        {Install::LoneCopy, "a lone copy"},
        {Install::AbsoluteLink, "an absolute link"},
        {Install::RelativeLink, "a relative link"},
        {Install::CmakeInstall, "installed by cmake --install"},
    };
    const fs::path real = fs::canonical(mvtest::FromProgram(MV_ENGINE_LIBRARY));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path folder = dir.path("vst");
        fs::create_directories(folder);
        const fs::path plugin = folder / "Mervalunda.so";
        if (c.how == Install::LoneCopy)
            fs::copy_file(real, plugin);
        else if (c.how == Install::AbsoluteLink)
            fs::create_symlink(real, plugin);
        else if (c.how == Install::RelativeLink)
            fs::create_symlink(fs::relative(real, folder), plugin);
        else {
            const std::string install = std::string("\"") + MV_CMAKE + "\" --install \"" +
                                        mvtest::FromProgram(MV_BINARY_DIR) +
                                        "\" --component engine --prefix '" + folder.string() + "' > '" +
                                        dir.path("install.txt") + "' 2>&1";
            ASSERT_EQ(std::system(install.c_str()), 0) << mvtest::readAll(dir.path("install.txt"));
            EXPECT_TRUE(fs::is_regular_file(folder / "MervalundaPatches" / "Mervalunda.zq"));
        }
        const std::string home = dir.path("home");
        const std::string environment =
            "HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_CONFIG_HOME='" + home + "/config' ";
        const std::string wav = dir.path("chord.wav");
        const std::string out = dir.path("out.txt");
        ASSERT_EQ(std::system((environment + VsthostCommand() + " '" + plugin.string() +
                               "' --seconds 1 --notes \"C4 E4 G4\" --out '" + wav + "' > '" + out + "' 2>&1")
                                  .c_str()),
                  0)
            << mvtest::readAll(out);
        vsthost::WavData audio;
        ASSERT_TRUE(vsthost::readWav(wav, audio));
        float peak = 0.0f;
        for (float x : audio.samples) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(20.0 * std::log10(std::max(peak, 1e-12f)), -30.0) << "peak " << peak;

        const std::string log = mvtest::readAll(home + "/data/Mervalunda/Mervalunda.log");
        const std::string fallback = (folder / "MervalundaPatches" / "Mervalunda.zq").string() +
                                     " is missing, part 1 plays the copy built into the library";
        if (c.how == Install::LoneCopy)
            EXPECT_NE(log.find(fallback), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("is missing"), std::string::npos) << "the patches beside the library\n" << log;
    }
}

// The library installed by cmake --install, its default patch or settings then spoilt: a default
// patch that yields no sound says so in the log, as the refusals of one that cannot be read do. A
// file cut to its first bytes (its header and a section name) sets nothing beyond the silent init
// patch, one cut within its sections keeps the modes with every level 0: the built-in copy plays
// instead. A reference pitch that puts every key out of hearing leaves every patch inaudible: the
// log names it. The clean install logs nothing of its default patch.
TEST(VsthostCommand, AnInstalledDefaultPatchThatYieldsNoSoundIsLogged) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path folder = dir.path("vst");
    const std::string install = std::string("\"") + MV_CMAKE + "\" --install \"" +
                                mvtest::FromProgram(MV_BINARY_DIR) + "\" --component engine --prefix '" +
                                folder.string() + "' > '" + dir.path("install.txt") + "' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << mvtest::readAll(dir.path("install.txt"));
    const fs::path patch = folder / "MervalundaPatches" / "Mervalunda.zq";
    const std::string shipped = mvtest::readAll(patch.string());
    ASSERT_GT(shipped.size(), 100u);
    const std::string cutLine =
        "Default patch: " + patch.string() +
        ": sets nothing beyond the init patch, part 1 plays the copy built into the library";
    const struct {
        const char* what;
        size_t bytes; // of the shipped patch
        const char* settings;
        std::string line; // expected in the log; empty: no default patch line at all
        bool audible;
    } cases[] = {
        {"the clean install", shipped.size(), "", "", true},
        {"cut to 30 bytes", 30, "", cutLine, true},
        {"cut to 40 bytes", 40, "", cutLine, true},
        // Its modes kept, no level yet: a patch whose notes make no sound.
        {"cut to 55 bytes", 55, "",
         "Default patch: " + patch.string() +
             ": its notes make no sound, part 1 plays the copy built into the library",
         true},
        {"a reference pitch far above hearing", shipped.size(), "[Engine]\r\nBasePitch=1e30\r\n",
         "Default patch: every key plays outside hearing (key 69 at 24000 Hz; [Engine] BaseNote=69, "
         "BasePitch=1E30)",
         false},
        {"a reference pitch far below hearing", shipped.size(), "[Engine]\r\nBasePitch=1e-30\r\n",
         "Default patch: every key plays outside hearing (key 69 at 0 Hz; [Engine] BaseNote=69, "
         "BasePitch=1E-30)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(os::writeFileAtomic(patch.string(), shipped.substr(0, c.bytes)));
        const std::string home = dir.path("home");
        fs::remove_all(home);
        fs::create_directories(home + "/data/Mervalunda");
        if (*c.settings)
            ASSERT_TRUE(os::writeFileAtomic(home + "/data/Mervalunda/Mervalunda.ini", c.settings));
        const std::string environment =
            "HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_CONFIG_HOME='" + home + "/config' ";
        const std::string wav = dir.path("chord.wav");
        const std::string out = dir.path("out.txt");
        ASSERT_EQ(
            std::system((environment + VsthostCommand() + " '" + (folder / "Mervalunda.so").string() +
                         "' --seconds 0.5 --notes \"C4 E4 G4\" --out '" + wav + "' > '" + out + "' 2>&1")
                            .c_str()),
            0)
            << mvtest::readAll(out);
        vsthost::WavData audio;
        ASSERT_TRUE(vsthost::readWav(wav, audio));
        float peak = 0.0f;
        for (float x : audio.samples) peak = std::max(peak, std::fabs(x));
        if (c.audible) EXPECT_GT(peak, 0.03f);
        const std::string log = mvtest::readAll(home + "/data/Mervalunda/Mervalunda.log");
        if (c.line.empty())
            EXPECT_EQ(log.find("Default patch"), std::string::npos) << log;
        else
            EXPECT_NE(log.find(c.line + "\r\n"), std::string::npos) << log;
    }
}

} // namespace
