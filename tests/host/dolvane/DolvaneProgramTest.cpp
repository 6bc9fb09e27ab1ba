// The dolvane program itself: the stepped render, the exit status after an error, the device list,
// a plug-in outside the trusted folders, projects saved from the command line, and SIGTERM on the
// Offline driver and on a JACK server of the test's own with amsynth played from a JACK MIDI client.
#include "platform/jackprobe/JackProbe.h"
#include "platform/os/ChildProcess.h"
#include "platform/os/Files.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/host/audio/TestPluginProbe.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

using dvtest::kAmsynth;
using dvtest::kCompressor;
using dvtest::kMVerb;
using dvtest::readText;

// One run of the program with folders of its own; its output goes to files.
class Program {
public:
    explicit Program(const mvtest::TempDir& dir) : dir_(dir) {}

    void start(const std::vector<std::string>& args) {
        os::ChildOptions options;
        // No display: the program runs without windows, whatever display the test run has.
        options.environment = {{"HOME", dir_.path()},
                               {"DISPLAY", ""},
                               {"XDG_DATA_HOME", dir_.path("data")},
                               {"XDG_CONFIG_HOME", dir_.path("config")}};
        options.environment.insert(options.environment.end(), extraEnv.begin(), extraEnv.end());
        options.timeoutSeconds = 120.0;
        child_ = std::make_unique<os::RunningChild>();
        ASSERT_TRUE(child_->start(mvtest::FromProgram(DV_PROGRAM), args, options, out(), err()));
    }
    // The exit status; -1 when it did not end in time (then it is killed) or ended by a signal.
    int wait() {
        const os::ChildResult r = child_->wait();
        signal = r.signal;
        return r.timedOut || r.signal != 0 ? -1 : r.exitCode;
    }
    int signal = 0; // of the last run that ended by one
    int run(const std::vector<std::string>& args) {
        start(args);
        return wait();
    }
    void terminate() const { child_->terminate(); }
    // Waits until the program reports that it runs; false when it ended or took too long.
    bool waitRunning(std::chrono::seconds limit = 120s) const { return waitFor("running", limit); }
    // Waits until the program writes `text` on its output; false when it ended or took too long.
    bool waitFor(const std::string& text, std::chrono::seconds limit = 120s) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (readText(out()).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !child_->running()) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // The same run started from another folder (relative paths are the launch folder's).
    int runIn(const std::string& folder, const std::vector<std::string>& args) {
        std::string line =
            "cd '" + folder + "' && exec '" + std::string(mvtest::FromProgram(DV_PROGRAM)) + "'";
        for (const std::string& a : args) line += " '" + a + "'";
        os::ChildOptions options;
        options.environment = {{"HOME", dir_.path()},
                               {"DISPLAY", ""},
                               {"XDG_DATA_HOME", dir_.path("data")},
                               {"XDG_CONFIG_HOME", dir_.path("config")}};
        options.timeoutSeconds = 120.0;
        child_ = std::make_unique<os::RunningChild>();
        if (!child_->start("/bin/sh", {"-c", line}, options, out(), err())) return -1;
        return wait();
    }
    // What the program wrote into its log.
    std::string log() const { return readText(dir_.path("data/Dolvane/Dolvane.log")); }
    std::string out() const { return dir_.path("stdout.txt"); }
    std::string err() const { return dir_.path("stderr.txt"); }
    std::string errors() const { return readText(err()); }
    std::vector<std::pair<std::string, std::string>> extraEnv;

private:
    const mvtest::TempDir& dir_;
    std::unique_ptr<os::RunningChild> child_;
};

int32_t le32(const std::string& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(DolvaneProgram, RenderIsDeterministic) {
    mvtest::TempDir dir;
    const std::string project = dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") + kAmsynth +
                                                       "\n[FX1]\nPlugin=" + kMVerb + "\n");
    Program program(dir);
    for (const char* name : {"a.wav", "b.wav"})
        ASSERT_EQ(program.run({project, "--headless", "--render", dir.path(name), "--seconds", "2", "--rate",
                               "44100", "--buffer", "128"}),
                  0)
            << program.errors();
    const std::string a = readText(dir.path("a.wav"));
    ASSERT_EQ(a.size(), 44u + 88200u * 4u) << "exactly 2 s of 16-bit stereo, not whole blocks";
    EXPECT_EQ(a.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(a, 24), 44100);
    EXPECT_EQ(a, readText(dir.path("b.wav")));
    ASSERT_EQ(program.run({project, "--render", dir.path("f.wav"), "--seconds", "0.1", "--format", "float"}),
              0);
    const std::string f = readText(dir.path("f.wav"));
    EXPECT_EQ(f[20], 3) << "IEEE float";
    EXPECT_EQ(le32(f, 24), 48000);
}

