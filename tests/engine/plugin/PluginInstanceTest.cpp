// The factory settles process-wide state on its first call, so every case runs in a child process
// of its own with its own per-user folders.
#include "engine/core/PluginPaths.h"
#include "engine/core/XSynthCore.h"
#include "engine/plugin/MervalundaUnit.h"
#include "engine/plugin/ToolkitServices.h"

#include "tests/support/PluginTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using mvtest::FakeHost;
using mvtest::TempDir;

// The error sink is a free function, so the texts go to a file-level list which the test bodies
// can read.
std::vector<std::string> shownErrors;
void captureError(const std::string& text) {
    shownErrors.push_back(text);
}

int probeCalls = 0;
// The comparison is true after each increment, so this one expression counts the call and reports
// a capable processor.
bool countingProbe() {
    return ++probeCalls > 0;
}
bool failingProbe() {
    ++probeCalls;
    return false;
}

// A failed gtest expectation inside the child would not reach the parent, which sees just the exit
// code and the error output. A failure therefore prints its text and ends the child with 1.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

// Runs body in a child process whose per-user data folder is a fresh temporary one.
template <typename Body>
void inFreshProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a child that starts afresh, not a copy of this process
    // The data folder and the error sink are set before body runs, because the first factory call
    // settles the paths for the whole process. The child exits with 0 only when body returns, so a
    // failed require or a crash fails the test.
    EXPECT_EXIT(
        {
            TempDir dir;
            mvtest::SetEnv(mvtest::UserDataVariable(), dir.path("data"));
            shownErrors.clear();
            mv::SetErrorSink(&captureError);
            body(dir);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Closes the instance through its own dispatcher, as a host does. The callers do not touch the
// pointer afterwards.
void closeEffect(void* effect) {
    auto* e = static_cast<vst::AEffect*>(effect);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

TEST(PluginInstance, FirstCallStartsAFreshLogAndTestsTheProcessorOnce) {
    inFreshProcess([](TempDir& dir) {
        // A log must exist before the first call, or its deletion could not be seen.
        const std::string log = dir.write("data/Mervalunda/Mervalunda.log", "from the last process\r\n");
        // The probe has to be in place before the first instance, since its result is kept from
        // then on.
        mv::SetProcessorProbe(&countingProbe);
        FakeHost host;
        void* first = mv::CreatePluginInstance("Mervalunda", &FakeHost::callback, &mv::CreateSplash, false);
        require(first != nullptr, "first instance");
        require(!std::filesystem::exists(log), "the old log is deleted");
        require(mv::CurrentPluginPaths().LogFilePath == log, "log in the local folder");
        require(mv::CurrentPluginPaths().SettingsFilePath == dir.path("data/Mervalunda/Mervalunda.ini"),
                "local settings file");
        // Deleting the old log does not create a new one; this line does, and its text shows
        // whether the second instance deletes it again.
        mv::AppendToLog("written by the first\r\n");
        void* second = mv::CreatePluginInstance("Mervalunda", &FakeHost::callback, &mv::CreateSplash, false);
        require(second != nullptr && second != first, "second instance");
        require(mvtest::readAll(log) == "written by the first\r\n", "the second instance keeps the log");
        require(probeCalls == 1, "one processor test per process");
        require(shownErrors.empty(), "no message");
        closeEffect(first);
        closeEffect(second);
    });
}

// The refusal repeats with its message on each call, while the probe runs once: the second call
// answers from the kept result.
TEST(PluginInstance, ProcessorWithoutSse3IsRefusedEveryTime) {
    inFreshProcess([](TempDir&) {
        mv::SetProcessorProbe(&failingProbe);
        FakeHost host;
        require(mv::CreatePluginInstance("Mervalunda", &FakeHost::callback, nullptr, false) == nullptr,
                "first");
        require(mv::CreatePluginInstance("Mervalunda", &FakeHost::callback, nullptr, false) == nullptr,
                "second");
        const std::string expected =
            mv::CurrentPluginPaths().ModuleFileName + "\r\rSSE3 capable CPU not detected!";
        require(shownErrors.size() == 2 && shownErrors[0] == expected && shownErrors[1] == expected,
                "messages");
        require(probeCalls == 1, "tested once");
        // The processor is judged before the host callback is used at all.
        require(host.opcodes.empty(), "the host is not asked");
        require(!mv::SSE3Available(), "result kept");
    });
}

TEST(PluginInstance, HostWithoutVersionIsRefusedSilently) {
    inFreshProcess([](TempDir&) {
        FakeHost host;
        // A version of 0 ends the creation at the first question, before the engine asks the host
        // anything else.
        host.versionAnswer = 0;
        require(mv::CreatePluginInstance("Mervalunda", &FakeHost::callback, nullptr, false) == nullptr,
                "refused");
        require(shownErrors.empty(), "no message");
        require(host.opcodes == std::vector<int32_t>{vst::audioMasterVersion}, "only the version asked");
    });
}

TEST(PluginInstance, ExceptionDuringCreationIsShownAndYieldsNoEngine) {
    inFreshProcess([](TempDir&) {
        FakeHost host;
        // The host throws when asked about "Dolvane", in the middle of the creation. The factory
        // catches it, shows the exception's text behind the module name and returns null, so
        // nothing is thrown into the caller.
        host.throwOn = "Dolvane";
        require(mv::CreatePluginInstance("Mervalunda", &FakeHost::callback, nullptr, false) == nullptr,
                "no engine");
        const std::string expected =
            mv::CurrentPluginPaths().ModuleFileName + "\r\rInitialization error:\r\rhost failed on Dolvane";
        require(shownErrors.size() == 1 && shownErrors[0] == expected, "message");
    });
}

// The settings file lies in a folder named after the embedding program, so the value 55 shows that
// the given name selects the paths.
TEST(PluginInstance, EmbeddingGetsTheOpenedEngineUnderItsOwnName) {
    inFreshProcess([](TempDir& dir) {
        dir.write("data/Kontur/Kontur.ini", "[Engine]\nMaxWindow=55\n");
        void* handle = mv::CreatePluginInstance("Kontur", nullptr, mv::EmbeddedSplashFactory, true);
        require(handle != nullptr, "engine");
        // With true as the last argument the handle is the engine object itself, not the AEffect
        // record that closeEffect expects.
        auto* synth = static_cast<mv::XSynthCore*>(handle);
        // No effOpen was sent: the factory has opened the engine already.
        require(synth->Opened && synth->Initialized, "opened at once");
        require(!synth->SingleEngine() && synth->OutputChannels() == 10, "multi mode");
        require(mv::ProcessValues().MaxWindow == 55, "its own settings file");
        require(synth->productString() == "Kontur" && synth->getParameterName(0) == "Kontur", "its name");
        require(mv::CurrentPluginPaths().LogFilePath == dir.path("data/Kontur/Kontur.log"), "its log");
        // There is no host to send effClose, so the holder of the handle deletes the engine.
        delete synth;
    });
}

} // namespace
