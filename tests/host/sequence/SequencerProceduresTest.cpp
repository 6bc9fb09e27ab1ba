// What the song player's procedures do while a song plays: controller, pressure, NRPN and host
// parameter ramps, one-shot settings, cues with their colours and the status text, jumps, and the
// per-track arpeggiator.
#include "host/sequence/CueDisplay.h"
#include "host/sequence/SeqTime.h"
#include "host/sequence/Sequencer.h"
#include "tests/host/sequence/PlayerTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dv {
namespace {

using namespace dv::test;

constexpr int32_t kQ = 21168;  // a quarter at 44100 Hz and 125 BPM
constexpr int32_t kX = kQ / 4; // a sixteenth
constexpr int32_t kBar = 4 * kQ;

// The channel messages in [from, to) but the all-notes-off of the end.
std::vector<Sent> channelMessages(const std::vector<Sent>& midi, int64_t from, int64_t to, uint32_t lowStatus,
                                  uint32_t highStatus) {
    std::vector<Sent> out;
    for (const Sent& s : midi) {
        const uint32_t status = s.Message & 0xFF;
        if (s.Sample < from || s.Sample >= to || status < lowStatus || status > highStatus) continue;
        if ((status & 0xF0) == 0xB0 && (s.Message >> 8 & 0xFF) == 123) continue;
        out.push_back(s);
    }
    return out;
}

// Note-ons with a velocity (the default devices end notes with velocity 0).
std::vector<Sent> noteOns(const std::vector<Sent>& midi, int64_t from, int64_t to) {
    std::vector<Sent> out;
    for (const Sent& s : channelMessages(midi, from, to, 0x90, 0x9F))
        if ((s.Message >> 16 & 0x7F) != 0) out.push_back(s);
    return out;
}

std::vector<Sent> noteOffs(const std::vector<Sent>& midi, int64_t from, int64_t to) {
    std::vector<Sent> out;
    for (const Sent& s : channelMessages(midi, from, to, 0x80, 0x9F))
        if ((s.Message & 0xF0) == 0x80 || (s.Message >> 16 & 0x7F) == 0) out.push_back(s);
    return out;
}

Sent at(int64_t sample, int status, int data1, int data2 = 0) {
    return {sample, static_cast<uint32_t>(PackMessage(status, data1, data2)), 0};
}

TEST(SequencerProcedures, RampsSendEveryValueOnTheirPeriodUntilTheEnd) {
    struct Case {
        const char* track;
        std::vector<Sent> expected;
    };
    std::vector<Sent> sixteen;
    for (int k = 0; k < 16; ++k) sixteen.push_back(at(int64_t(k) * kQ, 0xB0, 7, 8 * k));
    std::vector<Sent> down;
    for (int k = 0; k < 16; ++k) down.push_back(at(int64_t(k) * kQ, 0xB0, 7, 127 - 8 * k));
    const Case cases[] = {
        {"$CC Q VOL 0 127 8", sixteen},
        {"$CC Q VOL 127 0 -8", down},
        {"$CAT E 0 64 16",
         {at(0, 0xD0, 0), at(kQ / 2, 0xD0, 16), at(kQ, 0xD0, 32), at(3 * kQ / 2, 0xD0, 48),
          at(2 * kQ, 0xD0, 64)}},
        {"$PAT E C3 10 30 10", {at(0, 0xA0, 60, 10), at(kQ / 2, 0xA0, 60, 20), at(kQ, 0xA0, 60, 30)}},
        // The number goes out once, before the first value.
        {"$NRPN Q 300 0 256 128",
         {at(0, 0xB0, 99, 2), at(0, 0xB0, 98, 44), at(0, 0xB0, 6, 0), at(0, 0xB0, 38, 0), at(kQ, 0xB0, 6, 1),
          at(kQ, 0xB0, 38, 0), at(2 * kQ, 0xB0, 6, 2), at(2 * kQ, 0xB0, 38, 0)}},
        // A ramp takes the channel of the track's last channel message.
        {"CHANNEL 3\nCAT 5\n$CC Q VOL 0 16 8",
         {at(0, 0xD2, 5), at(0, 0xB2, 7, 0), at(kQ, 0xB2, 7, 8), at(2 * kQ, 0xB2, 7, 16)}},
    };
    for (const Case& c : cases) {
        OneTrackSong song(std::string(c.track) + "\nM 5:0\nC3 Q 100\n");
        song.run();
        EXPECT_EQ(song.seq.SongState(), kSongFinished) << c.track;
        EXPECT_EQ(channelMessages(song.host.Midi, 0, 5 * kBar, 0xA0, 0xDF), c.expected) << c.track;
    }
}

TEST(SequencerProcedures, ARampPlayedAgainAfterAJumpBackStartsOver) {
    // The ramp's event plays again in the sample of the jump; its first value then comes a period
    // less one sample later.
    OneTrackSong song("$CC Q VOL 0 24 8\nC3 Q 100\nM 2:0\nJUMP 0:0\n");
    song.seq.RunSong();
    song.host.FrameBase = -song.seq.StartDelay();
    while (song.host.FrameBase < 2 * kBar + 5 * kQ) {
        song.seq.SequencerTick(64);
        song.host.FrameBase += 64;
    }
    std::vector<Sent> expected;
    for (int k = 0; k < 4; ++k) expected.push_back(at(int64_t(k) * kQ, 0xB0, 7, 8 * k));
    for (int k = 0; k < 4; ++k) expected.push_back(at(2 * kBar + kQ - 1 + int64_t(k) * kQ, 0xB0, 7, 8 * k));
    EXPECT_EQ(channelMessages(song.host.Midi, 0, 2 * kBar + 5 * kQ, 0xB0, 0xB0), expected);
    // The note of the first round ended before the jump; the second round plays it again.
    EXPECT_EQ(noteOns(song.host.Midi, 0, 2 * kBar + kQ),
              (std::vector<Sent>{at(0, 0x90, 60, 100), at(2 * kBar, 0x90, 60, 100)}));
    song.seq.StopSong();
}

TEST(SequencerProcedures, OneShotsReachTheHostAndTheDisplay) {
    struct Case {
        const char* track;
        std::vector<std::pair<int32_t, float>> parameters;
        std::vector<int32_t> sync;
        uint32_t colour;
    };
    const Case cases[] = {
        {"AUTO 5 0.5", {{5, 0.5f}}, {}, kCueBright},
        {"$AUTO 1:0 5 0 1 Q", {{5, 0.0f}, {5, 0.25f}, {5, 0.5f}, {5, 0.75f}, {5, 1.0f}}, {}, kCueBright},
        {"HALT\nWAKE\nNEXT", {}, {0, 1, 2}, kCueBright},
        {"RED", {}, {}, 0xC0FF},
        {"YELLOW\nM 1:0\nGREEN", {}, {}, 0xFF00},
    };
    for (const Case& c : cases) {
        OneTrackSong song(std::string(c.track) + "\nM 2:0\nC3 Q 100\n");
        song.run();
        EXPECT_EQ(song.host.Parameters, c.parameters) << c.track;
        EXPECT_EQ(song.host.SyncCommands, c.sync) << c.track;
        EXPECT_EQ(song.seq.Cues().PositionColour(), c.colour) << c.track;
    }
}

TEST(SequencerProcedures, ClockOffStopsTheDevicesClock) {
    OneTrackSong song("M 1:0\nCLOCK OFF\nM 2:0\nC3 Q 100\n",
                      "[Devices]\nCount=1\n[Device1]\nName=MV\nClock=1\n");
    song.run();
    const std::vector<Sent> clocks = withStatus(song.host.Midi, 0xF8);
    ASSERT_FALSE(clocks.empty());
    // The clocks sit on the song's grid and each goes out ahead of its sample's events: the one at
    // 1:0 is the last.
    EXPECT_EQ(clocks.back().Sample, kBar);
    EXPECT_EQ(clocks.size(), size_t(kBar / 882 + 1));
}

TEST(SequencerProcedures, AJumpOntoItselfPlaysOnInsteadOfLooping) {
    OneTrackSong song("JUMP 0:0\nC3 Q 100\n");
    song.run();
    EXPECT_EQ(song.seq.SongState(), kSongFinished);
    EXPECT_EQ(noteOns(song.host.Midi, 0, kBar), std::vector<Sent>{at(0, 0x90, 60, 100)});
}

TEST(SequencerProcedures, APendingJumpMovesWithTheTempo) {
    OneTrackSong song("M 1:0\nJUMP 3:0\nM 4:0\nC3 Q 100\n");
    song.seq.SetSongTempo(62.5);
    const TEvent* jump = nullptr;
    for (const TEvent& e : song.seq.Tracks()[0].Events)
        if (e.Procedure && e.Procedure->Class == ProcedureClass::TJumpProc) jump = &e;
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->Time, 2 * kBar);
    EXPECT_EQ(jump->Procedure->Counter, 2 * 3 * kBar);
    song.run();
    // The jump skips bars 1 and 2 of the slower song: the note at bar 4 plays a bar after it.
    EXPECT_EQ(noteOns(song.host.Midi, 0, 8 * kBar),
              std::vector<Sent>{at(2 * kBar + 2 * kBar, 0x90, 60, 100)});
}

