/*
 * Writes small WAV files into a temporary directory, loads them through the sample cache and
 * compares the buffers exactly with values worked out by hand. The cases cover sharing and release
 * of entries, sample formats and chunk layouts, files that give nothing but a message, and the
 * guard samples around the data. A load hands back a pointer to the leading guards, and that same
 * pointer is what goes back to Release. Each successful load counts as one reference, so the entry
 * count falls to zero only after matching releases.
 */
#include "engine/dsp/samples/XSampleCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DspTestUtil.h"
#include "WavFixture.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

using test::Chunk;
using test::Fmt;
using test::PutLE;
using test::Riff;

// data points at the first leading guard, not at the first sample; frames leaves the guards out.
struct Loaded {
    float* data;
    int32_t rate;
    int32_t frames;
};

// Zeroed first, so rate and frames hold defined values whatever the load does with them.
Loaded load(XSampleCache& cache, const std::string& name, int slot) {
    Loaded l{};
    l.data = cache.Load(name, slot, l.rate, l.frames);
    return l;
}

// Needs a successful load: it reads through data without a null check.
std::vector<float> samplesOf(const Loaded& l) {
    return std::vector<float>(l.data + kSampleLeadGuards, l.data + kSampleLeadGuards + l.frames);
}

TEST(SampleCache, SlotsShareEntriesByFileAndChannel) {
    mvtest::TempDir dir;
    // Interleaved frames: left holds 100 and 200, right holds -100 and -200, so the two channels
    // cannot be mistaken for each other.
    const std::string stereo = dir.write(
        "Stereo.wav", Riff(Fmt(1, 2, 22050, 16) + Chunk("data", test::Pcm16({{100, -100}, {200, -200}}))));
    const std::string mono = dir.write("mono.wav", test::Mono16({7, 8, 9}));
    XSampleCache cache;
    const Loaded s1 = load(cache, stereo, 1), s2 = load(cache, stereo, 2), s3 = load(cache, stereo, 3),
                 s4 = load(cache, stereo, 4);
    EXPECT_EQ(samplesOf(s1), (std::vector<float>{100 / 32767.0f, 200 / 32767.0f}));
    EXPECT_EQ(samplesOf(s2), (std::vector<float>{-100 / 32767.0f, -200 / 32767.0f}));
    EXPECT_EQ(s3.data, s1.data) << "slot 3 takes the left channel";
    EXPECT_EQ(s4.data, s2.data) << "slot 4 takes the right channel";
    EXPECT_EQ(s1.rate, 22050);
    // Four loads make two entries, one for each channel of the file.
    EXPECT_EQ(cache.EntryCount(), 2);

    // With a single channel, slots 1, 2 and 4 all resolve to the same data, which adds just the
    // third entry.
    const Loaded m1 = load(cache, mono, 1), m2 = load(cache, mono, 2);
    // The name is compared without regard to case: no second read of the file.
    const Loaded m4 = load(cache, dir.path("MONO.WAV"), 4);
    EXPECT_EQ(m2.data, m1.data);
    EXPECT_EQ(m4.data, m1.data);
    EXPECT_EQ(cache.EntryCount(), 3);

    // Every reference goes back; the last frees the entry, a further release does nothing.
    for (const Loaded& l : {s1, s3, s2, s4, m1, m2, m4}) cache.Release(l.data);
    EXPECT_EQ(cache.EntryCount(), 0);
    // The entry is already freed, so this pointer may be matched by address but not read through.
    cache.Release(s1.data);
    cache.Release(nullptr);
    EXPECT_EQ(cache.EntryCount(), 0);
}

