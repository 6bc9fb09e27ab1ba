// The song player: loading a song with its device list, and the tick's delivery of every event at
// its compiled time plus the start delay, in frames of any length.
#include "host/sequence/Sequencer.h"

#include "host/sequence/SequenceError.h"
#include "host/sequence/TrackCompiler.h"
#include "host/sequence/TrackText.h"
#include "platform/midi/VirtualMidi.h"
#include "platform/os/Files.h"
#include "tests/host/sequence/PlayerTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace dv {
namespace {

using namespace dv::test;

std::string dataDir() {
    const char* root = std::getenv("MV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/sequence/player/";
}

// The loaded tracks' short messages as (time + delay, message, port) of what must arrive.
std::vector<Sent> compiledEvents(const Sequencer& seq, int32_t delay) {
    std::vector<Sent> out;
    for (const TTrack& t : seq.Tracks()) {
        const int32_t port = -seq.Song().Devices.at(static_cast<size_t>(t.Device)).Port - 1;
        for (const TEvent& e : t.Events)
            if (!e.Procedure && (e.Message & 0xFF) < 0xF0)
                out.push_back({int64_t(e.Time) + delay, static_cast<uint32_t>(e.Message), port});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Sent& a, const Sent& b) { return a.Sample < b.Sample; });
    return out;
}

class SequencerPlay : public ::testing::TestWithParam<std::tuple<double, int32_t>> {};

TEST_P(SequencerPlay, EveryEventArrivesAtItsTimePlusTheStartDelay) {
    const auto [rate, frame] = GetParam();
    RecordingHost host;
    Sequencer seq(host);
    seq.LoadSong(dataDir() + "Song.seq", rate);
    ASSERT_TRUE(host.Errors.empty()) << host.Errors.front();
    ASSERT_EQ(seq.SongState(), kSongLoaded);
    ASSERT_EQ(seq.TrackCount(), 2);
    const int32_t spc = seq.Song().SamplesPerClock;
    EXPECT_EQ(spc, static_cast<int32_t>(static_cast<float>(rate / (125.0 * 24 / 60))));

    seq.StartSong();
    const int32_t delay = seq.StartDelay();
    EXPECT_EQ(delay, spc * 6);
    // Initial values go out at start, before any frame.
    std::vector<Sent> initial = host.Midi;
    host.Midi.clear();
    EXPECT_EQ(initial,
              (std::vector<Sent>{{0, 0xB0 | 15 | 7 << 8 | 127 << 16, 1}, {0, 0xD0 | 15 | 40 << 8, 1}}));

    seq.RunSong();
    ASSERT_EQ(seq.SongState(), kSongRunning);
    playToEnd(seq, host, frame);
    EXPECT_EQ(seq.SongState(), kSongFinished);
    EXPECT_EQ(host.Finished, 1);

    // What the compiler made of each track must arrive on its port, at its time plus the delay.
    std::vector<Sent> got;
    for (const Sent& s : host.Midi) {
        const uint32_t status = s.Message & 0xFF;
        if (status >= 0xF0 || ((status & 0xF0) == 0xB0 && (s.Message >> 8 & 0xFF) == 123)) continue;
        got.push_back(s);
    }
    std::stable_sort(got.begin(), got.end(),
                     [](const Sent& a, const Sent& b) { return a.Sample < b.Sample; });
    const std::vector<Sent> expected = compiledEvents(seq, delay);
    EXPECT_EQ(got, expected);
    // The first notes of both tracks, by hand: C3 on channel 1 of port 0, C2 on channel 16 of port 1
    // (the initial controller values compile into the bass track as well).
    const auto firstWith = [&](uint32_t status) {
        for (const Sent& s : got)
            if ((s.Message & 0xFF) == status) return s;
        return Sent{};
    };
    EXPECT_EQ(firstWith(0x90), (Sent{delay, 0x90 | 0x3C << 8 | 100 << 16, 0}));
    EXPECT_EQ(firstWith(0x9F), (Sent{delay, 0x9F | 0x30 << 8 | 100 << 16, 1}));
    EXPECT_EQ(firstWith(0xBF), (Sent{delay, 0xBF | 7 << 8 | 127 << 16, 1}));
}

INSTANTIATE_TEST_SUITE_P(RatesAndFrames, SequencerPlay,
                         ::testing::Combine(::testing::Values(44100.0, 48000.0),
                                            ::testing::Values(64, 512, 1000)));

} // namespace
} // namespace dv