// A song started inside (GOTO) sends, with Chase on, the last message of every status before the
// start in status order, the reset among them; played, a reset is never sent.
TEST(SequencerProcedures, TheChaseSendsTheResetThatPlayingNeverSends) {
    struct Case {
        bool chase;
        std::vector<Sent> atStart;
    };
    const Case cases[] = {
        {true, {at(0, 0xB0, 10, 9), at(0, 0xFA, 0), at(0, 0xFF, 0)}},
        {false, {}},
    };
    for (const Case& c : cases) {
        OneTrackSong song("RESET\nCC7 5\nCC10 9\nGOTO 1:0\nM 1:0\nC3 Q 100\n", "",
                          c.chase ? "[Song]\nChase=1\n" : "");
        song.seq.StartSong();
        EXPECT_EQ(song.host.Midi, c.atStart) << c.chase;
    }
    OneTrackSong song("RESET\nC3 Q 100\n");
    song.run();
    EXPECT_TRUE(withStatus(song.host.Midi, 0xFF).empty());
    EXPECT_EQ(noteOns(song.host.Midi, 0, kBar), std::vector<Sent>{at(0, 0x90, 60, 100)});
}

// ---- cues, colours and the status text ----

TEST(CueDisplay, TheEarliestCueIsBrightLaterOnesDimmedEmptyOnesDark) {
    struct Case {
        int32_t hit, key, kick, mode;
        uint32_t c1, c2, c3;
    };
    const Case cases[] = {
        {0, 0, 0, 1, kCueDark, kCueDark, kCueDark},
        {100, 0, 0, 1, kCueBright, kCueDark, kCueDark},
        {100, 0, 0, 0, kCueDimmed, kCueDark, kCueDark}, // cue mode 0 dims the hit
        {100, 50, 0, 2, kCueDimmed, kCueKey, kCueDark},
        {100, 200, 0, 1, kCueBright, kCueKey, kCueDark}, // a key is only dimmed by an earlier kick
        {0, 300, 200, 1, kCueDark, kCueDimmed, kCueKey},
        {0, 200, 300, 1, kCueDark, kCueKey, kCueDimmed},
        {100, 200, 50, 1, kCueDimmed, kCueDimmed, kCueKey},
    };
    for (const Case& c : cases) {
        CueDisplay d;
        d.ResetCueDisplay();
        const std::string text = "x";
        if (c.hit) d.SetCue(CueDisplay::Hit, &text, c.hit);
        if (c.key) d.SetCue(CueDisplay::Key, &text, c.key);
        if (c.kick) d.SetCue(CueDisplay::Kick, &text, c.kick);
        d.UpdateCueColors(c.mode);
        EXPECT_EQ(d.SlotColour(CueDisplay::Hit), c.c1) << c.hit << " " << c.key << " " << c.kick;
        EXPECT_EQ(d.SlotColour(CueDisplay::Key), c.c2) << c.hit << " " << c.key << " " << c.kick;
        EXPECT_EQ(d.SlotColour(CueDisplay::Kick), c.c3) << c.hit << " " << c.key << " " << c.kick;
    }
    CueDisplay d;
    const std::string text = "(A)";
    d.SetCue(CueDisplay::Key, &text, 5);
    d.ReachCue(CueDisplay::Key, 9 * kBar, kQ);
    d.ResetCueDisplay();
    EXPECT_EQ(d.SlotText(CueDisplay::Key), "");
    EXPECT_EQ(d.SlotDue(CueDisplay::Key), 0);
    EXPECT_EQ(d.SlotReached(CueDisplay::Key), 0);
    EXPECT_EQ(d.SlotBarMark(CueDisplay::Key), kNoBarMark);
    EXPECT_EQ(d.SlotColour(CueDisplay::Key), kCueDimmed);
    EXPECT_EQ(d.PositionColour(), kCueBright);
}

