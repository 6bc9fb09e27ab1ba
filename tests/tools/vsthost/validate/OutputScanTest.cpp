// What the battery counts in an output block, and the texts it measures.
#include "tools/vsthost/validate/OutputScan.h"
#include "tools/vsthost/validate/CheckSupport.h"
#include "tools/vsthost/validate/KnownFailures.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vsthost::validate;

// Each value falls under one count: the marker is left out of notFinite, which takes the quiet NaN
// and the infinity, and the infinity enters neither beyondBound nor peak, so 11.0 is the peak.
// 1e-40 is subnormal because it lies below the smallest normal float, about 1.18e-38.
TEST(OutputScan, TellsUnwrittenFromComputedNaN) {
    const float block[] = {
        0.5f, unwrittenMarker(), std::numeric_limits<float>::quiet_NaN(), INFINITY, 11.0f, 1e-40f, -0.25f};
    OutputScan scan;
    scan.add(block, 7, 1, 100, "test");
    EXPECT_EQ(scan.samples, 7);
    EXPECT_EQ(scan.unwritten, 1);
    EXPECT_EQ(scan.notFinite, 2);
    EXPECT_EQ(scan.beyondBound, 1);
    EXPECT_EQ(scan.subnormal, 1);
    EXPECT_FLOAT_EQ(scan.peak, 11.0f);
    EXPECT_FALSE(scan.clean());
    // The text counts outputs from one but frames from the given start: channel index 1 is output
    // 2, and the marker at index 1 of a block starting at frame 100 is frame 101.
    EXPECT_EQ(scan.firstFault, "unwritten at output 2, frame 101, test");
    // volatile keeps the compiler from folding the division, so the NaN comes from the processor
    // at run time, and its bits may differ from those of quiet_NaN().
    volatile float zero = 0.0f;
    EXPECT_FALSE(isUnwritten(zero / zero)); // a NaN the plug-in computes
}

TEST(OutputScan, CleanSilenceAndSound) {
    float block[64] = {};
    OutputScan scan;
    scan.add(block, 64, 0, 0, nullptr);
    // The same scan takes both blocks, so its figures cover silence and sound together. A sine of
    // amplitude 0.5 has an RMS near 0.35, or about 0.25 averaged with the equally long silence,
    // well above the 0.1 asked for.
    for (int i = 0; i < 64; ++i) block[i] = 0.5f * std::sin(i * 0.3f);
    scan.add(block, 64, 1, 0, nullptr);
    EXPECT_TRUE(scan.clean());
    EXPECT_EQ(scan.faults(), "");
    EXPECT_NEAR(scan.peak, 0.5f, 0.01f);
    EXPECT_GT(scan.rms(), 0.1);
}

TEST(TextAnswer, ProblemsOfAnswers) {
    struct Case {
        TextAnswer answer;
        size_t capacity;
        bool fits;
    };
    // The number after the text is the extent written, terminating zero included: "Cutoff" takes 6
    // + 1 = 7 of 8 bytes, "Cutoff!!" needs 9. The two flags tell whether a zero was found and
    // whether the text is valid UTF-8.
    const Case cases[] = {
        {{1, "Cutoff", 7, true, true}, 8, true},
        {{1, "Cutoff!!", 9, true, true}, 8, false}, // zero beyond the capacity
        {{1, "Cut", 20, true, true}, 8, false},     // wrote past the capacity after the zero
        {{1, "", 1024, false, true}, 32, false},    // no zero at all
        {{1, "\xC3(", 3, true, false}, 32, false},  // broken UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(c.answer.problem(c.capacity).empty(), c.fits) << c.answer.text;
    EXPECT_TRUE(isValidUtf8("Grüße, 音"));
    // 0xE9 opens a three-byte sequence, but a plain "t" follows, as in Latin-1 text.
    EXPECT_FALSE(isValidUtf8("\xE9t\xE9"));
    // 0xF0 announces four bytes and the string ends after two.
    EXPECT_FALSE(isValidUtf8("\xF0\x9F"));
}

TEST(KnownFailures, TagsSelectTheLinesThatApply) {
    mvtest::TempDir dir;
    // The columns are check, tags and reason. The line ending in \r\n checks that the carriage
    // return stays out of the reason.
    const std::string file =
        dir.write("known.txt", "# comment\n"
                               "render.before-rate  *               untouched outputs, issue #11\n"
                               "state.round-trip    multi           no chunk yet\r\n"
                               "stress.instances    multi,tsan      races\n"
                               "stress.long-render  tsan,sometimes  a race\n");
    KnownFailures known;
    std::string error;
    ASSERT_TRUE(known.load(file, error)) << error;
    // An assertion that ends the test, since the entries are indexed next.
    ASSERT_EQ(known.entries.size(), 4u);
    EXPECT_EQ(known.entries[0].reason, "untouched outputs, issue #11");
    EXPECT_EQ(known.entries[1].reason, "no chunk yet");
    EXPECT_NE(known.find("render.before-rate", {}), nullptr);
    EXPECT_EQ(known.find("state.round-trip", {"single"}), nullptr);
    EXPECT_NE(known.find("state.round-trip", {"multi", "asan"}), nullptr);
    // An entry applies only when all its tags are given, in whatever order; further tags such as
    // "asan" above do no harm.
    EXPECT_EQ(known.find("stress.instances", {"multi"}), nullptr);
    EXPECT_NE(known.find("stress.instances", {"tsan", "multi"}), nullptr);
    EXPECT_FALSE(known.find("stress.instances", {"tsan", "multi"})->sometimes);
    ASSERT_NE(known.find("stress.long-render", {"tsan", "single"}), nullptr);
    // "sometimes" sets a flag on the entry and is not a tag the caller must give.
    EXPECT_TRUE(known.find("stress.long-render", {"tsan"})->sometimes);
    EXPECT_EQ(known.find("stress.long-render", {"asan"}), nullptr);

    KnownFailures bad;
    // The line has a check and a tag column but no reason, so the load fails and the error carries
    // the line number.
    EXPECT_FALSE(bad.load(dir.write("bad.txt", "render.before-rate *\n"), error));
    EXPECT_NE(error.find(":1:"), std::string::npos);
}

} // namespace
