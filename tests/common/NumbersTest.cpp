/*
 * Fixes the text forms of numbers in both directions: pattern formatting, the general form with an
 * exponent, and the strict parsers for integers and floats. Each test walks a table of cases, with
 * the edge cases beside the ordinary ones. The last two tests change the process's C++ or C
 * locale, repeat the same small set of checks under a decimal comma and then restore the old
 * locale.
 */
#include "common/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

#include "common/CommonUnit.h"

namespace mv {
namespace {

struct FloatCase {
    float value;
    const char* text;
};

// The pattern every file uses; ties round half away from zero on the exact binary value.
TEST(Numbers, FloatPattern) {
    // The pattern keeps at most seven decimals and drops trailing zeros. For 0.00390625 the scaled
    // value is 39062.5, which rounds up to 39063. Digits before the point are never cut, even for
    // 1e20.
    const FloatCase cases[] = {
        {0.5f, "0.5"},
        {2.0f, "2"},
        {0.123456789f, "0.1234568"},
        {0.00390625f, "0.0039063"},   // exact tie at the seventh decimal
        {-0.00390625f, "-0.0039063"}, // ties away from zero on the negative side too
        {0.01171875f, "0.0117188"},   // 3/256, another exact tie
        {0.99999994f, "0.9999999"},
        {0.49999997f, "0.5"}, // the carry runs through every decimal
        {9.99999905f, "9.999999"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {1e-9f, "0"},
        {-1e-9f, "0"}, // rounds to zero: no sign
        {123456.7f, "123456.703125"},
        {-42.25f, "-42.25"},
        {16777216.0f, "16777216"},
        {1e20f, "100000002004087734272"},
    };
    for (const FloatCase& c : cases) EXPECT_EQ(FormatSingle(kFloatPattern, c.value), c.text) << c.value;
    EXPECT_EQ(FormatSingle(kFloatPattern, std::numeric_limits<float>::quiet_NaN()), "NAN");
    EXPECT_EQ(FormatSingle(kFloatPattern, -std::numeric_limits<float>::infinity()), "-INF");
}

TEST(Numbers, OtherPatterns) {
    // A 0 in the pattern forces a digit and a # allows one, so 1.5 is padded to 1.50.
    EXPECT_EQ(FormatDouble("0.00", 1.5), "1.50");
    EXPECT_EQ(FormatDouble("000", 7), "007");
    EXPECT_EQ(FormatDouble("#.##", 0.25), ".25"); // no forced digit before the point
    EXPECT_EQ(FormatDouble("0 dB", -3.4), "-3 dB");
    // The percent sign is plain text here and does not multiply by 100; the tie 12.25 rounds away
    // from zero to 12.3.
    EXPECT_EQ(FormatDouble("0.0%", 12.25), "12.3%");
}

TEST(Numbers, GeneralForm) {
    // At most 15 significant digits are written. Fixed notation runs from 0.0001 up to 1e14;
    // 0.00001 and 1e15 already take an exponent.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {2.0, "2"},
        {double(0.1f), "0.100000001490116"},
        {123.456, "123.456"},
        {1e14, "100000000000000"},
        {1e15, "1E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {1.0 / 3.0, "0.333333333333333"},
        {0.0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFloatGeneral(c.value), c.text) << c.value;
}

TEST(Numbers, ParseInt) {
    // Hexadecimal needs $ or 0x, with a sign in front of the prefix. Eight hex digits may use the
    // sign bit, so $FFFFFFFF is -1, while the decimal 2147483648 is refused as too large.
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"2048", true, 2048},
        {"  12  ", true, 12},
        {"+5", true, 5},
        {"$1F", true, 31},
        {"-$1F", true, -31},
        {"0x10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"$123456789", false, 0},
        {"1F", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"- 5", false, 0},
        {"12abc", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryParseInt(c.text, v), c.ok) << c.text;
        // The value is compared only after a success; what a failed parse leaves in v is not
        // checked.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Numbers, ParseFloat) {
    // A number too small for a double becomes 0, but one too large is refused. Infinity, NaN, hex
    // floats and a decimal comma are refused as well.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},  {"-.5", true, -0.5}, {"+2", true, 2.0},     {"1e3", true, 1000.0},
        {" 3 ", true, 3.0},  {"1.", true, 1.0},   {"1e-999", true, 0.0}, {"1,5", false, 0},
        {"inf", false, 0},   {"NaN", false, 0},   {"1e999", false, 0},   {"", false, 0},
        {"0x1p3", false, 0}, {"--1", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects -99, so a parser that reported success without storing a value would be
        // caught, also where 0 is expected.
        double v = -99;
        EXPECT_EQ(TryParseFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// A host may run with a comma locale; our texts must not follow it.
void ExpectPointTexts() {
    double v = 0;
    EXPECT_TRUE(TryParseFloat("0.25", v));
    EXPECT_EQ(v, 0.25);
    EXPECT_EQ(FormatSingle(kFloatPattern, 0.25f), "0.25");
    EXPECT_EQ(FormatFloatGeneral(0.25), "0.25");
}

TEST(Numbers, IgnoresTheGlobalCppLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it, so there is no delete here. The call returns
    // the former global locale.
    std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
    ExpectPointTexts();
    // Reached even when a check fails, because EXPECT macros do not leave the function.
    std::locale::global(saved);
}

TEST(Numbers, IgnoresTheCLibraryLocale) {
    const char* cSaved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since a later setlocale call may overwrite the text it returned.
    const std::string cLocale = cSaved ? cSaved : "C";
    // A failed setlocale changes nothing, so the test can be skipped without restoring the locale.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "the comma locale de_DE.UTF-8 is not installed on this machine";
    ExpectPointTexts();
    std::setlocale(LC_NUMERIC, cLocale.c_str());
}

} // namespace
} // namespace mv