TEST(CueDisplay, ElapsedTimeAsHoursMinutesSeconds) {
    EXPECT_EQ(FormatElapsed(3723000), "1:02:03");
    EXPECT_EQ(FormatElapsed(0), "0:00:00");
    EXPECT_EQ(FormatElapsed(59999), "0:00:59");
    EXPECT_EQ(FormatElapsed(36000000 + 600000), "10:10:00");
}

TEST(SequencerProcedures, AHitCountsInFromTheBarBeforeAndAFollowingCueWaitsABar) {
    OneTrackSong song("HIT\nM 9:0\nHIT\nM 10:0\nC3 Q 100\n");
    song.seq.RunSong();
    song.host.FrameBase = -song.seq.StartDelay();
    auto tickTo = [&](int64_t sample) {
        while (song.host.FrameBase < sample) {
            song.seq.SequencerTick(64);
            song.host.FrameBase += 64;
        }
    };
    tickTo(64); // the empty slot waits one sample
    const CueDisplay& cues = song.seq.Cues();
    EXPECT_EQ(cues.SlotText(CueDisplay::Hit), "(T) 9:0");
    EXPECT_EQ(cues.SlotDue(CueDisplay::Hit), 9 * kBar);
    EXPECT_EQ(cues.SlotReached(CueDisplay::Hit), 9 * kBar);
    EXPECT_EQ(cues.SlotBarMark(CueDisplay::Hit), 8 * kBar);
    EXPECT_EQ(cues.SlotColour(CueDisplay::Hit), kCueBright);
    const std::string status = song.seq.SequencerStatusText();
    const std::string length = FormatPosition(song.seq.Song().SongLength, 882) + " [" +
                               FormatMinutes(song.seq.Song().SongLength, 44100) + "]";
    EXPECT_EQ(status.substr(0, status.find(" * ")), "0:0 [0:00] / " + length + "(T) 9:0");

    // The next hit finds the slot showing a text: it clears it at once and waits a bar to mark.
    tickTo(9 * kBar + 64);
    EXPECT_EQ(cues.SlotText(CueDisplay::Hit), "");
    EXPECT_EQ(cues.SlotColour(CueDisplay::Hit), kCueDark);
    EXPECT_EQ(cues.SlotBarMark(CueDisplay::Hit), 8 * kBar);
    tickTo(10 * kBar + 64);
    EXPECT_EQ(cues.SlotBarMark(CueDisplay::Hit), kNoBarMark);
    EXPECT_EQ(song.seq.SequencerStatusText().substr(0, 6), "10:0 [");
    song.seq.StopSong();
    EXPECT_EQ(song.seq.SequencerStatusText(), "");
}

