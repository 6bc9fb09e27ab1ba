/*
 * Drives a plug-in object through the dispatcher pointer of its AEffect, as a host does, and
 * checks the state and log text that result. A recording subclass notes the rate and chunk calls
 * that arrive once the engine is open, so a test can tell values applied from values held back.
 * The log tests share state outside the plug-in, the current plug-in paths: each points them into
 * a temporary folder before it logs and resets them as its last step.
 */
#include "engine/core/XPlugin.h"
#include "engine/core/PluginPaths.h"

#include "tests/support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mv::XPlugin;
using mvtest::FakeHost;
using mvtest::TempDir;

// Records what the held-back values do when the engine becomes ready.
class Recorder : public XPlugin {
public:
    explicit Recorder(vst::HostCallback host) : XPlugin(host) {}

    // The base runs first and Opened is tested after it: a rate sent before open leaves no step,
    // and one appears only when open() sends the held value through this override. The cast to int
    // drops the decimals, so 48000.0f is noted as "rate 48000".
    void setSampleRate(float rate) override {
        XPlugin::setSampleRate(rate);
        if (Opened) steps.push_back("rate " + std::to_string(static_cast<int>(rate)));
    }
    // The chunk is size bytes with no terminator counted, so the text is built from pointer and
    // length. The 1 is the result the first test expects back from effSetChunk.
    int32_t setChunk(void* data, int32_t size, bool isPreset) override {
        XPlugin::setChunk(data, size, isPreset);
        if (Opened)
            steps.push_back("chunk " + std::string(static_cast<char*>(data), static_cast<size_t>(size)));
        return 1;
    }
    std::string getParameterName(int32_t index) override {
        // Gives the log test a failing call; its expected line contains this message and exception
        // type.
        if (index == 7) throw std::out_of_range("no such parameter");
        return "p";
    }
    std::vector<std::string> steps;
};

