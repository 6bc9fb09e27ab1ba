/*
 * Contours and generators are written to text files, read back and compared, and file text with
 * bad values is parsed to pin down how it is brought into range. Saving turns a patch slot into
 * text with one key per line. Loading parses text into a value struct, whose fields are already
 * limited, and then applies it to a slot. The round trips save from one patch and load into
 * another, so matching values must have come from the file. Contour calls take a slot counted from
 * 0, generator calls a number counted from 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/auxeditors/ContourFiles.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchInit.h"
#include "platform/os/Files.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

// By default unique_ptr would use plain delete; a record from NewPatchRecord is handed back
// through DeletePatchRecord instead.
struct FilesPatchDeleter {
    void operator()(XPatch* p) const { DeletePatchRecord(p); }
};
using FilesPatchPtr = std::unique_ptr<XPatch, FilesPatchDeleter>;

// The pointer owns the record before it is set up, so a throw in a later step still releases it.
FilesPatchPtr NewPart() {
    FilesPatchPtr p{NewPatchRecord()};
    SetupPatchRecord(*p, nullptr, {});
    InitPartPatch({-1, 0}, *p, true);
    return p;
}

// gtest constructs a new fixture for each test, so both patches start freshly initialised and
// edits do not carry over.
class ContourFiles : public ::testing::Test {
protected:
    FilesPatchPtr a = NewPart();
    FilesPatchPtr b = NewPart();
    mvtest::TempDir dir;
};

TEST_F(ContourFiles, AContourRoundTripsToSevenDecimals) {
    XContours& c = a->Contours;
    c.Bits[7] = 5;
    c.Bandlimit[7] = 12;
    c.MinWindow[7] = 2;
    c.MaxWindow[7] = 9;
    SetText(c.Waveform[7], "sin(X*6.2831853)\r\n*Y");
    float* p = ContourPoints(*a, 7);
    // Bits 5 means 2^5 = 32 points. The factors give values with more than seven decimals, so
    // rounding in the file really happens.
    for (int i = 0; i < 32; ++i) p[i] = std::sin(float(i) * 0.37f) * 0.987654321f - 0.0000003f * float(i);
    const std::string path = dir.path("Contour 07.zqc");
    ASSERT_TRUE(SaveContourFile(*a, 7, path));
    std::string text;
    ASSERT_TRUE(os::readFile(path, text));
    // rfind with position 0 can match only at the start, so this checks the header and the order
    // of the keys.
    EXPECT_EQ(text.rfind("[Contour]\r\nBits=5\r\nBandlimit=12\r\nMinWindow=2\r\nMaxWindow=9\r\n", 0), 0u)
        << text;
    // The expression stays on one line: its line break is written as blanks.
    EXPECT_NE(text.find("\r\nWaveform=sin(X*6.2831853)  *Y\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Harmonics="), std::string::npos);
    // Point keys run from 0 to 31; the guard entry at index 32 is not written.
    EXPECT_EQ(text.find("\r\n32="), std::string::npos);

    // Slot 3 differs from the saved slot 7, so the file does not tie a contour to its slot.
    ASSERT_TRUE(LoadContourFile(*b, 3, path, 1023));
    const XContours& d = b->Contours;
    EXPECT_EQ(d.Bits[3], 5);
    EXPECT_EQ(d.Bandlimit[3], 12);
    EXPECT_EQ(d.MinWindow[3], 2);
    EXPECT_EQ(d.MaxWindow[3], 9);
    EXPECT_EQ(d.Waveform[3].View(), "sin(X*6.2831853)  *Y");
    // Rounding to seven decimals is off by up to 5e-8, and floats just below 1 are about 6e-8
    // apart, which together give the 1.1e-7 allowed below.
    const float* q = ContourPoints(*b, 3);
    // Seven decimals, plus the float's own step.
    for (int i = 0; i < 32; ++i) EXPECT_NEAR(q[i], p[i], 1.1e-7) << i;
    EXPECT_EQ(q[32], q[0]) << "the guard entry repeats point 0";
    EXPECT_EQ(d.Built[3], 0);
}

TEST_F(ContourFiles, TwoPointsAndDefaults) {
    // Bits 1 is the smallest contour, 2^1 = 2 points, so the keys stop at 1.
    a->Contours.Bits[0] = 1;
    ContourPoints(*a, 0)[0] = 0.5f;
    ContourPoints(*a, 0)[1] = -0.25f;
    const std::string text = ContourFileText(*a, 0);
    EXPECT_NE(text.find("\r\n0=0.5\r\n1=-0.25\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\n2="), std::string::npos);

    // No Bits: 128 points; fewer keys than points: the rest are 0; MaxWindow from the setting.
    const ContourFileValue v = ParseContourFile("[Contour]\r\n0=1\r\n5=0.5\r\n", 40);
    EXPECT_EQ(v.Bits, 7);
    ASSERT_EQ(v.Points.size(), 128u);
    EXPECT_EQ(v.Points[0], 1.0f);
    EXPECT_EQ(v.Points[5], 0.5f);
    EXPECT_EQ(v.Points[6], 0.0f);
    EXPECT_EQ(v.MaxWindow, 40);
    EXPECT_EQ(v.MinWindow, 1);
    // A file without the section gives the defaults and zero points.
    const ContourFileValue none = ParseContourFile("[Other]\r\nBits=3\r\n0=1\r\n", 1023);
    EXPECT_EQ(none.Bits, 7);
    EXPECT_EQ(none.Points[0], 0.0f);
}

// Values a file may hold that the store cannot: each read into range.
TEST_F(ContourFiles, HostileContourValuesAreClamped) {
    // The window limit is half the points less one, at least 1, and no more than the setting.
    // Bits=4 gives 16 / 2 - 1 = 7: MinWindow 12 drops to 7 and MaxWindow 3 is raised to meet it.
    // Bits=x falls back to 7, so the missing MaxWindow becomes 128 / 2 - 1 = 63 rather than 1023.
    struct Case {
        const char* text;
        int bits, bandlimit, minWindow, maxWindow;
    } cases[] = {
        {"Bits=20\r\nBandlimit=300\r\nMinWindow=0\r\nMaxWindow=99999", 13, 255, 1, 1023},
        {"Bits=0\r\nBandlimit=-4\r\nMinWindow=-7\r\nMaxWindow=-7", 1, 0, 1, 1},
        {"Bits=-3\r\nMinWindow=9\r\nMaxWindow=9", 1, 0, 1, 1},
        {"Bits=4\r\nMinWindow=12\r\nMaxWindow=3", 4, 0, 7, 7},
        {"Bits=x\r\nBandlimit=2", 7, 2, 1, 63},
    };
    for (const Case& c : cases) {
        // The lower-case section name must still match; otherwise the first row would give the
        // default 7 for Bits instead of 13.
        const ContourFileValue v = ParseContourFile(std::string("[contour]\r\n") + c.text, 1023);
        EXPECT_EQ(v.Bits, c.bits) << c.text;
        EXPECT_EQ(v.Bandlimit, c.bandlimit) << c.text;
        EXPECT_EQ(v.MinWindow, c.minWindow) << c.text;
        EXPECT_EQ(v.MaxWindow, c.maxWindow) << c.text;
        EXPECT_EQ(v.Points.size(), size_t(1) << c.bits) << c.text;
    }
    // Bits 20 with a point far beyond the block: applied, the block holds 8,192 points and the guard.
    const ContourFileValue big =
        ParseContourFile("[Contour]\r\nBits=20\r\n0=0.5\r\n8191=0.25\r\n8192=9\r\n500000=9\r\n", 1023);
    ApplyContourFile(*a, 4, big);
    EXPECT_EQ(a->Contours.Bits[4], 13);
    EXPECT_EQ(ContourPoints(*a, 4)[8191], 0.25f);
    // The file's 8192=9 is dropped because the points end at 8191; the guard holds 0.5, a copy of
    // point 0.
    EXPECT_EQ(ContourPoints(*a, 4)[8192], 0.5f);
    EXPECT_EQ(ContourPoints(*a, 4)[8193], 0.0f);
}

TEST_F(ContourFiles, PointsThatAreNoFiniteNumberReadAsZero) {
    // 1e39 fits a double but exceeds the float maximum of about 3.4e38, so being finite as a
    // double is not enough.
    const ContourFileValue v = ParseContourFile(
        "[Contour]\r\nBits=3\r\n0=1e39\r\n1=-1e300\r\n2=NAN\r\n3=INF\r\n4=abc\r\n5=0.75\r\n5=0.1\r\n", 1023);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.Points[size_t(i)], 0.0f) << i;
    EXPECT_EQ(v.Points[5], 0.75f) << "the first of two lines of a key counts";
}

TEST_F(ContourFiles, AnExpressionReadsAsTheRecordKeepsItAndWritesBackTheSame) {
    // The record's texts end at a zero byte; a line of the file loses its blanks and control
    // characters at the ends.
    const std::string text =
        std::string("[Contour]\r\nWaveform=Y*2\x01\0rest\r\nHarmonics= 1/I \x02\r\n", 49);
    // The length 49 is passed because a plain C string would end at the embedded zero. The \x01
    // stands at the end of the expression only once the text is cut at that zero.
    const ContourFileValue v = ParseContourFile(text, 1023);
    EXPECT_EQ(v.Waveform, "Y*2");
    EXPECT_EQ(v.Harmonics, "1/I");
    ApplyContourFile(*a, 9, v);
    // A second pass through the text must change nothing, so repeated saving and loading cannot
    // alter an expression.
    const ContourFileValue back = ParseContourFile(ContourFileText(*a, 9), 1023);
    EXPECT_EQ(back.Waveform, v.Waveform);
    EXPECT_EQ(back.Harmonics, v.Harmonics);
}

TEST_F(ContourFiles, AGeneratorRoundTripsAndClampsItsReduction) {
    // The file stores the reduction from 11 bits, so 9 is written as Reduction=2 and read back as
    // 11 - 2 = 9.
    a->GeneratorBits[2] = 9;
    a->GeneratorNormalize[2] = 0;
    for (int k = 0; k < 128; ++k) a->GeneratorHarmonics[2][k] = float(k % 7) * 0.1234567f - 0.3f;
    SetText(a->GeneratorHarmonicsText[2], "1/I");
    const std::string path = dir.path("Generator 3.zqg");
    ASSERT_TRUE(SaveGeneratorFile(*a, 3, path));
    std::string text;
    ASSERT_TRUE(os::readFile(path, text));
    EXPECT_EQ(text.rfind("[Generator]\r\nReduction=2\r\nNormalize=0\r\n0=", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n127="), std::string::npos);
    // The expected ending is 17 characters long and shows that the expression follows the
    // amplitudes.
    EXPECT_EQ(text.substr(text.size() - 17), "\r\nHarmonics=1/I\r\n");
    // The old text has to be replaced by the load, not kept or added to.
    SetText(b->GeneratorHarmonicsText[0], "old");
    ASSERT_TRUE(LoadGeneratorFile(*b, 1, path));
    EXPECT_EQ(b->GeneratorBits[0], 9);
    EXPECT_EQ(b->GeneratorNormalize[0], 0);
    EXPECT_EQ(b->GeneratorHarmonicsText[0].View(), "1/I");
    for (int k = 0; k < 128; ++k)
        EXPECT_NEAR(b->GeneratorHarmonics[0][k], a->GeneratorHarmonics[2][k], 1.1e-7) << k;

    // Without an expression: no Harmonics line, and loading clears the text.
    SetText(a->GeneratorHarmonicsText[2], "");
    ASSERT_TRUE(SaveGeneratorFile(*a, 3, path));
    ASSERT_TRUE(os::readFile(path, text));
    EXPECT_EQ(text.find("Harmonics"), std::string::npos);
    ASSERT_TRUE(LoadGeneratorFile(*b, 1, path));
    EXPECT_TRUE(b->GeneratorHarmonicsText[0].Empty());

    // Bits stay within 8 to 11: Reduction=7 would give 4 and is raised to 8, while -2 would give
    // 13 and is lowered to 11. A nonzero or missing Normalize reads as 1.
    struct Case {
        const char* text;
        int bits, normalize;
    } cases[] = {
        {"Reduction=7", 8, 1}, {"Reduction=-2", 11, 1}, {"Normalize=5", 11, 1}, {"Normalize=0", 11, 0}};
    for (const Case& c : cases) {
        const GeneratorFileValue v =
            ParseGeneratorFile(std::string("[Generator]\r\n") + c.text + "\r\n3=1e40\r\n");
        EXPECT_EQ(v.Bits, c.bits) << c.text;
        EXPECT_EQ(v.Normalize, c.normalize) << c.text;
        EXPECT_EQ(v.Amplitudes[3], 0.0f) << c.text;
    }
}

TEST_F(ContourFiles, AFailedSaveKeepsTheOldFileAndALoadOfNothingChangesNothing) {
    const std::string path = dir.path("Keep.zqc");
    ASSERT_TRUE(os::writeFileAtomic(path, "[Contour]\r\nBits=2\r\n0=1\r\n"));
    // A folder that does not exist: the save fails before anything is replaced.
    EXPECT_FALSE(SaveContourFile(*a, 0, dir.path("missing/Keep.zqc")));
    std::string text;
    ASSERT_TRUE(os::readFile(path, text));
    EXPECT_EQ(text, "[Contour]\r\nBits=2\r\n0=1\r\n");
    // The value 0.5 is a marker: a load that reset the slot before finding the file absent would
    // wipe it.
    ContourPoints(*b, 2)[0] = 0.5f;
    EXPECT_FALSE(LoadContourFile(*b, 2, dir.path("none.zqc"), 1023));
    EXPECT_EQ(ContourPoints(*b, 2)[0], 0.5f);
}

} // namespace
} // namespace mv