TEST(SequencerProcedures, AFinishedSongShowsItsLengthAndAPendingJumpItsTarget) {
    OneTrackSong song("C3 Q 100\n");
    song.run();
    const std::string status = song.seq.SequencerStatusText();
    EXPECT_EQ(status.substr(0, status.find(" * ")), "0:1 [0:00] / 0:1 [0:00]");

    OneTrackSong longer("M 40:0\nC3 Q 100\n");
    longer.seq.RunSong();
    longer.seq.MeasureJumpForward();
    longer.seq.MeasureJumpForward();
    EXPECT_EQ(longer.seq.PositionText(), "0:0 [0:00]>48:0");
}

// ---- arpeggiator ----

// The notes the arpeggiator plays from C3, E3 and G3 held for a bar, a sixteenth each.
TEST(SequencerArpeggiator, OrdersOfTheHeldNotes) {
    struct Case {
        const char* mode;
        std::vector<int> notes; // the first eight
    };
    const int C = 60, E = 64, G = 67;
    const Case cases[] = {
        {"UP", {C, E, G, C, E, G, C, E}},     {"DOWN", {G, E, C, G, E, C, G, E}},
        {"UPDOWN", {C, E, G, E, C, E, G, E}}, {"UPDOWN2", {C, E, G, G, E, C, C, E}},
        {"DOWNUP", {G, E, C, E, G, E, C, E}}, {"DOWNUP2", {G, E, C, C, E, G, G, E}},
    };
    for (const Case& c : cases) {
        OneTrackSong song(std::string("ARP ") + c.mode + " X\nC3 F 100|E3|G3\nM 2:0\nC3 Q 100\n");
        song.run();
        const std::vector<Sent> ons = noteOns(song.host.Midi, 0, kBar);
        ASSERT_GE(ons.size(), 8u) << c.mode;
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(ons[k].Message >> 8 & 0x7F, static_cast<uint32_t>(c.notes[k])) << c.mode << " " << k;
            EXPECT_EQ(ons[k].Sample, static_cast<int64_t>(k) * kX) << c.mode << " " << k;
        }
        // Each arpeggio note ends in the sample the next one starts; nothing is left sounding.
        EXPECT_EQ(noteOffs(song.host.Midi, 0, kBar).front().Sample, kX) << c.mode;
        std::map<uint32_t, int> balance;
        for (const Sent& s : noteOns(song.host.Midi, 0, 4 * kBar)) ++balance[s.Message >> 8 & 0x7F];
        for (const Sent& s : noteOffs(song.host.Midi, 0, 4 * kBar)) --balance[s.Message >> 8 & 0x7F];
        for (const auto& [note, open] : balance) EXPECT_LE(open, 0) << c.mode << " note " << note;
    }
}

