// Songs played through the program: the player ticks once per MIDI frame and the slot hears every
// note at its compiled time plus the start delay.
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/app/HostTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dvtest::DolvaneFixture;

TEST(DolvaneSong, NotesReachTheSlotAtTheirCompiledSamples) {
    DolvaneFixture f;
    dvtest::resetControl();
    f.realSequencer = true;
    const std::string project =
        f.dir.write("s.dvp", "[Synthesizer]\nPlugin=" + std::string(DV_TEST_PLUGIN) + "\n");
    f.dir.write("Song.seq", "[Song]\nBPM=125\n[Lead]\nFile=Lead.trk\n");
    f.dir.write("Lead.trk", "C3 q 100\nE3 q 100\nG3 q 100\n");
    dv::DolvaneHost& host = f.start({project});
    ASSERT_EQ(f.errors(), "");
    host.LoadSongCommand(f.dir.path("Song.seq"));
    ASSERT_EQ(f.errors(), "");
    ASSERT_EQ(host.Sequencer().SongState(), dv::kSongStarted);
    const dvtest::TestPluginLog& log = dvtest::logOf(host.Core().Vst.VstPlugins(0));
    const int64_t base = log.processed.load();
    host.SekvoClick(true);
    ASSERT_EQ(host.Sequencer().SongState(), dv::kSongRunning);
    f.step(320); // 256-sample blocks at 48 kHz: past the last note-off

    // 960 samples a clock at 48 kHz and 125 BPM: a quarter is 23040, the start delay 5760.
    std::vector<int64_t> ons;
    for (int32_t i = 0; i < log.events.load(); ++i) {
        const dvtest::LoggedEvent& e = log.event[i];
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0) ons.push_back(e.position - base);
    }
    EXPECT_EQ(ons, (std::vector<int64_t>{5760, 5760 + 23040, 5760 + 2 * 23040}));
    host.ProcessCommands();
    EXPECT_EQ(host.Sequencer().SongState(), dv::kSongFinished);
}

} // namespace