intptr_t dispatch(vst::AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

TEST(XPlugin, RateAndChunkGivenBeforeOpenAreAppliedOnceAtOpenInOrder) {
    FakeHost host;
    auto* plugin = new Recorder(&FakeHost::callback);
    vst::AEffect* e = plugin->getAeffect();
    char chunk[] = "setup";
    // The chunk goes in before the rate, yet open must apply the rate first, so the expected order
    // cannot come from the order of arrival. Size 5 leaves out the terminator of the six-byte
    // array.
    EXPECT_EQ(dispatch(e, vst::effSetChunk, 0, 5, chunk), 1);
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(e, vst::effSetBlockSize, 0, 256);
    EXPECT_TRUE(plugin->steps.empty());
    EXPECT_EQ(plugin->SuspendCounter.load(), XPlugin::kSuspended);

    dispatch(e, vst::effOpen);
    EXPECT_EQ(plugin->steps, (std::vector<std::string>{"rate 48000", "chunk setup"}));
    EXPECT_TRUE(plugin->DeferredChunk.empty());
    EXPECT_EQ(plugin->DeferredFlags, 0);
    EXPECT_TRUE(plugin->Initialized);
    EXPECT_TRUE(plugin->PlayNotePending.load());
    EXPECT_EQ(plugin->SuspendCounter.load(), 0);

    // A second open initialises nothing again; values given now are applied at once.
    dispatch(e, vst::effOpen);
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    // Two steps from the first open and one from this rate: a repeated initialisation would make
    // the count higher.
    EXPECT_EQ(plugin->steps.size(), 3u);
    EXPECT_EQ(plugin->steps.back(), "rate 96000");
    // Only this test dispatches effClose, and only its plug-in is made with new; those on the
    // stack call close() or nothing.
    dispatch(e, vst::effClose);
}

TEST(XPlugin, OpenWithNothingHeldBackAppliesTheDefaultRate) {
    FakeHost host;
    Recorder plugin(&FakeHost::callback);
    plugin.open();
    // A host that never sets a rate still gets an engine that renders, at 44100.
    EXPECT_EQ(plugin.steps, std::vector<std::string>{"rate 44100"});
}

TEST(XPlugin, SuspendCounterFollowsTheHostAndTwoResumes) {
    FakeHost host;
    Recorder plugin(&FakeHost::callback);
    vst::AEffect* e = plugin.getAeffect();
    plugin.open();
    dispatch(e, vst::effMainsChanged, 0, 0);
    EXPECT_EQ(plugin.SuspendCounter.load(), XPlugin::kSuspended);
    // open() has already set the flag, so it is cleared by hand; otherwise the check after the
    // resume could pass without the resume setting it.
    plugin.PlayNotePending = false;
    dispatch(e, vst::effMainsChanged, 0, 1);
    EXPECT_EQ(plugin.SuspendCounter.load(), 0);
    EXPECT_TRUE(plugin.PlayNotePending.load()) << "set by the first resume";
    EXPECT_TRUE(host.asked(vst::audioMasterWantMidi));
    dispatch(e, vst::effMainsChanged, 0, 1);
    EXPECT_FALSE(plugin.PlayNotePending.load()) << "cleared by the second";
    plugin.close();
    EXPECT_EQ(plugin.SuspendCounter.load(), XPlugin::kSuspended);
}

TEST(XPlugin, CanDoCloseAnswersTheViewerState) {
    FakeHost host;
    Recorder plugin(&FakeHost::callback);
    char close[] = "Close";
    EXPECT_EQ(dispatch(plugin.getAeffect(), vst::effCanDo, 0, 0, close), 0);
    plugin.CloseBusy = 1;
    EXPECT_EQ(dispatch(plugin.getAeffect(), vst::effCanDo, 0, 0, close), 1);
}

TEST(XPlugin, VendorAndBaseProgramName) {
    FakeHost host;
    Recorder plugin(&FakeHost::callback);
    char text[256] = {};
    EXPECT_EQ(dispatch(plugin.getAeffect(), vst::effGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Ostrobelkin");
    dispatch(plugin.getAeffect(), vst::effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "Single Mode");
}

TEST(XPlugin, DispatcherExceptionBecomesOneLogLine) {
    TempDir dir;
    mv::PluginPaths paths;
    paths.LogFilePath = dir.path("log/sub/Mervalunda.log"); // the folders do not exist yet
    mv::SetCurrentPluginPaths(paths);
    FakeHost host;
    Recorder plugin(&FakeHost::callback);
    char text[256] = {};
    const std::string line = "OpCode=8, Index=7 Exception: no such parameter [std::out_of_range]\r\n";
    EXPECT_EQ(dispatch(plugin.getAeffect(), vst::effGetParamName, 7, 0, text), 0);
    EXPECT_EQ(mvtest::readAll(paths.LogFilePath), line);
    // Later calls go on working and append.
    EXPECT_EQ(dispatch(plugin.getAeffect(), vst::effGetParamName, 7, 0, text), 0);
    EXPECT_EQ(mvtest::readAll(paths.LogFilePath), line + line);
    mv::SetCurrentPluginPaths({});
}

TEST(XPlugin, ReportWithoutExceptionObjectWritesTheTextOnly) {
    TempDir dir;
    mv::PluginPaths paths;
    paths.LogFilePath = dir.path("Mervalunda.log");
    mv::SetCurrentPluginPaths(paths);
    mv::ReportDispatchException(nullptr, "OpCode=3, Index=0");
    std::runtime_error error("x");
    // With an empty text the error's message is left out too: the "x" does not appear, and the
    // call adds just a line end.
    mv::ReportDispatchException(&error, "");
    EXPECT_EQ(mvtest::readAll(paths.LogFilePath), "OpCode=3, Index=0\r\n\r\n");
    mv::SetCurrentPluginPaths({});
}

TEST(XPlugin, LogThatCannotBeWrittenIsSkipped) {
    TempDir dir;
    dir.write("blocker", "a file where a folder should be");
    mv::PluginPaths paths;
    paths.LogFilePath = dir.path("blocker/Mervalunda.log");
    mv::SetCurrentPluginPaths(paths);
    EXPECT_NO_THROW(mv::AppendToLog("text"));
    mv::SetCurrentPluginPaths({});
}

} // namespace
