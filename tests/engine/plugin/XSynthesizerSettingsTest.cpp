/*
 * Builds engines from short settings texts and a scripted host, then compares their fields, their
 * AEffect record and the questions the host was asked. The single-engine or multi mode follows
 * from DAWThreading, from the host's answers or from embedding, and most other defaults depend on
 * that mode. Some values are process-wide and carry over from one make to the next, so the order
 * of engines within a test matters. The parameter count and the external control come from editor
 * settings read once per process; those cases build their engine in a child process that reports
 * by exit code.
 */
#include "tests/support/SynthesizerTestSupport.h"

#include <gtest/gtest.h>

#include "platform/os/Paths.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using mv::XSynthesizer;
using mvtest::SynthesizerTest;

// The text ends inside [Engine], so keys appended to it belong to that section until another
// section header follows.
constexpr const char* kMulti = "[Engine]\nDAWThreading=1\n";

// The plain case: a host that does not know the engine's own question, and no settings. One part
// with 16 voices runs without workers and without a ring, so no latency is reported.
TEST_F(SynthesizerTest, ForeignHostWithoutSettingsRunsOneEngine) {
    auto s = make("");
    vst::AEffect* e = s->getAeffect();
    EXPECT_TRUE(s->SingleEngine());
    EXPECT_EQ(s->PartCount, 1);
    EXPECT_EQ(s->VoiceCount, 16);
    EXPECT_EQ(s->EngineCount, 1);
    EXPECT_EQ(s->PartsPerEngine, 0);
    EXPECT_EQ(s->FirstWorkerEngine, 2);
    EXPECT_EQ(s->WorkerMask, 0);
    EXPECT_EQ(s->RingFrames, 0);
    EXPECT_FALSE(s->SpeakerArrangementOn);
    EXPECT_EQ(s->ClearOutputPairs, 1);
    // The per-frame MIDI queue: 2048 frames of 32 cells and one closing cell.
    EXPECT_EQ(s->MidiQueueCells, 65536);
    // The pointer is used in the next lines, so a missing queue has to stop the test here.
    ASSERT_NE(s->MidiQueue, nullptr);
    EXPECT_EQ(s->MidiQueue->cells(), 65536);
    // The engine owns the queue; the globals hold a plain pointer to the same object.
    EXPECT_EQ(s->Globals()->MidiQueue, s->MidiQueue.get());

    EXPECT_EQ(e->uniqueID, 0x5A513438); // 'ZQ48'
    EXPECT_EQ(e->numPrograms, 0);
    // Parameter 0 and 8 x 16 = 128 automation values.
    EXPECT_EQ(e->numParams, 129);
    EXPECT_EQ(e->numInputs, 4);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->flags, vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth |
                            vst::effFlagsHasEditor);
    // A new engine stays suspended until the host switches it on.
    EXPECT_EQ(s->SuspendCounter.load(), mv::XPlugin::kSuspended);
    // One question settles that the host is a foreign one; the time info is then not asked for.
    EXPECT_EQ(host.questions, (std::vector<std::string>{"Dolvane"}));
    EXPECT_FALSE(host.asked(vst::audioMasterGetTime));
    EXPECT_FALSE(s->OwnHost());
    EXPECT_EQ(dispatch(*s, vst::effGetVendorVersion), 480);
}

// Four engines with two parts each make the 8 parts, and 16 voices per part the 128 voices.
TEST_F(SynthesizerTest, DawThreadingSelectsTheMultiMode) {
    auto s = make(kMulti);
    EXPECT_FALSE(s->SingleEngine());
    EXPECT_EQ(s->PartCount, 8);
    EXPECT_EQ(s->VoiceCount, 128);
    EXPECT_EQ(s->EngineCount, 4);
    EXPECT_EQ(s->PartsPerEngine, 2);
    EXPECT_EQ(s->FirstWorkerEngine, 2);
    // Bit n - 1 stands for engine n. With engine 2 as the first worker, engines 2 to 4 set bits 1
    // to 3: 2 + 4 + 8 = 14.
    EXPECT_EQ(s->WorkerMask, 14);
    EXPECT_EQ(s->RingFrames, 960);
    EXPECT_EQ(s->QueueMultiplier, -1);
    // Without a Latency setting the reported delay equals the ring length.
    EXPECT_EQ(s->ReportedLatency, 960);
    EXPECT_EQ(s->getAeffect()->initialDelay, 960); // survives the record's reset
    // The main pair and one pair for every two of the 8 parts: 5 pairs, 10 channels.
    EXPECT_EQ(s->getAeffect()->numOutputs, 10);
    EXPECT_EQ(s->ClearOutputPairs, 5);
    EXPECT_TRUE(s->SpeakerArrangementOn);
    EXPECT_EQ(s->ThreadPriority, 2);
    EXPECT_EQ(s->PrecisionTimer, 1);
    EXPECT_EQ(s->Globals()->RingFrames, 960);
    EXPECT_EQ(s->Globals()->WorkerMask, 14);
    EXPECT_NE(s->MidiQueue, nullptr); // DeltaFrames defaults to 1
}

