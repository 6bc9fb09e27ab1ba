// The statements of the track language and the messages, procedures and notes they compile to.

#include "SeqTestUtil.h"

#include <gtest/gtest.h>

#include <set>

namespace dv::test {
namespace {

using Lines = std::vector<std::string>;

// One track text and its full expected listing, in order: a sample position, then the message
// bytes in hex, or a bar and a procedure's text. An empty list means that the text must compile
// without giving an event. The positions build on Q = 21168 samples, E = 10584 and a bar of four Q
// = 84672.
struct Case {
    std::string text;
    Lines events;
};

// The setup runs for every case in the list, so texts that need different song values go into
// separate calls. A mismatch doesn't stop the loop, and the text is printed because the line
// number is the same for all cases.
void ExpectCases(std::initializer_list<Case> cases, const Setup& setup = {}) {
    for (const Case& c : cases) EXPECT_EQ(Events(c.text, setup), c.events) << c.text;
}

// The expected text leaves out "T.TRK[1]: ", which is added here. Tests that call CompileErrorOf
// directly must write it out.
void ExpectErrors(std::initializer_list<std::pair<const char*, const char*>> cases) {
    for (const auto& [text, message] : cases)
        EXPECT_EQ(CompileErrorOf(text), std::string("T.TRK[1]: ") + message) << text;
}

TEST(TrackNotes, NoteNumbersOctavesAndRange) {
    // A note's number is 12 * (octave + 2) plus its semitone: C-2 is 0, C4 is 72 (48 hex) and G8
    // is 10 * 12 + 7 = 127. BB has no octave and takes the 4 of the line before, giving 72 + 10 =
    // 82 (52 hex).
    ExpectCases({
        {"C#3 Q", {"0, 90 3D 64", "21168, 90 3D 00"}},
        {"DB3 Q", {"0, 90 3D 64", "21168, 90 3D 00"}},
        {"C-2 Q", {"0, 90 00 64", "21168, 90 00 00"}},
        {"G8 Q", {"0, 90 7F 64", "21168, 90 7F 00"}},
        {"C4 Q|\nBB Q", {"0, 90 48 64", "0, 90 52 64", "21168, 90 48 00", "21168, 90 52 00"}}, // octave stays
        {"C12 Q", {"0, 90 78 64", "21168, 90 78 00"}}, // octave held to 8
    });
    // G#8 would be 128, one above the MIDI range, and is refused rather than held to 127, unlike
    // an octave that is too high. H is no note letter, so that line fails as an unknown command
    // instead of a bad note.
    ExpectErrors({{"G#8 Q", "Invalid Note: G#8 Q"},
                  {"H4 Q", "Invalid Command: H4 Q"},
                  {"XYZ", "Invalid Command: XYZ"}});
}

TEST(TrackNotes, TransposeAndShift) {
    // These three values add up: C3 is 60, and 60 + 2 + 1 + 3 = 66 (42 hex). The filters below
    // include the velocity 64, so they match the note-on and not its note-off, which has velocity
    // 00.
    auto track = [](SongValues& s, TTrack& t) {
        t.Transpose = 2;
        t.Shift = 1;
        s.SongTranspose = 3;
    };
    EXPECT_EQ(EventsWith("C3 Q", "90 42 64", track).size(), 1u);
    EXPECT_EQ(EventsWith("TRANSPOSE 5\nC3 Q", "90 47 64", track).size(), 1u); // 5 + 3 + 1 + 2
    // SHIFT adds to the shift already in force, here 1 + 2, so the note is 60 + 3 + 2 + 3 = 68 (44
    // hex). The next line shows the same without a setup: two SHIFT 2 give 64 (40 hex).
    EXPECT_EQ(EventsWith("SHIFT 2\nC3 Q", "90 44 64", track).size(), 1u);
    EXPECT_EQ(EventsWith("SHIFT 2\nSHIFT 2\nC3 Q", "90 40 64").size(), 1u);
    EXPECT_EQ(EventsWith("SHIFT 2\nTR 1\nC3 Q", "90 3F 64").size(), 1u);
}

TEST(TrackNotes, Velocities) {
    // V is an offset added to a note's velocity: 100 + 10 = 110 (6E hex). The sum is held to
    // 1..127; the lower limit is 1 because a MIDI note-on with velocity 0 counts as a note-off. A
    // "-" alone gives 100, and a note without a velocity repeats the last one, as D4 does after
    // 50. Channels are held to 1..16 and sent as 0..15, so 99 becomes 9F.
    ExpectCases({
        {"V 10\nC4 Q 100", {"0, 90 48 6E", "21168, 90 48 00"}},
        {"V 10\nC4 Q -100", {"0, 90 48 64", "21168, 90 48 00"}}, // negative: absolute
        {"C4 Q 200", {"0, 90 48 7F", "21168, 90 48 00"}},
        {"V -200\nC4 Q 50", {"0, 90 48 01", "21168, 90 48 00"}},
        {"C4 Q 90*5", {"0, 90 48 5A", "21168, 90 48 00"}},
        {"C4 Q -", {"0, 90 48 64", "21168, 90 48 00"}},
        {"C4 Q 50|\nD4 Q", {"0, 90 48 32", "0, 90 4A 32", "21168, 90 48 00", "21168, 90 4A 00"}},
        {"CHANNEL 10\nC4 Q", {"0, 99 48 64", "21168, 99 48 00"}},
        {"CHANNEL 0\nCHANNEL 99\nC4 Q", {"0, 9F 48 64", "21168, 9F 48 00"}},
    });
}

// The number after # is the full width of the spread, half to either side: 90#20 gives 80..100, V#
// 10 moves 100 within 95..105, and #20 without a base spreads around 100.
TEST(TrackNotes, RandomVelocitiesFollowTheSeed) {
    std::set<std::string> seen;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        auto seeded = [seed](SongValues& s, TTrack&) { s.Random.Seed(seed); };
        const int32_t on = Compile("E4 Q 90#20", seeded).track.Events[0].Message;
        const int v = MessageData2(on);
        EXPECT_GE(v, 80);
        EXPECT_LE(v, 100);
        seen.insert(std::to_string(v));
        EXPECT_EQ(Compile("E4 Q 90#20", seeded).track.Events[0].Message, on); // reproducible

        const int shifted = MessageData2(Compile("V# 10\nC4 Q 100", seeded).track.Events[0].Message);
        EXPECT_GE(shifted, 95);
        EXPECT_LE(shifted, 105);
        const int around = MessageData2(Compile("C4 Q #20", seeded).track.Events[0].Message);
        EXPECT_GE(around, 90);
        EXPECT_LE(around, 110);
    }
    // The range checks would also pass if the velocity never varied, so more than 10 of the 21
    // possible values must turn up over the 60 seeds.
    EXPECT_GT(seen.size(), 10u);
}

TEST(TrackNotes, LengthsRestsStretchAndTime) {
    // STRETCH scales a length when the note is placed, not when the length is written: D4 takes
    // over the Q of C4 but lasts 10584 under STRETCH 50. A length written as #100 is a plain
    // sample count and isn't scaled. T counts at 44100 samples a second, so 1.5 s is 66150. M
    // counts bars from 0, so 1:0 is sample 84672.
    ExpectCases({
        {"C4 E\nP Q\nD4 E", {"0, 90 48 64", "10584, 90 48 00", "31752, 90 4A 64", "42336, 90 4A 00"}},
        {"STRETCH 50\nC4 Q\nD4 #100\nE4 %2\nF4 Q",
         {"0, 90 48 64", "10584, 90 48 00", "10584, 90 4A 64", "10684, 90 4A 00", "10684, 90 4C 64",
          "11125, 90 4C 00", "11125, 90 4D 64", "21709, 90 4D 00"}},
        {"C4 Q\nSTRETCH 50\nD4", {"0, 90 48 64", "21168, 90 48 00", "21168, 90 4A 64", "31752, 90 4A 00"}},
        {"Q E\nC4", {"0, 90 48 64", "10584, 90 48 00"}},
        {"(E)\nC4", {"0, 90 48 64", "10584, 90 48 00"}},
        {"T 0:1.500\nC4 Q", {"66150, 90 48 64", "87318, 90 48 00"}}, // minutes:seconds.milliseconds
        {"T 1:00.000\nC4 #1", {"2646000, 90 48 64", "2646001, 90 48 00"}},
        {"M 1:0\nC4 Q", {"84672, 90 48 64", "105840, 90 48 00"}},
    });
    // M can't move back in time. "?" stops the compile with the current position as the message:
    // bar:beat.clock, a carriage return, then minutes:seconds. A clock is 882 samples, so 2:1.6 is
    // 169344 + 21168 + 5292 = 195804 samples, or 4.44 s, shown as 0:04.
    ExpectErrors({
        {"M 2:0\nM 1:0", "1:0 < 2:0"},
        {"?", "0:0\r0:00 "},
        {"M 2:1.6\n?", "2:1.6\r0:04 "},
    });
}

TEST(TrackStatements, ControllerForms) {
    // Numbers above 127 are held to 127, and "-" counts as 0. XDATA splits a 14-bit value, high
    // part first: 300 = 2 * 128 + 44 gives 02 and 2C. BANK's first argument goes to controller 20
    // hex and its second to controller 0, which is sent first. The brackets [ ] and { } stand for
    // controllers 1 and 2 until a CC[ or CC{ line assigns another.
    ExpectCases({
        {"CC7 100", {"0, B0 07 64"}},
        {"CC VOL 100", {"0, B0 07 64"}},
        {"VOL 100", {"0, B0 07 64"}},
        {"CC VOL -", {"0, B0 07 00"}},
        {"CC 300 200", {"0, B0 7F 7F"}},
        {"CC OFF", {"0, B0 7B 00"}},
        {"VOL 200", {"0, B0 07 7F"}}, // held to a data byte
        {"MOD 5\nDATA 5\nMSB 5\nNRPN 5\nMRPN 5",
         {"0, B0 01 05", "0, B0 26 05", "0, B0 06 05", "0, B0 62 05", "0, B0 63 05"}},
        {"CTRLW 1\nCTRLX 1\nCTRLY 1\nCTRLZ 1\nCTRLT 1\nPAN 1\nEXP 1",
         {"0, B0 02 01", "0, B0 03 01", "0, B0 04 01", "0, B0 09 01", "0, B0 08 01", "0, B0 0A 01",
          "0, B0 0B 01"}},
        {"BANK 5 2", {"0, B0 00 02", "0, B0 20 05"}},
        {"XDATA 300", {"0, B0 06 02", "0, B0 26 2C"}},
        {"XDATA 20000", {"0, B0 06 7F", "0, B0 26 7F"}},
        {"[64]\n{5}\n!7!\n[200]", {"0, B0 01 40", "0, B0 02 05", "0, B0 0A 07", "0, B0 01 7F"}},
        {"CC[7\nCC{ 11\n[64] {5}", {"0, B0 07 40", "0, B0 0B 05"}},
        {"LOCAL\nLOCAL OFF", {"0, B0 7A 7F", "0, B0 7A 00"}},
    });
}

TEST(TrackStatements, ChannelAndSystemMessages) {
    // Pitch bend is sent as value + 8192, low seven bits first, so 0 becomes 00 40. SYNC counts
    // sixteenths of six clocks: 2:1.6 is 32 + 4 + 1 = 37 (25 hex), and 200:0 is 3200 = 25 * 128,
    // sent as 00 19. A position before the start is sent as 0.
    ExpectCases({
        {"PB -8192", {"0, E0 00 00"}},
        {"PB 0", {"0, E0 00 40"}},
        {"PB 8191\nPB 9000\nPB -9000", {"0, E0 7F 7F", "0, E0 7F 7F", "0, E0 00 00"}},
        {"PROGRAM 5\nPC 300", {"0, C0 05", "0, C0 7F"}},
        {"CAT 200", {"0, D0 7F"}},
        {"PAT C4 50\nPAT 60 10\nPAT C 200", {"0, A0 48 32", "0, A0 3C 0A", "0, A0 3C 7F"}},
        {"START\nSTOP\nCONT\nTUNE\nEOX\nRESET", {"0, FA", "0, FC", "0, FB", "0, F6", "0, F7", "0, FF"}},
        {"SC\nSIDECHAIN OFF\nCLOCK\nCLOCK 5", {"0, F4", "0, F5", "0, F8", "0, F8"}},
        {"SYNC 2:1.6\nSYNC 200:0\nSYNC -1:0", {"0, F2 25 00", "0, F2 00 19", "0, F2 00 00"}},
        {"GOTO 1:0", {"0, FA"}},
    });
    EXPECT_EQ(Events("SWITCH", [](SongValues& s, TTrack&) { s.HostInstance = 2; }), (Lines{"0, F1 25"}));
}

TEST(TrackStatements, SystemExclusive) {
    // A value goes out as five 7-bit groups, lowest first, because data bytes must stay below 80
    // hex; -1 fills four groups and leaves 0F for the top four bits. 49 marks an integer and 53 a
    // float, whose IEEE bits are split the same way: 1.0 is 3F800000, giving 00 00 00 7C 03. A
    // parameter number is split high part first: 200 = 128 + 72 gives 01 48. A value that is no
    // number is sent as 0 without an error.
    ExpectCases({
        {"CHANNEL 1\nINTEGER #200 5", {"0, F0 5A 51 00 01 48 00 49 05 00 00 00 00 F7"}},
        {"CHANNEL 3\nINTEGER #200 -1", {"0, F0 5A 51 02 01 48 00 49 7F 7F 7F 7F 0F F7"}},
        {"INTEGER #1 5 3", {"0, F0 5A 51 00 00 01 03 49 05 00 00 00 00 F7"}},
        {"INTEGER #5 1 200", {"0, F0 5A 51 00 00 05 48 49 01 00 00 00 00 F7"}}, // x keeps 7 bits
        {"INTEGER #4063 0", {"0, F0 5A 51 00 1F 5F 00 49 00 00 00 00 00 F7"}},
        {"INTEGER #200 ABC", {"0, F0 5A 51 00 01 48 00 49 00 00 00 00 00 F7"}},
        {"INTEGER VOL 5", {"0, F0 5A 51 00 56 4F 4C 00 49 05 00 00 00 00 F7"}},
        {"SINGLE #1 1.0", {"0, F0 5A 51 00 00 01 00 53 00 00 00 7C 03 F7"}},
        {"BYTE F0 7E 7F 09 01 F7", {"0, F0 7E 7F 09 01 F7"}},
        {"REPEAT 1 2\nBYTE F0 I F7\nEND", {"0, F0 01 F7", "0, F0 02 F7"}},
        {"BYTE F0 " + std::string(128, '1') + " F7",
         {"0, F0" +
          [] {
              // The 128 digits without spaces are read in pairs as 64 data bytes. With F0 and F7
              // the message has 66 bytes and still compiles.
              std::string s;
              for (int i = 0; i < 64; ++i) s += " 11";
              return s;
          }() +
          " F7"}},
    });
    // The longest name that fits: four leading bytes, 54 letters, the x byte, the type byte, five
    // value bytes and F7 make 66 bytes. One more letter makes 67 and is refused further down.
    const std::string name54(54, 'N');
    EXPECT_EQ(Events("INTEGER " + name54 + " 1").size(), 1u);
    ExpectErrors({
        {"INTEGER #4064 1", "Invalid Sysex: #4064 1"},
        {"INTEGER #-1 1", "Invalid Sysex: #-1 1"},
        {"INTEGER #X 1", "Invalid Sysex: #X 1"},
        {"INTEGER", "Invalid Sysex: "},
        {"BYTE F0 GG F7", "Invalid Sysex: F0 GG F7"},
        {"BYTE F0", "Invalid Sysex: F0"},
        {"BYTE F0 I F7", "Invalid Sysex: F0 I F7"}, // no loop around it
        // Not a whole system-exclusive message, or a data byte of 0x80 and above.
        {"BYTE F 12 345", "Invalid Sysex: F 12 345"},
        {"BYTE F0 12 34", "Invalid Sysex: F0 12 34"},
        {"BYTE F0 12 80 F7", "Invalid Sysex: F0 12 80 F7"},
        {"REPEAT 127 128\nBYTE F0 I F7\nEND", "Invalid Sysex: F0 I F7"},
        {"INTEGER V\xC3\xA9L 5", "Invalid Sysex: V\xC3\xA9L 5"},
    });
    EXPECT_EQ(CompileErrorOf("INTEGER " + name54 + "N 1"), "T.TRK[1]: Invalid Sysex: " + name54 + "N 1");
    // An ordinary message is quoted whole: a 67-byte system-exclusive message (three too many for
    // the engine's record) shows every byte; a runaway line is cut at 1 KiB.
    std::string sysex67 = "F0";
    // The data bytes run through 10..19, all below 80 hex, so nothing but the length can make this
    // message fail.
    for (int i = 0; i < 65; ++i) sysex67 += " 1" + std::to_string(i % 10);
    sysex67 += " F7";
    // Guards the input itself: 67 two-digit bytes and 66 spaces are 200 characters.
    ASSERT_EQ(sysex67.size(), 67u * 3 - 1);
    EXPECT_EQ(CompileErrorOf("BYTE " + sysex67), "T.TRK[1]: Invalid Sysex: " + sysex67);
    // The 1 KiB covers "Invalid Sysex: " and the quoted text, but not the track prefix or the
    // dots: 15 + 3 for "F0 " + 1006 digits = 1024.
    EXPECT_EQ(CompileErrorOf("BYTE F0 " + std::string(3000, '1') + " F7"),
              "T.TRK[1]: Invalid Sysex: F0 " + std::string(1024 - 18, '1') + "...");
}

TEST(TrackProcedures, OneShots) {
    // AUTO accepts a number of 1..128 or a pair, where 2-5 means (2 - 1) * 16 + 5 = 21; numbers
    // outside are held to the range. CLOCK with ON or OFF gives a procedure, while CLOCK alone
    // sends the message F8.
    ExpectCases({
        {"JUMP 2:0", {"0, | TJumpProc 169344"}},
        {"JUMP", {"0, | TJumpProc 0"}},
        {"ARP UPDOWN E\nARP RANDOM\nARP OFF",
         {"0, | TArpeggiator UpDown 10584", "0, | TArpeggiator Random 0", "0, | TArpeggiator Off 0"}},
        {"AUTO 2-5 0.5\nAUTO 200 1\nAUTO 0 1",
         {"0, | TAutoProc 21 0.5", "0, | TAutoProc 128 1", "0, | TAutoProc 1 1"}},
        {"HALT\nWAKE\nNEXT", {"0, | TInstanceProc 0", "0, | TInstanceProc 1", "0, | TInstanceProc 2"}},
        {"GREEN\nYELLOW\nRED",
         {"0, | TColorProc 00 FF 00", "0, | TColorProc 00 FF FF", "0, | TColorProc 00 C0 FF"}},
        {"CLOCK ON\nCLOCK OFF", {"0, | TClockProc ON", "0, | TClockProc OFF"}},
    });
    ExpectErrors({{"ARP FOO", "Invalid Arp: FOO"}});
}

TEST(TrackProcedures, Ramps) {
    // A period of 0 becomes 1 sample, and a missing step counts as 1. $NRPN takes fractions of
    // 16384, so 0.5 is 8192 and 0.25 is 4096. $AUTO works out its own step from the duration: one
    // bar in periods of Q is four steps, so 0..1 moves by 0.25.
    ExpectCases({
        {"$CC Q VOL 0 127 8", {"0, | TFunctionCC 7 0..127 step 8 every 21168"}},
        {"$CC Q VOL 127 0 -8", {"0, | TFunctionCC 7 127..0 step -8 every 21168"}},
        {"$CC Q VOL 0 300 8", {"0, | TFunctionCC 7 0..127 step 8 every 21168"}},
        {"$CC 0 MOD - 127", {"0, | TFunctionCC 1 0..127 step 1 every 1"}},
        {"$NRPN Q 1000 0 0.5 0.25", {"0, | TFunctionNRPN 1000 0..8192 step 4096 every 21168"}},
        {"$CAT E 0 127 16", {"0, | TFunctionCAT 0..127 step 16 every 10584"}},
        {"$PAT Q C4 0 100 10", {"0, | TFunctionPAT 72 0..100 step 10 every 21168"}},
        {"$AUTO 1:0 5 0 1 Q", {"0, | TAutoProc 5 0..1 step 0.25 every 21168"}},
    });
    // The step must be non-zero and lead from start to end. That is why 127 to 0 without a step
    // fails, as the assumed 1 leads away from 0, and why equal ends fail too.
    ExpectErrors({
        {"$CC Q VOL 100 100", "Invalid Step: $CC Q VOL 100 100"},
        {"$CC Q VOL 0 127 -8", "Invalid Step: $CC Q VOL 0 127 -8"},
        {"$CC Q VOL 127 0", "Invalid Step: $CC Q VOL 127 0"},
        {"$CC Q VOL 0 127 0", "Invalid Step: $CC Q VOL 0 127 0"},
        {"$AUTO", "Invalid Step: $AUTO"},
        {"$AUTO 1:0 5 1 1", "Invalid Step: $AUTO 1:0 5 1 1"},
    });
}

TEST(TrackProcedures, VelocityRamp) {
    const std::string notes = "C4 Q 50\nC4 Q 50\nC4 Q 50\nC4 Q 50\nC4 Q 50\nC4 Q 50";
    Lines velocities;
    for (const std::string& e : EventsWith("$V Q 0 40 10\n" + notes, "90 48")) {
        // The filter "90 48" also matches the note-offs, which are dropped here by their velocity
        // 00.
        if (e.substr(e.size() - 2) != "00") velocities.push_back(e.substr(e.size() - 2));
    }
    // The ramp is added to the written 50 and moves by 10 for each Q: 50, 60, 70, 80, 90. The
    // sixth note stays at 90 because the ramp has reached 40.
    EXPECT_EQ(velocities, (Lines{"32", "3C", "46", "50", "5A", "5A"}));
    // A long gap ends the ramp at its end, not many steps past it.
    EXPECT_EQ(EventsWith("$V Q 0 40 10\nC4 Q 50\nM 10:0\nC4 Q 50", "90 48 5A").size(), 1u);
    // Unlike $CC, which turns a period of 0 into 1 sample, $V refuses it.
    ExpectErrors({
        {"$V 0 10 20", "Invalid Period: $V 0 10 20"},
        {"$V", "Invalid Period: $V"},
        {"$V Q 10", "Invalid Step: $V Q 10"},
    });
}

TEST(TrackProcedures, Cues) {
    // A cue carries the position and label of the next cue of its kind, and the last one carries
    // 0. The target is cut down to a whole beat: a HIT at 1:2.7 is announced as 1:2 at 127008,
    // although its own event stays at 133182.
    ExpectCases({
        {"HIT\nM 1:0\nHIT", {"0, | THitProc 84672 \"(DRUMS) 1:0\"", "84672, | THitProc 0 \"\""}},
        {"HIT\nM 1:2.7\nHIT", {"0, | THitProc 127008 \"(DRUMS) 1:2\"", "133182, | THitProc 0 \"\""}},
        {"KEY EB-AB\nM 2:0\nKEY C",
         {"0, | TKeyProc 169344 \"(Eb-Ab) >C 2:0\"", "169344, | TKeyProc 0 \"(C)\""}},
        {"KEY E-AB\nKEY F#+GB", {"0, | TKeyProc 0 \"(E-Ab) >F#+Gb 0:0\"", "0, | TKeyProc 0 \"(F#+Gb)\""}},
        {"KICK\nM 1:0\nKICK OFF", {"0, | TKickProc 84672 \"(+) -1:0\"", "84672, | TKickProc 0 \"(-)\""}},
    });
    // A kick left on is closed after the last line.
    Compiled c = Compile("KICK\nC4 Q");
    // Closing the kick appends a line to the caller's own list, so the list can be longer after
    // compiling than before. A kick that is already off adds nothing.
    EXPECT_EQ(c.lines.back(), "KICK OFF");
    EXPECT_EQ(c.Text(), (Lines{"0, | TKickProc 21168 \"(+) -0:1\"", "0, 90 48 64", "21168, 90 48 00",
                               "21168, | TKickProc 0 \"(-)\""}));
    EXPECT_EQ(Compile("KICK OFF\nC4 Q").lines.size(), 2u);
}

TEST(TrackPatterns, StepsPlayTheRecordedPattern) {
    // BEGIN gives the step length and records entries numbered from 0. A digit plays that entry,
    // "*" moves on one and "\" moves back one, both held at the ends of the pattern. "_" adds a
    // step to the note or rest before it. <90> replaces the recorded velocity until <0> restores
    // it. A chord bar is recorded with its entry, so "0" then "*" start together, and a recorded P
    // takes up a step of its own.
    ExpectCases({
        {"BEGIN E\nC3\nE3\nG3\nEND\n1*\\*0",
         {"0, 90 40 64", "10584, 90 40 00", "10584, 90 43 64", "21168, 90 43 00", "21168, 90 40 64",
          "31752, 90 40 00", "31752, 90 43 64", "42336, 90 43 00", "42336, 90 3C 64", "52920, 90 3C 00"}},
        {"BEGIN E\nC3\nD3\nEND\n*_\n*",
         {"0, 90 3E 64", "21168, 90 3E 00", "21168, 90 3E 64", "31752, 90 3E 00"}},
        {"BEGIN E\nC3\nEND\n._\n0", {"21168, 90 3C 64", "31752, 90 3C 00"}},
        {"BEGIN E\nC3 E 50\nEND\n<90>\n0\n<0>\n0",
         {"0, 90 3C 5A", "10584, 90 3C 00", "10584, 90 3C 32", "21168, 90 3C 00"}},
        {"BEGIN E\nC3|\nE3\nEND\n0\n*", {"0, 90 3C 64", "0, 90 40 64", "10584, 90 3C 00", "10584, 90 40 00"}},
        {"BEGIN E\nC3\nEND\n*\n\\", {"0, 90 3C 64", "10584, 90 3C 00", "10584, 90 3C 64", "21168, 90 3C 00"}},
        {"BEGIN E\nC3\nEND\nD3 Q", {"0, 90 3E 64", "21168, 90 3E 00"}}, // recording does not advance
        {"BEGIN E\nP\nC3\nEND\n0\n*", {"10584, 90 3C 64", "21168, 90 3C 00"}},
        {"1\n*\n.", {}},
    });
}

TEST(TrackPatterns, PlaybackAppliesTransposeAndVelocityOffsetOnce) {
    // C3 is 60 + 12 = 72 (48 hex) and the velocity 50 + 10 = 60 (3C hex). Had the offsets also
    // been applied while recording, the result would be 84 and 70.
    EXPECT_EQ(Events("BEGIN E\nC3 E 50\nEND\n0",
                     [](SongValues&, TTrack& t) {
                         t.Transpose = 12;
                         t.Velocity = 10;
                     }),
              (Lines{"0, 90 48 3C", "10584, 90 48 00"}));
    EXPECT_EQ(Events("BEGIN E\nC3 E 50\nEND\nSHIFT 2\nV 5\n0"), (Lines{"0, 90 3E 37", "10584, 90 3E 00"}));
}

TEST(TrackStatements, SettingsWithoutEvents) {
    Compiled c = Compile("MUTE\nSOLO\nTODO: fix this\nLIVE X\nDONE?\nCC7 1");
    EXPECT_TRUE(c.track.Mute);
    EXPECT_TRUE(c.track.Solo);
    EXPECT_TRUE(c.song.AnySolo);
    EXPECT_EQ(c.Text(), (Lines{"0, B0 07 01"}));
    ExpectErrors({{"OPTION", "Invalid Option"}, {"UNDEF", "Invalid Option"}});
}

} // namespace
} // namespace dv::test
