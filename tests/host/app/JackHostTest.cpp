// The host on a real JACK server (dummy driver, a server of the test's own): real plug-ins in the
// slots, notes through JACK MIDI, the output recorded by a JACK client and by the recorder in all
// four formats, each read back by sox.
#include "host/audio/HostCore.h"
#include "platform/jackprobe/JackProbe.h"
#include "platform/midi/RtMidiSystem.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

struct ServerEnvironment : ::testing::Environment {
    static audio::JackServer* server;
    static std::string error;
    void SetUp() override {
        server = new audio::JackServer;
        if (!server->Start("dv-test", 48000, 256, 8, 10, error)) {
            delete server;
            server = nullptr;
        }
    }
    void TearDown() override { delete server; }
};
audio::JackServer* ServerEnvironment::server = nullptr;
std::string ServerEnvironment::error;
const auto* const serverEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double rms(const std::vector<float>& s, int64_t from, int64_t to) {
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// sox's "RMS amplitude" of a file; -1 when sox cannot read it.
double soxRms(const std::string& file) {
    FILE* pipe = popen(("sox '" + file + "' -n stat 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1.0;
    char line[256];
    double value = -1.0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        if (text.rfind("RMS     amplitude:", 0) == 0) value = std::stod(text.substr(18));
    }
    pclose(pipe);
    return value;
}

// A host core on the JACK server this process's clients go to, its first output pair routed;
// driver: the JACK driver's index, -1 when none is listed.
struct JackCore {
    std::unique_ptr<midi::MidiSystem> midi = midi::createRtMidiSystem(midi::RtMidiApi::Jack, "Dolvane");
    dv::HostCore core{*midi};
    int32_t driver = -1;
    JackCore() {
        core.LogFolder = mvtest::PrivateFolders::dir->path("");
        core.Path.OutputSelection[0] = 1;
        core.Audio.SetClientName("Dolvane");
        driver = core.Audio.FindDriver("JACK");
    }
};

// resendEvery: frames of silence after which the chord is sent again (0: sent once). A plug-in that
// skips a block while its own thread holds its state (ZynAddSubFX does, for longer on a busy machine
// under a sanitizer) loses that block's notes as a host never may.
void playThroughJack(const std::vector<std::string>& plugins, const std::string& tag,
                     int64_t resendEvery = 0) {
    ASSERT_NE(ServerEnvironment::server, nullptr) << ServerEnvironment::error;
    for (const std::string& p : plugins)
        ASSERT_TRUE(std::filesystem::exists(p)) << p << " is not installed (scripts/install-deps)";
    audio::JackProbe probe;
    std::string error;
    ASSERT_TRUE(probe.Open("probe", 2, 48000 * 90, error))
        << error; // loading the slots may be slow on a busy machine

    JackCore jack;
    dv::HostCore& core = jack.core;
    const int32_t driver = jack.driver;
    ASSERT_GE(driver, 0) << "no JACK driver listed";
    for (size_t s = 0; s < plugins.size(); ++s)
        ASSERT_NO_THROW(core.LoadSlot(static_cast<int32_t>(s), plugins[s]));
    ASSERT_TRUE(core.StartDriver(driver, error)) << error;
    EXPECT_EQ(core.Audio.SampleRate(), 48000.0);
    EXPECT_EQ(core.Path.BlockLength(), 256);

    const auto& names = core.Inputs[0]->DeviceNames();
    int32_t keys = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find(probe.MidiPortName()) != std::string::npos) keys = static_cast<int32_t>(i);
    ASSERT_GE(keys, 0) << "the probe's MIDI port is not listed";
    ASSERT_NO_THROW(core.Inputs[0]->Open(keys));

    const auto outputs = probe.Ports("Dolvane.*:outport", true);
    ASSERT_GE(outputs.size(), 2u);
    ASSERT_TRUE(probe.Connect(outputs[0], probe.InputPortName(0)));
    ASSERT_TRUE(probe.Connect(outputs[1], probe.InputPortName(1)));

    // The input's connection to the probe is the server's to make: a note sent before it reaches
    // nobody (the bound only against a hang).
    const auto connectBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (probe.MidiConnections() == 0 && std::chrono::steady_clock::now() < connectBy) sleepMs(5);
    ASSERT_GT(probe.MidiConnections(), 0) << "the host's MIDI input is not connected to the probe";
    auto chord = [&] {
        for (uint8_t key : {48, 52, 55, 60}) probe.SendAtNextCycle(0x90, key, 100);
    };
    chord();
    // The held chord sounds once the slots get to it: a plug-in that is slow to start under a
    // sanitizer on a busy machine begins late, a host that drops the notes never. Read a tenth of a
    // second at a time, for up to 20 s of the server's frames.
    constexpr int64_t kPiece = 4800;
    int64_t soundFrom = probe.Recorded();
    const int64_t heardBy = soundFrom + 20 * 48000;
    int64_t sentAt = soundFrom;
    int32_t sent = 1;
    bool heard = false;
    while (!heard && soundFrom + kPiece <= heardBy) {
        ASSERT_TRUE(probe.WaitRecorded(soundFrom + kPiece)) << "the server stopped at " << probe.Recorded();
        heard = rms(probe.Samples(0), soundFrom, soundFrom + kPiece) > 0.003 &&
                rms(probe.Samples(1), soundFrom, soundFrom + kPiece) > 0.003;
        if (heard) break;
        soundFrom += kPiece;
        if (resendEvery > 0 && soundFrom - sentAt >= resendEvery) {
            chord();
            sentAt = soundFrom;
            ++sent;
        }
    }
    ASSERT_TRUE(heard) << tag << ": the chord (sent " << sent
                       << " times) is not heard through JACK within 20 s of the server's frames";
    ::testing::Test::RecordProperty("chords_sent", sent);
    const char* formats[] = {"pcm16", "pcm24", "pcm32", "float"};
    std::vector<std::string> files;
    for (int32_t f = 1; f <= 4; ++f) {
        files.push_back(mvtest::PrivateFolders::dir->path(tag + "-" + formats[f - 1] + ".wav"));
        core.Recorder.RecordingSeconds = 2;
        const int64_t at = probe.Recorded();
        ASSERT_TRUE(core.Recorder.StartRecording(files.back(), f));
        // 0.4 s of the server's cycles, however long a busy machine takes to run them.
        ASSERT_TRUE(probe.WaitRecorded(at + 19200)) << "the server stopped at " << probe.Recorded();
        std::string stopError;
        ASSERT_TRUE(core.Recorder.StopRecording([&] { return core.Path.QuiesceRealTime(1000); },
                                                core.Path.DriverRate(), stopError))
            << stopError;
    }
    ASSERT_TRUE(probe.WaitRecorded(soundFrom + 48001)) << "the server stopped at " << probe.Recorded();
    const int64_t end = probe.Recorded();
    core.ProcessCommands();
    EXPECT_TRUE(core.Path.EngineRunning.load()) << "no plug-in failed";
    core.Shutdown();
    probe.Close();

    ASSERT_GT(end, soundFrom + 48000);
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_GT(rms(probe.Samples(c), soundFrom, end), 0.003) << tag << " channel " << c << " through JACK";
        for (int64_t i = 0; i < end; ++i) ASSERT_LE(std::fabs(probe.Samples(c)[i]), 1.0f);
    }
    for (const std::string& file : files) {
        const double level = soxRms(file);
        EXPECT_GT(level, 0.003) << file << " read back by sox";
    }
}

