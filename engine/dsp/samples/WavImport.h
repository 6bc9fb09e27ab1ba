#pragma once
// RIFF/WAVE reading for wave building and sample import. The reader trusts nothing in the file:
// chunk sizes are checked against the file, odd chunks are padded as RIFF demands. A data size
// beyond the file is cut to what is there for wave building; sample import refuses it (a file cut
// short in a copy would otherwise play as a different sound without a word).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// Why a file was refused.
enum class XWavRefusal {
    None,
    NotWave,
    NoFormat,
    NoData,
    Format,
    NoChannels,
    NoRate,
    TooFewFrames,
    TooManyFrames,
    DataCut
};

struct XWavInfo {
    int FormatTag = 0; // 1 integer PCM, 3 IEEE float
    int Channels = 0;
    int SampleRate = 0;
    int BitsPerSample = 0;
    int Frames = 0;
    XWavRefusal Refused = XWavRefusal::None; // set when the reader refuses the file
};

// The reason in words, for the message that names the file ("" for None).
std::string WavRefusalText(XWavRefusal refusal, int minFrames);

constexpr std::size_t kMaxWaveForBuildBytes = std::size_t(64) << 20;
// The most frames a decoded channel may hold: 2^26, over 25 minutes at 44.1 kHz (256 MiB as floats).
constexpr std::uint64_t kMaxWavFrames = std::uint64_t(1) << 26;

// One channel (0-based; the first when the file has fewer) of a RIFF/WAVE image as
// before + frames + after floats: the samples at before.., the before entries ahead repeating the
// last samples, the after entries behind repeating the first. False for a file the readers refuse
// (not RIFF/WAVE, no "fmt " followed by "data", a format other than PCM of 8..32 bits or float of
// 32 or 64 bits, no channel, rate 0, fewer than minFrames or more than kMaxWavFrames frames, or,
// with wholeData, a data chunk whose stated size runs past the file's end); samples is then empty
// and info.Refused says why. Frames are block-align bytes apart. Guards wrap modulo the frame count.
bool DecodeWav(std::string_view bytes, int channel, int before, int after, int minFrames,
               std::vector<float>& samples, XWavInfo& info, bool wholeData = false);

// The first channel of the sound file name with cyclic guards; a file that cannot be used shows
// "Invalid wave file:" with its name and gives false with samples empty.
bool ReadWaveForBuild(const std::string& name, std::vector<float>& samples, int before, int after);

} // namespace mv