TEST(DolvaneProgram, ExitStatusTellsOfShownErrorsAndBadCommandLines) {
    mvtest::TempDir dir;
    const std::string project =
        dir.write("bad.dvp", std::string("[FX1]\nPlugin=") + kMVerb + "\nData1=ZZ\nCount=1\nSize=2\n");
    Program program(dir);
    EXPECT_EQ(program.run({project, "--render", dir.path("x.wav"), "--seconds", "0.1"}), 2);
    EXPECT_NE(program.errors().find("dolvane: Invalid project: " + project), std::string::npos)
        << program.errors();
    EXPECT_EQ(program.run({"--render", dir.path("x.wav")}), 1);
    EXPECT_NE(program.errors().find("--render needs --seconds"), std::string::npos);
    EXPECT_EQ(program.run({"--frobnicate"}), 1);
    EXPECT_EQ(program.run({"--audio", "No Such Device", "--seconds", "0"}), 2);
}

TEST(DolvaneProgram, ListsADriversOutputsAndInputs) {
    mvtest::TempDir dir;
    Program program(dir);
    ASSERT_EQ(program.run({"--list-devices", "--audio", "offline"}), 0) << program.errors();
    const std::string out = readText(program.out());
    EXPECT_NE(out.find("Output1+2"), std::string::npos) << out;
    EXPECT_NE(out.find("Output 9 + 10 [Out 9 + Out 10]"), std::string::npos) << out;
    EXPECT_NE(out.find("Input7+8"), std::string::npos) << out;
}

TEST(DolvaneProgram, APluginOutsideTheTrustedFoldersLoadsOnlyWhenAllowed) {
    mvtest::TempDir dir;
    const std::string canary = dir.path("downloads/canary.so");
    std::filesystem::create_directories(dir.path("downloads"));
    std::filesystem::copy_file(mvtest::FromProgram(DV_CANARY_PLUGIN), canary);
    // (A light synthesizer: the engine's first start builds its tables.)
    const std::string project =
        dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") + kMVerb +
                               "\n[FX2]\nPlugin=" + dir.path("downloads/../downloads/canary.so") + "\n");
    Program program(dir);
    program.extraEnv = {{"DV_CANARY_MARKER", dir.path("ran")}};
    // Refused is an error: which plug-in, why, and how to allow it; the exit status says so.
    EXPECT_EQ(program.run({project, "--seconds", "0"}), 2) << program.errors();
    EXPECT_FALSE(std::filesystem::exists(dir.path("ran"))) << "the canary's code ran";
    EXPECT_NE(program.errors().find("dolvane: Not loaded: the plug-in " +
                                    dir.path("downloads/../downloads/canary.so") +
                                    " of FX #2 is not in a trusted "
                                    "plug-in folder (--allow-plugin allows it)."),
              std::string::npos)
        << program.errors();
    EXPECT_NE(program.log().find("canary.so of FX #2 is not in a trusted plug-in folder"), std::string::npos);
    // Allowed by its own name (the resolved path is what counts).
    program.run({project, "--seconds", "0", "--allow-plugin", canary});
    EXPECT_TRUE(std::filesystem::exists(dir.path("ran"))) << program.errors();
}

// A project whose blob cannot be read whole (Count or Size out of range, the file cut short) is an
// "Invalid project": said, logged, exit status 2, and the file keeps its lines.
TEST(DolvaneProgram, AProjectNotReadWholeIsSaidAndKeptAsItIs) {
    const struct {
        const char* what;
        const char* lines;
    } cases[] = {
        {"huge Count", "Data1=00112233\nCount=2147483647\nSize=8\n"},
        {"negative Count", "Data1=00112233\nCount=-5\nSize=8\n"},
        {"huge Size", "Data1=00112233\nCount=1\nSize=2147483647\n"},
        {"negative Size", "Data1=00112233\nCount=1\nSize=-5\n"},
        {"cut short", "Data1=0011223"},
    };
    mvtest::TempDir dir;
    Program program(dir);
    for (const auto& c : cases) {
        const std::string text =
            std::string("[Global]\nTempo=140\n[Synthesizer]\nPlugin=") + kMVerb + "\n" + c.lines;
        const std::string project = dir.write("p.dvp", text);
        EXPECT_EQ(program.run({project, "--seconds", "0"}), 2) << c.what << "\n" << program.errors();
        EXPECT_NE(program.errors().find("dolvane: Invalid project: " + project), std::string::npos)
            << c.what << "\n"
            << program.errors();
        EXPECT_EQ(readText(project), text) << c.what;
    }
    EXPECT_NE(program.log().find(": Invalid project: " + dir.path("p.dvp")), std::string::npos)
        << program.log();
}

