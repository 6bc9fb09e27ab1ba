// The dolvane program with a display: it opens its main window, the synthesizer's editor opens
// inside it, and the run ends cleanly after its time without an X error; an error at start-up still
// ends with the time limit. Run under xvfb-run.
#include "platform/os/ChildProcess.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/platform/ui/X11HostDisplay.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using dvtest::readText;

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
    std::string log; // Dolvane.log
    // Before the start: more arguments and environment, made in the run's folder.
    std::function<void(const mvtest::TempDir& dir, std::vector<std::string>& args,
                       std::vector<std::pair<std::string, std::string>>& environment)>
        prepare;
};

// The program with a display and folders of its own; false when it did not end by itself in time.
bool runProgram(std::vector<std::string> args, ProgramRun& run) {
    mvtest::TempDir dir;
    os::ChildOptions options;
    options.environment = {
        {"HOME", dir.path()}, {"XDG_DATA_HOME", dir.path("data")}, {"XDG_CONFIG_HOME", dir.path("config")}};
    if (run.prepare) run.prepare(dir, args, options.environment);
    options.timeoutSeconds = 120.0;
    os::RunningChild child;
    if (!child.start(mvtest::FromProgram(DV_PROGRAM), args, options, dir.path("out.txt"),
                     dir.path("err.txt")))
        return false;
    const os::ChildResult r = child.wait();
    run.out = readText(dir.path("out.txt"));
    run.err = readText(dir.path("err.txt"));
    run.log = readText(dir.path("data/Dolvane/Dolvane.log"));
    run.exitCode = r.exitCode;
    return !r.timedOut && r.signal == 0;
}

class DolvaneWindows : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0) {
            if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
            GTEST_SKIP() << "no display";
        }
    }
};

TEST_F(DolvaneWindows, OpensTheSynthesizersEditorAndExitsCleanly) {
    ProgramRun run;
    // No project: the synthesizer slot holds the engine beside the program.
    ASSERT_TRUE(runProgram({"--audio", "None", "--seconds", "3"}, run)) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("the editor of Synthesizer is open"), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.err.find("X error"), std::string::npos) << run.err;
}

// An error at start-up shows its box; the time limit still ends the run, with the error status.
TEST_F(DolvaneWindows, AStartUpErrorGivesTheErrorStatus) {
    ProgramRun run;
    ASSERT_TRUE(runProgram({"--audio", "No Such Device", "--seconds", "2"}, run)) << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.err.find("X error"), std::string::npos) << run.err;
}

// A plug-in that never returns from its processing: the window says so, naming the slot, while the
// run goes on; the run still ends at its time, with the error status and without an X error.
TEST_F(DolvaneWindows, AHungProcessingIsSaidAndTheRunStillEnds) {
    ProgramRun run;
    run.prepare = [](const mvtest::TempDir& dir, std::vector<std::string>& args,
                     std::vector<std::pair<std::string, std::string>>& environment) {
        const std::string plugin = mvtest::FromProgram(DV_TEST_PLUGIN);
        args.insert(args.begin(),
                    {dir.write("p.dvp", "[Synthesizer]\nPlugin=" + plugin + "\n"), "--allow-plugin", plugin});
        environment.emplace_back("DV_TEST_PLUGIN_HANG", "process");
    };
    ASSERT_TRUE(runProgram({"--audio", "Offline", "--seconds", "3"}, run)) << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.log.find(
                  "in slot 0 (Synthesizer) does not return from its processing (processReplacing): audio has "
                  "stopped."),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.err.find("X error"), std::string::npos) << run.err;
}

constexpr int kButtonY = 11;        // the middle of the button bar
constexpr int kPluginButtonX = 168; // the middle of the Plugin button
constexpr uint16_t kControlHeld = 4;

// The program with the test plug-in in its slots, watched from this test's own X connection while
// it runs.
class WatchedProgram {
public:
    using Clock = std::chrono::steady_clock;
    const std::string plugin = mvtest::FromProgram(DV_TEST_PLUGIN);

