#pragma once
// The host program in a test: a DolvaneHost on the stepped Offline driver with folders, settings and
// registry of the test's own, dialogs whose answers the test gives, an injected clock, and a song
// player the test controls.
#include "host/app/DolvaneHost.h"
#include "host/sequence/Sequencer.h"
#include "platform/midi/VirtualMidi.h"
#include "platform/os/Library.h"
#include "platform/vst2/AEffect.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dvtest {

// A song player that only keeps the state a host command asks for.
struct FakeSequencer final : dv::ISequencer {
    explicit FakeSequencer(dv::ISequencerHost& h) : host(h) {}
    dv::ISequencerHost& host;
    int32_t state = dv::kSongNone;
    bool holds = false;
    uint32_t stopTick = 0;
    int32_t runs = 0, stops = 0, loads = 0;
    std::string lastFile;
    double lastRate = 0.0;

    bool SongLoaded() const override { return state != dv::kSongNone; }
    void SequencerTick(int32_t) override {}
    int64_t SongSampleCounter() const override { return 0; }
    void SetSongTempo(double) override {}
    void SetSongSampleRate(double) override {}
    void LoadSong(const std::string& file, double rate) override {
        ++loads;
        lastFile = file;
        lastRate = rate;
        holds = true;
        state = dv::kSongLoaded;
    }
    void StartSong() override { state = dv::kSongStarted; }
    void StopSong() override {
        ++stops;
        holds = false;
        state = dv::kSongNone;
    }
    void RunSong() override {
        ++runs;
        if (state == dv::kSongLoaded || state == dv::kSongStarted || state == dv::kSongPaused)
            state = dv::kSongRunning;
        else if (state == dv::kSongRunning)
            state = dv::kSongPaused;
    }
    int32_t SongState() const override { return state; }
    bool HoldsSong() const override { return holds; }
    uint32_t StopTick() const override { return stopTick; }
    void SetStopTick(uint32_t t) override { stopTick = t; }
    void SetSyncStop() override {}
    void ResetStartTick() override {}
    void MeasureJumpForward() override {}
    void MeasureJumpBack() override {}
    std::string SequencerStatusText() override { return "bar 1"; }
    std::vector<dv::DisplaySegment> DisplayLine() override { return line; }
    std::vector<dv::DisplaySegment> line;
    int32_t CueMode() const override { return cueMode; }
    void SetCueMode(int32_t mode) override { cueMode = mode; }
    int32_t cueMode = 1;
};

struct DolvaneFixture {
    // The engine stays loaded between the hosts of a test run, as in a program that reloads its
    // synthesizer: its process-wide tables are built once, not for every host. One instance opened
    // and closed here builds them: under the sanitizers on a busy machine of two processors the
    // build took close to the ten seconds a host waits for effOpen before it gives the slot up.
    DolvaneFixture() {
        static os::Library resident;
        if (!resident.isOpen() && resident.open(mvtest::FromProgram(MV_ENGINE_LIBRARY))) {
            auto entry = reinterpret_cast<vst::PluginEntryProc>(resident.symbol("VSTPluginMain"));
            vst::AEffect* effect = entry != nullptr ? entry(&versionOnlyHost) : nullptr;
            EXPECT_NE(effect, nullptr) << "the engine refused an instance";
            if (effect != nullptr) {
                effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
                effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
            }
        }
    }
    static intptr_t VST_CALL versionOnlyHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        return opcode == vst::audioMasterVersion ? 2400 : 0;
    }
    mvtest::TempDir dir;
    midi::VirtualMidi midi;
    dv::HeadlessDialogs dialogs{nullptr};
    dv::IHostDialogs* service = &dialogs; // the dialogs the next host is made with
    uint32_t clock = 100000;
    int64_t slept = 0;
    int32_t sleeps = 0;
    FakeSequencer* song = nullptr;
    bool realSequencer = false; // the next host plays songs with the program's own player
    std::unique_ptr<dv::DolvaneHost> host;
    // Changes the environment of the next host (windows give editor parents).
    std::function<void(dv::HostEnvironment&)> customize;

    // The engine's folder is the program's: the default synthesizer is the engine built beside it.
    static std::string engineFolder() {
        return std::filesystem::path(mvtest::FromProgram(MV_ENGINE_LIBRARY)).parent_path().string() + "/";
    }
    std::string registryPath() const { return dir.path("config/Registry.ini"); }
    std::string dataFolder() const { return dir.path("data"); }
    std::string settingsFile() const { return dataFolder() + "/Dolvane/Dolvane.ini"; }

    // A host not yet started; withSequencer gives it the fake song player.
    dv::DolvaneHost& make(bool withSequencer = false) {
        host.reset();
        song = nullptr;
        dv::HostEnvironment env;
        env.ProgramFolder = engineFolder();
        env.DataFolder = dataFolder();
        env.RegistryPath = registryPath();
        env.Midi = &midi;
        env.ListAudioDevices = false;
        env.Dialogs = service;
        env.SleepMs = [this](uint32_t ms) {
            ++sleeps;
            slept += ms;
            clock += ms;
        };
        env.TickCount = [this] { return clock; };
        if (realSequencer)
            env.MakeSequencer = [](dv::ISequencerHost& h) { return std::make_unique<dv::Sequencer>(h); };
        else if (withSequencer)
            env.MakeSequencer = [this](dv::ISequencerHost& h) {
                auto s = std::make_unique<FakeSequencer>(h);
                song = s.get();
                return std::unique_ptr<dv::ISequencer>(std::move(s));
            };
        if (customize) customize(env);
        host = std::make_unique<dv::DolvaneHost>(env);
        audio::OfflineSettings& offline = host->Core().Audio.Offline();
        offline.mode = audio::OfflineMode::Stepped;
        offline.bufferSize = 256;
        offline.sampleRate = 48000.0;
        host->Trust().TrustFolder(
            std::filesystem::path(mvtest::FromProgram(DV_TEST_PLUGIN)).parent_path().string());
        return *host;
    }

    // Offline on the first pair, rendering in the switch (deterministic).
    static dv::StartupOverrides offline() {
        dv::StartupOverrides o;
        o.Configuration = {{"ASIO.Driver", "Offline"}};
        o.FirstOutputOnPair1 = true;
        o.RenderInSwitch = true;
        return o;
    }

    dv::DolvaneHost& start(std::vector<std::string> args = {}, bool withSequencer = false,
                           const dv::StartupOverrides& overrides = offline()) {
        make(withSequencer);
        host->Start(args, overrides);
        return *host;
    }

    void writeSettings(const std::string& text) const {
        std::filesystem::create_directories(dataFolder() + "/Dolvane");
        dir.write("data/Dolvane/Dolvane.ini", text);
    }

    void step(int32_t blocks) {
        auto* driver = dynamic_cast<audio::OfflineDriver*>(host->Core().Audio.Driver());
        ASSERT_NE(driver, nullptr);
        for (int32_t i = 0; i < blocks; ++i) ASSERT_TRUE(driver->Step());
    }

    std::string errors() const {
        std::string all;
        for (const std::string& e : dialogs.Errors) all += e + "\n";
        return all;
    }
};

} // namespace dvtest
