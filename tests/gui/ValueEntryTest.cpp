// The typed-number grammar of the value fields, the general decimal text and the rounding helpers.
#include "gui/ValueEntry.h"
#include "common/CommonUnit.h"
#include "gui/ValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using mv::TParamKind;

// One row of the grammar table: the input, the two grammar settings it is parsed under, and the
// outcome. An empty expected value makes the loop demand a throw instead of a number.
struct EntryCase {
    const char* text;
    bool hex;
    TParamKind mode;
    std::optional<float> expected; // none: a conversion error
};

TEST(ValueEntry, Grammar) {
    const TParamKind S = TParamKind::SingleSingle, SI = TParamKind::SingleInteger,
                     I = TParamKind::IntegerInteger;
    // The same text can change meaning with the mode: a lone "-" is 0 in SingleSingle but an error
    // in IntegerInteger. A "$" reads hex even with the hex flag off, so "$1F" is 1 * 16 + 15 = 31.
    // Whole-number rows round halves to even: 2.5 gives 2, 3.5 gives 4.
    const EntryCase cases[] = {
        {"", false, S, 0.0f},
        {"  12.5 ", false, S, 12.5f},
        {".5", false, S, 0.5f},
        {"-.5", false, S, -0.5f},
        {"-", false, S, 0.0f},
        {"-", false, I, std::nullopt},
        {"10", true, I, 16.0f},
        {"-1F", true, I, -31.0f},
        {"$1F", false, SI, 31.0f},
        {"-$1F", false, S, -31.0f},
        {"$", false, I, 0.0f},
        {"-$", false, I, 0.0f},
        {"$1F.8", false, I, 31.0f},
        {"$XY", false, I, std::nullopt},
        {"2.5", false, I, 2.0f},
        {"3.5", false, I, 4.0f},
        {"-2.5", false, I, -2.0f},
        {"1e3", false, S, 1000.0f},
        {"abc", false, S, std::nullopt},
        {"12abc", false, S, std::nullopt},
        // No float holds it: an error, never infinity.
        {"1e39", false, S, std::nullopt},
        {"-1e39", false, S, std::nullopt},
        {"INF", false, S, std::nullopt},
        {"NAN", false, S, std::nullopt},
    };
    for (const EntryCase& c : cases) {
        // All rows share the same two assertions, so the trace is what tells which text failed.
        SCOPED_TRACE(c.text);
        mv::EntryGrammar g;
        g.HexMode = c.hex;
        g.Mode = c.mode;
        if (c.expected) {
            EXPECT_FLOAT_EQ(mv::ParseEntryText(c.text, g), *c.expected);
        } else {
            EXPECT_THROW(mv::ParseEntryText(c.text, g), mv::EConvertError);
        }
    }
}

TEST(ValueEntry, NoteForm) {
    mv::EntryGrammar g;
    g.NoteForm = true;
    EXPECT_NEAR(mv::ParseEntryText("#69", g), 440.0f, 1e-3);
    EXPECT_NEAR(mv::ParseEntryText("#", g), mv::NoteToFrequency(0), 1e-4);
    EXPECT_NEAR(mv::ParseEntryText("-#", g), mv::NoteToFrequency(0), 1e-4);
    // The sign belongs to the note number, not to the result: this is note -12, an octave below
    // note 0, and its frequency is still positive.
    EXPECT_NEAR(mv::ParseEntryText("-#12", g), mv::NoteToFrequency(-12), 1e-4);
    EXPECT_THROW(mv::ParseEntryText("#x", g), mv::EConvertError);
    g.NoteValue = [](float note) { return note * 10.0f; };
    EXPECT_FLOAT_EQ(mv::ParseEntryText("#7", g), 70.0f);
    // NoteValue stays set here, which shows that a converter alone does not enable "#".
    g.NoteForm = false;
    EXPECT_THROW(mv::ParseEntryText("#7", g), mv::EConvertError);
}

TEST(ValueEntry, FilterChars) {
    // The spaces are in the allowed set yet the result has none at its ends, so trimming happens
    // besides the filtering.
    std::string t = " 1#2*3/ ";
    EXPECT_TRUE(mv::FilterChars(t, "0123456789 "));
    EXPECT_EQ(t, "123");
    t = "42";
    EXPECT_FALSE(mv::FilterChars(t, "0123456789"));
}

TEST(ValueText, GeneralText) {
    EXPECT_EQ(mv::GeneralText(1.5e20), "1.5E20");
    EXPECT_EQ(mv::GeneralText(1e-5), "1E-5");
    EXPECT_EQ(mv::GeneralText(0.0001), "0.0001");
    EXPECT_EQ(mv::GeneralText(14.0), "14");
    EXPECT_EQ(mv::GeneralText(-0.25), "-0.25");
    EXPECT_EQ(mv::GeneralText(123456789012345.0), "123456789012345");
    // One more digit than the line above switches to the exponent form.
    EXPECT_EQ(mv::GeneralText(1e15), "1E15");
    // Widened to double, 0.1f is about 0.10000000149, so the short text depends on float precision
    // being kept.
    EXPECT_EQ(mv::GeneralText(0.1f), "0.1");
    EXPECT_EQ(mv::GeneralText(-0.0), "0");
    EXPECT_EQ(mv::GeneralText(1.0 / 3.0), "0.3333333333333333");
}

TEST(ValueText, RoundingAndTruncation) {
    EXPECT_EQ(mv::RoundHalfEven(2.5), 2.0);
    EXPECT_EQ(mv::RoundHalfEven(3.5), 4.0);
    EXPECT_EQ(mv::RoundHalfEven(-2.5), -2.0);
    // A plain cast of NaN or an out-of-range double to an integer is undefined in C++; these cases
    // pin 0 and the int32 limits instead.
    EXPECT_EQ(mv::SafeTrunc(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(mv::SafeTrunc(1e20), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(mv::SafeTrunc(-1e20), std::numeric_limits<int32_t>::min());
    // Truncation goes toward zero; a floor would give -8.
    EXPECT_EQ(mv::SafeTrunc(-7.9), -7);
}

} // namespace