TEST(JackHost, AmsynthMVerbAndLspCompressorInTheSlots) {
    playThroughJack({"/usr/lib/vst/amsynth_vst.so", "/usr/lib/vst/MVerb-vst.so",
                     "/usr/lib/vst/lsp-plugins/compressor-stereo.so"},
                    "amsynth");
}

TEST(JackHost, ZynAddSubFxWithItsReverb) {
    playThroughJack({"/usr/lib/vst/ZynAddSubFX.so", "/usr/lib/vst/ZynReverb.so"}, "zyn", 2 * 48000);
}

// A server that refuses a client's connections of its own ports to other clients' ("-a E") fails
// RtAudio's start after the client is active, as a server too busy to answer in time does: the
// device's ports then exist and play nothing while the host counted it started. The host's start
// leaves the outputs unconnected instead, and the server's cycles reach the path.
TEST(JackHost, AServerThatRefusesTheOutputsConnectionsStillRunsThePath) {
    audio::JackServer refusing;
    std::string error;
    ASSERT_TRUE(refusing.Start("dv-refuse", 48000, 256, 2, 2, error, {"-a", "E"})) << error;
    JackCore jack;
    dv::HostCore& core = jack.core;
    const int32_t driver = jack.driver;
    ASSERT_GE(driver, 0) << "no JACK driver listed";
    ASSERT_TRUE(core.StartDriver(driver, error)) << error;
    const int32_t from = core.Path.BlockCount.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (core.Path.BlockCount.load() < from + 40 && std::chrono::steady_clock::now() < until) sleepMs(5);
    const int32_t blocks = core.Path.BlockCount.load() - from;
    core.ProcessCommands();
    EXPECT_TRUE(core.Path.EngineRunning.load()) << "the device was given up";
    EXPECT_GE(blocks, 40) << "the server's cycles do not reach the path";
    EXPECT_NE(core.Audio.StartNotice().find("are not connected to the device"), std::string::npos)
        << "the unconnected outputs are not said: " << core.Audio.StartNotice();
    core.Shutdown();
}

