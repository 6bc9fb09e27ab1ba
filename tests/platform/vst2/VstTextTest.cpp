/*
 * Pins down how text moves through fixed-size char buffers: copyText must cut to the capacity and
 * terminate, and readText must cope with a buffer that has no terminator.
 */
#include "platform/vst2/VstText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

struct CopyCase {
    const char* text;
    // Counts the terminating zero: 4 leaves three bytes, which would end inside the two-byte
    // character after "gr", so only "gr" is kept.
    size_t capacity;
    const char* expected;
};

TEST(VstText, CopyStaysInsideTheBufferAndTerminates) {
    const CopyCase cases[] = {
        {"Main", 8, "Main"},                     // fits
        {"1234567", 8, "1234567"},               // exactly fills
        {"AutoMod1-01", 8, "AutoMod"},           // cut
        {"", 8, ""},                             // empty
        {"x", 1, ""},                            // room for the zero only
        {"gr\xC3\xBC\xC3\x9F", 5, "gr\xC3\xBC"}, // a two-byte character is not split
        {"gr\xC3\xBC\xC3\x9F", 4, "gr"},
    };
    for (const CopyCase& c : cases) {
        std::array<char, 16> buffer;
        // The filler makes a write past the capacity visible in the last loop.
        buffer.fill('#');
        size_t written = vst::copyText(buffer.data(), c.capacity, c.text);
        EXPECT_STREQ(buffer.data(), c.expected) << c.text << " into " << c.capacity;
        // The returned length leaves out the terminator.
        EXPECT_EQ(written, std::strlen(c.expected));
        for (size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << c.text;
    }
}

TEST(VstText, CopyIgnoresMissingBuffer) {
    EXPECT_EQ(vst::copyText(nullptr, 8, "text"), 0u);
    char one = '#';
    // With capacity 0 not even the terminator may be written.
    EXPECT_EQ(vst::copyText(&one, 0, "text"), 0u);
    EXPECT_EQ(one, '#');
}

TEST(VstText, ReadStopsAtZeroOrCapacity) {
    // No terminator here, so only the capacity ends the read.
    const char filled[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(vst::readText(filled, 4), "abcd");
    EXPECT_EQ(vst::readText("ab\0cd", 5), "ab");
    EXPECT_EQ(vst::readText(nullptr, 5), "");
}

} // namespace