TEST(SampleCache, FormatsAndLayouts) {
    // Full scale is 8388607, so the lowest code, -8388608, lands slightly below -1 and is expected
    // unclamped.
    auto pcm24 = [] {
        std::string d;
        for (uint32_t v : {0x800000u, 0x7FFFFFu, 0x000001u}) PutLE(d, v, 3);
        return Riff(Fmt(1, 1, 44100, 24) + Chunk("data", d));
    };
    // All three values are exact in a float, and 1.5 must pass beyond full scale unclipped.
    auto float64 = [] {
        std::string d;
        for (double x : {0.5, -0.25, 1.5}) {
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            PutLE(d, bits, 8);
        }
        return Riff(Fmt(3, 1, 48000, 64) + Chunk("data", d));
    };
    // Eight-bit samples are unsigned around 128: 0x80 gives 0, 0xFF gives 127/127 = 1 and 0x01
    // gives -127/127 = -1.
    auto pcm8 = [] { return Riff(Fmt(1, 1, 8000, 8) + Chunk("data", std::string("\x80\xFF\x01", 3))); };
    const std::string frames16 = test::Pcm16({{1}, {2}, {3}});
    // A stereo frame of six bytes (two padding bytes) as the block align states it.
    std::string padded;
    // Slot 2 has to read at bytes 2, 8 and 14. A stride of 4, taken from two 16-bit channels,
    // would yield -10, then the left sample 20, then the 0xBEEF filler.
    for (int i = 0; i < 3; ++i) {
        PutLE(padded, uint64_t(uint16_t(int16_t(10 * (i + 1)))), 2);
        PutLE(padded, uint64_t(uint16_t(int16_t(-10 * (i + 1)))), 2);
        PutLE(padded, 0xBEEF, 2);
    }
    struct Case {
        const char* name;
        std::string file;
        int slot;
        std::vector<float> samples;
    };
    // The three-byte chunk appears with and without its pad byte, so the reader has to find the
    // following fmt chunk at either offset.
    const Case cases[] = {
        {"24-bit extremes", pcm24(), 1, {-8388608 / 8388607.0f, 1.0f, 1 / 8388607.0f}},
        {"64-bit float converted", float64(), 1, {0.5f, -0.25f, 1.5f}},
        {"8-bit", pcm8(), 1, {0.0f, 1.0f, -1.0f}},
        {"LIST before fmt",
         Riff(Chunk("LIST", "INFOabcd") + Fmt(1, 1, 44100, 16) + Chunk("data", frames16)),
         1,
         {1 / 32767.0f, 2 / 32767.0f, 3 / 32767.0f}},
        {"zero-size chunk before fmt",
         Riff(Chunk("junk", "") + Fmt(1, 1, 44100, 16) + Chunk("data", frames16)),
         1,
         {1 / 32767.0f, 2 / 32767.0f, 3 / 32767.0f}},
        {"odd chunk padded",
         Riff(Chunk("odd ", "abc") + Fmt(1, 1, 44100, 16) + Chunk("data", frames16)),
         1,
         {1 / 32767.0f, 2 / 32767.0f, 3 / 32767.0f}},
        {"odd chunk unpadded",
         Riff(Chunk("odd ", "abc", false) + Fmt(1, 1, 44100, 16) + Chunk("data", frames16)),
         1,
         {1 / 32767.0f, 2 / 32767.0f, 3 / 32767.0f}},
        {"stride from the block align",
         Riff(Fmt(1, 2, 44100, 16, 6) + Chunk("data", padded)),
         2,
         {-10 / 32767.0f, -20 / 32767.0f, -30 / 32767.0f}},
    };
    mvtest::TempDir dir;
    test::MessageCapture messages;
    for (const Case& c : cases) {
        // The same file name is rewritten for each case; a fresh cache cannot answer with the
        // previous case's entry.
        XSampleCache cache;
        const Loaded l = load(cache, dir.write("case.wav", c.file), c.slot);
        ASSERT_NE(l.data, nullptr) << c.name;
        EXPECT_EQ(samplesOf(l), c.samples) << c.name;
        cache.Release(l.data);
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST(SampleCache, UnusableFilesAreReportedAndGiveNothing) {
    std::string mulaw = Riff(Fmt(7, 1, 8000, 8) + Chunk("data", "abcd"));
    std::string float16 = Riff(Fmt(3, 1, 8000, 16) + Chunk("data", "abcd"));
    // Ten bytes are two whole five-byte frames, so the sample width is what rules the file out,
    // not a partial frame.
    std::string pcm40 = Riff(Fmt(1, 1, 8000, 40) + Chunk("data", "abcdefghij"));
    std::string noData = Riff(Fmt(1, 1, 8000, 16));
    std::string truncatedHeader = "RIFF\x10\0\0\0WAV";
    mvtest::TempDir dir;
    const struct {
        const char* name;
        std::string file;
    } cases[] = {{"mu-law", mulaw},
                 {"16-bit float", float16},
                 {"40-bit PCM", pcm40},
                 {"no data", noData},
                 {"truncated", truncatedHeader}};
    for (const auto& c : cases) {
        // A capture for each case keeps the count below to that file's own message.
        test::MessageCapture messages;
        XSampleCache cache;
        const std::string path = dir.write(std::string(c.name) + ".wav", c.file);
        const Loaded l = load(cache, path, 1);
        EXPECT_EQ(l.data, nullptr) << c.name;
        EXPECT_EQ(l.frames, 0) << c.name;
        ASSERT_EQ(messages.messages.size(), 1u) << c.name;
        EXPECT_EQ(messages.messages[0], "Invalid sample file:\r\r" + path);
        EXPECT_EQ(cache.EntryCount(), 0);
    }
    test::MessageCapture messages;
    XSampleCache cache;
    EXPECT_EQ(load(cache, dir.path("missing.wav"), 1).data, nullptr);
    EXPECT_EQ(load(cache, "", 1).data, nullptr);
    EXPECT_EQ(messages.messages.size(), 1u) << "an empty name is no error";
}

TEST(SampleCache, GuardsRepeatTheSampleModuloItsLength) {
    mvtest::TempDir dir;
    for (int n : {1, 2, 3, 7}) {
        std::vector<int> values;
        for (int i = 0; i < n; ++i) values.push_back(100 * (i + 1));
        XSampleCache cache;
        const Loaded l = load(cache, dir.write("g.wav", test::Mono16(values)), 1);
        ASSERT_EQ(l.frames, n);
        // The remainder of a negative number is negative in C++, hence the added n: with n = 1,
        // sample(-1) becomes (0 + 1) % 1 = 0 and gives 100.
        auto sample = [&](int i) { return float(100 * (((i % n) + n) % n + 1)) / 32767.0f; };
        EXPECT_EQ(l.data[0], sample(n - 2)) << n;
        EXPECT_EQ(l.data[1], sample(n - 1)) << n;
        // The literal 2 is the number of leading guards and must follow kSampleLeadGuards. For n =
        // 3 the buffer starts 200, 300, then 100, 200, 300, then 100 again (before scaling); k may
        // pass n several times.
        for (int k = 0; k < kSampleTrailGuards; ++k) EXPECT_EQ(l.data[2 + n + k], sample(k)) << n << " " << k;
        cache.Release(l.data);
    }
}

} // namespace
} // namespace mv
