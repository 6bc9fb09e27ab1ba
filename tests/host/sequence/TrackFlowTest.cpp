// Line reading, block statements, placement, the note-off pass and the compiler's errors.

#include "SeqTestUtil.h"

#include <gtest/gtest.h>

namespace dv::test {
namespace {

using Lines = std::vector<std::string>;

std::string Repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line + "\n";
    return s;
}

TEST(TrackFlow, TimeSuffixAdvancesAlsoOnSkippedLines) {
    EXPECT_EQ(Events("C4 Q/Q\nD4 E"),
              (Lines{"0, 90 48 64", "21168, 90 48 00", "21168, 90 4A 64", "31752, 90 4A 00"}));
    EXPECT_EQ(Events("IF FALSE\nC4 E/Q\nEND\nD4 E"), (Lines{"21168, 90 4A 64", "31752, 90 4A 00"}));
    // A chord line does not advance; a time suffix makes it advance anyway.
    EXPECT_EQ(EventsWith("C4 Q|\nE4 Q/E|\nG4 Q", "90"),
              (Lines{"0, 90 48 64", "0, 90 4C 64", "10584, 90 4F 64", "21168, 90 48 00", "21168, 90 4C 00",
                     "31752, 90 4F 00"}));
    // A line of only a time waits.
    EXPECT_EQ(EventsWith("/Q\nC4 Q", "90 48 64"), (Lines{"21168, 90 48 64"}));
}

TEST(TrackFlow, FirstNoteWithoutLengthIsSilentAndDoesNotAdvance) {
    EXPECT_EQ(Events("C4\nD4 Q"), (Lines{"0, 90 4A 64", "21168, 90 4A 00"}));
    // Once a length is written, notes without one keep it.
    EXPECT_EQ(EventsWith("C4 E\nD4", "90"),
              (Lines{"0, 90 48 64", "10584, 90 48 00", "10584, 90 4A 64", "21168, 90 4A 00"}));
}

TEST(TrackFlow, EndInsideASkippedIfClosesTheIfAndTheNextEndsTheTrack) {
    EXPECT_EQ(EventsWith("CC7 1\nIF FALSE\nREPEAT 2\nCC7 2\nEND\nEND\nCC7 3", "B0"), (Lines{"0, B0 07 01"}));
    // Without END at top level every line compiles.
    EXPECT_EQ(EventsWith("CC7 1\nCC7 2", "B0"), (Lines{"0, B0 07 01", "0, B0 07 02"}));
    EXPECT_EQ(EventsWith("CC7 1\nEND\nCC7 2", "B0"), (Lines{"0, B0 07 01"}));
    EXPECT_EQ(EventsWith("RETURN\nCC7 1", "B0"), (Lines{"0, B0 07 01"})); // RETURN at top level does nothing
}

TEST(TrackFlow, RepeatCountsAndTheLoopCounter) {
    EXPECT_EQ(EventsWith("REPEAT 1 3\nC4 Q I\nEND", "90"),
              (Lines{"0, 90 48 01", "21168, 90 48 00", "21168, 90 48 02", "42336, 90 48 00",
                     "42336, 90 48 03", "63504, 90 48 00"}));
    struct Case {
        const char* repeat;
        Lines values;
    } cases[] = {
        {"REPEAT 4", {"04", "03", "02", "01"}},
        {"REPEAT", {"00", "01"}},
        {"REPEAT 1 8", {"01", "02", "03", "04", "05", "06", "07", "08"}},
        {"REPEAT 2 10 4", {"02", "06", "0A"}},
        {"REPEAT 10 2 4", {"0A", "06", "02"}},
        {"REPEAT 5 5", {"05"}},
    };
    for (const Case& c : cases) {
        Lines expected;
        for (const std::string& v : c.values) expected.push_back("0, B0 07 " + v);
        EXPECT_EQ(EventsWith(std::string(c.repeat) + "\nCC7 I\nEND", "B0"), expected) << c.repeat;
    }
}

TEST(TrackFlow, NestedRepeatsUseTheInnermostCounter) {
    EXPECT_EQ(EventsWith("REPEAT 1 2\nREPEAT 1 3\nCC7 I\nEND\nCC8 I\nEND", "B0"),
              (Lines{"0, B0 07 01", "0, B0 07 02", "0, B0 07 03", "0, B0 08 01", "0, B0 07 01", "0, B0 07 02",
                     "0, B0 07 03", "0, B0 08 02"}));
    // An IF inside a loop has no counter of its own: "I" reads the loop around it.
    EXPECT_EQ(EventsWith("REPEAT 1 2\nIF TRUE\nCC7 I\nEND\nEND", "B0"),
              (Lines{"0, B0 07 01", "0, B0 07 02"}));
}

TEST(TrackFlow, ArrayBodiesPlayThroughRecord) {
    const char* text = "ARRAY A\nCC7 I\nCC8 1\nEND\n"
                       "CC9 0\nRECORD A 2\nCC9 1\nRECORD\n";
    EXPECT_EQ(EventsWith(text, "B0"), (Lines{"0, B0 09 00", "0, B0 07 01", "0, B0 08 01", "0, B0 07 02",
                                             "0, B0 08 01", "0, B0 09 01", "0, B0 07 01", "0, B0 08 01"}));
    // Blocks inside a body being defined are counted, so its own END closes it.
    EXPECT_EQ(EventsWith("ARRAY A\nREPEAT 2\nCC7 I\nEND\nEND\nRECORD A", "B0"),
              (Lines{"0, B0 07 02", "0, B0 07 01"}));
    // Defining a name again moves it.
    EXPECT_EQ(EventsWith("ARRAY A\nCC7 1\nEND\nARRAY A\nCC7 2\nEND\nRECORD A", "B0"), (Lines{"0, B0 07 02"}));
    // Time runs on inside a recorded body.
    EXPECT_EQ(EventsWith("ARRAY R\nC4 Q\nEND\nRECORD R 2\nD4 Q", "90 4"),
              (Lines{"0, 90 48 64", "21168, 90 48 00", "21168, 90 48 64", "42336, 90 48 00",
                     "42336, 90 4A 64", "63504, 90 4A 00"}));
}

TEST(TrackFlow, ElseInsideAnArrayBeingDefinedDoesNotTouchTheOpenIf) {
    EXPECT_EQ(EventsWith("IF TRUE\nARRAY A\nIF X\nCC7 1\nELSE\nCC7 2\nEND\nEND\nCC8 1\nEND\nRECORD A", "B0"),
              (Lines{"0, B0 08 01", "0, B0 07 02"}));
}

TEST(TrackFlow, CallRunsALabelledSectionAndReturns) {
    const char* text = "CALL @SUB\nCC8 1\nCALL @SUB\nEND\n@SUB\nCC7 5\nRETURN";
    EXPECT_EQ(EventsWith(text, "B0"), (Lines{"0, B0 07 05", "0, B0 08 01", "0, B0 07 05"}));
    // A missing label or one that no line matches does nothing.
    EXPECT_EQ(EventsWith("CALL\nCALL @NONE\nCC7 1", "B0"), (Lines{"0, B0 07 01"}));
    // IF and ELSE work inside a called section.
    EXPECT_EQ(EventsWith("CALL @S\nEND\n@S\nIF FALSE\nCC7 1\nELSE\nCC7 2\nEND\nRETURN", "B0"),
              (Lines{"0, B0 07 02"}));
}

TEST(TrackFlow, IfReadsOptionsStrictAndNot) {
    auto options = [](SongValues& s, TTrack&) { s.SongOptions = {"Live"}; };
    const char* text = "IF LIVE\nCC7 1\nELSE\nCC7 2\nEND\nIF NOT LIVE\nCC8 1\nELSE\nCC8 2\nEND";
    EXPECT_EQ(EventsWith(text, "B0", options), (Lines{"0, B0 07 01", "0, B0 08 02"}));
    EXPECT_EQ(EventsWith(text, "B0"), (Lines{"0, B0 07 02", "0, B0 08 01"}));
    EXPECT_EQ(EventsWith("OPTION X\nIF X\nCC7 1\nEND\nUNDEF X\nIF X\nCC7 2\nEND", "B0"),
              (Lines{"0, B0 07 01"}));
    EXPECT_EQ(EventsWith("STRICT\nIF STRICT\nCC7 1\nEND\nSTRICT OFF\nIF STRICT\nCC7 2\nEND", "B0"),
              (Lines{"0, B0 07 01"}));
    // Options defined by a track are seen by later tracks of the song.
    Compiled c = Compile("DEFINE FILL");
    EXPECT_TRUE(c.song.SongOptions.Contains("Fill"));
    EXPECT_EQ(c.song.SongOptions.Size(), 1u);
}

TEST(TrackFlow, BlockStackHoldsSixtyFourBlocks) {
    EXPECT_EQ(EventsWith(Repeat("REPEAT 1 1", 64) + "CC7 1\n" + Repeat("END", 64), "B0"),
              (Lines{"0, B0 07 01"}));
    EXPECT_EQ(CompileErrorOf(Repeat("REPEAT 2", 65)), "T.TRK[1]: Stack Full for Repeat: 2");
    EXPECT_EQ(CompileErrorOf(Repeat("IF TRUE", 65)), "T.TRK[1]: Stack Full for If: TRUE");
    EXPECT_EQ(CompileErrorOf("@A\nCALL @A"), "T.TRK[1]: Stack Full for Call: @A");
    EXPECT_EQ(CompileErrorOf("ARRAY A\nRECORD A 2\nEND\nRECORD A"), "T.TRK[1]: Stack Full for Record: A 2");
}

TEST(TrackFlow, BlockErrors) {
    EXPECT_EQ(CompileErrorOf("IF TRUE\nRETURN"), "T.TRK[1]: Invalid Return");
    EXPECT_EQ(CompileErrorOf("ARRAY"), "T.TRK[1]: Invalid Array: ");
    EXPECT_EQ(CompileErrorOf("RECORD X 2"), "T.TRK[1]: Invalid Record: X 2");
    EXPECT_EQ(CompileErrorOf("RECORD"), "T.TRK[1]: Invalid Record: ");
}

TEST(TrackFlow, ErrorsNameTheTrackFileAndNumber) {
    Compiled c;
    Prepare(c, "C4 Q\nXYZ 1", [](SongValues&, TTrack& t) { t.FileName = "SONG\\BASS.INC"; });
    try {
        CompileTrack(c.song, c.track, 3, c.lines);
        FAIL();
    } catch (const SequenceError& e) {
        EXPECT_STREQ(e.what(), "SONG\\BASS.INC[3]: Invalid Command: XYZ 1");
    }
    // A malformed number reports the conversion's message at the track.
    EXPECT_EQ(CompileErrorOf("VOL ABC"), "T.TRK[1]: \"ABC\" is an invalid integer");
    EXPECT_EQ(CompileErrorOf("C4 Q/1:X"), "T.TRK[1]: \"X\" is an invalid integer");
}

TEST(TrackFlow, RunawayInputStopsWithAnError) {
    CompileOptions small;
    small.MaxLineRuns = 10000;
    small.MaxEvents = 1000;
    EXPECT_EQ(CompileErrorOf("REPEAT 1 2000000000\n@L\nEND", {}, small), "T.TRK[1]: Endless Loop: ");
    EXPECT_EQ(CompileErrorOf("REPEAT 1 900\nC4 Q|\nEND", {}, small), "T.TRK[1]: Too Many Events");
    // Within the limits the same text compiles.
    CompileOptions big = small;
    big.MaxEvents = 2000;
    Compiled c;
    Prepare(c, "REPEAT 1 900\nC4 Q|\nEND", {});
    CompileTrack(c.song, c.track, 1, c.lines, big);
    EXPECT_EQ(c.track.Events.size(), 1800u);
    // The default limits stop an endless loop too.
    EXPECT_EQ(CompileErrorOf("REPEAT -2000000000 2000000000\n@L\nEND"), "T.TRK[1]: Endless Loop: ");
    EXPECT_EQ(CompileErrorOf("Q 20000:0\nC4\nC4"), "T.TRK[1]: Invalid Time: C4");
}

TEST(TrackPlacement, LatencyDelayAndOffsetMoveEvents) {
    // LAT n adds two clocks less n samples.
    EXPECT_EQ(Events("LAT 0\nC4 Q"), (Lines{"1764, 90 48 64", "22932, 90 48 00"}));
    EXPECT_EQ(Events("LAT 1764\nDELAY 100\nOFFSET 1\nC4 Q"), (Lines{"982, 90 48 64", "22150, 90 48 00"}));
    EXPECT_EQ(Events("C4 Q", [](SongValues&, TTrack& t) { t.Offset = 50; }),
              (Lines{"50, 90 48 64", "21218, 90 48 00"}));
    // Event times stay at 0 or later; the note-off keeps its length from the moved start.
    EXPECT_EQ(Events("DELAY -5000\nC4 Q"), (Lines{"0, 90 48 64", "16168, 90 48 00"}));
    // GATE shortens the sounding part; its sign is dropped.
    EXPECT_EQ(Events("GATE -50\nC4 Q\nD4 Q"),
              (Lines{"0, 90 48 64", "10584, 90 48 00", "21168, 90 4A 64", "31752, 90 4A 00"}));
}

// A gated length that falls half-way between two samples rounds to the even one, for a note
// and for a pattern entry alike (a T is 2646 samples: 25 % is 661.5, 75 % is 1984.5).
TEST(TrackPlacement, GatedLengthsRoundHalvesToEven) {
    const struct {
        const char* Text;
        Lines Want;
    } cases[] = {
        {"GATE 25\nC4 T", {"0, 90 48 64", "662, 90 48 00"}},
        {"GATE 75\nC4 T", {"0, 90 48 64", "1984, 90 48 00"}},
        {"BEGIN T\nC4\nEND\nGATE 25\n0", {"0, 90 48 64", "662, 90 48 00"}},
        {"BEGIN T\nC4\nEND\nGATE 75\n0", {"0, 90 48 64", "1984, 90 48 00"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Events(c.Text), c.Want) << c.Text;
}

TEST(TrackNoteOffs, StrictEndsANoteBeforeTheNextOfTheSameNote) {
    EXPECT_EQ(Events("STRICT\nC3 F/Q\nC3 F"),
              (Lines{"0, 90 3C 64", "21168, 90 3C 00", "21168, 90 3C 64", "105840, 90 3C 00"}));
    EXPECT_EQ(Events("C3 F/Q\nC3 F"),
              (Lines{"0, 90 3C 64", "21168, 90 3C 64", "84672, 90 3C 00", "105840, 90 3C 00"}));
}

TEST(TrackNoteOffs, DeviceChoosesTheNoteOffForm) {
    auto style = [](SongValues& s, TTrack&) { s.Devices[1].NoteOffStyle = true; };
    EXPECT_EQ(Events("DEVICE kv\nC4 Q 90", style), (Lines{"0, 90 48 5A", "21168, 80 48 5A"}));
    EXPECT_EQ(CompileErrorOf("DEVICE NOPE"), "T.TRK[1]: Invalid Device: NOPE");
}

TEST(TrackFlow, SongLengthAndStartPosition) {
    Compiled c = Compile("C4 Q\nD4 Q\nGOTO 1:0", [](SongValues& s, TTrack&) { s.SongLength = 100; });
    EXPECT_EQ(c.song.SongLength, 2 * kQ);
    EXPECT_EQ(c.song.StartPosition, 2 * kQ + kBar);
    c = Compile("M 2:0\nGOTO -1:0");
    EXPECT_EQ(c.song.StartPosition, kBar);
    c = Compile("GOTO -1:0");
    EXPECT_EQ(c.song.StartPosition, 0); // never before the song's start
    c = Compile("C4 Q", [](SongValues& s, TTrack&) { s.SongLength = 10 * kBar; });
    EXPECT_EQ(c.song.SongLength, 10 * kBar);
}

// Hostile tracks: the work of every line stays bounded however many options and arrays the loops
// before it made (with the lists scanned each time these ran for hours).
TEST(TrackFlow, OptionsAndArraysMadeInLoopsCostLittle) {
    Compiled c = Compile("REPEAT 1 200000\nOPTION X\nEND\nREPEAT 1 100000\nIF Y\nEND\nEND");
    EXPECT_EQ(c.song.SongOptions.Size(), 1u) << "a repeated OPTION adds nothing";
    c = Compile("REPEAT 1 100000\nARRAY I\nEND\nEND\nRECORD 99999\nCC7 5");
    EXPECT_EQ(c.Text(), (Lines{"0, B0 07 05"}));
    EXPECT_EQ(CompileErrorOf("RECORD 100001"), "T.TRK[1]: Invalid Record: 100001");
    // A loop that never ends stops at the line budget with a short quote of its line.
    EXPECT_EQ(
        CompileErrorOf("REPEAT 1 2000000000\nCC7 1 " + std::string(2000, 'X') + "\nEND", {}, {4095, 1 << 20}),
        "T.TRK[1]: Endless Loop: 1 " + std::string(1024 - 16, 'X') + "...");
}

} // namespace
} // namespace dv::test
