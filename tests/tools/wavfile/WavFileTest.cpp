#include "tools/wavfile/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string tempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("vsthost-test-" + name)).string();
}

std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes.at(at + size_t(i)));
    return v;
}

TEST(WavFile, FloatFilesKeepEverySample) {
    vsthost::WavData data{3, 48000, {0.0f, -1.5f, 0.25f, 1e-20f, 1.0f, -0.0f}};
    const std::string path = tempFile("float.wav");
    ASSERT_TRUE(vsthost::writeWav(path, data, vsthost::WavFormat::Float32));
    // RIFF header, the extended format chunk (18 bytes, cbSize 0), a fact chunk with the frame
    // count, then the data: what readers of float files expect.
    const std::string bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 12u + 26 + 12 + 8 + 6 * 4);
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(le32(bytes, 16), 18u);
    EXPECT_EQ(le32(bytes, 20) & 0xFFFF, 3u); // IEEE float
    EXPECT_EQ(le32(bytes, 36) & 0xFFFF, 0u); // cbSize
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(le32(bytes, 42), 4u);
    EXPECT_EQ(le32(bytes, 46), 2u); // six samples in three channels
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(le32(bytes, 54), 6u * 4);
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
    // Plain PCM keeps the short format chunk and needs no fact chunk.
    const std::string bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 4 * 2);
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    vsthost::WavData back;
    ASSERT_TRUE(vsthost::readWav(path, back));
    ASSERT_EQ(back.samples.size(), 4u);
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
    EXPECT_FALSE(vsthost::writeWav(path, vsthost::WavData{0, 44100, {}}, vsthost::WavFormat::Float32));
    std::filesystem::remove(path);
}

} // namespace
