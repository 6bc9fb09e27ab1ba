// The dolvane program with a display: it opens its main window, the synthesizer's editor opens
// inside it, and the run ends cleanly after its time without an X error; an error at start-up still
// ends with the time limit. Run under xvfb-run.
#include "platform/os/ChildProcess.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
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
    EXPECT_NE(run.log.find("in slot 0 (Synthesizer) does not return from its processing: audio has stopped."),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.err.find("X error"), std::string::npos) << run.err;
}

} // namespace
