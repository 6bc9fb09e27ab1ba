// WAV files of rendered audio: interleaved frames, 32-bit float or 16-bit PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsthost {

struct WavData {
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples; // interleaved, frames x channels
};

enum class WavFormat { Float32, Pcm16 };

// Writes the file in one piece; false when it cannot be written.
bool writeWav(const std::string& path, const WavData& data, WavFormat format);
// Reads a file in one of the two formats above; false for anything else.
bool readWav(const std::string& path, WavData& data);

} // namespace vsthost
