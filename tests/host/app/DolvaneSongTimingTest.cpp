// Where a song's notes land in the synthesizer slot when the program plays it: every note-on at its
// compiled sample plus the start delay, whatever the rate, the MIDI frame, oversampling, a tempo
// change on the way, a start inside the song or a jump.
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using dvtest::DolvaneFixture;

// At 125 BPM a clock is rate / 50 samples: a quarter 24 clocks, a bar 96, a section 1536.
constexpr int64_t kQuarter = 24, kBar = 96, kSection = 1536;

struct TimingCase {
    std::string name;
    double rate;
    int32_t frame; // project [Global] Frame: 0 the block
    bool oversample;
    const char* track;
    // What happens while the song plays: the clock's samples and the program's host.
    std::function<void(DolvaneFixture&, int64_t clock)> during;
    // The note-ons expected, in samples after the start, given the clock's samples and the sample
    // (counted from the start) at which `during` acted.
    std::function<std::vector<int64_t>(int64_t clock, int64_t actedAt)> expected;
    int64_t actAfterClocks; // when `during` acts (0: before the song runs)
    int64_t runClocks;
};

void nothing(DolvaneFixture&, int64_t) {}

const char* const kThreeQuarters = "C3 q 100\nE3 q 100\nG3 q 100\n";
std::vector<int64_t> threeQuarters(int64_t clock, int64_t) {
    const int64_t delay = 6 * clock;
    return {delay, delay + kQuarter * clock, delay + 2 * kQuarter * clock};
}

std::vector<TimingCase> timingCases() {
    std::vector<TimingCase> cases;
    for (double rate : {44100.0, 48000.0})
        for (int32_t frame : {0, 64})
            for (bool oversample : {false, true}) {
                std::string name = std::string(rate == 44100.0 ? "At44k" : "At48k") +
                                   (frame == 0 ? "BlockFrames" : "Frames64") +
                                   (oversample ? "Oversampled" : "");
                cases.push_back({name, rate, frame, oversample, kThreeQuarters, nothing, threeQuarters, 0,
                                 3 * kQuarter + 12});
            }
    // Twice the tempo a bar and a quarter in: what is still to come arrives in half the time.
    const auto tempoChange = [](DolvaneFixture& f, int64_t) { f.host->TempoEditExit("250"); };
    const auto halved = [](int64_t clock, int64_t at) {
        const int64_t delay = 6 * clock, played = at - delay;
        const int64_t e3 = 2 * kBar * clock, g3 = e3 + kQuarter * clock;
        return std::vector<int64_t>{delay, at + (e3 - played) / 2, at + (g3 - played) / 2};
    };
    for (double rate : {44100.0, 48000.0})
        cases.push_back({rate == 44100.0 ? "TempoChangeAt44k" : "TempoChangeAt48kFrames64", rate,
                         rate == 44100.0 ? 0 : 64, false, "C3 q 100\nM 2:0\nE3 q 100\nG3 q 100\n",
                         tempoChange, halved, kBar + kQuarter, 2 * kBar + 2 * kQuarter});
    // GOTO: the song begins at bar 1; the note before it never sounds.
    const auto fromBarOne = [](int64_t clock, int64_t) {
        const int64_t delay = 6 * clock;
        return std::vector<int64_t>{delay, delay + kQuarter * clock};
    };
    for (bool oversample : {false, true})
        cases.push_back({oversample ? "GotoAt48kOversampled" : "GotoAt44kFrames64",
                         oversample ? 48000.0 : 44100.0, oversample ? 0 : 64, oversample,
                         "GOTO 1:0\nC3 q 100\nM 1:0\nE3 q 100\nG3 q 100\n", nothing, fromBarOne, 0,
                         2 * kBar});
    // JUMP at bar 1 to bar 3: bar 2's note is skipped, bar 3's plays at once.
    cases.push_back({"JumpAt44k", 44100.0, 0, false,
                     "C3 q 100\nM 1:0\nJUMP 3:0\nM 2:0\nE3 q 100\nM 3:0\nG3 q 100\n", nothing,
                     [](int64_t clock, int64_t) {
                         const int64_t delay = 6 * clock;
                         return std::vector<int64_t>{delay, delay + kBar * clock};
                     },
                     0, 3 * kBar});
    // A forward press in the first section: at its end the song goes on from the third.
    const auto press = [](DolvaneFixture& f, int64_t) { f.host->Sequencer().MeasureJumpForward(); };
    const auto skipSection = [](int64_t clock, int64_t) {
        const int64_t delay = 6 * clock;
        return std::vector<int64_t>{delay, delay + kSection * clock, delay + (kSection + kQuarter) * clock};
    };
    for (int32_t frame : {0, 64})
        cases.push_back({frame == 0 ? "SectionJumpAt48k" : "SectionJumpAt44kFrames64Oversampled",
                         frame == 0 ? 48000.0 : 44100.0, frame, frame != 0,
                         "C3 q 100\nM 16:0\nC4 q 100\nM 32:0\nE3 q 100\nG3 q 100\n", press, skipSection, kBar,
                         kSection + 2 * kQuarter});
    return cases;
}

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

class DolvaneSongTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(DolvaneSongTiming, NoteOnsLandAtTheirCompiledSamples) {
    const TimingCase& c = GetParam();
    dvtest::resetControl();
    DolvaneFixture f;
    f.realSequencer = true;
    const std::string project =
        f.dir.write("s.dvp", "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                                 "\n[Global]\nFrame=" + std::to_string(c.frame) + "\n");
    f.dir.write("Song.seq", "[Song]\nBPM=125\n[Lead]\nFile=Lead.trk\n");
    f.dir.write("Lead.trk", c.track);
    dv::DolvaneHost& host = f.make();
    host.Core().Audio.Offline().sampleRate = c.rate;
    host.Start({project}, DolvaneFixture::offline());
    ASSERT_EQ(f.errors(), "");
    if (c.oversample) host.OversampleClick();
    ASSERT_EQ(host.Core().Path.OversampleShift(), c.oversample ? 1 : 0);
    ASSERT_EQ(host.Core().Path.MidiFrameSize(), c.frame == 0 ? 256 : c.frame);
    host.LoadSongCommand(f.dir.path("Song.seq"));
    ASSERT_EQ(f.errors(), "");

    const int64_t clock = static_cast<int64_t>(c.rate) * (c.oversample ? 2 : 1) / 50;
    const dvtest::TestPluginLog& log = dvtest::logOf(host.Core().Vst.VstPlugins(0));
    const int64_t base = log.processed.load();
    const int64_t block = 256 << (c.oversample ? 1 : 0);
    host.SekvoClick(true);
    ASSERT_EQ(host.Sequencer().SongState(), dv::kSongRunning);
    int64_t actedAt = 0;
    if (c.actAfterClocks > 0) {
        f.step(static_cast<int32_t>((6 + c.actAfterClocks) * clock / block));
        actedAt = log.processed.load() - base;
        c.during(f, clock);
    }
    f.step(static_cast<int32_t>((6 + c.runClocks) * clock / block + 2) -
           static_cast<int32_t>(actedAt / block));

    std::vector<int64_t> ons;
    for (int32_t i = 0; i < log.events.load(); ++i) {
        const dvtest::LoggedEvent& e = log.event[i];
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0) ons.push_back(e.position - base);
    }
    EXPECT_EQ(ons, c.expected(clock, actedAt));
}

INSTANTIATE_TEST_SUITE_P(Songs, DolvaneSongTiming, ::testing::ValuesIn(timingCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
