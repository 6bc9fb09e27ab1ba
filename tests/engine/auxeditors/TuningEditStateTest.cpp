/*
 * Exercises the state behind the tuning window: typed notes, octave and centre choices, rebasing,
 * and loading and saving tuning files. Typing changes only the patch's note table and sets a
 * pending mark; a retune then builds the pitch lookup that voices read, rewrites the tuning lines
 * and notifies the part. Saving and closing apply pending edits first, while rebasing and Init
 * leave none behind. The tests compare lookup pointers to tell whether a new table was published.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/auxeditors/TuningEditState.h"
#include "engine/auxeditors/TuningFile.h"
#include "engine/patch/TuningTables.h"
#include "platform/os/Files.h"
#include "tests/engine/auxeditors/AuxTestKit.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

class TuningWindowState : public ::testing::Test {
protected:
    mvtest::PatchPtr p = mvtest::NewPart();
    mvtest::RecordingPart part;
    TuningEditState state{*p, part};
    mvtest::TempDir dir;
};

TEST_F(TuningWindowState, TypingOnlyStoresAndMarksUntilRetune) {
    const float* before = CurrentPitchLookup(*p);
    ASSERT_TRUE(state.TypeNote(69, " 432.5 "));
    EXPECT_EQ(p->TuningTable[69], 432.5f);
    EXPECT_TRUE(state.Edited());
    EXPECT_EQ(part.Modified, 1);
    EXPECT_EQ(part.Retuned, 0);
    // The same pointer means that voices still read the old tuning, although the table already
    // holds 432.5.
    EXPECT_EQ(CurrentPitchLookup(*p), before);

    state.Retune();
    EXPECT_FALSE(state.Edited());
    EXPECT_EQ(part.Retuned, 1);
    const float* own = CurrentPitchLookup(*p);
    EXPECT_NE(own, DefaultPitchLookup());
    // Note 69 lies 9 notes above the centre 60: entry 16384 + 9/12 octave * 8192/11.
    const int k = kPitchLookupCentre + int(std::lround(0.75 * 8192.0 / 11.0));
    // 0.75 * 8192 / 11 is about 558.5 and rounds to entry 559, roughly half a step off the note,
    // which the tolerance has to cover.
    EXPECT_NEAR(own[k], 432.5 / p->TuningTable[60], 1e-3);
    ASSERT_NE(p->TuningLines, nullptr);
    // Only the note that differs from the default tuning gets a line.
    EXPECT_EQ(*p->TuningLines, XStringList{"69=432.5"});
    // Nothing pending: a second Retune recomputes nothing.
    state.Retune();
    EXPECT_EQ(part.Retuned, 1);
}

TEST_F(TuningWindowState, TypedValuesAreClampedAndNonsenseKeepsTheEntry) {
    // An expected 0 marks text that must be refused; it cannot be a stored result, because typed
    // numbers are raised to at least 1. "1e400" is refused and not cut to 24000.
    struct Case {
        const char* text;
        float expected;
    } cases[] = {{"0.25", 1.0f}, {"99999", 24000.0f}, {"abc", 0.0f},
                 {"nan", 0.0f},  {"1e400", 0.0f},     {"", 0.0f}};
    for (const Case& c : cases) {
        // Read afresh for each case, since the cases share note 10: after "99999" the refused
        // texts must leave 24000 in place.
        const float old = p->TuningTable[10];
        const bool stored = state.TypeNote(10, c.text);
        EXPECT_EQ(p->TuningTable[10], c.expected != 0.0f ? c.expected : old) << c.text;
        EXPECT_EQ(stored, c.expected != 0.0f) << c.text;
    }
    EXPECT_FALSE(state.TypeNote(-1, "100"));
    EXPECT_FALSE(state.TypeNote(137, "100"));
}

TEST_F(TuningWindowState, SaveRetunesWhatWasTypedFirst) {
    ASSERT_TRUE(state.TypeNote(62, "300"));
    // No Retune is called here, so the typed 300 reaches the file only because Save applies it
    // first.
    ASSERT_TRUE(state.Save(dir.path("Typed.zqt")));
    std::string text;
    ASSERT_TRUE(os::readFile(dir.path("Typed.zqt"), text));
    EXPECT_EQ(text, "62=300\r\n");
    EXPECT_FALSE(state.Edited());
    EXPECT_NE(CurrentPitchLookup(*p), DefaultPitchLookup());
}

TEST_F(TuningWindowState, OctaveFourMakesOneOctaveEditableAndRetuneRewritesTheRest) {
    state.SetOctave(4);
    for (int r = 0; r < kTuningNotes; ++r) {
        const bool source = r >= 72 && r <= 83;
        EXPECT_EQ(state.RowEditable(r), source) << r;
        EXPECT_EQ(state.RowBold(r), source) << r;
    }
    EXPECT_FALSE(state.TypeNote(60, "200")); // read-only row
    ASSERT_TRUE(state.TypeNote(72, "500"));
    state.Retune();
    // Note 60 is one octave below the typed 72, so 500 halves to 250; note 132 is five octaves
    // above it, so 500 * 32 = 16000.
    EXPECT_EQ(p->TuningTable[60], 250.0f);
    EXPECT_EQ(p->TuningTable[132], 500.0f * 32);
    EXPECT_EQ(p->TuningLines->at(0), "Octave=4");
    // The octave line and one line for each of the twelve source notes.
    EXPECT_EQ(p->TuningLines->size(), 13u);
    state.SetOctave(kOctaveOff);
    for (int r = 0; r < kTuningNotes; ++r) EXPECT_TRUE(state.RowEditable(r));
    EXPECT_FALSE(state.RowBold(72));
}

TEST_F(TuningWindowState, RebaseTempersTheCentreOctaveAndAppliesAtOnce) {
    // Written straight into the table, so no edit is pending; Rebase has to apply its result
    // without relying on that mark.
    p->TuningTable[60] = 256.0f;
    state.Rebase();
    EXPECT_FALSE(state.Edited());
    EXPECT_EQ(part.Retuned, 1);
    for (int j = 1; j < 12; ++j) EXPECT_FLOAT_EQ(p->TuningTable[60 + j], 256.0f * std::exp2(j / 12.0f)) << j;
    // The lookup holds ratios to the centre note, so its middle entry is 1 whatever the centre's
    // frequency.
    EXPECT_EQ(CurrentPitchLookup(*p)[kPitchLookupCentre], 1.0f);
}

// A centre typed at either end of the rows' range and rebased: the file saved loads back, with
// the table the window showed.
TEST_F(TuningWindowState, ARebaseAtTheRangesEndsSavesAFileThatLoadsBack) {
    // Tempering upwards from 24000 leads past the highest value that can be typed, so the file
    // must cope with notes beyond that limit. The value 1 tries the lower end.
    for (const char* typed : {"24000", "1"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(state.TypeNote(60, typed));
        state.Rebase();
        // Copied before the load, which overwrites the same table.
        float shown[kTuningNotes];
        for (int n = 0; n < kTuningNotes; ++n) shown[n] = p->TuningTable[n];
        const std::string file = dir.path("Rebased.zqt");
        ASSERT_TRUE(state.Save(file));
        ASSERT_TRUE(state.Load(file)) << state.LoadRefusal();
        for (int n = 60; n < 72; ++n) EXPECT_FLOAT_EQ(p->TuningTable[n], shown[n]) << n;
    }
}

TEST_F(TuningWindowState, RetunesPublishIntoTheSpareBlockAndInitGoesBackToTheSharedOne) {
    ASSERT_TRUE(state.TypeNote(61, "280"));
    state.Retune();
    const float* first = CurrentPitchLookup(*p);
    ASSERT_TRUE(state.TypeNote(61, "281"));
    state.Retune();
    // Each retune fills the own block that is not current and then switches to it, so two retunes
    // in a row give different pointers.
    const float* second = CurrentPitchLookup(*p);
    // The block a voice may still read is never rebuilt in place.
    EXPECT_NE(first, second);
    EXPECT_TRUE(second == p->OwnPitchLookup[0] || second == p->OwnPitchLookup[1]);

    // Moves the centre off 60 and leaves a change pending, so Init has both to undo.
    state.SetCenter(62);
    state.Init();
    EXPECT_EQ(CurrentPitchLookup(*p), DefaultPitchLookup());
    EXPECT_EQ(p->Center, 60);
    EXPECT_EQ(p->Octave, kOctaveOff);
    EXPECT_EQ(p->TuningLines, nullptr);
    EXPECT_EQ(p->TuningTable[61], NoteFrequency(61));
    EXPECT_FALSE(state.Edited());
    // Init keeps both own blocks until the record goes: a voice still reading one is safe.
    EXPECT_NE(p->OwnPitchLookup[0], nullptr);
    EXPECT_NE(p->OwnPitchLookup[1], nullptr);
}

TEST_F(TuningWindowState, ClosingAppliesPendingEditsAndLoadReloads) {
    state.SetCenter(57);
    // Only the centre was changed, with no note typed, and closing must still apply it.
    state.Close();
    EXPECT_EQ(CurrentPitchLookup(*p)[kPitchLookupCentre], 1.0f);
    EXPECT_EQ(p->TuningLines->at(0), "Center=57");
    ASSERT_TRUE(SaveTuningFile(*p, dir.path("C.zqt")));

    // A second patch with its own state, so the centre of 57 can only have come from the file.
    auto q = mvtest::NewPart();
    mvtest::RecordingPart other;
    TuningEditState loaded{*q, other};
    ASSERT_TRUE(loaded.Load(dir.path("C.zqt")));
    EXPECT_EQ(q->Center, 57);
    EXPECT_EQ(loaded.LastFileName(), dir.path("C.zqt"));
    EXPECT_EQ(other.Retuned, 1);
    EXPECT_EQ(other.Modified, 1);
    EXPECT_FALSE(loaded.Load(dir.path("Missing.zqt")));
    // A load that fails leaves the earlier tuning as it was.
    EXPECT_EQ(q->Center, 57);
}

} // namespace
} // namespace mv