// A positive Queue is the ring length, held to 32..4096, and sets the multiplier to 0. Zero or a
// negative number becomes the multiplier itself and leaves the ring at 960, so -2 gives 960 and
// -2; text that is no number keeps the default of -1. Latency replaces the reported delay alone:
// with Queue=100 and Latency=300 the ring stays 100.
TEST_F(SynthesizerTest, RingLengthAndLatencySettings) {
    const struct {
        const char* settings;
        int32_t ring;
        int32_t multiplier;
        int32_t delay;
    } cases[] = {
        {"Queue=5000", 4096, 0, 4096},
        {"Queue=10", 32, 0, 32},
        {"Queue=0", 960, 0, 960},
        {"Queue=-2", 960, -2, 960},
        {"Queue=junk", 960, -1, 960},
        {"Queue=100\nLatency=0", 100, 0, 0},
        {"Queue=100\nLatency=300", 100, 0, 300},
    };
    for (const auto& c : cases) {
        auto s = make(std::string(kMulti) + c.settings + "\n");
        EXPECT_EQ(s->RingFrames, c.ring) << c.settings;
        EXPECT_EQ(s->QueueMultiplier, c.multiplier) << c.settings;
        EXPECT_EQ(s->getAeffect()->initialDelay, c.delay) << c.settings;
    }
}

TEST_F(SynthesizerTest, WorkerSettingsOfTheMultiMode) {
    auto s = make(
        std::string(kMulti) +
        "Multithreading=0\nPriority=9\nCPU1=1\nCPU2=$2\nCPU3=4 ; third core\nCPU4=x\nPrecisionTimer=3\n");
    // With Multithreading=0 engine 1 becomes a worker as well, so its bit joins the mask: 14 + 1 =
    // 15.
    EXPECT_EQ(s->FirstWorkerEngine, 1);
    EXPECT_EQ(s->WorkerMask, 15);
    // 9 is cut to the upper limit of 2.
    EXPECT_EQ(s->ThreadPriority, 2);
    EXPECT_EQ(s->WorkerAffinity[0], 1);
    // The $ prefix marks a hexadecimal number, the next value shows that a trailing comment is
    // ignored, and the x of CPU4 gives 0.
    EXPECT_EQ(s->WorkerAffinity[1], 2);
    EXPECT_EQ(s->WorkerAffinity[2], 4);
    EXPECT_EQ(s->WorkerAffinity[3], 0);
    EXPECT_EQ(s->PrecisionTimer, 3);
    auto low = make(std::string(kMulti) + "Priority=-5\n");
    EXPECT_EQ(low->ThreadPriority, -5); // no lower limit
}