// Every start of the JACK driver connects the outputs to the device's ports, as the routing says
// (output #1 on the device's first pair): the first start, a start after a stop (an output chosen
// again) and a start after another driver was chosen in between.
TEST(JackHost, EveryStartConnectsTheOutputsToTheDevice) {
    ASSERT_NE(ServerEnvironment::server, nullptr) << ServerEnvironment::error;
    audio::JackProbe probe;
    std::string error;
    ASSERT_TRUE(probe.Open("probe", 0, 48000, error)) << error;
    JackCore jack;
    dv::HostCore& core = jack.core;
    const int32_t driver = jack.driver;
    ASSERT_GE(driver, 0) << "no JACK driver listed";
    const struct {
        const char* what;
        std::function<bool()> start;
    } starts[] = {
        {"the first start", [&] { return core.StartDriver(driver, error); }},
        {"a start after a stop",
         [&] {
             core.Path.StopAudio(false);
             return core.Path.StartAudio(error);
         }},
        {"a start after another driver",
         [&] { return core.StartDriver(0, error) && core.StartDriver(driver, error); }},
    };
    auto connectedTo = [&](const char* playback, const char* outport) {
        for (const std::string& name : probe.Connections(playback))
            if (name.rfind("Dolvane", 0) == 0 && name.find(outport) != std::string::npos) return true;
        return false;
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.start()) << error;
        // Made by the start itself; a busy machine gets time to show them.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(connectedTo("system:playback_1", ":outport 0") &&
                 connectedTo("system:playback_2", ":outport 1")) &&
               std::chrono::steady_clock::now() < until)
            sleepMs(10);
        EXPECT_TRUE(connectedTo("system:playback_1", ":outport 0"));
        EXPECT_TRUE(connectedTo("system:playback_2", ":outport 1"));
        EXPECT_EQ(core.Audio.StartNotice(), "");
    }
    core.Shutdown();
    probe.Close();
}

// Single samples that stand out of the waveform around them: a sample whose distance from the
// midpoint of its neighbours is far above that of the samples near it (64 on either side). A chord
// through a low-passed patch has none.
struct Spike {
    int32_t channel;
    int64_t frame;
    double size, around;
};

std::vector<Spike> isolatedSpikes(const std::vector<float>& s, int32_t channel, int64_t from, int64_t to) {
    std::vector<Spike> found;
    from = std::max<int64_t>(from, 1);
    to = std::min<int64_t>(to, static_cast<int64_t>(s.size()) - 1);
    if (to <= from) return found;
    std::vector<double> bend(static_cast<size_t>(to - from));
    for (int64_t i = from; i < to; ++i)
        bend[size_t(i - from)] = std::fabs(s[i] - 0.5 * (s[i - 1] + s[i + 1]));
    constexpr int64_t kAround = 64;
    for (int64_t k = 2; k + 2 < static_cast<int64_t>(bend.size()); ++k) {
        const double b = bend[size_t(k)];
        if (b < 0.02 || b < bend[size_t(k - 1)] || b < bend[size_t(k + 1)]) continue; // its own peak
        // The edge of a silent run is a late block (a dropout the host counts as an underrun, which
        // a loaded machine causes), not a sample that stands out.
        const int64_t i = from + k;
        if ((s[i - 1] == 0.0f && s[i - 2] == 0.0f) || (s[i + 1] == 0.0f && s[i + 2] == 0.0f)) continue;
        double sum = 0.0;
        int64_t n = 0;
        for (int64_t j = std::max<int64_t>(0, k - kAround);
             j < std::min<int64_t>(bend.size(), k + kAround + 1); ++j)
            if (std::abs(j - k) > 1) sum += bend[size_t(j)], ++n;
        const double around = n > 0 ? sum / double(n) : 0.0;
        if (b > 20.0 * around) found.push_back({channel, from + k, b, around});
    }
    return found;
}

