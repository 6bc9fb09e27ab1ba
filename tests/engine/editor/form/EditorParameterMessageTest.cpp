// The parameter message's decoding: lengths, 7-bit groups, 32-bit values, types.
#include "engine/editor/form/EditorParameterMessage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using mv::DecodeParameterMessage;

std::vector<uint8_t> named(const std::string& name, char type, std::vector<uint8_t> groups) {
    std::vector<uint8_t> m(name.begin(), name.end());
    m.push_back(0);
    m.push_back(uint8_t(type));
    m.insert(m.end(), groups.begin(), groups.end());
    return m;
}

std::vector<uint8_t> groupsOf(uint32_t raw) {
    std::vector<uint8_t> g;
    for (int i = 0; i < 5; ++i) g.push_back(uint8_t((raw >> (7 * i)) & 127));
    return g;
}

TEST(ParameterMessageDecode, LengthsAreCheckedBeforeAnyByteIsRead) {
    const std::vector<uint8_t> whole = named("Osc1.Detune", 'I', groupsOf(5));
    for (size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes: a read past it is caught by the sanitizers.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(n));
        EXPECT_FALSE(DecodeParameterMessage(int32_t(n), cut.empty() ? nullptr : cut.data()).Valid) << n;
    }
    EXPECT_TRUE(DecodeParameterMessage(int32_t(whole.size()), whole.data()).Valid);
    EXPECT_FALSE(DecodeParameterMessage(-5, whole.data()).Valid);
    EXPECT_FALSE(DecodeParameterMessage(16, nullptr).Valid);
    // A name without its zero byte within the length.
    const std::vector<uint8_t> unterminated = {'A', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    EXPECT_FALSE(DecodeParameterMessage(int32_t(unterminated.size()), unterminated.data()).Valid);
    // A direct address needs its three address bytes and the record.
    const std::vector<uint8_t> direct = {0x01, 0x02, 0x03, 'I', 1, 0, 0, 0, 0};
    const auto d = DecodeParameterMessage(int32_t(direct.size()), direct.data());
    EXPECT_TRUE(d.Valid && d.Direct);
    EXPECT_EQ(d.Index, 130);
    EXPECT_EQ(d.Voice, 3);
    EXPECT_FALSE(DecodeParameterMessage(int32_t(direct.size()) - 1, direct.data()).Valid);
}

TEST(ParameterMessageDecode, GroupsAreSevenBitsAndTheValueWrapsIn32UnsignedBits) {
    struct Case {
        std::vector<uint8_t> groups;
        char type;
        uint32_t raw;
        int32_t integer;
    } cases[] = {
        {{1, 0, 0, 0, 0}, 'I', 1, 1},
        {{0x81, 0x80, 0x80, 0x80, 0x80}, 'I', 1, 1},               // high bits are masked off
        {{127, 127, 127, 127, 15}, 'I', 0xFFFFFFFFu, -1},          // all 32 bits
        {{127, 127, 127, 127, 127}, 'I', 0xFFFFFFFFu, -1},         // g5's bits above 2^32 are gone
        {{0, 0, 0, 0, 8}, 'I', 0x80000000u, int32_t(0x80000000u)}, // the sign bit from g5
        {groupsOf(std::bit_cast<uint32_t>(-2.75f)), 'S', std::bit_cast<uint32_t>(-2.75f), -2},
        {groupsOf(0x7FC00000u), 'S', 0x7FC00000u, 0}, // NaN: integer 0
        {groupsOf(std::bit_cast<uint32_t>(3.0e10f)), 'S', std::bit_cast<uint32_t>(3.0e10f), 0},
    };
    for (const Case& c : cases) {
        const auto m = named("X", c.type, c.groups);
        const auto d = DecodeParameterMessage(int32_t(m.size()), m.data());
        ASSERT_TRUE(d.Valid);
        EXPECT_EQ(d.Name, "X");
        EXPECT_EQ(d.Raw, c.raw) << std::hex << c.raw;
        EXPECT_EQ(d.Integer, c.integer) << std::hex << c.raw;
    }
    const auto bad = named("X", 'Q', groupsOf(1));
    EXPECT_FALSE(DecodeParameterMessage(int32_t(bad.size()), bad.data()).Valid)
        << "an unknown type ends the message";
}

} // namespace