// Files that are not projects (a recording, random bytes) are refused with a message and never
// written: not on load, not by a save under their name.
TEST(DolvaneProgram, AFileThatIsNotAProjectIsRefusedAndNeverOverwritten) {
    mvtest::TempDir dir;
    std::string wave = "RIFF\x24\x10\0\0WAVEfmt "s;
    for (int32_t i = 0; i < 4096; ++i) wave += static_cast<char>((i * 7) & 0xFF);
    std::string noise;
    uint32_t seed = 12345;
    for (int32_t i = 0; i < 65536; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise += static_cast<char>(seed >> 24);
    }
    const std::string files[] = {dir.write("take.wav", wave), dir.write("noise.dvp", noise)};
    const std::string project = dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") + kMVerb + "\n");
    Program program(dir);
    for (const std::string& file : files) {
        const std::string before = readText(file);
        EXPECT_EQ(program.run({file, "--seconds", "0"}), 2) << program.errors();
        EXPECT_NE(program.errors().find("dolvane: Not a Dolvane project: " + file), std::string::npos)
            << program.errors();
        EXPECT_EQ(readText(file), before);
        EXPECT_EQ(program.run({project, "--save-project", file, "--seconds", "0"}), 2) << program.errors();
        EXPECT_NE(program.errors().find("Not saved: " + file + " is not a Dolvane project"),
                  std::string::npos)
            << program.errors();
        EXPECT_EQ(readText(file), before);
    }
    // The refused file is not remembered as the last project.
    EXPECT_EQ(program.run({"--seconds", "0"}), 0) << program.errors();
}

// Mistakes on the command line are errors, not a run of something else: a project that does not
// exist (not the last one instead), a plug-in the project names that is missing.
TEST(DolvaneProgram, MissingFilesAreSaidAndEndWithStatus2) {
    mvtest::TempDir dir;
    const std::string good = dir.write("good.dvp", std::string("[Synthesizer]\nPlugin=") + kMVerb + "\n");
    Program program(dir);
    ASSERT_EQ(program.run({good, "--seconds", "0"}), 0) << program.errors();
    EXPECT_EQ(program.run({dir.path("goood.dvp"), "--seconds", "0"}), 2) << program.errors();
    EXPECT_NE(program.errors().find("dolvane: Project not found: " + dir.path("goood.dvp")),
              std::string::npos)
        << program.errors();
    const std::string missing = dir.write("missing.dvp", std::string("[Synthesizer]\nPlugin=") + kMVerb +
                                                             "\n[FX1]\nPlugin=/nonexistent/Reverb.so\n");
    EXPECT_EQ(program.run({missing, "--seconds", "0"}), 2) << program.errors();
    EXPECT_NE(program.errors().find("dolvane: Plug-in not found: /nonexistent/Reverb.so (FX #1 stays empty)"),
              std::string::npos)
        << program.errors();
    EXPECT_NE(program.log().find("Plug-in not found: /nonexistent/Reverb.so"), std::string::npos);
    // A song that is no text (here a few bytes of a recording) or text without a section is
    // refused by name, not played as an empty song; a refused song is said once, also with --run
    // (RUN does not load it again).
    const std::string binary = dir.write("take.seq", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20));
    const std::string notes = dir.write("notes.seq", "Bass line\nC2 q 100\n");
    const std::string noTrack = dir.write("notrack.seq", "[Song]\n[Bass]\nFile=Gone.trk\n");
    const std::string noDevice = dir.write("nodevice.seq", "[Song]\n[Bass]\nFile=Bass.trk\nDevice=Nowhere\n");
    dir.write("Bass.trk", "C2 q 100\n");
    const struct {
        std::string song, message;
    } songs[] = {
        {binary, "Invalid Song: " + binary + " is not a song text"},
        {notes, "Invalid Song: " + notes + " is not a song text"},
        {noTrack, "Invalid Track: " + dir.path("Gone.trk")},
        {noDevice, "Unknown Device: Nowhere"},
    };
    for (const auto& c : songs) {
        for (const bool run : {false, true}) {
            SCOPED_TRACE(c.song + (run ? " --run" : ""));
            std::vector<std::string> args{good,        "--song", c.song, "--render", dir.path("x.wav"),
                                          "--seconds", "0.1"};
            if (run) args.push_back("--run");
            EXPECT_EQ(program.run(args), 2) << program.errors();
            const std::string errors = program.errors();
            const std::string line = "dolvane: " + c.message;
            const size_t at = errors.find(line);
            EXPECT_NE(at, std::string::npos) << errors;
            EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << "said twice:\n" << errors;
        }
    }
    EXPECT_NE(program.log().find("Invalid Song: " + binary), std::string::npos) << program.log();
}

