/*
 * Loads small WAV files through the sample cache and checks the decoded frames, the sharing of
 * entries between slots, the refusal messages and the guard samples. The tests write file images
 * to a temporary folder, load them for a slot from 1 to 4, read the frames through samplesOf and
 * give the pointer back with Release. That pointer addresses the first lead guard, not the first
 * frame, and serves as the handle of the reference. An entry lives until it has been released as
 * often as it was loaded.
 */
#include "engine/dsp/samples/XSampleCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WavFixture.h"
#include "tests/engine/dsp/tables/DspTestUtil.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

using test::Chunk;
using test::Fmt;
using test::PutLE;
using test::Riff;

// The outcome of one Load. It has no destructor, so the reference behind data stays taken until
// the test passes data to Release.
struct Loaded {
    float* data;
    int32_t rate;
    int32_t frames;
};

Loaded load(XSampleCache& cache, const std::string& name, int slot) {
    // Zeroed first, so rate and frames have defined values even when a load is refused and Load
    // leaves them alone.
    Loaded l{};
    l.data = cache.Load(name, slot, l.rate, l.frames);
    return l;
}

// Copies the frames without the guards, so the result outlives a Release. It needs a data pointer
// that is not null.
std::vector<float> samplesOf(const Loaded& l) {
    return std::vector<float>(l.data + kSampleLeadGuards, l.data + kSampleLeadGuards + l.frames);
}

TEST(SampleCache, SlotsShareEntriesByFileAndChannel) {
    mvtest::TempDir dir;
    // The channels carry opposite signs, so a slot that got the wrong side shows at once.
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
    // Four loads of the stereo file make two entries, one per channel. Equal data pointers above
    // prove that the slots share an entry and do not hold equal copies.
    EXPECT_EQ(cache.EntryCount(), 2);

    const Loaded m1 = load(cache, mono, 1), m2 = load(cache, mono, 2);
    // The name is compared without regard to case: no second read of the file.
    const Loaded m4 = load(cache, dir.path("MONO.WAV"), 4);
    EXPECT_EQ(m2.data, m1.data);
    EXPECT_EQ(m4.data, m1.data);
    // The mono file adds a single entry for slots 1, 2 and 4, because its one channel serves left
    // and right alike.
    EXPECT_EQ(cache.EntryCount(), 3);

    // Every reference goes back; the last frees the entry, a further release does nothing.
    for (const Loaded& l : {s1, s3, s2, s4, m1, m2, m4}) cache.Release(l.data);
    // Seven loads are matched by seven releases: two for each stereo channel and three for the
    // mono entry.
    EXPECT_EQ(cache.EntryCount(), 0);
    // By now the pointer is stale, so it must match no entry and leave the count at zero. The same
    // is expected of null.
    cache.Release(s1.data);
    cache.Release(nullptr);
    EXPECT_EQ(cache.EntryCount(), 0);
}

TEST(SampleCache, FormatsAndLayouts) {
    auto pcm24 = [] {
        std::string d;
        // As signed 24-bit numbers these are -8388608, 8388607 and 1: both ends of the range and
        // the smallest step.
        for (uint32_t v : {0x800000u, 0x7FFFFFu, 0x000001u}) PutLE(d, v, 3);
        return Riff(Fmt(1, 1, 44100, 24) + Chunk("data", d));
    };
    auto float64 = [] {
        std::string d;
        for (double x : {0.5, -0.25, 1.5}) {
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            PutLE(d, bits, 8);
        }
        return Riff(Fmt(3, 1, 48000, 64) + Chunk("data", d));
    };
    // 8-bit samples are unsigned around 128, so 0x80 is 0, 0xFF is 127 / 127 = 1 and 0x01 is -127
    // / 127 = -1. The length is given explicitly, and Chunk adds a pad byte after the three.
    auto pcm8 = [] { return Riff(Fmt(1, 1, 8000, 8) + Chunk("data", std::string("\x80\xFF\x01", 3))); };
    const std::string frames16 = test::Pcm16({{1}, {2}, {3}});
    // A stereo frame of six bytes (two padding bytes) as the block align states it.
    std::string padded;
    for (int i = 0; i < 3; ++i) {
        PutLE(padded, uint64_t(uint16_t(int16_t(10 * (i + 1)))), 2);
        PutLE(padded, uint64_t(uint16_t(int16_t(-10 * (i + 1)))), 2);
        // A filler that is not zero makes a wrong stride visible. The right samples lie at offsets
        // 2, 8 and 14; stepping by 4, the size of two 16-bit samples, would read offset 6 next,
        // which is the left sample 20 and not -20.
        PutLE(padded, 0xBEEF, 2);
    }
    struct Case {
        const char* name;
        std::string file;
        int slot;
        // The frames expected from the channel that slot selects, without guards.
        std::vector<float> samples;
    };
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
        // Each case rewrites the same file name, and the cache finds entries by name. A new cache
        // per case keeps the samples of the case before from being served again.
        XSampleCache cache;
        const Loaded l = load(cache, dir.write("case.wav", c.file), c.slot);
        // Must stop the test on null, since samplesOf reads through the pointer.
        ASSERT_NE(l.data, nullptr) << c.name;
        EXPECT_EQ(samplesOf(l), c.samples) << c.name;
        cache.Release(l.data);
    }
    EXPECT_TRUE(messages.messages.empty());
}

