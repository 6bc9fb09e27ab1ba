/*
 * Round-trips small sample sets through WAV files in the system's temporary folder. Float files
 * must return the same values, 16-bit files come back clipped and rounded, and input that is no
 * complete WAV file is refused. Each test writes under a file name of its own and removes it as
 * its last step.
 */
#include "tools/vsthost/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

std::string tempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("vsthost-test-" + name)).string();
}

TEST(WavFile, FloatFilesKeepEverySample) {
    // Two frames of three channels. The -1.5 shows that float files don't clip, and 1e-20 would
    // vanish in an integer format.
    vsthost::WavData data{3, 48000, {0.0f, -1.5f, 0.25f, 1e-20f, 1.0f, -0.0f}};
    const std::string path = tempFile("float.wav");
    ASSERT_TRUE(vsthost::writeWav(path, data, vsthost::WavFormat::Float32));
    // A 44-byte header, then six samples of 4 bytes: 68 bytes, with no room for further chunks.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 6 * 4);
    vsthost::WavData back;
    ASSERT_TRUE(vsthost::readWav(path, back));
    EXPECT_EQ(back.channels, 3);
    EXPECT_EQ(back.sampleRate, 48000);
    EXPECT_EQ(back.samples, data.samples);
    std::filesystem::remove(path);
}

TEST(WavFile, PcmFilesClipAndRound) {
    vsthost::WavData data{1, 44100, {0.5f, 2.0f, -2.0f, NAN}};
    const std::string path = tempFile("pcm.wav");
    ASSERT_TRUE(vsthost::writeWav(path, data, vsthost::WavFormat::Pcm16));
    vsthost::WavData back;
    ASSERT_TRUE(vsthost::readWav(path, back));
    ASSERT_EQ(back.samples.size(), 4u);
    // One 16-bit step is about 0.00003, so the tolerance allows some three steps of rounding.
    EXPECT_NEAR(back.samples[0], 0.5f, 1e-4f);
    EXPECT_EQ(back.samples[1], 1.0f);
    EXPECT_EQ(back.samples[2], -1.0f);
    EXPECT_EQ(back.samples[3], 0.0f);
    std::filesystem::remove(path);
}

TEST(WavFile, RejectsWhatItCannotRead) {
    const std::string path = tempFile("bad.wav");
    // A data chunk that claims more bytes than the file holds, and no format chunk.
    const std::string bytes = std::string("RIFF\x10\0\0\0WAVEdata\xFF\xFF\xFF\x7F", 16);
    { std::ofstream(path, std::ios::binary) << bytes; }
    vsthost::WavData back;
    EXPECT_FALSE(vsthost::readWav(path, back));
    EXPECT_FALSE(vsthost::readWav(tempFile("missing.wav"), back));
    // Zero channels must be refused by the writer itself, since the path is writable.
    EXPECT_FALSE(vsthost::writeWav(path, vsthost::WavData{0, 44100, {}}, vsthost::WavFormat::Float32));
    std::filesystem::remove(path);
}

} // namespace