namespace dv {
namespace {

using namespace dv::test;

struct Loaded {
    RecordingHost host;
    Sequencer seq{host};
    explicit Loaded(const std::string& song = "Song.seq", double rate = 44100) {
        seq.LoadSong(dataDir() + song, rate);
    }
};

TEST(SequencerTransport, StartAndTheFirstClockGoToTheFirstInternalPortAheadOfTheSong) {
    Loaded l;
    l.seq.RunSong(); // loaded: starts and runs in one press
    ASSERT_EQ(l.seq.SongState(), kSongRunning);
    const int32_t delay = l.seq.StartDelay();
    EXPECT_EQ(delay, 882 * 6);
    for (int32_t k = 0; k < 200; ++k, l.host.FrameBase += 64) l.seq.SequencerTick(64);
    const std::vector<Sent> clocks = withStatus(l.host.Midi, 0xF8);
    const std::vector<Sent> starts = withStatus(l.host.Midi, 0xFA);
    ASSERT_GE(clocks.size(), 3u);
    ASSERT_EQ(starts.size(), 1u);
    // The first clock, Start, then the song's first events, all at the first sample played.
    EXPECT_EQ(clocks[0].Sample, delay);
    // (The tracks' initial values went out at the start, before the delay.)
    const auto played = std::find_if(l.host.Midi.begin(), l.host.Midi.end(),
                                     [delay](const Sent& m) { return m.Sample >= delay; });
    ASSERT_GE(l.host.Midi.end() - played, 3);
    EXPECT_EQ(played[0], (Sent{delay, 0xF8, 0}));
    EXPECT_EQ(played[1], (Sent{delay, 0xFA, 0}));
    EXPECT_EQ(played[2].Sample, delay) << "the song's first event plays with them";
    EXPECT_LT(played[2].Message & 0xF0, 0xF0u);
    for (size_t k = 0; k < clocks.size(); ++k) {
        EXPECT_EQ(clocks[k].Port, 0) << "only the first internal port keeps its clock";
        if (k > 0) {
            EXPECT_EQ(clocks[k].Sample - clocks[k - 1].Sample, 882);
        }
    }
}

TEST(SequencerTransport, RunPausesAndResumesAtThePosition) {
    Loaded l;
    l.seq.RunSong();
    for (int32_t k = 0; k < 100; ++k, l.host.FrameBase += 64) l.seq.SequencerTick(64);
    const int32_t position = l.seq.SongPosition();
    l.host.Midi.clear();
    l.seq.RunSong();
    EXPECT_EQ(l.seq.SongState(), kSongPaused);
    // The two first notes sound: both end, and no stop goes out on a pause.
    EXPECT_EQ(withStatus(l.host.Midi, 0x80).size(), 1u);
    EXPECT_EQ(withStatus(l.host.Midi, 0x8F).size(), 1u);
    EXPECT_TRUE(withStatus(l.host.Midi, 0xFC).empty());
    l.seq.SequencerTick(64);
    EXPECT_EQ(l.seq.SongPosition(), position);
    l.seq.RunSong();
    EXPECT_EQ(l.seq.SongState(), kSongRunning);
    l.seq.SequencerTick(64);
    EXPECT_EQ(l.seq.SongPosition(), position + 64);
    l.seq.StopSong();
    EXPECT_EQ(l.seq.SongState(), kSongNone);
    EXPECT_FALSE(withStatus(l.host.Midi, 0xFC).empty());
}

TEST(SequencerTransport, TempoChangeScalesTheSongAndRefusesNonsense) {
    Loaded l;
    l.seq.StartSong();
    const int32_t firstEnd = l.seq.Tracks()[0].Events.back().Time;
    l.seq.SetSongTempo(62.5);
    EXPECT_EQ(l.seq.Song().SamplesPerClock, 1764);
    EXPECT_EQ(l.seq.Tracks()[0].Events.back().Time, firstEnd * 2);
    for (double bad : {0.0, -10.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        l.seq.SetSongTempo(bad);
        EXPECT_EQ(l.seq.Song().SamplesPerClock, 1764) << bad;
    }
    // A tempo following a MIDI clock changes with every clock: the clock's length must not creep.
    for (int32_t k = 0; k < 500; ++k) l.seq.SetSongTempo(k % 2 == 0 ? 125.1 : 124.9);
    EXPECT_EQ(l.seq.Song().SamplesPerClock, 882); // 44100 / (124.9 x 24 / 60), truncated
    l.seq.SetSongSampleRate(48000);
    EXPECT_EQ(l.seq.Song().SamplesPerClock, 960);
    l.seq.SetSongTempo(1e12); // a clock shorter than a sample
    EXPECT_GE(l.seq.Song().SamplesPerClock, 1);
}

TEST(SequencerLoad, TimingPartNamesAndTheNumberedInstance) {
    struct Case {
        double tempo;
        int32_t instance;
        int32_t samplesPerClock;
        int32_t delay;
    };
    for (const Case& c :
         {Case{125, 0, 882, 5292}, Case{125, 2, 882, 110}, Case{120, 0, 918, 5508}, Case{0, 0, 882, 5292}}) {
        RecordingHost host;
        host.Tempo = c.tempo;
        host.Instance = c.instance;
        Sequencer seq(host);
        seq.LoadSong(dataDir() + "Song.seq", 44100);
        seq.StartSong();
        EXPECT_EQ(seq.Song().SamplesPerClock, c.samplesPerClock) << c.tempo;
        EXPECT_EQ(seq.StartDelay(), c.delay) << c.tempo << " " << c.instance;
        EXPECT_EQ(host.PartNames[0], "Lead Part");
        EXPECT_EQ(host.PartNames[1], "");
        if (c.tempo == 0) {
            EXPECT_EQ(host.Tempo, 125); // the song's BPM becomes the host's
        }
    }
}

TEST(SequencerLoad, FailuresLeaveNothingLoaded) {
    const std::string dir = ::testing::TempDir() + "/seqload/";
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        std::string song;
        std::string error; // "" no message
    };
    std::string many;
    for (int32_t k = 0; k < 513; ++k) many += "[T" + std::to_string(k) + "]\n";
    const Case cases[] = {
        {"OnlySong", "[Song]\nBPM=120\n[Options]\nX\n", ""},
        {"UnknownDevice", "[A]\nDevice=ZZ\n", "Unknown Device: ZZ"},
        {"MissingFile", "[A]\nFile=Nope.trk\n", "Invalid Track: " + dir + "Nope.trk"},
        {"TooMany", many, "Too Many Tracks: 513 (at most 512)"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + c.name + ".seq";
        ASSERT_TRUE(os::writeFileAtomic(path, c.song));
        RecordingHost host;
        Sequencer seq(host);
        seq.LoadSong(path, 44100);
        EXPECT_EQ(seq.SongState(), kSongNone) << c.name;
        if (c.error.empty())
            EXPECT_TRUE(host.Errors.empty()) << c.name;
        else
            EXPECT_EQ(host.Errors, std::vector<std::string>{c.error}) << c.name;
    }
    RecordingHost host;
    Sequencer seq(host);
    seq.LoadSong(dir + "Absent.seq", 44100);
    EXPECT_EQ(host.Errors, std::vector<std::string>{"Invalid Song: " + dir + "Absent.seq"});
}

// A compile error names the line of the track file it stands on, counted as an editor counts them:
// blank and comment lines, several statements on one line, CR LF ends, lines the song adds first.
TEST(SequencerLoad, TrackErrorsNameTheirLineInTheTrackFile) {
    const std::string dir = ::testing::TempDir() + "/seqlines/";
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        const char* section; // the song's track section, without File=
        const char* track;
        const char* error;
    } cases[] = {
        {"Fourth", "", "C4 Q 100\n\n; a comment\nXYZ 1\nC4 Q 100\n", "line 4: Invalid Command: XYZ 1"},
        {"SecondPiece", "", "C4 Q 100\nD4 Q 90 | XYZ 2\n", "line 2: Invalid Command: XYZ 2"},
        {"CrLf", "", "C4 Q 100\r\nE4 Q 90\r\nXYZ 3\r\n", "line 3: Invalid Command: XYZ 3"},
        {"AfterSongLines", "CC7=100\nCAT=20\n", "XYZ 4\n", "line 1: Invalid Command: XYZ 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string track = dir + c.name + ".trk";
        ASSERT_TRUE(os::writeFileAtomic(track, c.track));
        const std::string song = dir + c.name + ".seq";
        ASSERT_TRUE(os::writeFileAtomic(song, std::string("[A]\nFile=") + c.name + ".trk\n" + c.section));
        RecordingHost host;
        Sequencer seq(host);
        seq.LoadSong(song, 44100);
        EXPECT_EQ(host.Errors, std::vector<std::string>{track + "[1]: " + c.error});
    }
}

} // namespace
} // namespace dv

namespace dv {
namespace {

using namespace dv::test;

// A song of 152 bars (9.5 sections, so 10 of them) at a low rate to keep the test short.
class SequencerJumps : public ::testing::TestWithParam<std::tuple<int32_t, int32_t, int32_t>> {};

TEST_P(SequencerJumps, ForwardPressesInTheThirdSection) {
    const auto [presses, backPresses, expectedSection] = GetParam();
    const std::string dir = ::testing::TempDir() + "/seqjump/";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(os::writeFileAtomic(dir + "Long.seq", "[Long]\n"));
    ASSERT_TRUE(os::writeFileAtomic(dir + "Long.Inc", "Repeat 1 152\nC3 f 100\nEnd\n"));
    RecordingHost host;
    Sequencer seq(host);
    seq.MeasureJumpForward(); // before any start: nothing to change
    seq.LoadSong(dir + "Long.seq", 4410);
    ASSERT_EQ(seq.SongState(), kSongLoaded) << (host.Errors.empty() ? "" : host.Errors.front());
    seq.RunSong();
    const int32_t section = seq.Song().SectionLength;
    while (seq.SongState() == kSongRunning && seq.SongPosition() < 2 * section + 100) seq.SequencerTick(256);
    ASSERT_EQ(seq.SectionIndex(), 2);
    for (int32_t k = 0; k < presses; ++k) seq.MeasureJumpForward();
    for (int32_t k = 0; k < backPresses; ++k) seq.MeasureJumpBack();
    // Until the third section has ended (a jump back ends the wait too).
    for (int32_t before = seq.SongPosition(); seq.SongState() == kSongRunning &&
                                              seq.SongPosition() < 3 * section + 100 &&
                                              seq.SongPosition() >= before;) {
        before = seq.SongPosition();
        seq.SequencerTick(256);
    }
    seq.SequencerTick(256); // a song past its end finishes at the next sample
    if (expectedSection < 0) {
        EXPECT_EQ(seq.SongState(), kSongFinished);
    } else {
        EXPECT_EQ(seq.SongState(), kSongRunning);
        EXPECT_EQ(seq.SectionIndex(), expectedSection);
        EXPECT_EQ(seq.SongPosition() / section, expectedSection);
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, SequencerJumps,
                         ::testing::Values(std::make_tuple(0, 0, 3), std::make_tuple(2, 0, 5),
                                           std::make_tuple(12, 0, -1), std::make_tuple(0, 1, 2),
                                           std::make_tuple(0, 9, 0)));

// What an outside MIDI output receives (on the sender's thread).
class ReceivedMidi final : public midi::IMidiInputSink {
public:
    void ShortMessage(uint32_t packed) override {
        std::lock_guard hold(lock_);
        messages_.push_back(packed);
    }
    void SysEx(const uint8_t* data, size_t size) override {
        std::lock_guard hold(lock_);
        sysEx_.emplace_back(data, data + size);
    }
    std::vector<uint32_t> Messages() {
        std::lock_guard hold(lock_);
        return messages_;
    }
    std::vector<std::vector<uint8_t>> SysExMessages() {
        std::lock_guard hold(lock_);
        return sysEx_;
    }

private:
    std::mutex lock_;
    std::vector<uint32_t> messages_;
    std::vector<std::vector<uint8_t>> sysEx_;
};

TEST(SequencerOutputs, AnOutsideDeviceGetsStartAndTheFirstClockFirstAndAClockPerClockLength) {
    const std::string dir = ::testing::TempDir() + "/seqout/";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(os::writeFileAtomic(dir + "Out.seq", "[T]\nFile=T.trk\nDevice=EX\nChannel=2\n"));
    ASSERT_TRUE(os::writeFileAtomic(
        dir + "Out.Ini",
        "[Devices]\nCount=2\n[Device1]\nName=MV\n[Device2]\nDevice=  ext synth \nName=EX\n"));
    ASSERT_TRUE(os::writeFileAtomic(dir + "T.trk", "C3 Q 100\nBYTE F0 7E 01 F7\nM 2:0\nE3 Q 90\n"));
    midi::VirtualMidi system;
    system.AddPort("Other");
    const int32_t port = system.AddPort("Ext Synth");
    ReceivedMidi received;
    std::unique_ptr<midi::MidiInputPort> input = system.CreateInput();
    std::string error;
    ASSERT_TRUE(input->Open(port, &received, error)) << error;

    RecordingHost host;
    host.Outputs = &system;
    Sequencer seq(host);
    seq.LoadSong(dir + "Out.seq", 44100);
    ASSERT_TRUE(host.Errors.empty()) << host.Errors.front();
    seq.RunSong();
    const int32_t played = 100000;
    const int32_t delay = seq.StartDelay();
    for (int32_t done = 0; done < delay + played; done += 100) seq.SequencerTick(100);
    seq.StopSong(); // sends what is queued, then closes the output
    input->Close();

    const std::vector<uint32_t> m = received.Messages();
    const auto firstClock = std::find(m.begin(), m.end(), 0xF8u);
    ASSERT_TRUE(firstClock != m.end() && firstClock + 1 != m.end());
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], 0xF8u) << "the first clock";
    EXPECT_EQ(m[1], 0xFAu) << "then Start with it, before any note";
    EXPECT_EQ(std::count(m.begin(), m.end(), 0xFAu), 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), 0xF8u), (played - 1) / 882 + 1);
    EXPECT_NE(std::find(m.begin(), m.end(), uint32_t(PackMessage(0x91, 60, 100))), m.end());
    EXPECT_EQ(m.back(), 0xFCu);
    EXPECT_EQ(received.SysExMessages(), (std::vector<std::vector<uint8_t>>{{0xF0, 0x7E, 0x01, 0xF7}}));
    EXPECT_TRUE(withStatus(host.Midi, 0x91).empty()) << "the outside device's notes stay outside";

    // A device list naming an output that does not exist.
    ASSERT_TRUE(
        os::writeFileAtomic(dir + "Out.Ini", "[Devices]\nCount=2\n[Device2]\nDevice=Nowhere\nName=EX\n"));
    seq.LoadSong(dir + "Out.seq", 44100);
    EXPECT_EQ(seq.SongState(), kSongNone);
    EXPECT_EQ(host.Errors, std::vector<std::string>{"Unknown Device: Nowhere"});
}

} // namespace
} // namespace dv