// A data chunk whose header claims more than the file holds: the first `present` bytes of one
// that says it holds `claimed`.
std::string CutData(uint32_t claimed, size_t present) {
    std::string data(present, '\x10');
    // The chunk is put together by hand because Chunk would write the true length. CutData(101,
    // 100) states 101 bytes and holds 100, while the RIFF size still counts what is really there.
    std::string c("data", 4);
    PutLE(c, claimed, 4);
    return Riff(Fmt(1, 1, 44100, 16) + c + data);
}

// Each refusal names the file and says why, after the message text every refusal shares.
TEST(SampleCache, UnusableFilesAreReportedWithTheirReasonAndGiveNothing) {
    mvtest::TempDir dir;
    std::filesystem::create_directories(dir.path("folder.wav"));
    // A file past the size the cache reads, made sparse so it costs no disk.
    const std::string huge = dir.write("huge.wav", test::Mono16({1, 2, 3}));
    // Growing a valid file leaves its header intact, so the size, one byte over the limit, is the
    // only ground for refusing it.
    std::filesystem::resize_file(huge, kMaxSampleFileBytes + 1);
    // A FIFO without a writer and an endless device must be refused at once, never waited on.
    const std::string fifo = dir.path("fifo.wav");
    // Counts as available only if the command succeeds and the path really is a FIFO. Otherwise
    // the case below falls back to the folder, which expects the same reason, so the table works
    // on any host. The device is handled the same way.
    const bool haveFifo =
        std::system(("mkfifo '" + fifo + "' 2>/dev/null").c_str()) == 0 && std::filesystem::is_fifo(fifo);
    const bool haveDevice = std::filesystem::is_character_file("/dev/zero");
    const std::string shortData = " data chunk shorter than its header says";
    // Each file is meant to have one defect, so that the reason reported is the one under test.
    // The file without channels states a block align of 2 for that purpose: Fmt would otherwise
    // derive 0 from the channel count.
    const struct {
        const char* name;
        std::string path, reason;
    } cases[] = {
        {"mu-law", dir.write("mu-law.wav", Riff(Fmt(7, 1, 8000, 8) + Chunk("data", "abcd"))),
         "a sample format other than PCM of 8 to 32 bits or float of 32 or 64 bits"},
        {"16-bit float", dir.write("f16.wav", Riff(Fmt(3, 1, 8000, 16) + Chunk("data", "abcd"))),
         "a sample format other than PCM of 8 to 32 bits or float of 32 or 64 bits"},
        {"40-bit PCM", dir.write("p40.wav", Riff(Fmt(1, 1, 8000, 40) + Chunk("data", "abcdefghij"))),
         "a sample format other than PCM of 8 to 32 bits or float of 32 or 64 bits"},
        {"no channels", dir.write("c0.wav", Riff(Fmt(1, 0, 8000, 16, 2) + Chunk("data", "abcd"))),
         "no channels"},
        {"rate 0", dir.write("r0.wav", Riff(Fmt(1, 1, 0, 16) + Chunk("data", "abcd"))), "no sample rate"},
        {"no data", dir.write("nodata.wav", Riff(Fmt(1, 1, 8000, 16))),
         "no data chunk after the format chunk"},
        {"empty data", dir.write("empty.wav", Riff(Fmt(1, 1, 8000, 16) + Chunk("data", ""))), "no frames"},
        {"no format", dir.write("nofmt.wav", Riff(Chunk("data", "abcd"))), "no complete format chunk"},
        {"truncated header", dir.write("header.wav", "RIFF\x10\0\0\0WAV"), "not a WAV file"},
        {"text", dir.write("text.wav", "[Patch]\r\nName=x\r\n"), "not a WAV file"},
        // A header that claims 2 GB of data with 100 bytes present, and one cut by a single byte.
        {"claims 2 GB", dir.write("claims.wav", CutData(0x80000000u, 100)), shortData.substr(1)},
        {"one byte short", dir.write("short.wav", CutData(101, 100)), shortData.substr(1)},
        {"missing", dir.path("missing.wav"), "no such file"},
        {"folder", dir.path("folder.wav"), "not a regular file"},
        {"device", haveDevice ? "/dev/zero" : dir.path("folder.wav"), "not a regular file"},
        {"too large", huge, "the file is larger than " + std::to_string(kMaxSampleFileBytes >> 20) + " MB"},
        {"fifo", haveFifo ? fifo : dir.path("folder.wav"), "not a regular file"},
    };
    for (const auto& c : cases) {
        // A fresh capture and a fresh cache per case tie the single message and the empty cache to
        // this file alone.
        test::MessageCapture messages;
        XSampleCache cache;
        const Loaded l = load(cache, c.path, 1);
        EXPECT_EQ(l.data, nullptr) << c.name;
        EXPECT_EQ(l.frames, 0) << c.name;
        ASSERT_EQ(messages.messages.size(), 1u) << c.name;
        // The shared text comes first, then the path as it was passed in, then the reason. A
        // change of wording in the cache has to be repeated in the table above.
        EXPECT_EQ(messages.messages[0], "Invalid sample file:\r\r" + c.path + ": " + c.reason) << c.name;
        EXPECT_EQ(cache.EntryCount(), 0);
    }
    // The data a header claims, all present, plays; an empty name is no error.
    test::MessageCapture messages;
    XSampleCache cache;
    // Claimed and present sizes agree here, which gives 50 frames of 16 bits. It is the
    // counterpart of the case that is one byte short.
    EXPECT_NE(load(cache, dir.write("whole.wav", CutData(100, 100)), 1).data, nullptr);
    EXPECT_EQ(load(cache, "", 1).data, nullptr);
    EXPECT_TRUE(messages.messages.empty());
}

