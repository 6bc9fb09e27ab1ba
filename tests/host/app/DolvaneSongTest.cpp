// Songs played through the program: the player ticks once per MIDI frame and the slot hears every
// note at its compiled time plus the start delay.
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"

#include "platform/os/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <vector>

namespace {

using dvtest::DolvaneFixture;

// The left channel of a 16-bit stereo WAV file as the recorder writes it.
std::vector<float> readLeft16(const std::string& path) {
    std::string wav;
    if (!os::readFile(path, wav) || wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0) return {};
    std::vector<float> left;
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (wav.compare(at, 4, "data") == 0) {
            const size_t end = std::min(wav.size(), at + 8 + size);
            for (size_t i = at + 8; i + 4 <= end; i += 4) {
                int16_t v = 0;
                std::memcpy(&v, wav.data() + i, 2);
                left.push_back(static_cast<float>(v) / 32768.0f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

// The amplitude of one frequency in x (Goertzel).
double toneLevel(const std::vector<float>& x, size_t from, size_t to, double hz, double rate) {
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / static_cast<double>(to - from);
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The demo project gives the engine's parts their patches from files beside the project, which the
// engine finds in the project's folder whatever the current folder is; the song it names plays them.
TEST(DolvaneSong, TheDemoProjectSoundsThroughTheEngine) {
    DolvaneFixture f;
    f.realSequencer = true;
    for (const char* name : {"Demo.dvp", "Demo.seq", "Bass.trk", "Chords.trk", "Demo Pad.zq", "Demo Bass.zq"})
        std::filesystem::copy_file(std::string(mvtest::FromProgram(DV_DEMO_FOLDER)) + "/" + name,
                                   f.dir.path(name));
    dv::StartupOverrides overrides = DolvaneFixture::offline();
    overrides.RecordingSeconds = 8;
    dv::DolvaneHost& host = f.start({f.dir.path("Demo.dvp")}, false, overrides);
    ASSERT_EQ(f.errors(), "");
    ASSERT_EQ(host.Sequencer().SongState(), dv::kSongLoaded);
    const std::string wave = f.dir.path("song.wav");
    ASSERT_TRUE(host.BeginRecording(wave, host.Core().Recorder.WaveIndex));
    host.SekvoClick(true);
    ASSERT_EQ(host.Sequencer().SongState(), dv::kSongRunning);
    // At 48 kHz and 125 BPM a bar is 92160 samples and the song starts 5760 samples late; the
    // bass plays C2 through the first bar, A1 through the second.
    constexpr size_t kBar = 92160, kDelay = 5760;
    f.step(static_cast<int32_t>((kDelay + 2 * kBar) / 256 + 8));
    host.StopRecording();
    ASSERT_EQ(f.errors(), "");
    const std::vector<float> left = readLeft16(wave);
    ASSERT_GE(left.size(), kDelay + 2 * kBar);

    EXPECT_LT(rms(left, 0, kDelay - 256), 1e-4) << "nothing sounds before the start delay";
    const size_t bar1 = kDelay + 4800, bar2 = kDelay + kBar + 4800;
    for (size_t from : {bar1, bar2}) EXPECT_GT(rms(left, from, from + kBar - 9600), 0.005) << from;
    const double c2 = 65.406, a1 = 55.0;
    const double c2First = toneLevel(left, bar1, bar1 + kBar - 9600, c2, 48000.0);
    const double c2Second = toneLevel(left, bar2, bar2 + kBar - 9600, c2, 48000.0);
    const double a1First = toneLevel(left, bar1, bar1 + kBar - 9600, a1, 48000.0);
    const double a1Second = toneLevel(left, bar2, bar2 + kBar - 9600, a1, 48000.0);
    EXPECT_GT(c2First, 2.0 * c2Second);
    EXPECT_GT(a1Second, 3.0 * a1First);
    EXPECT_GT(c2First, a1First);
    EXPECT_GT(a1Second, c2Second);
}

// The program with the test plug-in in slot 0 and a song of one track loaded (not yet running).
dv::DolvaneHost& startWithSong(DolvaneFixture& f, const std::string& track) {
    dvtest::resetControl();
    f.realSequencer = true;
    const std::string project = f.dir.write(
        "s.dvp", "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) + "\n");
    f.dir.write("Song.seq", "[Song]\nBPM=125\n[Lead]\nFile=Lead.trk\n");
    f.dir.write("Lead.trk", track);
    dv::DolvaneHost& host = f.start({project});
    host.LoadSongCommand(f.dir.path("Song.seq"));
    return host;
}

TEST(DolvaneSong, NotesReachTheSlotAtTheirCompiledSamples) {
    DolvaneFixture f;
    dv::DolvaneHost& host = startWithSong(f, "C3 q 100\nE3 q 100\nG3 q 100\n");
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

// AUTO reaches the synthesizer in slot 0 only with the parameters it has (the test plug-in has 3).
TEST(DolvaneSong, AutomationStaysInsideTheSlotsParameters) {
    DolvaneFixture f;
    dv::DolvaneHost& host = startWithSong(f, "AUTO 2 0.5\nAUTO 3 0.25\nAUTO 9 0.75\nC3 q 100\n");
    host.SekvoClick(true);
    f.step(200);
    ASSERT_EQ(f.errors(), "");
    const dvtest::TestPluginLog& log = dvtest::logOf(host.Core().Vst.VstPlugins(0));
    EXPECT_EQ(log.params[2], 0.5f);
    EXPECT_EQ(log.params[3], 0.0f);
    EXPECT_EQ(log.params[9], 0.0f);
}

// The display's last third with Ctrl cycles the cue mode 1, 2, 0; other clicks leave it.
TEST(DolvaneSong, CtrlClickInTheDisplaysLastThirdCyclesTheCueMode) {
    DolvaneFixture f;
    dv::DolvaneHost& host = startWithSong(f, "C3 q 100\n");
    struct Click {
        int32_t x;
        bool ctrl;
        int32_t mode;
    };
    const Click clicks[] = {{299, true, 2}, {200, true, 2}, {201, true, 0}, {250, false, 0},
                            {201, true, 1}, {0, true, 1},   {300, true, 2}};
    EXPECT_EQ(host.Sequencer().CueMode(), 1);
    for (const Click& c : clicks) {
        host.OverheadDisplayMouseUp(c.x, 300, c.ctrl);
        EXPECT_EQ(host.Sequencer().CueMode(), c.mode) << c.x << (c.ctrl ? " with Ctrl" : "");
    }
}

} // namespace