// Bad values end in two ways. Some fall back to the default: a base rate of 22050 gives 44100, a
// BaseNote of 500 gives 69 and a BasePitch of -3 gives 440. Others are moved to the nearest limit:
// a MaxWindow of 0 gives 1.
TEST_F(SynthesizerTest, OutOfRangeAndGarbageValuesGiveDefaultsAndLimits) {
    auto s = make("[Engine]\nRealSampleBase=22050\nOversampleBase=abc\nMaxWindow=0\nClearOutput=7\n"
                  "BaseNote=500\nBasePitch=-3\nOutputGate=nonsense\nLegacyQFM=YES\n"
                  "[MIDI]\nQueue=100\nProgramChange=1\n[Boot]\nMessage=Hello\nTimer=99\n");
    // This is a reference to the process-wide values, so after the second make below it shows that
    // engine's settings without being fetched again.
    const mv::EngineProcessValues& pv = mv::ProcessValues();
    EXPECT_EQ(pv.RealSampleBase, 44100.0);
    EXPECT_EQ(pv.OversampleBase, 44100.0);
    EXPECT_EQ(pv.MaxWindow, 1);
    EXPECT_EQ(s->ClearOutputPairs, 1);
    EXPECT_EQ(pv.BaseNote, 69);
    EXPECT_EQ(pv.BasePitch, 440.0);
    EXPECT_FLOAT_EQ(s->OutputGate, 5e-07f);
    EXPECT_TRUE(pv.LegacyQFM);
    // The setting counts frames of 32 cells; 100 is raised to 2048 frames.
    EXPECT_EQ(s->MidiQueueCells, 32 * 2048);
    EXPECT_TRUE(pv.ProgramChange);
    EXPECT_EQ(pv.BootMessage, "Hello");
    EXPECT_EQ(pv.BootTimer, 99);
    // The gate also has to arrive in the constant lanes, not just in the engine's own field.
    EXPECT_FLOAT_EQ(mv::ConstantLane(*s->Globals(), mv::kOutputGate, 0), 5e-07f);

    // The second engine tests accepted values and the upper limits: MaxWindow stops at 4095 and
    // the MIDI queue at 65536 frames, which makes 2097152 cells.
    auto t = make("[Engine]\nRealSampleBase=96000\nMaxWindow=99999\nClearOutput=0\nOutputGate=0.001\n"
                  "BaseNote=60\nBasePitch=261.5\n[MIDI]\nQueue=999999999\n");
    EXPECT_EQ(pv.RealSampleBase, 96000.0);
    EXPECT_EQ(pv.OversampleBase, 96000.0); // its default is the base rate just read
    EXPECT_EQ(pv.MaxWindow, 4095);
    EXPECT_EQ(t->ClearOutputPairs, 0);
    EXPECT_FLOAT_EQ(t->OutputGate, 0.001f);
    EXPECT_EQ(pv.BaseNote, 60);
    EXPECT_EQ(pv.BasePitch, 261.5);
    EXPECT_EQ(t->MidiQueueCells, 32 * 65536);
}

// The key is gone from the file before the second engine is made, so the 77 can come only from the
// process-wide values the first one left.
TEST_F(SynthesizerTest, ProcessWideSettingsCarryOverToTheNextEngine) {
    auto first = make("[Engine]\nMaxWindow=77\n");
    dir.write("Mervalunda.ini", "[Engine]\n");
    auto second = make("");
    EXPECT_EQ(mv::ProcessValues().MaxWindow, 77);
}

// Without DeltaFrames the multi mode plays MIDI at once, but keeps the queue for what a locked
// part cannot take yet (it waits there for the next block).
TEST_F(SynthesizerTest, MultiModeWithoutDeltaFramesKeepsAQueueForLockedParts) {
    auto s = make(std::string(kMulti) + "[MIDI]\nDeltaFrames=0\n");
    ASSERT_NE(s->MidiQueue, nullptr);
    EXPECT_EQ(s->MidiQueueCells, 32 * 2048);
    auto single = make("[MIDI]\nDeltaFrames=0\n");
    EXPECT_NE(single->MidiQueue, nullptr); // the single-engine mode always queues
}

// With false as the second argument the engine takes the multi mode without DAWThreading and calls
// no host at all.
TEST_F(SynthesizerTest, EmbeddingRunsTheMultiModeWithoutAskingAnyone) {
    auto s = make("", false);
    EXPECT_FALSE(s->SingleEngine());
    EXPECT_EQ(s->OutputChannels(), 10);
    EXPECT_EQ(s->ParameterCount, 129);
    EXPECT_TRUE(host.opcodes.empty());
}

