// Child processes: what they print, how they end, and a time limit that ends a hang.
#include "platform/os/ChildProcess.h"

#include "platform/os/Files.h"
#include "tests/support/TempDir.h"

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
    // Long enough for a busy machine to start the child and let it print; well short of its hang.
    options.timeoutSeconds = 8;
    const auto start = std::chrono::steady_clock::now();
    const os::ChildResult r = self("hang", options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    EXPECT_TRUE(r.timedOut);
    EXPECT_NE(r.output.find("begun"), std::string::npos) << r.output;
}

// A child that runs beside the caller: its output reaches the file, it is ended on request, and
// a hang is ended at the time limit.
TEST(RunningChild, EndsWhenAskedOrAtTheTimeLimit) {
    mvtest::TempDir dir;
    os::ChildOptions options;
    options.environment.emplace_back("MV_CHILD_ROLE", "hang");
    options.timeoutSeconds = 20.0;
    const std::vector<std::string> arguments{"--gtest_filter=ChildRole.Act"};
    os::RunningChild child;
    ASSERT_TRUE(
        child.start(os::executablePath(), arguments, options, dir.path("out.txt"), dir.path("err.txt")));
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (out.find("begun") == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        os::readFile(dir.path("out.txt"), out);
    }
    EXPECT_NE(out.find("begun"), std::string::npos) << out;
    EXPECT_TRUE(child.running());
    child.terminate();
    const os::ChildResult ended = child.wait();
    EXPECT_FALSE(ended.timedOut);
    EXPECT_FALSE(child.running());

    options.timeoutSeconds = 0.5;
    os::RunningChild hung;
    ASSERT_TRUE(hung.start(os::executablePath(), arguments, options, dir.path("o2.txt"), dir.path("e2.txt")));
    EXPECT_TRUE(hung.wait().timedOut);
    EXPECT_FALSE(os::RunningChild().start("C:\\no\\such\\program.exe", {}, options, dir.path("o3.txt"),
                                          dir.path("e3.txt")));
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
    // Long enough for a busy machine to start the shell and let it print; well short of its hang.
    options.timeoutSeconds = 5;
    const auto start = std::chrono::steady_clock::now();
    const os::ChildResult r = shell("echo begun; sleep 60", options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.output, "begun\n");
}

// A child that runs beside the caller: it is asked to end as a user would, and a hang is killed.
TEST(RunningChild, EndsOnTheSignalItIsSentOrAtTheTimeLimit) {
    mvtest::TempDir dir;
    os::ChildOptions options;
    options.timeoutSeconds = 20.0;
    os::RunningChild child;
    // The shell's trap answers the terminate request with an exit status of its own.
    ASSERT_TRUE(child.start("/bin/sh",
                            {"-c", "trap 'echo bye; exit 7' TERM; echo up; while :; do sleep 0.05; done"},
                            options, dir.path("out.txt"), dir.path("err.txt")));
    std::string out;
    // Until the trap is set ("up" follows it); the bound is against a hang only.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (out.find("up") == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        os::readFile(dir.path("out.txt"), out);
    }
    EXPECT_TRUE(child.running());
    child.terminate();
    const os::ChildResult ended = child.wait();
    EXPECT_EQ(ended.exitCode, 7);
    EXPECT_FALSE(child.running());
    os::readFile(dir.path("out.txt"), out);
    EXPECT_EQ(out, "up\nbye\n");

    os::RunningChild interrupted;
    ASSERT_TRUE(interrupted.start("/bin/sleep", {"30"}, options, dir.path("o2.txt"), dir.path("e2.txt")));
    interrupted.interrupt();
    EXPECT_EQ(interrupted.wait().signal, 2);

    options.timeoutSeconds = 0.3;
    os::RunningChild hung;
    ASSERT_TRUE(hung.start("/bin/sleep", {"30"}, options, dir.path("o3.txt"), dir.path("e3.txt")));
    EXPECT_TRUE(hung.wait().timedOut);
    EXPECT_FALSE(
        os::RunningChild().start("/no/such/program", {}, options, dir.path("o4.txt"), dir.path("e4.txt")));
}

#endif

TEST(ChildProcess, AProgramThatCannotRun) {
    const os::ChildResult r = os::runChild("/no/such/program", {});
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.output.find("/no/such/program"), std::string::npos);
    EXPECT_FALSE(os::executablePath().empty());
}

} // namespace
