/*
 * Checks the conversions between the written times and numbers of a song and their values in
 * samples, in both directions. Times count in clocks, 24 to a quarter and 96 to a bar, and are
 * multiplied by the samples per clock; forms with # or % give samples or a fraction of a clock
 * instead. Text that cannot be read, or whose value does not fit, must throw SeqParseError rather
 * than give a default.
 */
#include "host/sequence/SeqTime.h"

#include "host/sequence/SequenceError.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

// 125 beats of 24 clocks make 3000 clocks a minute, and 44100 * 60 / 3000 is 882.
constexpr int32_t kSpc = 882; // 44100 Hz at 125 beats per minute

// The previous and expected times are in samples and stretch is in percent. With negatives set, a
// leading minus negates the time.
struct TimeCase {
    const char* text;
    int32_t previous;
    int32_t stretch;
    bool negatives;
    int32_t expected;
};

TEST(ParseTime, FormsAtTheSongsRateAndTempo) {
    // "2:1.6" is 2 bars, 1 quarter and 6 clocks: 192 + 24 + 6 = 222 clocks, or 195804 samples. For
    // an empty text, 21668 samples are 24.57 clocks, and the part past 24 is dropped, not rounded.
    // A stretch of -20 would make a quarter negative, so the result stops at 0.
    const TimeCase cases[] = {
        {"Q", 0, 100, false, 21168},
        {"Q.", 0, 100, false, 31752},
        {"2:1.6", 0, 100, false, 195804},
        {"#100", 0, 100, false, 100},
        {"%2", 0, 100, false, 441},
        {"-100", 0, 100, false, 100}, // raw samples, sign dropped
        {"1:2", 0, 100, false, 144 * kSpc},
        {"36", 0, 100, false, 36 * kSpc},
        {"1.6", 0, 100, false, 30 * kSpc},
        {":2", 0, 100, false, 48 * kSpc},
        {"E", 0, 100, false, 12 * kSpc},
        {"X", 0, 100, false, 6 * kSpc},
        {"T", 0, 100, false, 3 * kSpc},
        {"H", 0, 100, false, 48 * kSpc},
        {"F", 0, 100, false, 96 * kSpc},
        {"D", 0, 100, false, 192 * kSpc},
        {"DD", 0, 100, false, 384 * kSpc},
        {"DQ", 0, 100, false, 768 * kSpc},
        {"QQ", 0, 100, false, 1536 * kSpc},
        {"E.", 0, 100, false, 18 * kSpc},
        {"Q)", 0, 100, false, 21168},
        {"#0", 0, 100, false, 1},
        {"%0", 0, 100, false, kSpc},
        {"%1000", 0, 100, false, 1},
        {"%3", 0, 100, false, 294},
        // An empty text (or a lone "-") gives the previous time in whole clocks, unstretched.
        {"", 21168 + 500, 50, false, 21168},
        {"-", 21168 + 500, 50, false, 21168},
        {"", 6, 100, false, 0},
        // Stretch scales written lengths only.
        {"Q", 0, 50, false, 10584},
        {"Q.", 0, 50, false, 18 * kSpc},
        {"T", 0, 50, false, 2 * kSpc}, // 1.5 clocks: halves round to even
        {"#100", 0, 50, false, 100},
        {"%2", 0, 50, false, 441},
        {"-100", 0, 50, false, 100},
        {"Q", 0, -20, false, 0},
        // Negated texts where negatives are allowed.
        {"-Q", 0, 100, true, -21168},
        {"-#100", 0, 100, true, -100},
        {"-1:0", 0, 50, true, -48 * kSpc},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(ParseTime(c.text, c.previous, c.stretch, c.negatives, kSpc), c.expected)
            << c.text << " stretch " << c.stretch;
}

TEST(ParseTime, MalformedAndOutOfRangeTextsFail) {
    EXPECT_THROW(ParseTime("ABC", 0, 100, false, kSpc), SeqParseError);
    EXPECT_THROW(ParseTime("-Q", 0, 100, false, kSpc), SeqParseError);
    EXPECT_THROW(ParseTime("1:2:3", 0, 100, false, kSpc), SeqParseError);
    // 30000 bars * 96 * 882 is 2540160000, above the int32 limit of 2147483647.
    EXPECT_THROW(ParseTime("30000:0", 0, 100, false, kSpc), SeqParseError); // past int32 samples
    EXPECT_THROW(ParseTime("2147483647:0", 0, 100, false, kSpc), SeqParseError);
    // Dropping the sign leaves 2147483648, one more than an int32 holds.
    EXPECT_THROW(ParseTime("-2147483648", 0, 100, false, kSpc), SeqParseError);
    // EXPECT_THROW cannot look at the message, which must name just the bad part "X" and not the
    // whole text.
    try {
        ParseTime("1:X", 0, 100, false, kSpc);
        FAIL();
    } catch (const SeqParseError& e) {
        EXPECT_STREQ(e.what(), "\"X\" is an invalid integer");
    }
}

TEST(ParseNumbers, IntegersStopAtClosingBracketsAndReadHex) {
    // The second argument is the result when no number is written, as here and for "!". A lone "-"
    // throws instead.
    EXPECT_EQ(ParseInt("", 7), 7);
    EXPECT_EQ(ParseInt("64]", 0), 64);
    EXPECT_EQ(ParseInt("80>", 0), 80);
    EXPECT_EQ(ParseInt("!", 3), 3);
    EXPECT_EQ(ParseInt("-12", 0), -12);
    EXPECT_EQ(ParseInt("$7F", 0), 127);
    // Hex digits fill the 32 bits as they stand, so eight Fs read as -1.
    EXPECT_EQ(ParseInt("$FFFFFFFF", 0), -1);
    EXPECT_EQ(ParseInt("-2147483648", 0), INT32_MIN);
    EXPECT_THROW(ParseInt("2147483648", 0), SeqParseError);
    EXPECT_THROW(ParseInt("1.5", 0), SeqParseError);
    EXPECT_THROW(ParseInt("-", 0), SeqParseError);
    EXPECT_FLOAT_EQ(ParseFloat("0.25", 0), 0.25f);
    EXPECT_FLOAT_EQ(ParseFloat("-1.5E2", 0), -150.0f);
    EXPECT_FLOAT_EQ(ParseFloat("", 1.0f), 1.0f);
    EXPECT_THROW(ParseFloat("0,5", 0), SeqParseError);
    EXPECT_THROW(ParseFloat("INF", 0), SeqParseError);
    // The largest float is about 3.4E38, so this is out of range and must not become infinity.
    EXPECT_THROW(ParseFloat("1E39", 0), SeqParseError);
}

TEST(RoundDiv, HalvesGoToEven) {
    EXPECT_EQ(RoundDiv(5, 10), 0);
    // 1.5 and 2.5 both give 2, the even neighbour; 2.6 is no half and goes to 3. Negative values
    // mirror this.
    EXPECT_EQ(RoundDiv(15, 10), 2);
    EXPECT_EQ(RoundDiv(25, 10), 2);
    EXPECT_EQ(RoundDiv(26, 10), 3);
    EXPECT_EQ(RoundDiv(-15, 10), -2);
    EXPECT_EQ(RoundDiv(-26, 10), -3);
    EXPECT_EQ(RoundDiv(882, 2), 441);
}

TEST(FormatPosition, BarsQuartersAndClocksFromZero) {
    // 195804 / 882 is 222 clocks: 2 bars leave 30, which is 1 quarter and 6 clocks. The clock part
    // is left out when it is zero.
    EXPECT_EQ(FormatPosition(195804, kSpc), "2:1.6");
    EXPECT_EQ(FormatPosition(169344, kSpc), "2:0");
    EXPECT_EQ(FormatPosition(0, kSpc), "0:0");
    EXPECT_EQ(FormatPosition(3 * 1354752, kSpc), "48:0");
    // Zero samples per clock gives no grid to divide by, so the text is a question mark.
    EXPECT_EQ(FormatPosition(1000, 0), "?");
    EXPECT_EQ(FormatMinutes(2646000, 44100), "1:00");
    // 195804 / 44100 is 4.44 seconds; the fraction is not shown.
    EXPECT_EQ(FormatMinutes(195804, 44100), "0:04");
    EXPECT_EQ(FormatMinutes(44100 * 61, 44100), "1:01");
}

} // namespace
} // namespace dv
