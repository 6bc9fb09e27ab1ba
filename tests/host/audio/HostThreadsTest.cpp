// The real-time path with every thread at once: a render thread, the driver's thread, four MIDI
// input threads, the sequencer's tick, and the command thread starting, stopping and reloading.
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace dvtest;

void runAllThreads(bool midiFrame, int32_t threading) {
    resetControl();
    midi::VirtualMidi midi;
    std::array<int32_t, 4> devices{};
    for (int32_t i = 0; i < 4; ++i) devices[i] = midi.AddPort("Keys " + std::to_string(i));
    dv::HostCore core(midi, false);
    ShownErrors shown;
    core.Services = &shown;
    core.Audio.Offline().mode = audio::OfflineMode::Fast;
    core.Audio.Offline().bufferSize = 64;
    core.Path.Settings.Threading = threading;
    core.Path.Settings.Frame = -4;
    core.Path.OutputSelection[0] = 1;
    core.Midi.MidiFrameMode.store(midiFrame);
    ScriptedSong song;
    song.script = [&](int32_t tick, int32_t count) {
        if (tick % 3 == 0) core.Midi.QueueSequencerMidi(0x403090 | uint32_t(tick % 16) << 8, 0x20, count / 2);
    };
    core.SetSongPlayer(&song);
    for (int32_t i = 0; i < 4; ++i) core.Inputs[i]->Open(devices[i]);
    ASSERT_NO_THROW(core.LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    ASSERT_NO_THROW(core.LoadSlot(1, mvtest::FromProgram(DV_TEST_PLUGIN)));
    std::string error;
    ASSERT_TRUE(core.StartDriver(0, error)) << error;

    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int32_t i = 0; i < 4; ++i)
        senders.emplace_back([&, i] {
            auto out = midi.CreateOutput();
            std::string e;
            if (!out->Open(devices[i], e)) return;
            const uint8_t sysex[] = {0xF0, 'Z', 'Q', 1, 2, 0xF7};
            for (uint32_t n = 0; !stop.load(); ++n) {
                out->SendShort(0x400090u | ((n % 64) << 8) | uint32_t(i));
                out->SendShort(0x000080u | ((n % 64) << 8) | uint32_t(i));
                out->SendShort(0xF8);
                if (n % 8 == 0) out->SendLong(sysex, sizeof sysex);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    auto settle = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
    core.Midi.ClockFollow.store(true);
    for (int round = 0; round < 4; ++round) {
        settle();
        EXPECT_TRUE(core.UnloadSlot(1));
        settle();
        ASSERT_NO_THROW(core.LoadSlot(1, mvtest::FromProgram(DV_TEST_PLUGIN)));
        EXPECT_TRUE(core.Path.StopAudio(true));
        ASSERT_TRUE(core.Path.StartAudio(error)) << error;
        ASSERT_TRUE(core.Path.SetOversampling(round % 2 == 0, error)) << error;
        core.ProcessCommands();
    }
    settle();
    TestPluginLog& synth = logOf(core.Vst.VstPlugins(0));
    // A busy machine renders few blocks in the settles: the counts are waited for (the bound is
    // against a hang only), not taken after a fixed time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((synth.blocks.load() <= 10 || synth.events.load() <= 10) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(synth.overlaps.load(), 0) << "events and set-up never meet a running process";
    EXPECT_EQ(synth.liveChanges.load(), 0);
    EXPECT_GT(synth.blocks.load(), 10);
    EXPECT_GT(synth.events.load(), 10);
    stop.store(true);
    for (auto& t : senders) t.join();
    core.Shutdown();
    EXPECT_TRUE(shown.errors.empty());
}

// A render thread, and the switch renders a missing block itself.
TEST(HostThreads, StartStopUnloadAndFourMidiInputsWithFramedMidi) {
    runAllThreads(true, 2);
}

TEST(HostThreads, StartStopUnloadAndFourMidiInputsWithImmediateMidi) {
    runAllThreads(false, 2);
}

// The 1 ms timer thread in place of the render thread.
TEST(HostThreads, TimerThreadRenders) {
    runAllThreads(true, -1);
}

// A plug-in that does not return from its processing: the user's drop gives it up and the path goes
// on without it, on a new render thread, or on a new stream when the driver's own thread was the one
// rendering. The thread left inside the plug-in goes no further once the plug-in lets it go.
TEST(HostThreads, ASlotHungInItsProcessingIsDroppedAndThePathGoesOn) {
    const std::string plugin = mvtest::FromProgram(DV_TEST_PLUGIN);
    for (const int32_t threading : {1, 0}) {
        SCOPED_TRACE(threading);
        resetControl();
        midi::VirtualMidi midi;
        dv::HostCore core(midi, false);
        core.Audio.Offline().mode = audio::OfflineMode::Fast;
        core.Audio.Offline().bufferSize = 64;
        core.Path.Settings.Threading = threading;
        core.Path.OutputSelection[0] = 1;
        ASSERT_NO_THROW(core.LoadSlot(0, plugin));
        ASSERT_NO_THROW(core.LoadSlot(1, plugin));
        std::string error;
        ASSERT_TRUE(core.StartDriver(0, error)) << error;
        TestPluginLog& hung = logOf(core.Vst.VstPlugins(0));
        TestPluginLog& effect = logOf(core.Vst.VstPlugins(1));
        while (hung.blocks.load() < 4) std::this_thread::yield();
        control().holdOnly.store(&hung);
        control().hold.store(true);
        while (!control().holding.load()) std::this_thread::yield();
        const int32_t hungBlocks = hung.blocks.load();
        const int64_t effectSamples = effect.processed.load();

        ASSERT_TRUE(core.DropSlot(0, error)) << error;
        EXPECT_FALSE(core.Vst.VstPlugins(0).Loaded());
        EXPECT_TRUE(core.Vst.VstPlugins(0).Abandoned());
        EXPECT_TRUE(core.Vst.VstPlugins(1).Loaded());
        // The path renders again: the effect slot gets blocks.
        auto waitForSamples = [&](int64_t atLeast) {
            for (int waited = 0; waited < 5000 && effect.processed.load() < atLeast; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return effect.processed.load();
        };
        EXPECT_GE(waitForSamples(effectSamples + 512), effectSamples + 512);
        // Let go, the old thread stops at its first call back into the host: the dropped plug-in
        // finishes no block, and the path goes on.
        control().hold.store(false);
        while (control().holding.load()) std::this_thread::yield();
        const int64_t after = effect.processed.load();
        EXPECT_GE(waitForSamples(after + 512), after + 512);
        EXPECT_EQ(hung.blocks.load(), hungBlocks);
        // The slot takes a plug-in again.
        ASSERT_NO_THROW(core.LoadSlot(0, plugin));
        TestPluginLog& again = logOf(core.Vst.VstPlugins(0));
        for (int waited = 0; waited < 5000 && again.blocks.load() < 4; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(again.blocks.load(), 4);
        core.Shutdown();
        EXPECT_FALSE(core.GaveUpAtShutdown());
    }
}

} // namespace
