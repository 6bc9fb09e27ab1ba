/*
 * Checks the wave reader, the cycle resampler and the spectrum analysis against values written out
 * by hand or computed separately. The reader tests use data files and byte images built in memory:
 * DecodeWav takes the bytes of a file, ReadWaveForBuild takes its path, and the resulting floats
 * are compared exactly. A MessageCapture is set up before the calls, so an accepted file must stay
 * silent and a refused one must give a single message. The resampling and spectrum tests start
 * from guarded, which leaves the guard points at zero for the called function to fill.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dsp/samples/WavImport.h"
#include "engine/dsp/tables/Resample.h"
#include "platform/os/Files.h"
#include "tests/engine/dsp/tables/DspTestUtil.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

using test::DataPath;

// Strips the guard points from a decoded channel. The vector must hold at least before + after
// values, or the two iterators cross: ten values with 2 and 3 guards leave the five frames in
// between.
std::vector<float> inner(const std::vector<float>& s, int before, int after) {
    return std::vector<float>(s.begin() + before, s.end() - after);
}

// Integer samples are divided by the largest positive value of their width, so positive full scale
// is exactly 1 and the most negative value falls just below -1: an 8-bit -128 gives -128 / 127,
// about -1.008. Float samples pass unscaled and unclamped, as the -1.5 shows.
TEST(WavImport, FormatsGiveExactValues) {
    struct Case {
        const char* file;
        // Holds the whole channel, not just its start, because its size is also the expected frame
        // count.
        std::vector<float> first; // first channel
        int channels, bits, tag;
    };
    // The expected values are quotients of the same float division, which is what allows an exact
    // comparison. The four files expecting 100 to 500 over 32767 differ in their chunks only, so a
    // wrong step from one chunk to the next shows up as a failed read or shifted samples.
    const Case cases[] = {
        {"pcm8_mono.wav",
         {0.0f, 127 / 127.0f, -128 / 127.0f, -64 / 127.0f, 64 / 127.0f, 0.0f, -127 / 127.0f, 126 / 127.0f},
         1,
         8,
         1},
        {"pcm16_stereo.wav",
         {0.0f, 1.0f, -32768 / 32767.0f, 1000 / 32767.0f, -1000 / 32767.0f, 16384 / 32767.0f},
         2,
         16,
         1},
        {"pcm24_mono.wav", {0.0f, 1.0f, -8388608 / 8388607.0f, 1 / 8388607.0f, -1 / 8388607.0f}, 1, 24, 1},
        {"pcm32_mono.wav",
         {0.0f, 1.0f, -2147483648.0f / 2147483647.0f, 65536 / 2147483647.0f, -1 / 2147483647.0f},
         1,
         32,
         1},
        {"float32_stereo.wav", {0.5f, -0.25f, 1.0f, 0.125f, -1.5f}, 2, 32, 3},
        {"float64_mono.wav", {0.5f, -0.25f, 0.75f, 1.0f, -1.0f}, 1, 64, 3},
        {"odd_chunks_padded.wav",
         {100 / 32767.0f, 200 / 32767.0f, 300 / 32767.0f, 400 / 32767.0f, 500 / 32767.0f},
         1,
         16,
         1},
        {"odd_chunks_unpadded.wav",
         {100 / 32767.0f, 200 / 32767.0f, 300 / 32767.0f, 400 / 32767.0f, 500 / 32767.0f},
         1,
         16,
         1},
        {"empty_chunk.wav",
         {100 / 32767.0f, 200 / 32767.0f, 300 / 32767.0f, 400 / 32767.0f, 500 / 32767.0f},
         1,
         16,
         1},
        {"fmt_long.wav",
         {100 / 32767.0f, 200 / 32767.0f, 300 / 32767.0f, 400 / 32767.0f, 500 / 32767.0f},
         1,
         16,
         1},
        {"data_beyond_file.wav",
         {1 / 32767.0f, 2 / 32767.0f, 3 / 32767.0f, 4 / 32767.0f, 5 / 32767.0f, 6 / 32767.0f},
         1,
         16,
         1},
    };
    test::MessageCapture messages;
    for (const Case& c : cases) {
        std::vector<float> s;
        // With no guards asked on either side, s holds the frames alone and can be compared with
        // the table directly.
        ASSERT_TRUE(ReadWaveForBuild(DataPath(c.file), s, 0, 0)) << c.file;
        EXPECT_EQ(s, c.first) << c.file;
        std::string bytes;
        ASSERT_TRUE(os::readFile(DataPath(c.file), bytes));
        XWavInfo info;
        ASSERT_TRUE(DecodeWav(bytes, 0, 0, 0, 1, s, info));
        EXPECT_EQ(info.Channels, c.channels) << c.file;
        EXPECT_EQ(info.BitsPerSample, c.bits) << c.file;
        EXPECT_EQ(info.FormatTag, c.tag) << c.file;
        EXPECT_EQ(info.Frames, int(c.first.size())) << c.file;
    }
    EXPECT_TRUE(messages.messages.empty());
}

// A WAVE_FORMAT_EXTENSIBLE file as sox and most editors write 24- and 32-bit PCM and float:
// tag 0xFFFE, a 40-byte "fmt " whose sub-format GUID names the plain tag.
std::string ExtensibleWav(int subTag, int bits, int validBits, int channels, const std::string& frames,
                          const unsigned char* guidTail = nullptr) {
    // These twelve bytes follow the four of subTag and complete the 16-byte GUID. A caller passes
    // its own tail to get a GUID the reader must not recognise.
    static const unsigned char kTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                            0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Writes the lowest byte first whatever the byte order of the host, and drops the bytes above
    // the asked width: 0xFFFE in two bytes becomes FE FF.
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    std::string fmt;
    le(fmt, 0xFFFE, 2);
    le(fmt, uint32_t(channels), 2);
    le(fmt, 48000, 4);
    // Bytes per second, then bytes per frame. For 24-bit stereo that is 48000 * 2 * 24 / 8 =
    // 288000 and 6.
    le(fmt, uint32_t(48000 * channels * bits / 8), 4);
    le(fmt, uint32_t(channels * bits / 8), 2);
    le(fmt, uint32_t(bits), 2);
    // The 22 bytes are 2 for the valid bits, 4 for the speaker mask and 16 for the GUID. With the
    // 16 plain bytes before and this 2-byte size field they make up the 40.
    le(fmt, 22, 2); // extension size
    le(fmt, uint32_t(validBits), 2);
    le(fmt, channels == 1 ? 4u : 3u, 4); // speaker mask
    le(fmt, uint32_t(subTag), 4);
    fmt.append(reinterpret_cast<const char*>(guidTail ? guidTail : kTail), 12);
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte header. For the 36 bytes of frames24 it is 4 + 8 +
    // 40 + 8 + 36 = 96. No pad byte is written, so frames should have an even length.
    le(out, uint32_t(4 + 8 + fmt.size() + 8 + frames.size()), 4);
    out += "WAVEfmt ";
    le(out, uint32_t(fmt.size()), 4);
    out += fmt + "data";
    le(out, uint32_t(frames.size()), 4);
    return out + frames;
}

TEST(WavImport, ExtensibleHeadersNameTheirFormat) {
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    // Zero, both ends of the 24-bit range, one step to each side of zero, and a middle value.
    const int32_t pcm24[] = {0, 8388607, -8388608, 1, -1, 4096};
    std::string frames24, frames32, framesFloat;
    for (int32_t v : pcm24) {
        le(frames24, uint32_t(v), 3);      // left channel
        // The negated copy makes a mix-up of the channels visible: where the left holds 8388607,
        // the right holds -8388607, which decodes to exactly -1.
        le(frames24, uint32_t(-v), 3);     // right channel
        // The valid bits sit at the top of the container, so 1 is stored as 256.
        le(frames32, uint32_t(v) << 8, 4); // 24 valid bits in a 32-bit container
    }
    const float floats[] = {0.5f, -0.25f, 1.0f, 0.125f, -1.5f};
    for (float v : floats) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        le(framesFloat, u, 4);
    }
    std::vector<float> expect24, expect32;
    for (int32_t v : pcm24) {
        expect24.push_back(float(v) / 8388607.0f);
        // The divisor belongs to the 32-bit container, not to the 24 valid bits, so 8388607
        // shifted up gives 2147483392 over full scale, slightly less than 1. Shifting as unsigned
        // and casting back keeps the sign of negative values.
        expect32.push_back(float(int32_t(uint32_t(v) << 8)) / 2147483647.0f);
    }
    struct Case {
        std::string name, bytes;
        std::vector<float> first;
        int tag, bits;
    };
    // The bits expected are those of the container: the second case has 24 valid bits but must
    // report 32.
    const Case cases[] = {
        {"pcm24", ExtensibleWav(1, 24, 24, 2, frames24), expect24, 1, 24},
        {"pcm32", ExtensibleWav(1, 32, 24, 1, frames32), expect32, 1, 32},
        {"float32", ExtensibleWav(3, 32, 32, 1, framesFloat), {0.5f, -0.25f, 1.0f, 0.125f, -1.5f}, 3, 32},
    };
    mvtest::TempDir dir;
    test::MessageCapture messages;
    for (const Case& c : cases) {
        std::vector<float> s;
        XWavInfo info;
        ASSERT_TRUE(DecodeWav(c.bytes, 0, 0, 0, 1, s, info)) << c.name;
        EXPECT_EQ(s, c.first) << c.name;
        EXPECT_EQ(info.FormatTag, c.tag) << c.name;
        EXPECT_EQ(info.BitsPerSample, c.bits) << c.name;
        EXPECT_EQ(info.SampleRate, 48000) << c.name;
        // The file path the sample and wave builds take.
        ASSERT_TRUE(ReadWaveForBuild(dir.write(c.name + ".wav", c.bytes), s, 0, 0)) << c.name;
        EXPECT_EQ(s, c.first) << c.name;
    }
    std::vector<float> s;
    XWavInfo info;
    ASSERT_TRUE(DecodeWav(cases[0].bytes, 1, 0, 0, 1, s, info));
    EXPECT_EQ(s[1], -1.0f); // the second channel
    EXPECT_TRUE(messages.messages.empty());

    // Sub-formats other than PCM and float, a foreign GUID and a cut extension are refused.
    const unsigned char foreign[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                       0x00, 0xAA, 0x00, 0x38, 0x9B, 0x72};
    std::string cut = ExtensibleWav(1, 24, 24, 2, frames24);
    // Offset 16 is the low byte of the length, after the 12 bytes of RIFF header and the 4 of the
    // chunk id. Only the stated length changes; the bytes behind it stay where they are.
    cut[16] = 38; // the "fmt " length: two bytes short of the GUID
    // Sub-tag 0x101 has 1 as its low byte, so a reader that looked at that byte alone would take
    // it for PCM. The foreign GUID differs from the accepted one in its last byte only, so the
    // whole tail has to be compared.
    const std::string refused[] = {ExtensibleWav(2, 16, 16, 1, frames24),
                                   ExtensibleWav(0x101, 16, 16, 1, frames24),
                                   ExtensibleWav(1, 24, 24, 2, frames24, foreign), cut};
    for (const std::string& bytes : refused) EXPECT_FALSE(DecodeWav(bytes, 0, 0, 0, 1, s, info));
}

// The second argument of DecodeWav is the channel counted from 0, and the next two are the guards
// before and after the frames.
TEST(WavImport, SecondChannelForTheSampleCache) {
    std::string bytes;
    ASSERT_TRUE(os::readFile(DataPath("float32_stereo.wav"), bytes));
    std::vector<float> s;
    XWavInfo info;
    ASSERT_TRUE(DecodeWav(bytes, 1, 2, 3, 1, s, info));
    EXPECT_EQ(inner(s, 2, 3), (std::vector<float>{-0.5f, 0.25f, 0.0f, 2.0f, 1.0f}));
    EXPECT_EQ(info.SampleRate, 44100);
    ASSERT_TRUE(os::readFile(DataPath("pcm8_mono.wav"), bytes));
    ASSERT_TRUE(DecodeWav(bytes, 1, 0, 0, 1, s, info)) << "a mono file serves every channel";
    EXPECT_EQ(s[1], 1.0f);
}

TEST(WavImport, GuardsRepeatTheCycle) {
    std::vector<float> s;
    // Two guards, 1000 frames and three guards give 1005 values, with frame i at index i + 2. The
    // leading guards are therefore frames 998 and 999, found at 1000 and 1001, and the trailing
    // ones are frames 0, 1 and 2.
    ASSERT_TRUE(ReadWaveForBuild(DataPath("pcm16_stereo_1000.wav"), s, 2, 3));
    ASSERT_EQ(s.size(), 1005u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(s[std::size_t(2 + i)], float(i * 31 - 15000) / 32767.0f) << i;
    EXPECT_EQ(s[0], s[1000]);
    EXPECT_EQ(s[1], s[1001]);
    EXPECT_EQ(s[1002], s[2]);
    EXPECT_EQ(s[1003], s[3]);
    EXPECT_EQ(s[1004], s[4]);
    // More guards than frames wrap around the cycle again.
    ASSERT_TRUE(ReadWaveForBuild(DataPath("pcm24_mono.wav"), s, 7, 12));
    // Five frames start at index 7. Adding 50, a multiple of 5, keeps the remainder from going
    // negative for the leading guards: i = 0 gives 43 % 5 = 3, so s[0] must equal s[10].
    for (int i = 0; i < 7 + 5 + 12; ++i)
        ASSERT_EQ(s[std::size_t(i)], s[std::size_t(7 + ((i - 7 + 50) % 5))]) << i;
}

TEST(WavImport, RefusedFilesShowTheMessage) {
    const char* bad[] = {"bad_not_riff.wav",        "bad_not_wave.wav",    "bad_four_frames.wav",
                         "bad_data_before_fmt.wav", "bad_tag2.wav",        "bad_extensible.wav",
                         "bad_fmt_short.wav",       "bad_no_channels.wav", "bad_rate0.wav",
                         "bad_bits4.wav",           "bad_no_data.wav",     "bad_empty_data.wav",
                         "bad_header_only.wav",     "bad_huge_chunk.wav",  "bad_short_beyond_file.wav",
                         "no_such_file.wav",        "user_2waves.wave"};
    for (const char* file : bad) {
        test::MessageCapture messages;
        // Starts filled, so that the empty check below proves a refusal clears what the caller's
        // vector held before.
        std::vector<float> s(3, 1.0f);
        EXPECT_FALSE(ReadWaveForBuild(DataPath(file), s, 2, 3)) << file;
        EXPECT_TRUE(s.empty()) << file;
        ASSERT_EQ(messages.messages.size(), 1u) << file;
        EXPECT_EQ(messages.messages[0], "Invalid wave file:\r\r" + DataPath(file));
    }
}

// Lays out one cycle of f over n points at indexes 2 to n + 1, with two zero guards before and
// three after. They stay zero here because the functions under test must write them from the
// cycle.
std::vector<float> guarded(int n, double (*f)(double)) {
    std::vector<float> v(std::size_t(n) + 5, 0.0f);
    for (int i = 0; i < n; ++i) v[std::size_t(i) + 2] = float(f(2 * 3.14159265358979323846 * i / n));
    return v;
}

TEST(Resample, ConstantStaysConstantAndEqualSizesSampleAtMinusHalf) {
    auto in = guarded(100, [](double) { return 0.75; });
    // Covers a single point, shrinking, equal size and growing. A guard left at zero would pull
    // the results near the ends away from 0.75.
    for (int m : {1, 7, 100, 333}) {
        std::vector<float> out(static_cast<std::size_t>(m));
        ResamplePolynomial(out, false, in);
        for (float v : out) ASSERT_NEAR(v, 0.75f, 1e-6) << m;
    }
    // n = m: every point is taken at z = -1/2 from its own source point.
    auto ramp = guarded(16, [](double x) { return std::sin(x); });
    std::vector<float> out(16);
    // The call comes before the comparison because it also fills the guards of ramp, which the
    // reference interpolation near the ends of the cycle then reads.
    ResamplePolynomial(out, false, ramp);
    for (int i = 0; i < 16; ++i)
        ASSERT_NEAR(out[std::size_t(i)], Interpolate6Point(&ramp[std::size_t(i) + 2], -0.5f), 1e-7);
    // The guards were written from the cycle.
    EXPECT_EQ(ramp[0], ramp[16]);
    // Index 18 is the first guard after the 16 points and index 20 the last, so they repeat points
    // 0 and 2.
    EXPECT_EQ(ramp[18], ramp[2]);
    EXPECT_EQ(ramp[20], ramp[4]);
}

TEST(AnalyseSpectrum, SineComponentsAndBandLimit) {
    auto sine = guarded(256, [](double x) { return std::sin(x); });
    std::vector<float> out(128, 0.0f);
    AnalyseSpectrum(out, false, true, sine);
    // Entry h of the result is the sine component of harmonic h. It keeps its sign, which is why
    // the inverted sine further down must give -1 and not 1.
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    for (std::size_t h = 2; h < out.size(); ++h) ASSERT_LT(std::fabs(out[h]), 1e-3) << h;
    auto negative = guarded(256, [](double x) { return -std::sin(x); });
    AnalyseSpectrum(out, false, true, negative);
    EXPECT_FLOAT_EQ(out[1], -1.0f);

    // More harmonics asked than the analysis has points stay untouched.
    auto small = guarded(8, [](double x) { return std::sin(x); });
    // The value 5 cannot come from a unit sine, so finding it at entry 40 shows that nothing was
    // written there. Eight points have no harmonic that high.
    std::vector<float> wide(64, 5.0f);
    AnalyseSpectrum(wide, false, false, small);
    EXPECT_EQ(wide[40], 5.0f);

    // Band limit with m = 64 keeps at most 31 harmonics of a rich cycle.
    auto square = guarded(512, [](double x) { return x < 3.14159265358979323846 ? 1.0 : -1.0; });
    std::vector<float> limited(64);
    // Here the result is a cycle of 64 points, whose harmonics are then measured separately. The
    // odd harmonics of a square wave fall off only as 1 / h, so number 31 still has about 4 / (31
    // * pi) = 0.041 and stands well clear of the limit below.
    AnalyseSpectrum(limited, true, false, square);
    std::vector<float> cycle(limited);
    const auto mags = test::Harmonics(cycle.data(), 6);
    EXPECT_GT(mags[31], 1e-3);
    EXPECT_LT(mags[0], 1e-4) << "the mean is removed";
}

} // namespace
} // namespace mv
