#pragma once
// Shared pieces of the host's tests: the test plug-in's control and log, a song player that queues
// scripted events from the render path, a recorder of what the host shows, and a host core on the
// stepped Offline driver.
#include "host/audio/HostCore.h"
#include "platform/audio/OfflineDriver.h"
#include "platform/midi/VirtualMidi.h"
#include "platform/os/Library.h"
#include "tests/host/audio/TestPluginProbe.h"
#include "tests/support/BuiltPaths.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dvtest {

// The plug-in library stays open for the whole test program, so its control outlives every host.
inline os::Library& testPluginLibrary() {
    static os::Library library;
    if (!library.isOpen()) {
        std::string error;
        if (!library.open(mvtest::FromProgram(DV_TEST_PLUGIN), &error)) ADD_FAILURE() << error;
    }
    return library;
}

inline TestPluginControl& control() {
    auto proc = reinterpret_cast<ControlProc>(testPluginLibrary().symbol("dv_test_plugin_control"));
    return *proc();
}

// A fresh control: stereo in and out, three parameters, replacing, nothing thrown.
inline TestPluginControl& resetControl() {
    TestPluginControl& c = control();
    c.numInputs = 2;
    c.numOutputs = 2;
    c.numParams = 3;
    c.uniqueId = 0x54737431;
    c.chunks = false;
    c.replacing = true;
    c.badMagic = false;
    c.askEngineQuestions = false;
    c.throwInProcess.store(0);
    c.throwInEvents.store(0);
    c.hold.store(false);
    c.holdOnly.store(nullptr);
    c.holding.store(false);
    return c;
}

inline TestPluginLog& logOf(dv::TVstPlugin& plugin) {
    auto proc = reinterpret_cast<LogProc>(testPluginLibrary().symbol("dv_test_plugin_log"));
    return *proc(plugin.Effect());
}

// What the command thread showed.
struct ShownErrors : dv::IHostServices {
    std::vector<std::string> errors;
    std::vector<std::pair<int32_t, int32_t>> syncs;
    void ShowHostError(const std::string& text) override { errors.push_back(text); }
    void SongSync(int32_t port, int32_t data) override { syncs.emplace_back(port, data); }
};

// A song that, at every tick, runs a script with the tick's sample count (on the render path).
struct ScriptedSong : dv::ISongPlayer {
    std::function<void(int32_t tick, int32_t count)> script;
    int32_t ticks = 0;
    int64_t counter = 0;
    double tempo = 0.0, rate = 0.0;
    bool SongLoaded() const override { return true; }
    void SequencerTick(int32_t count) override {
        if (script) script(ticks, count);
        ++ticks;
        counter += count;
    }
    int64_t SongSampleCounter() const override { return counter; }
    void SetSongTempo(double t) override { tempo = t; }
    void SetSongSampleRate(double r) override { rate = r; }
};

// A host core on the stepped Offline driver (256 frames at 48 kHz, rendering inside the switch).
struct SteppedHost {
    midi::VirtualMidi midi;
    std::unique_ptr<dv::HostCore> core;
    ShownErrors shown;

    explicit SteppedHost(int32_t blockSize = 256, int32_t outputs = 10) {
        core = std::make_unique<dv::HostCore>(midi, false);
        core->Services = &shown;
        audio::OfflineSettings& o = core->Audio.Offline();
        o.mode = audio::OfflineMode::Stepped;
        o.bufferSize = blockSize;
        o.outputs = outputs;
        o.sampleRate = 48000.0;
        core->Path.Settings.Threading = 0;
        core->Path.OutputSelection[0] = 1;
    }
    audio::OfflineDriver& driver() { return *dynamic_cast<audio::OfflineDriver*>(core->Audio.Driver()); }
    bool start() {
        std::string error;
        const bool ok = core->StartDriver(0, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    void step(int32_t n) {
        for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(driver().Step());
    }
};

} // namespace dvtest
