/*
 * Checks a part's tuning on its way to a text file and back: the table of note frequencies becomes
 * lines, the lines become a file, and loading rebuilds table, lines and pitch lookup from it. The
 * fixture prepares two records alike, so one can be saved and the other loaded and compared.
 * Damaged, refused and missing files are loaded into a single record, and the checks show what it
 * kept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/CommonUnit.h"
#include "engine/auxeditors/TuningFile.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/TuningTables.h"
#include "platform/os/Files.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

struct PatchDeleter {
    void operator()(XPatch* p) const { DeletePatchRecord(p); }
};
using PatchPtr = std::unique_ptr<XPatch, PatchDeleter>;

class TuningFile : public ::testing::Test {
protected:
    void SetUp() override {
        InitNoteFrequencies();
        for (XPatch* p : {a.get(), b.get()}) {
            SetupPatchRecord(*p, nullptr, {});
            InitPartPatch({-1, 0}, *p, true);
        }
    }
    std::string Path(const char* name) const { return dir.path(name); }
    // Without MV_TEST_DATA the path is relative, so the tests must then run from the directory
    // that holds tests/data.
    static std::string Fixture(const char* name) {
        const char* root = std::getenv("MV_TEST_DATA");
        return std::string(root ? root : "tests/data") + "/tuning/" + name;
    }

    mvtest::TempDir dir;
    PatchPtr a{NewPatchRecord()};
    PatchPtr b{NewPatchRecord()};
};

TEST_F(TuningFile, ATuningSurvivesSaveAndLoad) {
    a->Center = 62;
    a->TuningTable[62] = 301.125f;
    a->TuningTable[0] = 8.5f;
    a->TuningTable[136] = 20000.25f;
    TemperOctave(a->TuningTable, 62);
    RebuildTuningLines(*a);
    // The record goes through its own lines as b will go through the file's, since the comparisons
    // below are exact and allow no rounding difference.
    ApplyTuningLines(*a, *a->TuningLines);
    ASSERT_TRUE(SaveTuningFile(*a, Path("Tuned.zqt")));

    std::string text;
    ASSERT_TRUE(os::readFile(Path("Tuned.zqt"), text));
    // rfind with position 0 can match only at the very start, so this is a prefix test: the centre
    // comes first, then the notes from 0 up.
    EXPECT_EQ(text.rfind("Center=62\r\n0=8.5\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n62=301.125\r\n"), std::string::npos);

    ASSERT_TRUE(LoadTuningFile(*b, Path("Tuned.zqt")));
    EXPECT_EQ(b->Center, 62);
    EXPECT_EQ(b->Octave, -3);
    for (int n = 0; n < kTuningNotes; ++n) EXPECT_EQ(b->TuningTable[n], a->TuningTable[n]) << n;
    EXPECT_EQ(*b->TuningLines, *a->TuningLines);
    const float* la = CurrentPitchLookup(*a);
    const float* lb = CurrentPitchLookup(*b);
    for (int k = 0; k < kPitchLookupSize; k += 97) ASSERT_EQ(la[k], lb[k]) << k;
}

TEST_F(TuningFile, TheDefaultTuningSavesNoLines) {
    ASSERT_TRUE(SaveTuningFile(*a, Path("Plain.zqt")));
    std::string text;
    ASSERT_TRUE(os::readFile(Path("Plain.zqt"), text));
    EXPECT_EQ(text, "");
    // The rebuilt list exists but is empty: a default tuning has no lines, which is not the same
    // as the null list of a record that never had any built.
    RebuildTuningLines(*a);
    EXPECT_TRUE(a->TuningLines->empty());
}

TEST_F(TuningFile, OctaveModeFileRewritesTheOtherOctaves) {
    ASSERT_TRUE(LoadTuningFile(*a, Fixture("Octave.zqt")));
    EXPECT_EQ(a->Center, 57);
    EXPECT_EQ(a->Octave, 3);
    EXPECT_EQ(a->TuningTable[60], 261.5f);
    EXPECT_EQ(a->TuningTable[48], 261.5f / 2);
    // Note 136 lies 72 notes, six octaves, above note 64, so 330 Hz doubles six times: 330 * 64 =
    // 21120.
    EXPECT_EQ(a->TuningTable[136], 330.0f * 64);
    EXPECT_EQ(CurrentPitchLookup(*a)[kPitchLookupCentre], 1.0f);
    // Saving writes the lines as loaded.
    ASSERT_TRUE(SaveTuningFile(*a, Path("Copy.zqt")));
    ASSERT_TRUE(LoadTuningFile(*b, Path("Copy.zqt")));
    for (int n = 0; n < kTuningNotes; ++n) EXPECT_EQ(b->TuningTable[n], a->TuningTable[n]) << n;
}

TEST_F(TuningFile, ADamagedFileLoadsWhatItCan) {
    a->TuningTable[61] = 123.0f; // a previous tuning is replaced, not merged
    ASSERT_TRUE(LoadTuningFile(*a, Fixture("Damaged.zqt")));
    EXPECT_EQ(a->Center, 60); // "abc"
    EXPECT_EQ(a->Octave, -3); // 99 is no octave
    EXPECT_EQ(a->TuningTable[60], 440.5f);
    EXPECT_EQ(a->TuningTable[61], NoteFrequency(61)); // not a number: the engine's frequency
    EXPECT_EQ(a->TuningTable[62], NoteFrequency(62)); // no "="
    EXPECT_EQ(a->TuningTable[63], 311.25f);           // LF line end
    EXPECT_EQ(a->TuningTable[64], NoteFrequency(64)); // too large for a single
    EXPECT_EQ(a->TuningTable[65], 329.75f);           // CR line end, no final line end
    for (int n = 66; n < kTuningNotes; ++n) ASSERT_EQ(a->TuningTable[n], NoteFrequency(n));
    const float* lookup = CurrentPitchLookup(*a);
    EXPECT_EQ(lookup[kPitchLookupCentre], 1.0f);
    // The whole lookup is scanned, because one unusable frequency could spoil entries far from the
    // centre.
    for (int k = 0; k < kPitchLookupSize; ++k) ASSERT_TRUE(std::isfinite(lookup[k])) << k;
}

// A file that gives a note a frequency no note can have is refused, naming its line, and the
// part keeps its tuning. ("nan" is no number: like any text it keeps the entry, see above.)
TEST_F(TuningFile, AFrequencyNoNoteCanHaveRefusesTheFile) {
    a->TuningTable[70] = 444.0f;
    ApplyTuningLines(*a, XStringList{"70=444"});
    // Kept as a pointer: finding the same address after each refusal shows that no new lookup
    // replaced it.
    const float* before = CurrentPitchLookup(*a);
    for (const char* value : {"-5", "0", "1e30", "0.5", "24000.5", "1e39"}) {
        SCOPED_TRACE(value);
        // The bad value stands on the third line, after two good ones, so the checks below also
        // prove that Center=61 and 61=300 were not applied before the refusal.
        const std::string file =
            dir.write("Bad.zqt", std::string("Center=61\r\n61=300\r\n62=") + value + "\r\n");
        std::string refusal;
        EXPECT_FALSE(LoadTuningFile(*a, file, &refusal));
        EXPECT_NE(refusal.find("line 3, \"62=" + std::string(value) + "\""), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("between 1 and 24000 Hz"), std::string::npos) << refusal;
        EXPECT_EQ(a->Center, 60);
        EXPECT_EQ(a->TuningTable[61], NoteFrequency(61));
        EXPECT_EQ(a->TuningTable[70], 444.0f);
        EXPECT_EQ(CurrentPitchLookup(*a), before);
    }
}

TEST_F(TuningFile, AMissingFileLeavesThePartAlone) {
    a->TuningTable[70] = 444.0f;
    EXPECT_FALSE(LoadTuningFile(*a, Path("Missing.zqt")));
    EXPECT_EQ(a->TuningTable[70], 444.0f);
    // A failed open must not even create a line list; it is still null as after SetUp.
    EXPECT_EQ(a->TuningLines, nullptr);
}

} // namespace
} // namespace mv
