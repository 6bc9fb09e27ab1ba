// The WAV recorder: formats, limits and the file's life.
#include "host/audio/WavRecorder.h"
#include "platform/os/Files.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// gtest sets the environment up before the first test and deletes it itself. PrivateFolders::dir
// is therefore used in test bodies and their helpers, not in static initializers.
const auto* const recorderFolders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

// Records a single stereo frame and returns the whole file as bytes. The checks are non-fatal, so
// after a failure the caller still gets whatever was read.
std::string recordOne(int32_t format, float left, float right, const std::string& name) {
    dv::WavRecorder r;
    r.RecordingSeconds = 1;
    const std::string path = mvtest::PrivateFolders::dir->path(name);
    EXPECT_TRUE(r.StartRecording(path, format));
    r.WriteRecording(&left, &right, 1);
    std::string error;
    EXPECT_TRUE(r.StopRecording(nullptr, 48000.0, error)) << error;
    std::string bytes;
    EXPECT_TRUE(os::readFile(path, bytes));
    return bytes;
}

int64_t sampleAt(const std::string& wav, int32_t bytes, int32_t index) {
    uint64_t v = 0;
    // Samples are little-endian, so the bytes are joined from the highest down; the cast keeps a
    // negative char from filling the upper bits. The index counts single samples: 0 is left, 1 is
    // right.
    for (int32_t b = bytes - 1; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>(wav[44 + index * bytes + b]);
    const int shift = 64 - 8 * bytes;
    // Moves the sample's sign bit to bit 63 and shifts back arithmetically to extend it: the
    // 24-bit 0x800001 becomes -8388607.
    return static_cast<int64_t>(v << shift) >> shift;
}

TEST(WavRecorder, SampleConversionsTruncateAndSaturate) {
    struct Case {
        int32_t format;
        float sample;
        int64_t expected;
    };
    // -0.5 x 32767 is -16383.5 and is cut towards zero to -16383, where rounding could give
    // -16384. Full scale in format 3 must saturate, since a float cannot hold 2147483647.
    for (const Case c : {Case{1, 1.0f, 32767}, Case{1, -0.5f, -16383}, Case{1, -1.0f, -32767},
                         Case{2, 1.0f, 8388607}, Case{2, -1.0f, -8388607}, Case{3, 1.0f, 2147483647},
                         Case{3, -1.0f, -2147483647}, Case{3, 0.5f, 1073741823}}) {
        const std::string wav = recordOne(c.format, c.sample, -c.sample, "conv.wav");
        const int32_t bytes = c.format == 1 ? 2 : c.format == 2 ? 3 : 4;
        ASSERT_EQ(wav.size(), 44u + 2 * bytes);
        EXPECT_EQ(sampleAt(wav, bytes, 0), c.expected) << c.format << " " << c.sample;
        EXPECT_EQ(sampleAt(wav, bytes, 1), -c.expected) << c.format << " right " << -c.sample;
    }
    const std::string fl = recordOne(4, 0.75f, -0.25f, "float.wav");
    float back[2];
    std::memcpy(back, fl.data() + 44, 8);
    EXPECT_EQ(back[0], 0.75f);
    EXPECT_EQ(back[1], -0.25f);
    EXPECT_EQ(fl[20], 3) << "format tag IEEE float";
}

TEST(WavRecorder, HeaderAndLimit) {
    dv::WavRecorder r;
    r.RecordingSeconds = 1;
    const std::string path = mvtest::PrivateFolders::dir->path("limit.wav");
    ASSERT_TRUE(r.StartRecording(path, 1));
    std::vector<float> l(1000, 0.1f), rr(1000, -0.1f);
    // 200000 frames are offered and 192000 fit, so the last 8 calls find the buffer full.
    for (int i = 0; i < 200; ++i) r.WriteRecording(l.data(), rr.data(), 1000);
    EXPECT_EQ(r.RecordedFrames(), 192000) << "96000 x 8 bytes / 4 bytes per frame: 4 s at 48 kHz";
    EXPECT_TRUE(r.Recording()) << "a full buffer keeps recording without storing";
    std::string error;
    ASSERT_TRUE(r.StopRecording(nullptr, 48000.0, error));
    std::string wav;
    ASSERT_TRUE(os::readFile(path, wav));
    ASSERT_EQ(wav.size(), 44u + 192000 * 4);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, wav.data() + at, 4);
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data.
    EXPECT_EQ(u32(4), 192000u * 4 + 36);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(28), 48000u * 4);
    EXPECT_EQ(u32(40), 192000u * 4);

    // The limit is counted in 64 bits.
    r.RecordingSeconds = 3000;
    // 3000 x 768000 is 2304000000, above the 2147483647 a signed 32-bit count could hold.
    EXPECT_EQ(r.RecordLimit() * 8, int64_t(3000) * 768000);
    r.RecordingSeconds = 0;
    // A length of zero leaves no room for a frame, so the start itself is refused.
    EXPECT_FALSE(r.StartRecording(path, 1));
}

// An existing file stays until the new recording is complete; stopping at once writes none.
TEST(WavRecorder, ExistingFileStaysUntilTheNewOneIsComplete) {
    const std::string path = mvtest::PrivateFolders::dir->path("keep.wav");
    ASSERT_TRUE(os::writeFileAtomic(path, "old take"));
    dv::WavRecorder r;
    r.RecordingSeconds = 1;
    ASSERT_TRUE(r.StartRecording(path, 2));
    EXPECT_TRUE(os::fileExists(path));
    std::string error;
    EXPECT_FALSE(r.StopRecording(nullptr, 44100.0, error)) << "a take without frames is no success";
    EXPECT_NE(error.find("Nothing was recorded"), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    std::string text;
    ASSERT_TRUE(os::readFile(path, text));
    EXPECT_EQ(text, "old take") << "nothing recorded: no file written";

    // The start succeeds although the folder is missing, because the file is first created at the
    // stop; the error appears there.
    ASSERT_TRUE(r.StartRecording(mvtest::PrivateFolders::dir->path("no/such/folder/x.wav"), 1));
    float s = 0.0f;
    // Without this frame the stop would fail for an empty take, as above, and not for the path.
    r.WriteRecording(&s, &s, 1);
    EXPECT_FALSE(r.StopRecording(nullptr, 44100.0, error));
    EXPECT_EQ(error, "Cannot create WAV file!");
}

} // namespace
