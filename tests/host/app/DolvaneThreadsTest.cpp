// The host program with every thread at once: the Offline driver's clocked thread, the render
// thread and a MIDI sender, while the command thread starts up, loads projects (each re-reading the
// configuration from the registry and reopening the driver and the MIDI input), loads live entries,
// ticks and shuts down; and a song whose tempo follows a MIDI clock while it plays.
#include "host/sequence/Sequencer.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

TEST(DolvaneThreads, StartUpProjectLoadsAndShutdownWhileEverythingRuns) {
    dvtest::resetControl();
    dvtest::DolvaneFixture f;
    const int32_t keys = f.midi.AddPort("Keys");
    const std::string plugin = mvtest::FromProgram(DV_TEST_PLUGIN);
    f.dir.write("config/Registry.ini", "[Dolvane]\r\nASIO.Driver=Offline\r\nASIO.Output0=Output1+2\r\n"
                                       "MIDI.Input0=Keys\r\n");
    // No [Configuration] in the settings file: the registry is the configuration's home.
    f.writeSettings("[LiveSet]\nOne=a.dvp\nTwo=b.dvp\n");
    f.dir.write("data/Dolvane/a.dvp", "[Synthesizer]\nPlugin=" + plugin + "\n[FX1]\nPlugin=" + plugin +
                                          "\n[Global]\nTempo=100\nOutput1Level=0.4\n");
    f.dir.write("data/Dolvane/b.dvp", "[Synthesizer]\nPlugin=" + plugin + "\n[FX2]\nPlugin=" + plugin +
                                          "\n[Global]\nTempo=0\nFrame=-2\n");
    const std::string a = f.dataFolder() + "/Dolvane/a.dvp", b = f.dataFolder() + "/Dolvane/b.dvp";
    f.dialogs.Answers = {{"LOAD ... ", dv::DialogAnswer::Ok}};

    f.make();
    audio::OfflineSettings& offline = f.host->Core().Audio.Offline();
    offline.mode = audio::OfflineMode::Clocked;
    offline.bufferSize = 128;
    dv::DolvaneHost& host = *f.host;

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        auto out = f.midi.CreateOutput();
        std::string e;
        if (!out->Open(keys, e)) return;
        for (uint32_t n = 0; !stop.load(); ++n) {
            out->SendShort(0x400090u | ((n % 64) << 8));
            out->SendShort(0x000080u | ((n % 64) << 8));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    host.Start({a});
    EXPECT_TRUE(host.Core().Path.EngineRunning.load()) << f.errors();
    EXPECT_TRUE(host.Core().Inputs[0]->IsOpen());
    for (int32_t round = 0; round < 4; ++round) {
        for (int32_t tick = 0; tick < 5; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            host.ProcessCommands();
            host.IdleTimerTick();
        }
        f.dialogs.Files = {round % 2 == 0 ? b : a};
        host.LoadClick(false, false);
        EXPECT_EQ(host.ProjectFileName(), round % 2 == 0 ? b : a);
        EXPECT_TRUE(host.Core().Path.EngineRunning.load()) << f.errors();
        host.LoadLiveEntry(round % 2);
        host.TempoEditExit(std::to_string(90 + round));
    }
    // Blocks come when a busy machine gets to them: waited for, the bound against a hang only.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (dvtest::logOf(host.Core().Vst.VstPlugins(0)).processed.load() == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(dvtest::logOf(host.Core().Vst.VstPlugins(0)).processed.load(), 0);
    EXPECT_TRUE(host.ExitClick());
    stop.store(true);
    sender.join();
    EXPECT_TRUE(f.dialogs.Errors.empty()) << f.errors();
}

} // namespace

