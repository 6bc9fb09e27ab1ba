#include <gtest/gtest.h>

#include <cmath>

#include "PatchTestSupport.h"
#include "common/Numbers.h"
#include "engine/patch/TuningTables.h"

namespace mv::test {
namespace {

class Tuning : public ::testing::Test {
protected:
    void SetUp() override {
        SetupPatchRecord(*p, nullptr, {});
        InitPartPatch({-1, 0}, *p, true);
        CopyNoteFrequencies(table);
    }
    PatchTestScope scope;
    PatchPtr p = MakePatch();
    float table[kTuningNotes];
    std::vector<float> lookup = std::vector<float>(kPitchLookupSize);
};

TEST_F(Tuning, TheCentreEntryIsExactlyOneForAnyCentre) {
    for (int c : {0, 57, 60, 127}) {
        BuildPitchTable(lookup.data(), table, c);
        EXPECT_EQ(lookup[kPitchLookupCentre], 1.0f) << c;
    }
    // Through the tuning lines: a centre of 57 and no note lines.
    p->Center = 57;
    ApplyTuningLines(*p, XStringList{"Center=57"});
    for (int n = 0; n < kTuningNotes; ++n) ASSERT_EQ(p->TuningTable[n], NoteFrequency(n));
    EXPECT_EQ(CurrentPitchLookup(*p)[kPitchLookupCentre], 1.0f);
    // 33 semitones up from 57 is note 90, measured from note 57.
    EXPECT_NEAR(CurrentPitchLookup(*p)[kPitchLookupCentre + 2048], NoteFrequency(90) / NoteFrequency(57),
                1e-5);
}

TEST_F(Tuning, DefaultTableMatchesEqualTemperamentAtWholeNotesAndIsLinearBetween) {
    BuildPitchTable(lookup.data(), table, 60);
    const float* def = DefaultPitchLookup();
    // Positions are whole notes every 2048 entries (33 semitones); 0..136 holds notes 60, 93, 126.
    for (int k : {8 * 2048, 9 * 2048, 10 * 2048}) EXPECT_NEAR(lookup[k], def[k], def[k] * 4e-7) << k;
    // Half way from note 60 towards 61 the lookup follows the straight line, not the curve.
    // Entry 16384 + 31.03 is 0.5 semitone up: take the nearest entry and compare with the chord.
    int k = kPitchLookupCentre + 31; // 31 * 132 / 8192 = 0.4995 semitone
    double p = 31.0 * 132.0 / 8192.0;
    double linear = ((1 - p) * table[60] + p * table[61]) / table[60];
    EXPECT_NEAR(lookup[k], linear, 1e-6);
    EXPECT_GT(std::abs(lookup[k] - std::exp2(p / 12.0)), 1e-6);
    // The last entry repeats the one before, so a reader may interpolate at the top.
    EXPECT_EQ(lookup[kPitchLookupSize - 1], lookup[kPitchLookupSize - 2]);
    EXPECT_EQ(def[kPitchLookupSize - 1], def[kPitchLookupSize - 2]);
    EXPECT_EQ(def[kPitchLookupCentre], 1.0f);
    EXPECT_FLOAT_EQ(def[kPitchLookupCentre + 8192], std::exp2(11.0f));
}

TEST_F(Tuning, PositionsOutsideTheTableRepeatTheOuterOctaves) {
    // Centre 48, entry 13312 lies at note -1.5: ((1.5) T[11] - 0.5 T[12]) / 2.
    BuildPitchTable(lookup.data(), table, 48);
    double expected = (1.5 * table[11] - 0.5 * table[12]) / 2.0 / table[48];
    EXPECT_NEAR(lookup[13312], expected, expected * 1e-6);
    // Centre 60: entry 32768 lies at note 324, that is note 132 (of the octave 124..135)
    // shifted up 16 octaves; entry 0 at note -204, that is note 0 shifted down 17 octaves.
    double top = double(table[132]) * std::exp2(16) / table[60];
    EXPECT_NEAR(lookup[32768], top, top * 1e-6);
    double bottom = double(table[0]) / std::exp2(17) / table[60];
    EXPECT_NEAR(lookup[0], bottom, bottom * 1e-6);
}

TEST_F(Tuning, OctaveModeRewritesEveryOtherNoteFromTheSourceOctave) {
    float t[kTuningNotes];
    for (int n = 0; n < kTuningNotes; ++n) t[n] = 1.0f;
    for (int j = 0; j < 12; ++j) t[60 + j] = 300.0f + 10.0f * j;
    ExpandOctaveTuning(t, 3);
    EXPECT_EQ(t[48], t[60] / 2);
    EXPECT_EQ(t[136], t[64] * 64);
    EXPECT_EQ(t[0], t[60] / 32);
    EXPECT_EQ(t[71], 410.0f); // the source octave stays
    ExpandOctaveTuning(t, 9); // not an octave mode: nothing happens
    EXPECT_EQ(t[136], t[64] * 64);
}

TEST_F(Tuning, TemperOctaveMakesTheOctaveEqualTemperedAroundTheNote) {
    float t[kTuningNotes];
    for (float& x : t) x = 1.0f;
    t[62] = 300.0f;
    TemperOctave(t, 62);
    EXPECT_EQ(t[62], 300.0f);
    EXPECT_FLOAT_EQ(t[60], 300.0f * std::pow(2.0f, -2.0f / 12));
    EXPECT_FLOAT_EQ(t[71], 300.0f * std::pow(2.0f, 9.0f / 12));
    EXPECT_EQ(t[72], 1.0f);
    TemperOctave(t, 136); // the top octave is cut short at 136
    TemperOctave(t, 137); // outside the table: nothing
    // Tempered notes stay within what a tuning file holds (1 .. 24,000 Hz).
    t[48] = 24000.0f;
    TemperOctave(t, 48);
    EXPECT_EQ(t[49], 24000.0f);
    EXPECT_EQ(t[59], 24000.0f);
    t[35] = 1.0f;
    TemperOctave(t, 35);
    EXPECT_EQ(t[24], 1.0f);
    EXPECT_EQ(t[34], 1.0f);
    t[30] = 1.2f;
    TemperOctave(t, 30);
    EXPECT_EQ(t[24], 1.0f);                                   // 1.2 Hz less half an octave
    EXPECT_FLOAT_EQ(t[31], 1.2f * std::pow(2.0f, 1.0f / 12)); // inside: as tempered
}

TEST_F(Tuning, ApplyingLinesKeepsTheTableInsideItsBounds) {
    p->Center = 200; // from a damaged file
    p->Octave = 12;
    ApplyTuningLines(*p, XStringList{"60=500", "x=1", "137=5", "-1=5", "61=abc", "", "62", "63=  263.5 "});
    EXPECT_EQ(p->Center, 60);
    EXPECT_EQ(p->Octave, -3);
    EXPECT_EQ(p->TuningTable[60], 500.0f);
    EXPECT_EQ(p->TuningTable[61], NoteFrequency(61));
    EXPECT_EQ(p->TuningTable[63], 263.5f);
    EXPECT_EQ(CurrentPitchLookup(*p)[kPitchLookupCentre], 1.0f);

    // A centre entry of 0 (no line gives one) cannot measure ratios: the part plays equal
    // temperament instead.
    p->TuningTable[60] = 0.0f;
    ApplyTuningLines(*p, XStringList{});
    EXPECT_EQ(CurrentPitchLookup(*p), DefaultPitchLookup());
}

// A line "62=-5" once made notes 64 and 65 silent: a frequency outside 1..24,000 Hz keeps its
// note's entry, so every pitch is what the usable lines alone give.
TEST_F(Tuning, FrequenciesNoNoteCanHaveLeaveEveryPitchAsBefore) {
    const char* bad[] = {"62=-5", "63=0", "64=nan", "65=1e30", "66=-inf", "67=0.5", "68=24001", "69=1e39"};
    PatchPtr clean = MakePatch();
    SetupPatchRecord(*clean, nullptr, {});
    InitPartPatch({-1, 0}, *clean, true);
    ApplyTuningLines(*clean, XStringList{"70=450"});
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        InitPartPatch({-1, 0}, *p, true);
        ApplyTuningLines(*p, XStringList{line, "70=450"});
        for (int n = 0; n < kTuningNotes; ++n) ASSERT_EQ(p->TuningTable[n], clean->TuningTable[n]) << n;
        const float* got = CurrentPitchLookup(*p);
        const float* want = CurrentPitchLookup(*clean);
        for (int k = 0; k < kPitchLookupSize; ++k) ASSERT_EQ(got[k], want[k]) << k;
    }
    // The range's ends are frequencies a note may have.
    ApplyTuningLines(*p, XStringList{"0=1", "136=24000"});
    EXPECT_EQ(p->TuningTable[0], 1.0f);
    EXPECT_EQ(p->TuningTable[136], 24000.0f);
}

// A voice reads a lookup between two entries, linearly (as the voice engine does); octaves from
// the centre, the ratio to the centre's entry.
float ReadAt(const float* lookup, float octaves) {
    const float index = (octaves + 22.0f) * (8192.0f / 11.0f);
    const int i = int(index);
    return lookup[i] + (lookup[i + 1] - lookup[i]) * (index - float(i));
}

// An entry at either end of the range a note may have (1 Hz, 24 kHz) at any key: a voice that
// plays another key plays it as before (24 kHz beside A4 once moved it from 440 to 523 Hz), and
// the ratio that tracks a key from the engine's centre (filters, comb) moves only for that key
// (24 kHz at the centre once closed every other key's filter). The outer octaves that repeat the
// table below note 0 and above 136 stay inside what a table may hold.
TEST_F(Tuning, AnEntryAtTheRangesEndsMovesOnlyItsOwnNote) {
    PatchPtr clean = MakePatch();
    SetupPatchRecord(*clean, nullptr, {});
    InitPartPatch({-1, 0}, *clean, true);
    ApplyTuningLines(*clean, XStringList{"0=" + FormatFloatGeneral(NoteFrequency(0))}); // its own block
    const float* before = CurrentPitchLookup(*clean);
    for (int key = 0; key < kTuningNotes; ++key)
        for (const char* value : {"1", "24000"}) {
            SCOPED_TRACE(std::to_string(key) + "=" + value);
            InitPartPatch({-1, 0}, *p, true);
            ApplyTuningLines(*p, XStringList{std::to_string(key) + "=" + value});
            const float* lookup = CurrentPitchLookup(*p);
            const float centre = p->TuningTable[60];
            for (int note = 0; note < 128; ++note) {
                const float octaves = float(note - 60) / 12.0f;
                const float was = ReadAt(before, octaves) * clean->TuningTable[60];
                const float now = ReadAt(lookup, octaves) * centre;
                if (note == key) {
                    EXPECT_NEAR(now, p->TuningTable[key], p->TuningTable[key] * 1e-5f);
                    continue;
                }
                ASSERT_NEAR(now, was, was * 1e-5f) << "note " << note;
                const float tracked = ReadAt(lookup, octaves) * PitchLookupCentreScale(lookup);
                ASSERT_NEAR(tracked, was / NoteFrequency(60), was / NoteFrequency(60) * 1e-5f)
                    << "note " << note;
            }
            for (int k = 0; k <= 32768; ++k) {
                const double octave =
                    std::exp2(std::fabs(double(k - kPitchLookupCentre)) * 11.0 / 8192.0 + 1.0);
                const double lo = 1.0 / centre / octave, hi = 24000.0 / centre * octave;
                ASSERT_TRUE(lookup[k] >= lo && lookup[k] <= hi) << "entry " << k << ": " << lookup[k];
            }
        }
}

TEST_F(Tuning, RetuningNeverFreesTheLookupAVoiceMayStillRead) {
    ApplyTuningLines(*p, XStringList{"60=250"});
    const float* first = CurrentPitchLookup(*p);
    ApplyTuningLines(*p, XStringList{"60=260"});
    const float* second = CurrentPitchLookup(*p);
    EXPECT_NE(first, second);                   // built aside, then published
    EXPECT_EQ(first[kPitchLookupCentre], 1.0f); // still readable memory
    UseDefaultPitchLookup(*p);
    EXPECT_EQ(second[kPitchLookupCentre], 1.0f);
    XPartRouting part{-1, 0};
    InitPatch(&part, *p, true);
    EXPECT_EQ(second[kPitchLookupCentre], 1.0f);
    ApplyTuningLines(*p, XStringList{"60=270"});
    EXPECT_TRUE(CurrentPitchLookup(*p) == first || CurrentPitchLookup(*p) == second);
}

TEST_F(Tuning, TuningLinesNameOnlyWhatDiffersFromTheEngine) {
    EXPECT_TRUE(BuildTuningLines(*p).empty());
    p->TuningTable[10] = 17.5f;
    p->TuningTable[20] = std::nanf("");
    p->Center = 57;
    EXPECT_EQ(BuildTuningLines(*p), (XStringList{"Center=57", "10=17.5", "20=NAN"}));
    p->Center = 60;
    p->Octave = -2;
    XStringList octave = BuildTuningLines(*p);
    ASSERT_EQ(octave.size(), 13u);
    EXPECT_EQ(octave[0], "Octave=-2");
    EXPECT_EQ(octave[1], "0=" + FormatDouble(kFloatPattern, NoteFrequency(0)));
    EXPECT_EQ(octave[11], "10=17.5");
}

} // namespace
} // namespace mv::test