TEST(SampleCache, GuardsRepeatTheSampleModuloItsLength) {
    mvtest::TempDir dir;
    // Lengths of 1 and 2 are the hard ones, because the guards must then wrap around the sample
    // more than once or repeat its only frame.
    for (int n : {1, 2, 3, 7}) {
        std::vector<int> values;
        // Every frame gets a different value, 100, 200 and so on, so a guard tells which frame it
        // was copied from.
        for (int i = 0; i < n; ++i) values.push_back(100 * (i + 1));
        XSampleCache cache;
        const Loaded l = load(cache, dir.write("g.wav", test::Mono16(values)), 1);
        ASSERT_EQ(l.frames, n);
        // Folds any index into 0 to n - 1. With n = 1 the first lead guard asks for frame -1 and
        // gets frame 0, value 100; with n = 2 trail guard 3 gets frame 1, value 200.
        auto sample = [&](int i) { return float(100 * (((i % n) + n) % n + 1)) / 32767.0f; };
        // These indexes are written for two lead guards, while samplesOf uses kSampleLeadGuards. A
        // change of that constant has to be carried over here.
        EXPECT_EQ(l.data[0], sample(n - 2)) << n;
        EXPECT_EQ(l.data[1], sample(n - 1)) << n;
        for (int k = 0; k < kSampleTrailGuards; ++k) EXPECT_EQ(l.data[2 + n + k], sample(k)) << n << " " << k;
        cache.Release(l.data);
    }
}

} // namespace
} // namespace mv
