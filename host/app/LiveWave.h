#pragma once
// The live set's wave: a stereo RIFF WAVE file converted once to two arrays of floats, which the
// real-time path plays on the first output while the next project loads. The file is trusted in
// nothing: chunks are walked in 64 bits, a data size is clipped to what the file holds, and a
// sample size that cannot be converted plays silence.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dv {

struct LiveWaveData {
    std::vector<float> Left;
    std::vector<float> Right;
    int32_t Frames() const { return static_cast<int32_t>(Left.size()); }
};

// False (nothing to play) for a file that is not a stereo PCM or float WAVE with a non-empty data
// chunk.
bool ReadLiveWave(std::span<const uint8_t> file, LiveWaveData& wave);
// Reads the file; a relative name is taken from baseFolder.
bool LoadLiveWaveFile(const std::string& fileName, const std::string& baseFolder, LiveWaveData& wave);

} // namespace dv
