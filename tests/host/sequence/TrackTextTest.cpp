/*
 * Checks the two steps that turn track source into statements, without running the compiler.
 * PrepareTrackText drops comments and blank lines, raises letters to upper case and puts chord
 * members and pattern steps on lines of their own. ParseLine then splits one such line into
 * command, arguments, time suffix and chord bar.
 */
#include "host/sequence/TrackText.h"
#include "host/sequence/TrackCompilerState.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

using Lines = std::vector<std::string>;

TEST(PrepareTrackText, CommentsChordsAndStepLines) {
    // The bar stays at the end of its line, since it marks the note as sounding together with the
    // next.
    EXPECT_EQ(PrepareTrackText("C3 100|E3|G3 // chord"), (Lines{"C3 100|", "E3|", "G3"}));
    EXPECT_EQ(PrepareTrackText("*._[64]*"), (Lines{"*", "._", "[64]", "*"}));
    // The C++ literal holds a single backslash.
    EXPECT_EQ(PrepareTrackText("1*\\*0"), (Lines{"1", "*", "\\", "*", "0"}));
    EXPECT_EQ(PrepareTrackText("  c4 q ; note\r\n// only a comment\r\n\r\nvol 100"),
              (Lines{"C4 Q", "VOL 100"}));
    EXPECT_EQ(PrepareTrackText("(Q) <80> {5} !7! *__"), (Lines{"(Q)", "<80>", "{5}", "!7!", "*__"}));
    EXPECT_EQ(PrepareTrackText("[64"), (Lines{"[64"})); // an unclosed bracket runs to the end
    EXPECT_EQ(PrepareTrackText("c3 | e3 |\rg3"), (Lines{"C3 |", "E3 |", "G3"}));
    EXPECT_EQ(PrepareTrackText("1 2|3"), (Lines{"1", "2", "|", "3"}));
    EXPECT_EQ(PrepareTrackText("byte f0 // x ; y\nend"), (Lines{"BYTE F0", "END"}));
}

TEST(ParseLine, CommandWordAndArguments) {
    // The command ends where a digit, a sign or bracket content begins, and word1 takes the
    // remainder; a line that starts with a digit has an empty command.
    ParsedLine p = ParseLine("CC7 100");
    EXPECT_EQ(p.command, "CC");
    EXPECT_EQ(p.word1, "7");
    EXPECT_EQ(p.args[0], "100");
    EXPECT_EQ(p.rest, "100");

    p = ParseLine("C#-2 Q 90");
    EXPECT_EQ(p.command, "C#");
    EXPECT_EQ(p.word1, "-2");
    EXPECT_EQ(p.args[1], "90");

    p = ParseLine("V# 10");
    EXPECT_EQ(p.command, "V#");
    EXPECT_EQ(p.word1, "");

    p = ParseLine("[64]");
    EXPECT_EQ(p.command, "[");
    EXPECT_EQ(p.word1, "64]");

    p = ParseLine("1__");
    EXPECT_EQ(p.command, "");
    EXPECT_EQ(p.word1, "1__");
}

TEST(ParseLine, TimeSuffixBarAndQuotes) {
    ParsedLine p = ParseLine("C4 Q / E");
    EXPECT_TRUE(p.hasTime);
    EXPECT_EQ(p.timeText, "E");
    EXPECT_EQ(p.statement, "C4 Q");

    p = ParseLine("E3 |");
    EXPECT_TRUE(p.endsWithBar);
    EXPECT_FALSE(p.hasTime);
    EXPECT_EQ(p.statement, "E3");

    p = ParseLine("DEVICE \"MY  SYNTH\"  X");
    EXPECT_EQ(p.args[0], "MY  SYNTH");
    EXPECT_EQ(p.args[1], "X");
    EXPECT_EQ(p.rest, "\"MY  SYNTH\"  X");

    // An empty quoted word still takes up an argument place.
    p = ParseLine("X \"\" 5");
    EXPECT_EQ(p.args[0], "");
    EXPECT_EQ(p.args[1], "5");
}

TEST(ParseLine, TheSixthWordTakesTheRest) {
    ParsedLine p = ParseLine("X 1 2 3 4 5 6 7 8");
    EXPECT_EQ(p.args[3], "4");
    // The remaining text is joined to the sixth word without the space between them: "5" and "6 7
    // 8" give "56 7 8".
    EXPECT_EQ(p.args[4], "56 7 8");
}

} // namespace
} // namespace dv