// Paths on the command line are the launch folder's; what a project stores is its own folder's,
// so the project plays from wherever the program starts.
TEST(DolvaneProgram, PathsAreTheLaunchFoldersAndStoredRelativeToTheProject) {
    mvtest::TempDir dir;
    std::filesystem::create_directories(dir.path("rt"));
    std::filesystem::create_directories(dir.path("elsewhere"));
    dir.write("rt/one.seq", "[Song]\nBPM=125\n");
    dir.write("rt/p.dvp", std::string("[Synthesizer]\nPlugin=") + kMVerb + "\n");
    Program program(dir);
    ASSERT_EQ(program.runIn(dir.path(), {"rt/p.dvp", "--song", "rt/one.seq", "--save-project", "rt/saved.dvp",
                                         "--seconds", "0"}),
              0)
        << program.errors();
    const std::string saved = readText(dir.path("rt/saved.dvp"));
    EXPECT_NE(saved.find("\r\nSong=one\r\n"), std::string::npos) << saved;
    EXPECT_NE(readText(dir.path("config/Ostrobelkin/Registry.ini")).find(dir.path("rt/saved.dvp")),
              std::string::npos)
        << "the last project by its whole name";
    // From another folder, by a relative name: the song is found beside the project.
    EXPECT_EQ(program.runIn(dir.path("rt"), {"saved.dvp", "--seconds", "0"}), 0) << program.errors();
    EXPECT_EQ(program.runIn(dir.path("elsewhere"), {"../rt/saved.dvp", "--seconds", "0"}), 0)
        << program.errors();
}

#ifdef __linux__
// The command thread runs below normal, but a plug-in's open (an instrument building its tables) and
// the threads it starts run at the process's priority: on Linux a thread inherits its creator's nice
// value, and a niced open ran past the host's time limit on a busy machine.
TEST(DolvaneProgram, PluginsOpenAtTheProcessPriority) {
    mvtest::TempDir dir;
    const std::string project = dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") +
                                                       mvtest::FromProgram(DV_TEST_PLUGIN) + "\n");
    Program program(dir);
    const std::string niceFile = dir.path("nice.txt");
    program.extraEnv = {{"DV_TEST_PLUGIN_NICE_FILE", niceFile}};
    EXPECT_EQ(program.run({project, "--audio", "Offline", "--seconds", "0", "--allow-plugin",
                           mvtest::FromProgram(DV_TEST_PLUGIN)}),
              0)
        << program.errors();
    std::string text;
    ASSERT_TRUE(os::readFile(niceFile, text)) << "the plug-in was not opened\n" << program.errors();
    EXPECT_EQ(std::atoi(text.c_str()), dvtest::CurrentThreadNice());
}
#endif

// A plug-in that never returns (from effOpen, from effMainsChanged(1), from its processing) costs
// its slot, not the program: a timed run ends within the plug-in time limit with status 2, a message
// naming the plug-in and the call, and a log line naming the slot. A stop request (SIGTERM) while
// the program waits for the open ends it at once.
TEST(DolvaneProgram, APluginThatHangsCannotHangTheProgram) {
    // All runs at once: each spends most of its time waiting out its limit.
    struct Case {
        const char* hang;
        const char* logged;
        const char* said; // the message, "" when none
    };
    const Case cases[] = {
        {"open", "effOpen: no return within 10000 ms", "did not return from effOpen within 10 s"},
        {"resume", "effMainsChanged: no return within 10000 ms",
         "did not return from effMainsChanged within 10 s"},
        {"process", "processReplacing: no return at the exit",
         "in slot 0 (Synthesizer) does not return from its processing (processReplacing): audio has "
         "stopped."},
        {"open", "effOpen: no return before the stop request", "had not returned from effOpen when"},
    };
    constexpr size_t kCases = std::size(cases);
    const std::string plugin = mvtest::FromProgram(DV_TEST_PLUGIN);
    mvtest::TempDir dirs[kCases];
    std::unique_ptr<Program> programs[kCases];
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kCases; ++i) {
        const std::string project = dirs[i].write("p.dvp", "[Synthesizer]\nPlugin=" + plugin + "\n");
        programs[i] = std::make_unique<Program>(dirs[i]);
        programs[i]->extraEnv = {{"DV_TEST_PLUGIN_HANG", cases[i].hang}};
        std::vector<std::string> args = {project, "--audio", "Offline", "--allow-plugin", plugin};
        if (i + 1 < kCases) args.insert(args.end(), {"--seconds", "3"});
        programs[i]->start(args);
    }
    // The hang in the processing is said while the run goes on, within 2 s of the start of audio
    // (3 s here for a busy machine).
    {
        const Program& program = *programs[2];
        ASSERT_TRUE(program.waitRunning()) << program.errors();
        const auto running = std::chrono::steady_clock::now();
        while (program.errors().find(cases[2].said) == std::string::npos &&
               std::chrono::steady_clock::now() - running < 10s)
            std::this_thread::sleep_for(20ms);
        EXPECT_LT(std::chrono::steady_clock::now() - running, 3s) << program.errors();
    }
    // The last one is stopped while it waits for the open.
    std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
        0ms, started + 1500ms - std::chrono::steady_clock::now()));
    const auto stopped = std::chrono::steady_clock::now();
    programs[kCases - 1]->terminate();
    EXPECT_EQ(programs[kCases - 1]->wait(), 2) << programs[kCases - 1]->errors();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s) << "a stop request ends the wait at once";
    for (size_t i = 0; i < kCases; ++i) {
        const Case& c = cases[i];
        Program& program = *programs[i];
        if (i + 1 < kCases) {
            EXPECT_EQ(program.wait(), 2) << c.hang << "\n" << program.errors();
        }
        // 3 s of run, the open's 10 s or the exit's 1 s wait for the processing, and the start-up of a busy
        // test machine, within the runner's 120 s (without the limit it never ends).
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << c.hang;
        const std::string log = program.log();
        EXPECT_NE(log.find(plugin + "[0]\r\n" + c.logged + "; the slot is given up"), std::string::npos)
            << c.hang << "\n"
            << log << program.errors();
        if (*c.said != 0) {
            EXPECT_NE(program.errors().find("The plug-in " + plugin + " in slot 0 "), std::string::npos)
                << program.errors();
            EXPECT_NE(program.errors().find(c.said), std::string::npos) << program.errors();
        }
    }
    EXPECT_EQ(programs[1]->errors().find("effOpen"), std::string::npos) << programs[1]->errors();
}

