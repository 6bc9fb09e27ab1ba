// Child processes: what they print, how they end, and a time limit that ends a hang.
#include "platform/os/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

os::ChildResult shell(const std::string& script, os::ChildOptions options = {}) {
    return os::runChild("/bin/sh", {"-c", script}, options);
}

TEST(ChildProcess, CollectsOutputErrorsAndExitCode) {
    os::ChildOptions options;
    options.environment.emplace_back("MV_CHILD_WORD", "lantern");
    const os::ChildResult r = shell("echo out $MV_CHILD_WORD; echo err >&2; exit 3", options);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.output, "out lantern\n");
    EXPECT_EQ(r.errors, "err\n");
}

TEST(ChildProcess, ReportsTheSignalThatEndedIt) {
    const os::ChildResult r = shell("kill -SEGV $$");
    EXPECT_EQ(r.signal, 11);
    EXPECT_EQ(os::signalName(r.signal), "SIGSEGV");
}

TEST(ChildProcess, KillsAHangAtTheTimeLimit) {
    os::ChildOptions options;
    options.timeoutSeconds = 0.5;
    const auto start = std::chrono::steady_clock::now();
    const os::ChildResult r = shell("echo begun; sleep 30", options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.output, "begun\n");
}

TEST(ChildProcess, AProgramThatCannotRun) {
    const os::ChildResult r = os::runChild("/no/such/program", {});
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.output.find("/no/such/program"), std::string::npos);
    EXPECT_FALSE(os::executablePath().empty());
}

} // namespace
