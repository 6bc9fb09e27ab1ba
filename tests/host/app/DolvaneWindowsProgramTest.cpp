// The dolvane program with a display: it opens its main window, the synthesizer's editor opens
// inside it, and the run ends cleanly after its time without an X error. Run under xvfb-run.
#include "platform/os/ChildProcess.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using dvtest::readText;

TEST(DolvaneWindows, OpensTheSynthesizersEditorAndExitsCleanly) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    mvtest::TempDir dir;
    os::ChildOptions options;
    options.environment = {
        {"HOME", dir.path()}, {"XDG_DATA_HOME", dir.path("data")}, {"XDG_CONFIG_HOME", dir.path("config")}};
    options.timeoutSeconds = 120.0;
    os::RunningChild child;
    // No project: the synthesizer slot holds the engine beside the program.
    ASSERT_TRUE(child.start(DV_PROGRAM, {"--audio", "None", "--seconds", "3"}, options, dir.path("out.txt"),
                            dir.path("err.txt")));
    const os::ChildResult r = child.wait();
    const std::string out = readText(dir.path("out.txt")), err = readText(dir.path("err.txt"));
    ASSERT_FALSE(r.timedOut) << err;
    EXPECT_EQ(r.signal, 0) << err;
    EXPECT_EQ(r.exitCode, 0) << out << err;
    EXPECT_NE(out.find("the editor of Synthesizer is open"), std::string::npos) << out << err;
    EXPECT_EQ(err.find("X error"), std::string::npos) << err;
}

} // namespace
