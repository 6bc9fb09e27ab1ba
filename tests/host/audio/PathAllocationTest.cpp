// Nothing on the real-time path allocates: the switch, the render with its MIDI frames, the
// sequencer's messages, MIDI input, the recorder and a plug-in failure reported to the mailbox.
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

namespace {

using namespace dvtest;

// Runs one scenario twice, without and with oversampling: two plug-in slots, a scripted song and a
// running recording are set up first, and only then does the allocation counter start. Twenty
// driver blocks with fresh input and one plug-in exception pass while it counts. What the command
// thread does with the failure is checked after the counter stops.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

TEST(PathAllocation, NothingAllocatesWhileAudioRuns) {
    for (const bool oversampling : {false, true}) {
        resetControl();
        SteppedHost host;
        host.core->LogFolder = mvtest::PrivateFolders::dir->path("");
        ScriptedSong song;
        song.script = [&](int32_t tick, int32_t count) {
            // The low byte is the status and the next the key. The tick is ORed in, so tick 1
            // gives key 0x3D while tick 4 leaves 0x3C unchanged.
            host.core->Midi.QueueSequencerMidi(0x403C90 | uint32_t(tick % 8) << 8, 0x10, count / 2);
            const uint8_t body[] = {'Z', 'Q', 1};
            host.core->Midi.QueueSequencerSysEx(3, body, 0x10);
        };
        host.core->SetSongPlayer(&song);
        // A negative value divides the block: 256 / 4 gives frames of 64 samples, so the script
        // runs four times per step.
        host.core->Path.Settings.Frame = -4;
        host.core->Path.InputSelection[0] = 1;
        ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
        ASSERT_NO_THROW(host.core->LoadSlot(1, mvtest::FromProgram(DV_TEST_PLUGIN)));
        std::string error;
        ASSERT_TRUE(host.core->Path.SetOversampling(oversampling, error)) << error;
        ASSERT_TRUE(host.start());
        host.core->Recorder.RecordingSeconds = 1;
        ASSERT_TRUE(host.core->Recorder.StartRecording(mvtest::PrivateFolders::dir->path("alloc.wav"), 3));
        host.step(2);

        mvtest::StartCountingAllocations();
        for (int i = 0; i < 20; ++i) {
            host.core->Midi.HostMidiIn(0x403C90 | uint32_t(i) << 8, 0x00, 0);
            host.core->Midi.HostMidiIn(0xF8, 0x00, 0);
            const uint8_t body[] = {1, 2, 3};
            host.core->Midi.HostSysExIn(3, body, 0x00);
            ASSERT_TRUE(host.driver().Step());
        }
        control().throwInProcess.store(1);
        ASSERT_TRUE(host.driver().Step());
        ASSERT_TRUE(host.driver().Step());
        const long allocations = mvtest::StopCountingAllocations();
        EXPECT_EQ(allocations, 0) << (oversampling ? "with" : "without") << " oversampling";
        // Shows that events really reached the plug-in; a silent path would also count zero
        // allocations.
        EXPECT_GT(logOf(host.core->Vst.VstPlugins(0)).events.load(), 40);
        EXPECT_FALSE(host.core->Path.EngineRunning.load());
        host.core->ProcessCommands();
        EXPECT_EQ(host.shown.errors.size(), 1u);
    }
}

} // namespace