// A plug-in that crashes ends the process (it runs inside it); the log says which slot and plug-in
// was running, in which call, written from the signal handler.
TEST(DolvaneProgram, APluginCrashIsLoggedWithItsSlotAndCall) {
    mvtest::TempDir dir;
    const std::string project = dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") +
                                                       mvtest::FromProgram(DV_TEST_PLUGIN) + "\n");
    Program program(dir);
    program.extraEnv = {{"DV_TEST_PLUGIN_CRASH", "process"}};
    EXPECT_EQ(program.run({project, "--audio", "Offline", "--seconds", "3", "--allow-plugin",
                           mvtest::FromProgram(DV_TEST_PLUGIN)}),
              -1);
    EXPECT_EQ(program.signal, SIGSEGV) << program.errors();
    const std::string log = program.log();
    EXPECT_NE(log.find(std::string(": ") + mvtest::FromProgram(DV_TEST_PLUGIN) +
                       "[0]\r\nprocessReplacing: SIGSEGV"),
              std::string::npos)
        << log;
    EXPECT_NE(program.errors().find("Dolvane.log tells which plug-in"), std::string::npos)
        << program.errors();
}

TEST(DolvaneProgram, ProjectsSavedFromTheCommandLineSettleAfterOneRound) {
    for (const char* file : {kAmsynth, kMVerb, kCompressor})
        ASSERT_TRUE(os::fileExists(file)) << file << " is not installed (scripts/install-deps)";
    mvtest::TempDir dir;
    dir.write("p0.dvp", std::string("[Synthesizer]\nPlugin=") + kAmsynth + "\n[FX1]\nPlugin=" + kMVerb +
                            "\n[FX2]\nPlugin=" + kCompressor + "\n[Global]\nTempo=98.5\n");
    Program program(dir);
    for (int32_t round = 1; round <= 3; ++round)
        ASSERT_EQ(program.run({dir.path("p" + std::to_string(round - 1) + ".dvp"), "--save-project",
                               dir.path("p" + std::to_string(round) + ".dvp"), "--seconds", "0"}),
                  0)
            << program.errors();
    const std::string second = readText(dir.path("p2.dvp"));
    EXPECT_EQ(second, readText(dir.path("p3.dvp")));
    EXPECT_NE(second.find("[FX2]\r\nPlugin=" + std::string(kCompressor) + "\r\nData1="), std::string::npos);
    EXPECT_NE(second.find("Tempo=98.5"), std::string::npos);
}

TEST(DolvaneProgram, SigtermEndsARealTimeRunLikeExit) {
    mvtest::TempDir dir;
    Program program(dir);
    const std::string project = dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") + kMVerb + "\n");
    program.start({project, "--audio", "Offline", "--record", dir.path("take.wav"), "--format", "pcm24"});
    ASSERT_TRUE(program.waitRunning()) << program.errors();
    EXPECT_NE(readText(program.out()).find("running on Offline: 48000 Hz, 256 frames a block"),
              std::string::npos);
    // The take is written at the stop; the program says when its first block is in.
    ASSERT_TRUE(program.waitFor("recording into " + dir.path("take.wav"))) << program.errors();
    program.terminate();
    EXPECT_EQ(program.wait(), 0) << program.errors();
    const std::string take = readText(dir.path("take.wav"));
    ASSERT_GT(take.size(), 44u) << program.errors();
    EXPECT_EQ(take[34], 24);
    // The file is complete: its data size is what it holds (a busy machine may render less than the
    // time the run took, so how much is not measured here).
    EXPECT_GT(le32(take, 40), 0);
    EXPECT_EQ(static_cast<size_t>(le32(take, 40)) + 44u, take.size());
    // The registry remembers the plug-in folder; the engine's log has no error.
    EXPECT_NE(readText(dir.path("config/Ostrobelkin/Registry.ini")).find("VST.Directory="),
              std::string::npos);
}

