// Child processes: what they print, how they end, and a time limit that ends a hang.
#include "platform/os/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

#if defined(_WIN32)
// No shell to run here: the test program runs itself as the child and acts as MV_CHILD_ROLE says.
TEST(ChildRole, Act) {
    const char* role = std::getenv("MV_CHILD_ROLE");
    if (role == nullptr) GTEST_SKIP() << "acts only as the child of the tests below";
    const std::string r = role;
    if (r == "print") {
        std::printf("out %s\n", std::getenv("MV_CHILD_WORD"));
        std::fprintf(stderr, "err\n");
        std::fflush(nullptr);
        std::exit(3);
    }
    if (r == "crash") *static_cast<volatile int*>(nullptr) = 1;
    if (r == "hang") {
        std::printf("begun\n");
        std::fflush(nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(30));
    }
}

os::ChildResult self(const char* role, os::ChildOptions options = {}) {
    options.environment.emplace_back("MV_CHILD_ROLE", role);
    return os::runChild(os::executablePath(), {"--gtest_filter=ChildRole.Act"}, options);
}

TEST(ChildProcess, CollectsOutputErrorsAndExitCode) {
    os::ChildOptions options;
    options.environment.emplace_back("mv_child_word", "stale"); // replaced: names ignore case here
    options.environment.emplace_back("MV_CHILD_WORD", "lantern");
    const os::ChildResult r = self("print", options);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.output.find("out lantern"), std::string::npos) << r.output;
    EXPECT_NE(r.errors.find("err"), std::string::npos) << r.errors;
}

TEST(ChildProcess, ReportsACrashAsItsSignal) {
    const os::ChildResult r = self("crash");
    EXPECT_EQ(r.signal, 11) << r.exitCode;
    EXPECT_EQ(os::signalName(r.signal), "SIGSEGV");
}

TEST(ChildProcess, KillsAHangAtTheTimeLimit) {
    os::ChildOptions options;
    options.timeoutSeconds = 2;
    const auto start = std::chrono::steady_clock::now();
    const os::ChildResult r = self("hang", options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(r.timedOut);
    EXPECT_NE(r.output.find("begun"), std::string::npos) << r.output;
}
#else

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

#endif

TEST(ChildProcess, AProgramThatCannotRun) {
    const os::ChildResult r = os::runChild("/no/such/program", {});
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.output.find("/no/such/program"), std::string::npos);
    EXPECT_FALSE(os::executablePath().empty());
}

} // namespace