// A positive answer to "Dolvane" marks the own host and is also kept as its window handle. This
// host brings the multi mode without DAWThreading, and it overrules the three settings given here:
// output clearing, speaker arrangement and precision timer all end up off.
TEST_F(SynthesizerTest, OwnHostIsRecognisedAndItsExtensionsRead) {
    mvtest::OwnHostTimeInfo time;
    time.speed = 2.0;
    // The engine keeps the address of this table, as the HostPartNames check shows, so the table
    // is static and outlives the engine.
    static const char* partNames[8] = {};
    host.dolvaneAnswer = 0x1234;
    host.performanceAnswer = 1;
    host.timeInfo = &time;
    host.partNames = reinterpret_cast<intptr_t>(partNames);
    auto s = make("[Engine]\nClearOutput=1\nSpeakerArrangement=1\nPrecisionTimer=5\n");
    EXPECT_TRUE(s->OwnHost());
    EXPECT_EQ(mv::ProcessValues().HostWindowHandle, 0x1234);
    EXPECT_EQ(mv::ProcessValues().OwnHostPortMask, 0xF0);
    EXPECT_FALSE(s->SingleEngine());
    EXPECT_EQ(s->ClearOutputPairs, 0);
    EXPECT_FALSE(s->SpeakerArrangementOn);
    EXPECT_EQ(s->PrecisionTimer, 0);
    EXPECT_EQ(s->PartPathRoot, os::currentDir() + os::pathSeparator() + "X");
    // The order is part of the check: the two further questions follow once "Dolvane" was answered
    // with yes.
    EXPECT_EQ(host.questions, (std::vector<std::string>{"Dolvane", "Mervalunda", "Performance"}));
    EXPECT_EQ(s->SpeedFactor, 2.0f);
    // The reciprocal is stored beside the factor: 1 / 2.0 = 0.5.
    EXPECT_EQ(s->SpeedReciprocal, 0.5f);
    EXPECT_EQ(s->HostPartNames, partNames);
    EXPECT_TRUE(mv::ProcessValues().PerformanceMode);
    EXPECT_TRUE(s->Values.PerformanceMode);

    // "Performance" needs a yes, as "Dolvane" does: a -1 ("no") leaves it off.
    mv::ProcessValues() = mv::EngineProcessValues{};
    // The process-wide values were reset just before, because the performance mode switched on by
    // the first engine would otherwise carry over and hide the new answer.
    host.performanceAnswer = -1;
    auto other = make("");
    EXPECT_TRUE(other->OwnHost());
    EXPECT_FALSE(other->Values.PerformanceMode);
}

TEST_F(SynthesizerTest, OwnHostNamesThePatchPathRootByItsProjectFolder) {
    host.dolvaneAnswer = 1;
    // This folder already ends in a separator, and none is added: the root is the folder followed
    // directly by X.
    host.projectFolder = "/music/set one/";
    auto s = make("");
    EXPECT_EQ(s->PartPathRoot, "/music/set one/X");
    host.projectFolder = "/music/set two"; // a chunk of another project, the engine kept
    uint8_t chunk[4] = {};
    // The content of the chunk does not matter here; handling the call is what makes the engine
    // ask for the project folder again.
    s->setChunk(chunk, sizeof chunk, false);
    // The engine adds the separator in the system's spelling.
    EXPECT_EQ(s->PartPathRoot, "/music/set two" + std::string(1, os::pathSeparator()) + "X");
    host.dolvaneAnswer = 0; // a foreign host is never asked
    // The record of earlier calls is emptied so that the check below sees the foreign engine's
    // calls alone.
    host.opcodes.clear();
    auto foreign = make("");
    EXPECT_FALSE(host.asked(53));
}

// Zero has no finite reciprocal, a negative speed makes no sense and NaN fails every ordered
// comparison. All three give 1 for the factor and its reciprocal, and so does a factor without any
// time info.
TEST_F(SynthesizerTest, OwnHostSpeedFactorThatIsNotASpeedGivesOne) {
    mvtest::OwnHostTimeInfo time;
    host.dolvaneAnswer = 1;
    host.timeInfo = &time;
    for (double speed : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        time.speed = speed;
        auto s = make("");
        EXPECT_EQ(s->SpeedFactor, 1.0f) << speed;
        EXPECT_EQ(s->SpeedReciprocal, 1.0f) << speed;
    }
    host.timeInfo = nullptr;
    auto s = make("");
    EXPECT_EQ(s->SpeedFactor, 1.0f);
}