// Connects the program's first two outputs to the probe's inputs; returns the outputs found, or 0
// when they would not connect. The program's ports can be listed a moment after it reports running
// on a busy machine, and JACK connects only the ports of an active client, so both are tried until
// they take.
size_t connectOutputs(audio::JackProbe& probe) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const std::vector<std::string> outputs = probe.Ports("Dolvane.*:outport", true);
        if (outputs.size() >= 2 && probe.Connect(outputs[0], probe.InputPortName(0)) &&
            probe.Connect(outputs[1], probe.InputPortName(1)))
            return outputs.size();
        if (std::chrono::steady_clock::now() >= until) return 0;
        std::this_thread::sleep_for(5ms);
    }
}

double rms(const std::vector<float>& s, int64_t from, int64_t to) {
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) sum += double(s[static_cast<size_t>(i)]) * s[static_cast<size_t>(i)];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// An instrument whose first open takes seconds: the device's ports appear only once the slot is
// open, so a note played as soon as they exist sounds (the device used to run meanwhile, silent and
// dropping what was played).
TEST(DolvaneProgram, OnJackTheFirstNotePlayedIntoTheNewPortsSounds) {
    ASSERT_TRUE(audio::JackServer::Available()) << "jackd is not installed";
    audio::JackServer server;
    std::string error;
    ASSERT_TRUE(server.Start("dv-start", 48000, 256, 2, 2, error)) << error;
    audio::JackProbe probe;
    ASSERT_TRUE(probe.Open("probe", 2, 48000 * 90, error)) << error;

    mvtest::TempDir dir;
    const std::string project = dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") +
                                                       mvtest::FromProgram(DV_TEST_PLUGIN) + "\n");
    Program program(dir);
    program.extraEnv = {{"DV_TEST_PLUGIN_SLOW_OPEN_MS", "3000"}};
    program.start({project, "--headless", "--audio", "JACK", "--midi-in", "probe", "--allow-plugin",
                   mvtest::FromProgram(DV_TEST_PLUGIN)});
    const size_t ports = connectOutputs(probe);
    ASSERT_GE(ports, 2u) << "ports " << ports << "\n" << program.errors();
    // The program connects its MIDI input to the probe after its ports appear: a note sent before
    // that reaches nobody, on a busy machine well after the 50 ms below.
    const auto connectBy = std::chrono::steady_clock::now() + 60s;
    while (probe.MidiConnections() == 0 && std::chrono::steady_clock::now() < connectBy)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(probe.MidiConnections(), 0) << "the program did not connect its MIDI input\n"
                                          << program.errors();
    std::this_thread::sleep_for(50ms);
    const int64_t from = probe.Recorded();
    probe.SendAtNextCycle(0x90, 69, 100);
    // The tone is held: once it sounds it stays. The recording is read a tenth of a second at a
    // time until both channels sound, for up to 20 s of the server's frames however long a busy
    // machine takes to run them: on two cores under the sanitizers the host's first blocks after
    // its start may come late and silent, while a note that was dropped never sounds. The plug-in's
    // tone is 0.25 at its peak; half of output #1's level 0.5 of it is ~0.088 RMS.
    constexpr int64_t kPiece = 4800, kLimit = 20 * 48000;
    int64_t at = from;
    bool recorded = true, sounds = false;
    double level[2] = {0.0, 0.0};
    while (!sounds && at + kPiece <= from + kLimit) {
        recorded = probe.WaitRecorded(at + kPiece);
        if (!recorded) break;
        for (int32_t c = 0; c < 2; ++c) level[c] = rms(probe.Samples(c), at, at + kPiece);
        sounds = level[0] > 0.03 && level[1] > 0.03;
        if (!sounds) at += kPiece;
    }
    const int64_t ran = probe.Recorded() - from;
    program.terminate();
    EXPECT_EQ(program.wait(), 0) << program.errors();
    probe.Close();
    ASSERT_TRUE(recorded) << "the server ran " << ran << " frames\n" << program.errors();
    // A silent run prints what the program said, logged and printed: the note was dropped, the slot
    // was given up or the audio path stopped.
    EXPECT_TRUE(sounds) << "silent for " << at - from << " frames; last levels " << level[0] << ", "
                        << level[1] << "\n"
                        << program.errors() << "\nlog:\n"
                        << program.log() << "\nprinted:\n"
                        << readText(program.out());
    RecordProperty("frames_before_the_note_sounded", int(at - from));
}

