// The host program with every thread at once: the Offline driver's clocked thread, the render
// thread and a MIDI sender, while the command thread starts up, loads projects (each re-reading the
// configuration from the registry and reopening the driver and the MIDI input), loads live entries,
// ticks and shuts down.
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/app/HostTestKit.h"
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
    const std::string plugin = DV_TEST_PLUGIN;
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
    for (int32_t tick = 0; tick < 5; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        host.ProcessCommands();
        host.IdleTimerTick();
    }
    EXPECT_TRUE(host.Core().Path.EngineRunning.load());
    host.LoadClick(false, true); // a new project: the engine stays (FastLoad)
    EXPECT_TRUE(host.Core().Vst.VstPlugins(0).IsEngine.load());
    host.FormClose();
    EXPECT_TRUE(f.dialogs.Errors.empty()) << f.errors();
}

} // namespace