TEST(SequencerArpeggiator, NoteOffAndArpOffEndTheSoundingNote) {
    struct Case {
        const char* track;
        std::vector<int> notes; // every arpeggio note played in the first bar
        Sent lastEnd;           // the last note-off of the bar
    };
    const Case cases[] = {
        // E3's own note-off (after 15 clocks) ends it at once while it sounds, and drops it from
        // the held notes: the order goes on from the start with the two left.
        {"ARP UP X\nC3 F 100|G3 F|E3 0:0.15\nM 0:1.4\nARP OFF",
         {60, 67, 64, 60, 67, 60},
         at(kQ + 4 * 882, 0x90, 60)},
        // ARP OFF in the third sixteenth ends G3 there (the chord is held eight times as long as it
        // takes).
        {"ARP UP X\nGATE 800\nC3 0:0.14 100|E3|G3\nARP OFF", {60, 64, 67}, at(14 * 882, 0x90, 67)},
    };
    for (const Case& c : cases) {
        OneTrackSong song(std::string(c.track) + "\nM 2:0\nC3 Q 100\n");
        song.run();
        std::vector<int> played;
        for (const Sent& s : noteOns(song.host.Midi, 0, kBar))
            played.push_back(static_cast<int>(s.Message >> 8 & 0x7F));
        EXPECT_EQ(played, c.notes) << c.track;
        const std::vector<Sent> offs = noteOffs(song.host.Midi, 0, kBar);
        ASSERT_FALSE(offs.empty()) << c.track;
        EXPECT_EQ(offs.back(), c.lastEnd) << c.track;
    }
    OneTrackSong song("ARP UP X\nC3 F 100|G3 F|E3 0:0.15\nM 2:0\nC3 Q 100\n");
    song.run();
    const std::vector<Sent> offs = noteOffs(song.host.Midi, 0, kBar);
    EXPECT_NE(std::find(offs.begin(), offs.end(), at(15 * 882, 0x90, 64)), offs.end())
        << "the sounding E3 ends with its note-off";
}

} // namespace
} // namespace dv