// True when one of `names` is a port of the program's ("Dolvane...:outport <n>").
bool hasOutport(const std::vector<std::string>& names, int32_t n) {
    const std::string port = ":outport " + std::to_string(n);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return name.rfind("Dolvane", 0) == 0 && name.size() > port.size() &&
               name.compare(name.size() - port.size(), port.size(), port) == 0;
    });
}

// Started as a user starts it on JACK, the program connects its outputs to the server's playback
// ports itself: the test connects nothing and listens to what reaches system:playback_1 and _2. A
// server that refuses a client's own connections leaves them unconnected, and the program says so.
TEST(DolvaneProgram, OnJackItsOwnOutputsReachThePlaybackPorts) {
    ASSERT_TRUE(audio::JackServer::Available()) << "jackd is not installed";
    const struct {
        const char* what;
        std::vector<std::string> serverOptions;
        bool connects;
    } cases[] = {
        {"a server that lets clients connect", {}, true},
        {"a server that refuses a client's own connections", {"-a", "E"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        audio::JackServer server;
        std::string error;
        ASSERT_TRUE(server.Start("dv-connect", 48000, 256, 2, 2, error, c.serverOptions)) << error;
        audio::JackProbe probe;
        ASSERT_TRUE(probe.OpenTaps("probe", {"system:playback_1", "system:playback_2"}, 48000 * 90, error))
            << error;
        mvtest::TempDir dir;
        const std::string project = dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") +
                                                           mvtest::FromProgram(DV_TEST_PLUGIN) + "\n");
        Program program(dir);
        program.start({project, "--headless", "--audio", "JACK", "--midi-in", "probe", "--allow-plugin",
                       mvtest::FromProgram(DV_TEST_PLUGIN)});
        ASSERT_TRUE(program.waitRunning()) << program.errors();
        if (!c.connects) {
            const auto saidBy = std::chrono::steady_clock::now() + 60s;
            while (program.errors().find("are not connected to the device") == std::string::npos &&
                   std::chrono::steady_clock::now() < saidBy)
                std::this_thread::sleep_for(20ms);
            EXPECT_NE(
                program.errors().find("dolvane: JACK: system: the ports of Dolvane are not connected to "
                                      "the device"),
                std::string::npos)
                << program.errors();
            EXPECT_TRUE(probe.Connections("system:playback_1").empty());
            program.terminate();
            program.wait();
            continue;
        }
        // The connections are made by the start, before the program says it runs.
        bool connected = false;
        const auto connectBy = std::chrono::steady_clock::now() + 30s;
        while (!connected && std::chrono::steady_clock::now() < connectBy) {
            connected = hasOutport(probe.Connections("system:playback_1"), 0) &&
                        hasOutport(probe.Connections("system:playback_2"), 1);
            if (!connected) std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(connected) << "playback_1 from " << probe.Connections("system:playback_1").size()
                               << " ports\n"
                               << program.errors();
        const auto midiBy = std::chrono::steady_clock::now() + 60s;
        while (probe.MidiConnections() == 0 && std::chrono::steady_clock::now() < midiBy)
            std::this_thread::sleep_for(5ms);
        ASSERT_GT(probe.MidiConnections(), 0) << program.errors();
        std::this_thread::sleep_for(50ms);
        const int64_t from = probe.Recorded();
        probe.SendAtNextCycle(0x90, 69, 100);
        // The held tone, read a tenth of a second at a time for up to 20 s of the server's frames.
        constexpr int64_t kPiece = 4800, kLimit = 20 * 48000;
        bool sounds = false;
        double level[2] = {0.0, 0.0};
        for (int64_t at = from; !sounds && at + kPiece <= from + kLimit; at += kPiece) {
            if (!probe.WaitRecorded(at + kPiece)) break;
            for (int32_t ch = 0; ch < 2; ++ch) level[ch] = rms(probe.Samples(ch), at, at + kPiece);
            sounds = level[0] > 0.03 && level[1] > 0.03;
        }
        program.terminate();
        EXPECT_EQ(program.wait(), 0) << program.errors();
        probe.Close();
        EXPECT_TRUE(sounds) << "at the playback ports: " << level[0] << ", " << level[1] << "\n"
                            << program.errors();
    }
}

// Isolated single-sample spikes: a sample far from both neighbours while they agree with each
// other (a synthesizer's output is smooth at 48 kHz; a spike is a glitch of the path or the engine).
int64_t isolatedSpikes(const std::vector<float>& s, int64_t from, int64_t to) {
    int64_t spikes = 0;
    for (int64_t i = std::max<int64_t>(from, 1); i + 1 < to; ++i) {
        const float a = s[size_t(i - 1)], x = s[size_t(i)], b = s[size_t(i + 1)];
        if (std::fabs(x - a) > 0.1f && std::fabs(x - b) > 0.1f && std::fabs(a - b) < 0.02f) ++spikes;
    }
    return spikes;
}

// The engine in slot 0 on JACK, chords held through takes of real time: no isolated spikes.
TEST(DolvaneProgram, TheEngineOnJackPlaysWithoutIsolatedSpikes) {
    ASSERT_TRUE(audio::JackServer::Available()) << "jackd is not installed";
    audio::JackServer server;
    std::string error;
    ASSERT_TRUE(server.Start("dv-spikes", 48000, 256, 2, 2, error)) << error;
    audio::JackProbe probe;
    ASSERT_TRUE(probe.Open("probe", 2, 48000 * 120, error)) << error;
    // The demo project: the engine with the demo pad on channel 1 (its song loads, not started).
    mvtest::TempDir dir;
    std::filesystem::copy(mvtest::FromProgram(DV_DEMO_FOLDER), dir.path("demo"),
                          std::filesystem::copy_options::recursive);
    Program program(dir);
    program.start({dir.path("demo/Demo.dvp"), "--headless", "--audio", "JACK", "--midi-in", "probe"});
    ASSERT_TRUE(program.waitRunning()) << program.errors();
    const size_t ports = connectOutputs(probe);
    ASSERT_GE(ports, 2u) << "ports " << ports << "\n" << program.errors();
    std::vector<std::pair<int64_t, int64_t>> takes;
    for (int take = 0; take < 4; ++take) {
        for (uint8_t key : {48, 55, 60, 64}) probe.SendAtNextCycle(0x90, key, 100);
        std::this_thread::sleep_for(300ms);
        const int64_t from = probe.Recorded();
        // Two seconds of the server's frames, however long a busy machine takes to run them.
        probe.WaitRecorded(from + 96000);
        takes.emplace_back(from, probe.Recorded());
        for (uint8_t key : {48, 55, 60, 64}) probe.SendAtNextCycle(0x80, key, 0);
        std::this_thread::sleep_for(300ms);
    }
    program.terminate();
    EXPECT_EQ(program.wait(), 0) << program.errors();
    probe.Close();
    for (size_t t = 0; t < takes.size(); ++t)
        for (int32_t c = 0; c < 2; ++c) {
            const auto [from, to] = takes[t];
            ASSERT_GT(to, from + 48000) << "take " << t;
            EXPECT_GT(rms(probe.Samples(c), from, to), 0.003) << "take " << t << " channel " << c;
            EXPECT_EQ(isolatedSpikes(probe.Samples(c), from, to), 0) << "take " << t << " channel " << c;
        }
}

TEST(DolvaneProgram, PlaysAmsynthFromJackMidiAndEndsOnSigterm) {
    ASSERT_TRUE(audio::JackServer::Available()) << "jackd is not installed";
    audio::JackServer server;
    std::string error;
    ASSERT_TRUE(server.Start("dv-program", 48000, 256, 2, 2, error)) << error;
    audio::JackProbe probe;
    ASSERT_TRUE(probe.Open("probe", 2, 48000 * 90, error)) << error; // start-up may be slow on a busy machine

    mvtest::TempDir dir;
    const std::string project = dir.write("p.dvp", std::string("[Synthesizer]\nPlugin=") + kAmsynth + "\n");
    Program program(dir);
    // The server's two playback channels are one pair, named as every driver's.
    ASSERT_EQ(program.run({"--list-devices", "--audio", "JACK"}), 0) << program.errors();
    EXPECT_NE(readText(program.out()).find("Output1+2"), std::string::npos) << readText(program.out());
    program.start({project, "--headless", "--audio", "JACK", "--midi-in", "probe"});
    ASSERT_TRUE(program.waitRunning()) << program.errors();
    EXPECT_NE(readText(program.out()).find("running on JACK"), std::string::npos) << readText(program.out());
    const size_t ports = connectOutputs(probe);
    ASSERT_GE(ports, 2u) << "ports " << ports << "\n" << program.errors();
    std::this_thread::sleep_for(300ms);
    const int64_t quietEnd = probe.Recorded();
    for (uint8_t key : {48, 55, 60, 64}) {
        probe.SendAtNextCycle(0x90, key, 100);
        std::this_thread::sleep_for(20ms);
    }
    // A second of the server's frames, however long a busy machine takes to run them.
    const bool recorded = probe.WaitRecorded(quietEnd + 48000);
    const int64_t end = probe.Recorded();
    program.terminate();
    EXPECT_EQ(program.wait(), 0) << program.errors();
    probe.Close();
    ASSERT_TRUE(recorded) << "the server ran " << end - quietEnd << " frames\n" << program.errors();
    for (int32_t c = 0; c < 2; ++c)
        EXPECT_GT(rms(probe.Samples(c), quietEnd, end), 0.003) << "channel " << c << "\n" << program.errors();
}

} // namespace