// -1 is not zero, so a test for non-zero would take this "no" for a window handle. Although time
// info is on offer, the engine must not ask for it.
TEST_F(SynthesizerTest, HostAnsweringNoIsNotTheOwnHost) {
    host.dolvaneAnswer = -1;
    mvtest::OwnHostTimeInfo time;
    host.timeInfo = &time;
    auto s = make("");
    EXPECT_FALSE(s->OwnHost());
    EXPECT_EQ(mv::ProcessValues().HostWindowHandle, 0);
    EXPECT_TRUE(s->SingleEngine());
    EXPECT_EQ(host.questions, (std::vector<std::string>{"Dolvane"}));
    EXPECT_FALSE(host.asked(vst::audioMasterGetTime));
    EXPECT_FALSE(host.asked(50));
}

// The host would say yes, but BASIC=1 keeps the engine from asking, so it runs as under a foreign
// host.
TEST_F(SynthesizerTest, BasicSettingSkipsTheProbe) {
    host.dolvaneAnswer = 1;
    auto s = make("[Engine]\nBASIC=1\n");
    EXPECT_TRUE(host.questions.empty());
    EXPECT_FALSE(s->OwnHost());
    EXPECT_TRUE(s->SingleEngine());
}

// The editor settings are read once per process, so each case runs in a process of its own.
void expectParameterCount(const std::string& settings, intptr_t dolvane, int32_t expected) {
    EXPECT_EXIT(
        {
            mv::InstallToolkitServices(); // the editor settings are the toolkit's
            mvtest::TempDir dir;
            dir.write("Mervalunda.ini", settings);
            mv::PluginPaths paths;
            paths.SettingsFilePath = dir.path("Mervalunda.ini");
            mv::SetCurrentPluginPaths(paths);
            mvtest::FakeHost host;
            host.dolvaneAnswer = dolvane;
            mv::XSynthesizer s(&mvtest::FakeHost::callback);
            std::exit(s.getAeffect()->numParams == expected && s.ParameterCount == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << settings;
}

TEST(SynthesizerAutomation, AutomationSettingOffersTheEditorParameters) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a child that starts afresh, not a copy of this process
    // [Editor.DAW] takes precedence over [Editor], in both directions: F there switches off a TRUE
    // in [Editor], and YES works without any [Editor] entry.
    expectParameterCount("[Editor]\nAutomation=1\n", 0, 7003);
    expectParameterCount("[Editor]\nAutomation=TRUE\n[Editor.DAW]\nAutomation=F\n", 0, 129);
    expectParameterCount("[Editor.DAW]\nAutomation=YES\n", 0, 7003);
    // Under the own host the setting is not read.
    expectParameterCount("[Editor]\nAutomation=1\n", 5, 129);
}

// The control surface's controller status and port, in a process of their own.
void expectExternalControl(const std::string& settings, uint8_t status, uint8_t port) {
    EXPECT_EXIT(
        {
            mv::InstallToolkitServices(); // the editor settings are the toolkit's
            mvtest::TempDir dir;
            dir.write("Mervalunda.ini", settings);
            mv::PluginPaths paths;
            paths.SettingsFilePath = dir.path("Mervalunda.ini");
            mv::SetCurrentPluginPaths(paths);
            mvtest::FakeHost host;
            mv::XSynthesizer s(&mvtest::FakeHost::callback);
            std::exit(s.ExternalControlStatus == status && s.ExternalControlPort == port ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << settings;
}

TEST(SynthesizerExternalControl, StatusAndPortFollowTheEditorSettings) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    expectExternalControl("", 0xBF, 0xFF);                              // off: values no event carries
    expectExternalControl("[Editor]\nExternalControl=1\n", 0xBF, 0x00); // channel 16 by default
    // The status is the MIDI controller code 0xB0 plus the zero-based channel, so channel 3 gives
    // 0xB2 and channel 16 gives 0xBF.
    expectExternalControl("[Editor]\nExternalControl=TRUE\nExternalChannel=3\n", 0xB2, 0x00);
    // Out of range: no channel was ever valid, so the controller matches no event.
    expectExternalControl("[Editor]\nExternalControl=1\nExternalChannel=40\n", 0xBF, 0xFF);
}

} // namespace
