/*
 * Parameter messages are built byte by byte and decoded, and the rules for part states and
 * captions are checked against fixed results. A message carries either a name or a numeric id with
 * a lane, followed by a typed value that the decoder delivers both as an integer and as a single.
 * Malformed messages are refused in decoding. Numeric ids and lanes are judged afterwards, when
 * NumericMessageVoices turns them into a range of voices.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/auxeditors/MultiEditorModel.h"

namespace mv {
namespace {

// The value is a type character and five groups of 7 bits, lowest first, so data bytes stay below
// 128. Five groups hold 35 bits, enough for 32; the last carries only the top four. For -3 the
// groups are 7D 7F 7F 7F 0F in hex.
std::vector<uint8_t> Value(char type, uint32_t raw) {
    std::vector<uint8_t> v{uint8_t(type)};
    for (int g = 0; g < 5; ++g) v.push_back(uint8_t((raw >> (7 * g)) & 127));
    return v;
}

// A zero byte ends the name, and six value bytes follow it.
std::vector<uint8_t> Named(const char* name, char type, uint32_t raw) {
    std::vector<uint8_t> m(name, name + std::strlen(name));
    m.push_back(0);
    for (uint8_t b : Value(type, raw)) m.push_back(b);
    return m;
}

std::vector<uint8_t> Numeric(uint8_t hi, uint8_t lo, uint8_t lane, char type, uint32_t raw) {
    std::vector<uint8_t> m{hi, lo, lane};
    for (uint8_t b : Value(type, raw)) m.push_back(b);
    return m;
}

TEST(MultiEditorMessages, NamedAndNumericMessagesDecode) {
    auto m = Named("Voice.ArpMode", 'I', uint32_t(-3));
    auto d = DecodeParameterMessage(m.data(), int32_t(m.size()));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->Numeric);
    EXPECT_EQ(d->Name, "Voice.ArpMode");
    EXPECT_EQ(d->Integer, -3);
    EXPECT_EQ(d->Single, -3.0f);

    m = Numeric(0, 2, 0, 'S', std::bit_cast<uint32_t>(-2.75f));
    d = DecodeParameterMessage(m.data(), int32_t(m.size()));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->Numeric);
    EXPECT_EQ(d->Id, 2);
    EXPECT_EQ(d->Single, -2.75f);
    // Conversion drops the fraction towards zero, so -2.75 becomes -2, not -3.
    EXPECT_EQ(d->Integer, -2);
}

TEST(MultiEditorMessages, EveryFieldIsReadWithinThePayload) {
    const auto named = Named("Osc.Level", 'I', 5);
    const auto numeric = Numeric(0, 1, 1, 'I', 5);
    // Every truncation of a good message is refused, never read beyond its length.
    for (size_t n = 0; n < named.size(); ++n) {
        std::vector<uint8_t> cut(named.begin(), named.begin() + long(n)); // exact size: ASan sees overreads
        EXPECT_FALSE(DecodeParameterMessage(cut.data(), int32_t(n))) << n;
    }
    for (size_t n = 0; n < numeric.size(); ++n) {
        std::vector<uint8_t> cut(numeric.begin(), numeric.begin() + long(n));
        EXPECT_FALSE(DecodeParameterMessage(cut.data(), int32_t(n))) << n;
    }
    EXPECT_TRUE(DecodeParameterMessage(named.data(), int32_t(named.size())));
    EXPECT_TRUE(DecodeParameterMessage(numeric.data(), int32_t(numeric.size())));
    // The length 9 would suit a numeric message (3 + 6 bytes), so the null pointer alone must
    // cause the refusal.
    EXPECT_FALSE(DecodeParameterMessage(nullptr, 9));
    EXPECT_FALSE(DecodeParameterMessage(named.data(), -1));
}

TEST(MultiEditorMessages, OtherTypesAndNonFiniteSinglesAreIgnored) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        const auto m = Named("Osc.Level", 'S', std::bit_cast<uint32_t>(bad));
        EXPECT_FALSE(DecodeParameterMessage(m.data(), int32_t(m.size())));
    }
    const auto other = Named("Osc.Level", 'D', 5);
    EXPECT_FALSE(DecodeParameterMessage(other.data(), int32_t(other.size())));
    // A huge single converts without undefined behaviour.
    const auto huge = Named("Osc.Level", 'S', std::bit_cast<uint32_t>(3e38f));
    const auto d = DecodeParameterMessage(huge.data(), int32_t(huge.size()));
    ASSERT_TRUE(d);
    // 3e38 is far beyond the 32-bit range, where a plain cast is undefined; the result stops at
    // the largest integer.
    EXPECT_EQ(d->Integer, INT32_MAX);
}

TEST(MultiEditorMessages, NumericMessagesReachOnlyBoundVoices) {
    // Lane 0 addresses all bound voices and lane n voice n - 1, so lane 8 reaches voice 7 and lane
    // 9 none. The id is hi * 128 + lo, which makes {1, 1} 129 rather than 1.
    struct Case {
        uint8_t hi, lo, lane;
        int32_t last;
        int32_t first, lastVoice; // first > lastVoice: none
    } cases[] = {
        {0, 1, 0, 7, 0, 7},     // every bound voice
        {0, 4, 3, 7, 2, 2},     // voice 2
        {0, 2, 8, 7, 7, 7},     // the last one
        {0, 2, 9, 7, 0, -1},    // beyond the bound voices
        {0, 0, 0, 7, 0, -1},    // id 0
        {0, 5, 0, 7, 0, -1},    // id 5
        {1, 1, 0, 7, 0, -1},    // id 129
        {0, 1, 0xFF, 7, 0, -1}, // lane $FF
        {0, 1, 0, -1, 0, -1},   // no voices
    };
    for (const Case& c : cases) {
        const auto m = Numeric(c.hi, c.lo, c.lane, 'I', 1);
        const auto d = DecodeParameterMessage(m.data(), int32_t(m.size()));
        // Even rows with an unusable id or lane decode; they are turned away only by the voice
        // range.
        ASSERT_TRUE(d);
        const VoiceSpan s = NumericMessageVoices(*d, c.last);
        if (c.first > c.lastVoice) {
            // No voices is expressed as First greater than Last, so a loop from First to Last does
            // not run.
            EXPECT_GT(s.First, s.Last) << int(c.lo) << " lane " << int(c.lane);
        } else {
            EXPECT_EQ(s.First, c.first) << int(c.lo) << " lane " << int(c.lane);
            EXPECT_EQ(s.Last, c.lastVoice) << int(c.lo) << " lane " << int(c.lane);
        }
    }
}

TEST(MultiEditorParts, ClicksCycleTheStatesAndTheHeaderShowsThem) {
    // From 0 the flag chooses between 1 and 2, and the tested clicks on 1 and 2 lead back to 0.
    EXPECT_EQ(NextRequestedState(0, false), 1);
    EXPECT_EQ(NextRequestedState(0, true), 2);
    EXPECT_EQ(NextRequestedState(1, true), 0);
    EXPECT_EQ(NextRequestedState(2, false), 0);
    // The two colours differ, so the last two checks show which one the flag selects for state 0.
    const uint32_t section = 0x123456, window = 0x010101;
    EXPECT_EQ(PartStateColor(1, 0, false, section, window), 0xFFFFu);
    EXPECT_EQ(PartStateColor(1, 1, false, section, window), 255u);
    EXPECT_EQ(PartStateColor(2, 2, true, section, window), 0x800080u);
    EXPECT_EQ(PartStateColor(0, 0, true, section, window), section);
    EXPECT_EQ(PartStateColor(0, 0, false, section, window), window);
}

TEST(MultiEditorParts, PartNames) {
    // With the first flag off, the file name is shown with its extension and the other names are
    // ignored. With it on, the first name that is not empty wins, then the file name without
    // extension and outer blanks, where NONE counts as no name. The second flag puts the star in
    // front.
    EXPECT_EQ(PartCaption(false, false, "Own", "Host", "C:\\Patches\\Bass.zqp"), "Bass.zqp");
    EXPECT_EQ(PartCaption(false, true, "", "", "/p/Lead.zqp"), "*Lead.zqp");
    EXPECT_EQ(PartCaption(true, false, "Own", "Host", "/p/Lead.zqp"), "Own");
    EXPECT_EQ(PartCaption(true, false, "", "Host", "/p/Lead.zqp"), "Host");
    EXPECT_EQ(PartCaption(true, true, "", "", "/p/ Pad .zqp"), "*Pad");
    EXPECT_EQ(PartCaption(true, false, "", "", "/p/NONE.zqp"), "");
    EXPECT_EQ(PartCaption(true, false, "", "", ""), "");
}

} // namespace
} // namespace mv