namespace {

TEST(DolvaneThreads, EngineStartUpAndShutdown) {
    dvtest::DolvaneFixture f;
    f.make();
    audio::OfflineSettings& offline = f.host->Core().Audio.Offline();
    offline.mode = audio::OfflineMode::Clocked;
    dv::StartupOverrides o;
    o.Configuration = {{"ASIO.Driver", "Offline"}};
    o.FirstOutputOnPair1 = true;
    f.host->Start({}, o);
    dv::DolvaneHost& host = *f.host;
    EXPECT_TRUE(host.Core().Vst.VstPlugins(0).IsEngine.load()) << f.errors();
    // The engine renders beside the command thread's ticks, then beside the new project's load:
    // each waits for blocks to come (a busy machine, under the thread checker, is slow to start
    // the render thread; the bound is against a hang only).
    auto ticksUntilBlocks = [&](const char* when) {
        const int32_t from = host.Core().Path.BlockCount.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (host.Core().Path.BlockCount.load() < from + 8 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            host.ProcessCommands();
            host.IdleTimerTick();
        }
        EXPECT_GE(host.Core().Path.BlockCount.load(), from + 8) << "no blocks " << when;
    };
    ticksUntilBlocks("after the start");
    EXPECT_TRUE(host.Core().Path.EngineRunning.load());
    host.LoadClick(false, true); // a new project: the engine stays (FastLoad)
    EXPECT_TRUE(host.Core().Vst.VstPlugins(0).IsEngine.load());
    ticksUntilBlocks("after the new project");
    host.FormClose();
    EXPECT_TRUE(f.dialogs.Errors.empty()) << f.errors();
}

// The clock's tempo reaches the playing song through the command thread: the MIDI input thread
// measures it, the command thread rescales the song while the render thread ticks it.
TEST(DolvaneThreads, MidiClockChangesTheTempoWhileASongPlays) {
    dvtest::resetControl();
    dvtest::DolvaneFixture f;
    f.realSequencer = true;
    const int32_t keys = f.midi.AddPort("Keys");
    f.dir.write("config/Registry.ini", "[Dolvane]\r\nASIO.Driver=Offline\r\nASIO.Output0=Output1+2\r\n"
                                       "MIDI.Input0=Keys\r\n");
    const std::string project = f.dir.write(
        "p.dvp", "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) + "\n");
    f.dir.write("Song.seq", "[Song]\nBPM=125\n[Lead]\nFile=Lead.trk\n");
    f.dir.write("Lead.trk", "C3 q 100\nE3 q 100\nM 200:0\nC3 q 100\n");
    f.make();
    audio::OfflineSettings& offline = f.host->Core().Audio.Offline();
    offline.mode = audio::OfflineMode::Clocked;
    offline.bufferSize = 128;
    dv::DolvaneHost& host = *f.host;
    host.Start({project});
    ASSERT_TRUE(host.Core().Inputs[0]->IsOpen()) << f.errors();
    host.TempoEditExit("0"); // the tempo follows the MIDI clock
    host.LoadSongCommand(f.dir.path("Song.seq"));
    auto* song = dynamic_cast<dv::Sequencer*>(&host.Sequencer());
    ASSERT_NE(song, nullptr);
    const int32_t startClock = song->SamplesPerClock();
    host.SekvoClick(true);
    ASSERT_EQ(host.Sequencer().SongState(), dv::kSongRunning);

    std::atomic<bool> stop{false};
    std::thread clock([&] {
        auto out = f.midi.CreateOutput();
        std::string e;
        if (!out->Open(keys, e)) return;
        // About 312 and 500 BPM, the interval changing every clock (a busy machine sleeps longer).
        for (uint32_t n = 0; !stop.load(); ++n) {
            out->SendShort(0xF8);
            std::this_thread::sleep_for(std::chrono::microseconds(5000 + 3000 * (n % 2)));
        }
    });
    // At least 40 command rounds; on a loaded machine (sanitizers) the sleeps stretch and the
    // measured tempo takes longer to climb, so go on until it moved (the bound is against a hang).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int32_t tick = 0;
         tick < 40 || (host.Core().Vst.Tempo() <= 130.0 && std::chrono::steady_clock::now() < deadline);
         ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        host.ProcessCommands();
        host.IdleTimerTick();
    }
    stop.store(true);
    clock.join();
    host.ProcessCommands();
    EXPECT_GT(host.Sequencer().SongSampleCounter(), 0);
    host.SekvoClick(true); // pause: the tick lets go of the song
    ASSERT_EQ(host.Sequencer().SongState(), dv::kSongPaused);
    const double tempo = host.Core().Vst.Tempo();
    EXPECT_LT(tempo, 520.0);
    EXPECT_GT(tempo, 130.0);
    // The song took the clock's last tempo (rescaled many times: each step truncates).
    EXPECT_EQ(startClock, 960);
    EXPECT_NEAR(song->SamplesPerClock(), 48000.0 * 60.0 / 24.0 / tempo, 0.1 * 48000.0 * 60.0 / 24.0 / tempo);
    EXPECT_TRUE(host.ExitClick());
    EXPECT_TRUE(f.dialogs.Errors.empty()) << f.errors();
}

} // namespace
