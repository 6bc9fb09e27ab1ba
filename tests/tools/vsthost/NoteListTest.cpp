/*
 * Checks the text form of notes in two layers: single keys through parseKey, then whole lists
 * through parseNoteList. A list yields notes with their defaults filled in, or false with an error
 * text. Lists holding only separators and comments are valid and empty.
 */
#include "tools/vsthost/NoteList.h"

#include <gtest/gtest.h>

namespace {

using vsthost::Note;

TEST(NoteList, KeysByNumberAndName) {
    // A key of -1 means the text names no key. C4 is 60, so C-1 is 0 and G9 is 127; G#9 would be
    // 128 and is refused.
    const struct {
        const char* text;
        int key;
    } cases[] = {{"60", 60}, {"0", 0},    {"127", 127}, {"C4", 60},  {"c4", 60}, {"A4", 69},
                 {"C-1", 0}, {"G9", 127}, {"F#3", 54},  {"Bb2", 46}, {"B3", 59}, {"128", -1},
                 {"H4", -1}, {"G#9", -1}, {"C", -1},    {"4C", -1},  {"", -1},   {"-3", -1}};
    for (const auto& c : cases) EXPECT_EQ(vsthost::parseKey(c.text), c.key) << c.text;
}

TEST(NoteList, EntriesWithVelocityTimesAndChannel) {
    std::vector<Note> notes;
    std::string error;
    // Spaces, commas and line breaks separate entries. A # starts a comment only outside a note
    // name, so F#3 in the last entry still parses.
    ASSERT_TRUE(vsthost::parseNoteList("C4 E4:90, G4@0.5-2\n72/2 # a comment\n# F#3 is not read\nF#3:1@1/16",
                                       notes, error))
        << error;
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(notes[0].velocity, 100);
    EXPECT_EQ(notes[0].start, 0.0);
    // A negative end marks a note without an end time.
    EXPECT_LT(notes[0].end, 0.0);
    EXPECT_EQ(notes[1].velocity, 90);
    EXPECT_EQ(notes[2].start, 0.5);
    EXPECT_EQ(notes[2].end, 2.0);
    EXPECT_EQ(notes[3].key, 72);
    // Channels are written from 1 and stored from 0: /2 gives 1, and /16 below gives 15.
    EXPECT_EQ(notes[3].channel, 1);
    EXPECT_EQ(notes[4].key, 54);
    EXPECT_EQ(notes[4].velocity, 1);
    EXPECT_EQ(notes[4].start, 1.0);
    EXPECT_EQ(notes[4].channel, 15);
}

TEST(NoteList, BadEntriesAreReported) {
    for (const char* bad :
         {"C4:0", "C4:128", "C4@-1", "C4@2-1", "C4@1-1", "C4/17", "C4/0", "X", "C4:", "C4@x", "60:50:"}) {
        std::vector<Note> notes;
        std::string error;
        EXPECT_FALSE(vsthost::parseNoteList(bad, notes, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    std::vector<Note> notes;
    std::string error;
    EXPECT_TRUE(vsthost::parseNoteList("  ,\n# only a comment\n", notes, error));
    EXPECT_TRUE(notes.empty());
}

} // namespace