// The engine in slot 0 on JACK, chords changing every second for eight takes, recorded by a JACK
// client: no take holds a single-sample spike (a block rendered from stale or half-written banks,
// a frame of the engine's rings taken twice).
TEST(JackHost, EngineTakesHoldNoIsolatedSpikes) {
    ASSERT_NE(ServerEnvironment::server, nullptr) << ServerEnvironment::error;
    audio::JackProbe probe;
    std::string error;
    constexpr int64_t kTake = 48000;
    constexpr int32_t kTakes = 8;
    ASSERT_TRUE(probe.Open("probe", 2, kTake * (kTakes + 60), error)) << error;
    JackCore jack;
    dv::HostCore& core = jack.core;
    const int32_t driver = jack.driver;
    ASSERT_GE(driver, 0) << "no JACK driver listed";
    ASSERT_NO_THROW(core.LoadSlot(0, mvtest::FromProgram(MV_ENGINE_LIBRARY)));
    ASSERT_TRUE(core.StartDriver(driver, error)) << error;
    const auto& names = core.Inputs[0]->DeviceNames();
    int32_t keys = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find(probe.MidiPortName()) != std::string::npos) keys = static_cast<int32_t>(i);
    ASSERT_GE(keys, 0) << "the probe's MIDI port is not listed";
    ASSERT_NO_THROW(core.Inputs[0]->Open(keys));
    const auto outputs = probe.Ports("Dolvane.*:outport", true);
    ASSERT_GE(outputs.size(), 2u);
    ASSERT_TRUE(probe.Connect(outputs[0], probe.InputPortName(0)));
    ASSERT_TRUE(probe.Connect(outputs[1], probe.InputPortName(1)));

    std::vector<std::pair<int64_t, int64_t>> takes;
    for (int32_t t = 0; t < kTakes; ++t) {
        const uint8_t root = static_cast<uint8_t>(45 + 3 * t);
        for (uint8_t key : {root, uint8_t(root + 4), uint8_t(root + 7)})
            probe.SendAtNextCycle(0x90, key, 100);
        const int64_t start = probe.Recorded();
        ASSERT_TRUE(probe.WaitRecorded(start + kTake)) << "the server stopped at " << probe.Recorded();
        takes.emplace_back(start + kTake / 10, start + kTake); // past the notes' attacks
        for (uint8_t key : {root, uint8_t(root + 4), uint8_t(root + 7)}) probe.SendAtNextCycle(0x80, key, 0);
    }
    core.ProcessCommands();
    EXPECT_TRUE(core.Path.EngineRunning.load()) << "no plug-in failed";
    const int64_t lateBlocks = core.Path.Underruns.load();
    core.Shutdown();
    probe.Close();

    std::vector<Spike> spikes;
    double heard = 0.0;
    for (const auto& [from, to] : takes)
        for (int32_t c = 0; c < 2; ++c) {
            heard = std::max(heard, rms(probe.Samples(c), from, to));
            for (const Spike& s : isolatedSpikes(probe.Samples(c), c, from, to)) spikes.push_back(s);
        }
    EXPECT_GT(heard, 0.003) << "the chords sound";
    for (size_t i = 0; i < spikes.size() && i < 10; ++i) {
        const Spike& k = spikes[i];
        const std::vector<float>& s = probe.Samples(k.channel);
        ADD_FAILURE() << "a spike on channel " << k.channel << " at frame " << k.frame << " ("
                      << k.frame % 256 << " into a cycle): " << k.size << " against " << k.around
                      << " around it; samples " << s[size_t(k.frame - 2)] << " " << s[size_t(k.frame - 1)]
                      << " [" << s[size_t(k.frame)] << "] " << s[size_t(k.frame + 1)] << " "
                      << s[size_t(k.frame + 2)];
    }
    EXPECT_EQ(spikes.size(), 0u);
    std::printf("%lld late blocks (silent) in the run\n", static_cast<long long>(lateBlocks));
}