    // slots: the project's sections ("Synthesizer", "FX1") that hold the test plug-in, each with
    // slotLines more; global: the project's [Global] lines.
    bool start(const std::vector<std::string>& slots,
               std::vector<std::pair<std::string, std::string>> environment,
               const std::string& slotLines = "", const std::string& global = "",
               const std::vector<std::string>& moreArgs = {}) {
        std::string project;
        for (const std::string& slot : slots)
            project += "[" + slot + "]\nPlugin=" + plugin + "\n" + slotLines;
        if (!global.empty()) project += "[Global]\n" + global;
        os::ChildOptions options;
        for (auto& e : environment) options.environment.push_back(std::move(e));
        options.timeoutSeconds = 120.0;
        std::vector<std::string> args = {dir.write("p.dvp", project), "--audio", "Offline", "--allow-plugin",
                                         plugin};
        args.insert(args.end(), moreArgs.begin(), moreArgs.end());
        return startWith(args, options);
    }
    // The program with these arguments, in this test's folders.
    bool startWith(const std::vector<std::string>& args, os::ChildOptions options = {}) {
        options.environment.insert(options.environment.begin(), {{"HOME", dir.path()},
                                                                 {"XDG_DATA_HOME", dir.path("data")},
                                                                 {"XDG_CONFIG_HOME", dir.path("config")}});
        options.timeoutSeconds = 120.0;
        return child.start(mvtest::FromProgram(DV_PROGRAM), args, options, dir.path("out.txt"),
                           dir.path("err.txt"));
    }
    // Exit clicked, a question to save answered No: the program's end, or a result with started
    // false when it still runs after limitSeconds.
    os::ChildResult exitClicked(xcb_window_t main, double limitSeconds) {
        x.click(main, x.width(main) - 24, kButtonY);
        const auto bound = Clock::now() + std::chrono::duration<double>(limitSeconds);
        bool answered = false;
        while (child.running()) {
            if (Clock::now() > bound) return os::ChildResult{};
            for (xcb_window_t w : x.windowsOfProcess(uint32_t(child.pid())))
                if (w != main && !answered) {
                    x.pressKey(w, 0xFF09); // Tab: from Yes (which saves through a dialog) to No
                    x.pressKey(w, 0x20);   // Space
                    answered = true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return child.wait();
    }
    // The main window, once shown (0 when it is not shown within a minute).
    xcb_window_t mainWindow() {
        for (const auto bound = Clock::now() + std::chrono::seconds(60); Clock::now() < bound;) {
            const std::vector<xcb_window_t> windows = x.windowsOfProcess(uint32_t(child.pid()));
            if (!windows.empty()) return windows.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    // Another window of the program (a box), waited for up to 20 s; 0 when none.
    xcb_window_t boxBeside(xcb_window_t main) {
        for (const auto bound = Clock::now() + std::chrono::seconds(20); Clock::now() < bound;) {
            for (xcb_window_t w : x.windowsOfProcess(uint32_t(child.pid())))
                if (w != main) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    // Pings the window every 100 ms until done() (at most limitSeconds): false, and why, when two
    // answers in a row took more than a second each. A window a call holds stays silent for both;
    // one late answer is the machine's load.
    bool answersUntil(xcb_window_t w, double limitSeconds, const std::function<bool()>& done,
                      std::string& why) {
        const auto bound = Clock::now() + std::chrono::duration<double>(limitSeconds);
        int pings = 0;
        bool lastLate = false;
        while (!done()) {
            if (Clock::now() > bound)
                return why = "not done in time after " + std::to_string(pings) + " answers", false;
            const bool late = !x.ping(w, 1000);
            if (late && lastLate)
                return why = "no answer within 1 s twice in a row after " + std::to_string(pings), false;
            lastLate = late;
            ++pings;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    std::string log() const { return readText(dir.path("data/Dolvane/Dolvane.log")); }
    std::string out() const { return readText(dir.path("out.txt")); }
    std::string err() const { return readText(dir.path("err.txt")); }

    mvtest::TempDir dir;
    mvtest::HostDisplay x;
    os::RunningChild child;
};

// A plug-in that does not return from its open (effOpen, or effMainsChanged(1)): the window answers
// throughout the wait and refuses its commands (Exit does not end the program); the give-up at the
// open's 10 s names the slot; a stop request (SIGTERM) ends the program within 2 s at any time.
TEST_F(DolvaneWindows, TheWindowAnswersWhileAPluginOpenHangs) {
    struct Case {
        const char* hang;
        bool waitOut; // wait for the give-up, else stop the program during the wait
        const char* logged;
    };
    const Case cases[] = {
        {"open", false, "[0]\r\neffOpen: no return before the stop request; the slot is given up"},
        {"resume", true, "[0]\r\neffMainsChanged: no return within 10000 ms; the slot is given up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hang);
        WatchedProgram program;
        ASSERT_TRUE(program.start({"Synthesizer"}, {{"DV_TEST_PLUGIN_HANG", c.hang}}));
        const xcb_window_t main = program.mainWindow();
        ASSERT_NE(main, 0u) << program.err();
        // The first answer may wait for the start-up before the open.
        ASSERT_TRUE(program.x.ping(main, 20000)) << program.err();
        const auto opening = WatchedProgram::Clock::now();
        std::string why;
        // Exit is refused while the plug-in opens.
        EXPECT_TRUE(program.answersUntil(
            main, 5, [&] { return WatchedProgram::Clock::now() - opening > std::chrono::milliseconds(700); },
            why))
            << why;
        program.x.click(main, program.x.width(main) - 24, kButtonY);
        EXPECT_TRUE(program.answersUntil(
            main, 5, [&] { return WatchedProgram::Clock::now() - opening > std::chrono::milliseconds(2500); },
            why))
            << why;
        EXPECT_TRUE(program.child.running()) << "Exit ended the program while the plug-in opened";
        // All that within the open: it is not given up yet, and the run has not begun.
        EXPECT_EQ(program.log().find("given up"), std::string::npos) << program.log();
        EXPECT_EQ(program.out().find("running"), std::string::npos) << program.out();
        if (c.waitOut) {
            EXPECT_TRUE(program.answersUntil(
                main, 15, [&] { return program.log().find(c.logged) != std::string::npos; }, why))
                << why << "\n"
                << program.log();
            EXPECT_NE(program.boxBeside(main), 0u) << "the give-up is said in a box";
        }
        const auto stopped = WatchedProgram::Clock::now();
        program.child.terminate();
        const os::ChildResult r = program.child.wait();
        EXPECT_LT(WatchedProgram::Clock::now() - stopped, std::chrono::seconds(2));
        EXPECT_EQ(r.exitCode, 2) << program.err();
        EXPECT_NE(program.log().find(program.plugin + c.logged), std::string::npos) << program.log();
        EXPECT_EQ(program.err().find("X error"), std::string::npos) << program.err();
    }
}

// A plug-in in the synthesizer slot that never returns from its processing, an effect slot after
// it: the window says so naming the slot and answers throughout; Ctrl+Plugin drops the slot, audio
// goes on without it (the effect processes again), and Exit ends the program with status 0.
TEST_F(DolvaneWindows, AHungProcessingIsDroppedAndExitEndsCleanly) {
    WatchedProgram program;
    const std::string report = program.dir.path("report.txt");
    ASSERT_TRUE(program.start({"Synthesizer", "FX1"}, {{"DV_TEST_PLUGIN_HANG", "process"},
                                                       {"DV_TEST_PLUGIN_HANG_INSTANCE", "0"},
                                                       {"DV_TEST_PLUGIN_REPORT", report}}));
    const xcb_window_t main = program.mainWindow();
    ASSERT_NE(main, 0u) << program.err();
    ASSERT_TRUE(program.x.ping(main, 20000)) << program.err();
    std::string why;
    const std::string said = "in slot 0 (Synthesizer) does not return from its processing";
    ASSERT_TRUE(program.answersUntil(
        main, 30, [&] { return program.log().find(said) != std::string::npos; }, why))
        << why << "\n"
        << program.log() << program.err();
    // The box that says it is closed as a window manager closes it.
    const xcb_window_t box = program.boxBeside(main);
    ASSERT_NE(box, 0u);
    program.x.requestClose(box);
    ASSERT_TRUE(program.answersUntil(
        main, 10, [&] { return program.x.windowsOfProcess(uint32_t(program.child.pid())).size() == 1; }, why))
        << why;
    program.x.click(main, kPluginButtonX, kButtonY, kControlHeld);
    ASSERT_TRUE(program.answersUntil(
        main, 10, [&] { return program.log().find("dropped by the user") != std::string::npos; }, why))
        << why << "\n"
        << program.log();
    // Audio goes on for a while, then Exit; its question to save is answered No.
    const auto dropped = WatchedProgram::Clock::now();
    EXPECT_TRUE(program.answersUntil(
        main, 5, [&] { return WatchedProgram::Clock::now() - dropped > std::chrono::milliseconds(1500); },
        why))
        << why;
    program.x.click(main, program.x.width(main) - 24, kButtonY);
    const xcb_window_t question = program.boxBeside(main);
    ASSERT_NE(question, 0u);
    program.x.pressKey(question, 0xFF09); // Tab: from Yes (which saves through a dialog) to No
    program.x.pressKey(question, 0x20);   // Space
    const os::ChildResult r = program.child.wait();
    EXPECT_EQ(r.exitCode, 0) << program.err() << program.log();
    EXPECT_EQ(program.err().find("X error"), std::string::npos) << program.err();
    // The effect slot processed again after the drop (before it, the path stood in slot 0), and
    // closed at the end; the dropped plug-in was never closed.
    const std::string closed = readText(report);
    const size_t effect = closed.find("instance 1 processed ");
    ASSERT_NE(effect, std::string::npos) << closed;
    EXPECT_GT(std::atoll(closed.c_str() + effect + 21), 4800) << closed; // a tenth of a second at least
    EXPECT_EQ(closed.find("instance 0"), std::string::npos) << closed;
}

// Every call of the audio path into a plug-in is watched alike: a plug-in in the synthesizer slot
// that does not return from it is said in a box within about 2 s, naming the slot and the call;
// Ctrl+Plugin drops the slot (or, with an effect slot in front, that slot as any other), and Exit
// ends the program within 5 s, with status 0 (2 with the hang left in its slot). The log names the
// plug-in's file and the call.
TEST_F(DolvaneWindows, AHungCallOfTheAudioPathIsSaidAndDropped) {
    struct Case {
        const char* name;
        const char* hang;      // where the test plug-in stops
        const char* threading; // [Engine] Threading: who renders
        const char* global;    // the project's [Global] lines
        bool song;             // a song plays a note from the start
        const char* call;      // named in the box and the log
        bool otherSlot;        // an effect in FX1, the slot in front, is the one dropped
    };
    const Case cases[] = {
        {"events at the first note", "events", "1", "", true, "effProcessEvents", false},
        {"processing, render thread", "process", "1", "", false, "processReplacing", false},
        {"processing, 1 ms timer", "process", "-1", "", false, "processReplacing", false},
        {"processing, driver's thread", "process", "0", "", false, "processReplacing", false},
        // The project's rate differs from the driver's: the plug-in is switched off for the change.
        {"switched off for a new rate", "suspend", "1", "SampleRate=44100\n", false, "effMainsChanged",
         false},
        {"another slot dropped", "process", "1", "ActiveSlot=1\n", false, "processReplacing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedProgram program;
        program.dir.write("data/Dolvane/Dolvane.ini",
                          std::string("[Engine]\nThreading=") + c.threading + "\n");
        std::vector<std::string> more;
        if (c.song) {
            program.dir.write("Song.seq", "[Song]\nBPM=125\n[Lead]\nFile=Lead.trk\n");
            program.dir.write("Lead.trk", "C3 q 100\n");
            more = {"--song", program.dir.path("Song.seq"), "--run"};
        }
        const std::string mark = program.dir.path("hung"), report = program.dir.path("report.txt");
        std::vector<std::string> slots = {"Synthesizer"};
        std::vector<std::pair<std::string, std::string>> env = {{"DV_TEST_PLUGIN_HANG", c.hang},
                                                                {"DV_TEST_PLUGIN_HANG_MARK", mark}};
        if (c.otherSlot) {
            slots.push_back("FX1");
            env.insert(env.end(), {{"DV_TEST_PLUGIN_HANG_INSTANCE", "0"}, {"DV_TEST_PLUGIN_REPORT", report}});
        }
        ASSERT_TRUE(program.start(slots, env, "", c.global, more));
        const xcb_window_t main = program.mainWindow();
        ASSERT_NE(main, 0u) << program.err();
        std::string why;
        // The hang begins (the plug-in says so), then the box comes within about 2 s.
        ASSERT_TRUE(program.answersUntil(
            main, 60, [&] { return std::filesystem::exists(mark); }, why))
            << why << "\n"
            << program.err();
        const auto hung = WatchedProgram::Clock::now();
        const std::string said = "in slot 0";
        ASSERT_TRUE(program.answersUntil(
            main, 10,
            [&] {
                const std::string log = program.log();
                return log.find(said) != std::string::npos && log.find(c.call) != std::string::npos;
            },
            why))
            << why << "\n"
            << program.log();
        const xcb_window_t box = program.boxBeside(main);
        ASSERT_NE(box, 0u);
        const double boxSeconds = std::chrono::duration<double>(WatchedProgram::Clock::now() - hung).count();
        EXPECT_LT(boxSeconds, 3.0) << "the box came late";
        std::printf("[ figures  ] %s: box %.2f s after the hang\n", c.name, boxSeconds);
        program.x.requestClose(box);
        ASSERT_TRUE(program.answersUntil(
            main, 10, [&] { return program.x.windowsOfProcess(uint32_t(program.child.pid())).size() == 1; },
            why))
            << why;
        // The drop: the window answers at once after it, without a box saying the path did not stop.
        program.x.click(main, kPluginButtonX, kButtonY, kControlHeld);
        ASSERT_TRUE(program.x.ping(main, 2000));
        // The effect closes while the synthesizer stays hung.
        if (c.otherSlot)
            EXPECT_TRUE(program.answersUntil(
                main, 10, [&] { return readText(report).find("instance 1 processed") != std::string::npos; },
                why))
                << why << "\n"
                << program.log();
        EXPECT_EQ(program.x.windowsOfProcess(uint32_t(program.child.pid())).size(), 1u) << program.log();
        EXPECT_EQ(program.log().find("The audio path does not stop."), std::string::npos) << program.log();
        const auto exiting = WatchedProgram::Clock::now();
        const os::ChildResult r = program.exitClicked(main, 5.0);
        ASSERT_TRUE(r.started) << "Exit did not end the program within 5 s\n" << program.log();
        std::printf("[ figures  ] %s: Exit took %.2f s\n", c.name,
                    std::chrono::duration<double>(WatchedProgram::Clock::now() - exiting).count());
        // A hang said and left in its slot ends the run as an error not mended.
        EXPECT_EQ(r.exitCode, c.otherSlot ? 2 : 0) << program.err() << program.log();
        EXPECT_NE(program.log().find(program.plugin + "[0]\r\n" + c.call), std::string::npos)
            << program.log();
        EXPECT_EQ(program.err().find("X error"), std::string::npos) << program.err();
    }
}

// A stop request (SIGTERM) ends the program within 2 s in every state, without a question: idle,
// with an engine patch modified (its file stays as it was), while a plug-in's open hangs and while a
// plug-in's processing hangs.
TEST_F(DolvaneWindows, AStopRequestEndsTheProgramInEveryState) {
    struct Case {
        const char* name;
        const char* hang;  // the test plug-in's hang, or null: the engine plays the demo project
        const char* ready; // out.txt says the state is reached (null: the plug-in's hang mark)
    };
    const Case cases[] = {
        {"idle", "", "running on"},         {"engine patch modified", nullptr, "running on"},
        {"open hangs", "open", nullptr},    {"processing hangs", "process", nullptr},
        {"events hang", "events", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedProgram program;
        const std::string mark = program.dir.path("hung");
        std::string patch, patchBefore;
        if (c.hang == nullptr) {
            // The demo project at another speed: the engine marks its loaded patches modified.
            std::filesystem::copy(mvtest::FromProgram(DV_DEMO_FOLDER), program.dir.path("demo"),
                                  std::filesystem::copy_options::recursive);
            std::string project = readText(program.dir.path("demo/Demo.dvp"));
            const size_t tempo = project.find("Tempo=125");
            ASSERT_NE(tempo, std::string::npos);
            project.insert(tempo, "TempoScale=100\r\n");
            program.dir.write("demo/Demo.dvp", project);
            patch = program.dir.path("demo/Demo Pad.zq");
            patchBefore = readText(patch);
            ASSERT_TRUE(program.startWith({program.dir.path("demo/Demo.dvp"), "--audio", "Offline"}));
        } else {
            program.dir.write("Song.seq", "[Song]\nBPM=125\n[Lead]\nFile=Lead.trk\n");
            program.dir.write("Lead.trk", "C3 q 100\n");
            ASSERT_TRUE(program.start({"Synthesizer"},
                                      {{"DV_TEST_PLUGIN_HANG", c.hang}, {"DV_TEST_PLUGIN_HANG_MARK", mark}},
                                      "", "", {"--song", program.dir.path("Song.seq"), "--run"}));
        }
        const xcb_window_t main = program.mainWindow();
        ASSERT_NE(main, 0u) << program.err();
        std::string why;
        ASSERT_TRUE(program.answersUntil(
            main, 60,
            [&] {
                return c.ready != nullptr ? program.out().find(c.ready) != std::string::npos
                                          : std::filesystem::exists(mark);
            },
            why))
            << why << "\n"
            << program.out() << program.err();
        const auto stopped = WatchedProgram::Clock::now();
        program.child.terminate();
        const os::ChildResult r = program.child.wait();
        const double seconds = std::chrono::duration<double>(WatchedProgram::Clock::now() - stopped).count();
        std::printf("[ figures  ] %s: ended %.2f s after SIGTERM\n", c.name, seconds);
        EXPECT_FALSE(r.timedOut);
        EXPECT_LT(seconds, 2.0);
        if (!patch.empty()) {
            EXPECT_EQ(readText(patch), patchBefore) << "the edited patch was written";
        }
        EXPECT_EQ(program.err().find("X error"), std::string::npos) << program.err();
    }
}

// On a display of 192 ppi with the engine's DPIScaling on, the engine's editor would be twice its
// size (2452 x 1243), wider and taller than a screen 1280 pixels wide: its density is held to the
// one at which it fits, here 96 ppi, and the main window holds it whole: 1244 x 623 between the
// 22-pixel bar and the 19-pixel status bar.
TEST_F(DolvaneWindows, AnEditorLargerThanTheScreenIsHeldToIt) {
    WatchedProgram program;
    if (program.x.screen->width_in_pixels != 1280)
        GTEST_SKIP() << "the sizes are for a screen 1280 pixels wide";
    // The display's density, for this run only (the server serves the other tests too).
    auto setDensity = [&](const std::string& database) {
        if (database.empty())
            xcb_delete_property(program.x.c, program.x.screen->root, XCB_ATOM_RESOURCE_MANAGER);
        else
            xcb_change_property(program.x.c, XCB_PROP_MODE_REPLACE, program.x.screen->root,
                                XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8, uint32_t(database.size()),
                                database.data());
        program.x.sync();
    };
    struct Restore {
        std::function<void(const std::string&)> set;
        ~Restore() { set(""); }
    } restore{setDensity};
    setDensity("Xft.dpi:\t192\n");
    program.dir.write("data/Mervalunda/Mervalunda.ini", "[Editor]\r\nDPIScaling=1\r\n");
    std::filesystem::copy(mvtest::FromProgram(DV_DEMO_FOLDER), program.dir.path("demo"),
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(program.startWith({program.dir.path("demo/Demo.dvp"), "--audio", "Offline"}));
    const xcb_window_t main = program.mainWindow();
    ASSERT_NE(main, 0u) << program.err();
    std::string why;
    ASSERT_TRUE(program.answersUntil(
        main, 60,
        [&] { return program.out().find("the editor of Synthesizer is open") != std::string::npos; }, why))
        << why << "\n"
        << program.err();
    ASSERT_TRUE(program.x.ping(main, 5000));
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(program.x.c, xcb_get_geometry(program.x.c, main), nullptr);
    ASSERT_NE(g, nullptr);
    const int width = g->width, height = g->height;
    std::free(g);
    EXPECT_EQ(width, 1244);
    EXPECT_EQ(height, 22 + 623 + 19);
    program.child.terminate();
    program.child.wait();
    EXPECT_EQ(program.err().find("X error"), std::string::npos) << program.err();
}

// An effect's window open and its slot the active one: Ctrl+Plugin drops the plug-in, and its
// window goes with it at once; the main window stays and answers.
TEST_F(DolvaneWindows, DroppingASlotClosesItsEditorWindow) {
    WatchedProgram program;
    ASSERT_TRUE(program.start({"Synthesizer", "FX1"}, {}, "Visible=1\n", "ActiveSlot=1\n"));
    ASSERT_NE(program.mainWindow(), 0u) << program.err();
    const uint32_t pid = uint32_t(program.child.pid());
    // Both windows shown: the main one (its title names the synthesizer's slot) and the effect's.
    xcb_window_t main = 0, effect = 0;
    for (const auto bound = WatchedProgram::Clock::now() + std::chrono::seconds(60);
         effect == 0 && WatchedProgram::Clock::now() < bound;) {
        const std::vector<xcb_window_t> shown = program.x.windowsOfProcess(pid);
        if (shown.size() == 2)
            for (xcb_window_t w : shown)
                (program.x.title(w).find(": Synthesizer") != std::string::npos ? main : effect) = w;
        if (main == 0 || effect == 0) main = effect = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(effect, 0u) << "the effect's window did not show\n" << program.err();
    ASSERT_TRUE(program.x.ping(main, 20000)) << program.err();
    program.x.click(main, kPluginButtonX, kButtonY, kControlHeld);
    std::string why;
    EXPECT_TRUE(program.answersUntil(
        main, 10, [&] { return program.x.windowsOfProcess(pid) == std::vector<xcb_window_t>{main}; }, why))
        << why << ": the dropped effect's window stays";
    program.child.terminate();
    program.child.wait();
    EXPECT_EQ(program.err().find("X error"), std::string::npos) << program.err();
}

} // namespace