// A first start with a fresh home and no driver on the command line: the JACK driver chosen in the
// Audio menu plays at once on its first pair; the MIDI menu then lists JACK MIDI's sources (the
// program started on ALSA's), and the source chosen there is opened again at the next start.
TEST(JackHost, AFirstStartPlaysTheDriverChosenInTheMenuAndKeepsItsMidiSource) {
    ASSERT_NE(ServerEnvironment::server, nullptr) << ServerEnvironment::error;
    audio::JackProbe probe;
    std::string error;
    ASSERT_TRUE(probe.Open("probe", 2, 48000 * 90, error)) << error;
    dvtest::resetControl();
    auto midi = midi::createRtMidiSystem(midi::RtMidiApi::Alsa, "Dolvane");
    dvtest::DolvaneFixture f;
    f.customize = [&](dv::HostEnvironment& env) {
        env.Midi = midi.get();
        env.ListAudioDevices = true;
    };
    const std::string project = f.dir.write(
        "p.dvp", "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) + "\n");
    auto findItem = [](const dv::THostMenu& menu, const std::string& part) {
        for (const dv::THostMenuItem& item : menu.Items)
            if (item.Caption.find(part) != std::string::npos) return &item;
        return static_cast<const dv::THostMenuItem*>(nullptr);
    };
    {
        dv::DolvaneHost& host = f.start({project}, false, dv::StartupOverrides{});
        ASSERT_EQ(f.errors(), "");
        EXPECT_EQ(findItem(host.MidiInputMenus[0], probe.MidiPortName()), nullptr)
            << "ALSA lists no JACK port";
        const dv::THostMenuItem* jack = findItem(host.AsioMenu, "JACK");
        ASSERT_NE(jack, nullptr);
        host.AsioDriverClick(jack->Tag);
        ASSERT_EQ(f.errors(), "");
        EXPECT_EQ(host.Core().Path.OutputSelection[0], 1) << "output #1 on the first pair";
        ASSERT_TRUE(host.Core().Path.EngineRunning.load());

        const dv::THostMenuItem* source = findItem(host.MidiInputMenus[0], probe.MidiPortName());
        ASSERT_NE(source, nullptr) << "JACK MIDI's sources are listed";
        host.MidiInputClick(source->Tag);
        ASSERT_EQ(f.errors(), "");
        const auto outputs = probe.Ports("Dolvane.*:outport", true);
        ASSERT_GE(outputs.size(), 2u);
        ASSERT_TRUE(probe.Connect(outputs[0], probe.InputPortName(0)));
        ASSERT_TRUE(probe.Connect(outputs[1], probe.InputPortName(1)));
        sleepMs(100);
        probe.SendAtNextCycle(0x90, 69, 100);
        // The test plug-in's tone while the key is held, played on output #1: it sounds within a
        // second of the server's frames.
        const int64_t from = probe.Recorded();
        ASSERT_TRUE(probe.WaitRecorded(from + 48000)) << "the server stopped at " << probe.Recorded();
        EXPECT_GT(rms(probe.Samples(0), from, probe.Recorded()), 0.01);
        probe.SendAtNextCycle(0x80, 69, 0);
        host.FormClose();
        ASSERT_EQ(f.errors(), "");
    }
    // The next start: the same driver and output, the same source opened.
    dv::DolvaneHost& again = f.start({project}, false, dv::StartupOverrides{});
    ASSERT_EQ(f.errors(), "");
    EXPECT_EQ(again.Core().Path.OutputSelection[0], 1);
    EXPECT_TRUE(again.Core().Path.EngineRunning.load());
    const dv::THostMenu& menu = again.MidiInputMenus[0];
    const dv::THostMenuItem* checked = nullptr;
    for (const dv::THostMenuItem& item : menu.Items)
        if (item.Checked) checked = &item;
    ASSERT_NE(checked, nullptr);
    EXPECT_NE(checked->Caption.find(probe.MidiPortName()), std::string::npos) << checked->Caption;
    EXPECT_TRUE(again.Core().Inputs[0]->IsOpen());
    again.FormClose();
    probe.Close();
}

} // namespace
