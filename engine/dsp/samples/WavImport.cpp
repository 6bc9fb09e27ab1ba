#include "engine/dsp/samples/WavImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/LittleEndian.h"
#include "engine/dsp/tables/DspMessages.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace mv {

namespace {

constexpr int kMaxGuards = 1 << 20;
constexpr int kWaveFormatExtensible = 0xFFFE;

bool plausibleId(const unsigned char* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 32 || p[i] > 126) return false;
    return true;
}

struct Chunk {
    std::size_t data = 0; // position of the chunk's data
    std::uint64_t length = 0;
};

// Walks the chunks from pos for id. RIFF pads a chunk of odd length with one byte; a writer that
// forgot the pad is still followed when only the unpadded position holds a chunk id.
bool findChunk(const unsigned char* b, std::size_t size, std::size_t pos, const char* id, Chunk& found) {
    while (pos + 8 <= size) {
        const std::uint64_t len = ReadLE32(b + pos + 4);
        if (std::memcmp(b + pos, id, 4) == 0) {
            found.data = pos + 8;
            found.length = len;
            return true;
        }
        std::uint64_t next = pos + 8 + len;
        if (len & 1) {
            const bool padded = next + 1 + 8 <= size && plausibleId(b + next + 1);
            const bool unpadded = next + 8 <= size && plausibleId(b + next);
            if (padded || !unpadded) ++next;
        }
        if (next > size) return false;
        pos = std::size_t(next);
    }
    return false;
}

// The largest sample magnitude a sample keeps, the bound the engine holds its audio inputs to:
// float data of 1e30 played as it is reached the host as 1e27 before any guard could act.
constexpr float kSampleBound = 1e3f;

float sampleAt(const unsigned char* p, int tag, int bytes) {
    if (tag == 1) {
        switch (bytes) {
        case 1:
            return float(int(p[0]) - 128) / 127.0f;
        case 2:
            return float(std::int16_t(ReadLE16(p))) / 32767.0f;
        case 3: {
            std::int32_t v =
                std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
            if (v & 0x800000) v -= 0x1000000;
            return float(v) / 8388607.0f;
        }
        case 4:
            return float(std::int32_t(ReadLE32(p))) / 2147483647.0f;
        default:
            return 0.0f;
        }
    }
    if (tag == 3) {
        float v = 0.0f;
        if (bytes == 4) {
            std::uint32_t bits = ReadLE32(p);
            std::memcpy(&v, &bits, 4);
        } else if (bytes == 8) {
            std::uint64_t bits = std::uint64_t(ReadLE32(p)) | std::uint64_t(ReadLE32(p + 4)) << 32;
            double d;
            std::memcpy(&d, &bits, 8);
            v = float(d);
        }
        // A NaN or infinity would poison every table built from it.
        return std::isfinite(v) ? std::clamp(v, -kSampleBound, kSampleBound) : 0.0f;
    }
    return 0.0f;
}

} // namespace

std::string WavRefusalText(XWavRefusal refusal, int minFrames) {
    switch (refusal) {
    case XWavRefusal::None:
        return {};
    case XWavRefusal::NotWave:
        return "not a WAV file";
    case XWavRefusal::NoFormat:
        return "no complete format chunk";
    case XWavRefusal::NoData:
        return "no data chunk after the format chunk";
    case XWavRefusal::Format:
        return "a sample format other than PCM of 8 to 32 bits or float of 32 or 64 bits";
    case XWavRefusal::NoChannels:
        return "no channels";
    case XWavRefusal::NoRate:
        return "no sample rate";
    case XWavRefusal::TooFewFrames:
        return minFrames > 1 ? "fewer than " + std::to_string(minFrames) + " frames"
                             : std::string("no frames");
    case XWavRefusal::TooManyFrames:
        return "more than " + std::to_string(kMaxWavFrames) + " frames";
    case XWavRefusal::DataCut:
        return "data chunk shorter than its header says";
    }
    return {};
}

bool DecodeWav(std::string_view bytes, int channel, int before, int after, int minFrames,
               std::vector<float>& samples, XWavInfo& info, bool wholeData) {
    samples.clear();
    info = XWavInfo{};
    const auto refuse = [&info](XWavRefusal why) {
        info.Refused = why;
        return false;
    };
    if (before < 0 || after < 0 || before > kMaxGuards || after > kMaxGuards) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return refuse(XWavRefusal::NotWave);
    Chunk fmt, data;
    if (!findChunk(b, size, 12, "fmt ", fmt)) return refuse(XWavRefusal::NoFormat);
    if (fmt.length < 16 || fmt.data + 16 > size) return refuse(XWavRefusal::NoFormat);
    const std::uint64_t afterFmt = fmt.data + fmt.length + (fmt.length & 1);
    if (afterFmt > size || !findChunk(b, size, std::size_t(afterFmt), "data", data)) {
        // A writer that did not pad an odd "fmt " chunk.
        if (!(fmt.length & 1) || !findChunk(b, size, std::size_t(fmt.data + fmt.length), "data", data))
            return refuse(XWavRefusal::NoData);
    }
    const unsigned char* f = b + fmt.data;
    int tag = ReadLE16(f);
    if (tag == kWaveFormatExtensible) {
        // The extension names the sample format by a GUID whose first word is the plain tag.
        static constexpr unsigned char kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (fmt.length < 40 || fmt.data + 40 > size || ReadLE16(f + 16) < 22)
            return refuse(XWavRefusal::NoFormat);
        if (std::memcmp(f + 28, kGuidTail, sizeof kGuidTail) != 0 || ReadLE16(f + 26) != 0)
            return refuse(XWavRefusal::Format);
        tag = ReadLE16(f + 24);
    }
    const int channels = std::int16_t(ReadLE16(f + 2));
    const std::int32_t rate = std::int32_t(ReadLE32(f + 4));
    const int blockAlign = ReadLE16(f + 12);
    const int bits = std::int16_t(ReadLE16(f + 14));
    // Integer PCM of 8 to 32 bits and float of 32 or 64 bits; any other tag (mu-law, A-law, ADPCM)
    // is compressed data that no sample conversion here can read.
    const bool pcm = tag == 1 && bits >= 8 && bits <= 32;
    const bool ieee = tag == 3 && (bits == 32 || bits == 64);
    if (!(pcm || ieee)) return refuse(XWavRefusal::Format);
    if (channels < 1) return refuse(XWavRefusal::NoChannels);
    if (rate < 1) return refuse(XWavRefusal::NoRate);
    const int bytesPerSample = (bits + 7) / 8;
    const std::uint64_t available = size - data.data;
    if (wholeData && data.length > available) return refuse(XWavRefusal::DataCut);
    const std::uint64_t length = data.length < available ? data.length : available;
    if (length < 1) return refuse(XWavRefusal::TooFewFrames);
    // The block align is the frame's size; a header that states less than the samples need is
    // read at the samples' own size.
    const std::uint64_t minimum = std::uint64_t(channels) * std::uint64_t(bytesPerSample);
    const std::uint64_t stride = std::uint64_t(blockAlign) >= minimum ? std::uint64_t(blockAlign) : minimum;
    // A last frame cut short by the file's end still holds the channel read when it is long enough.
    const std::uint64_t frames = length / stride;
    if (frames < std::uint64_t(minFrames < 1 ? 1 : minFrames)) return refuse(XWavRefusal::TooFewFrames);
    if (frames > kMaxWavFrames) return refuse(XWavRefusal::TooManyFrames);
    if (channel < 0 || channel >= channels) channel = 0;

    const int count = int(frames);
    if (std::uint64_t(before) + frames + std::uint64_t(after) > INT32_MAX)
        return refuse(XWavRefusal::TooManyFrames);
    samples.assign(std::size_t(before) + std::size_t(count) + std::size_t(after), 0.0f);
    const unsigned char* src = b + data.data + std::size_t(channel) * std::size_t(bytesPerSample);
    for (int i = 0; i < count; ++i)
        samples[std::size_t(before + i)] = sampleAt(src + std::size_t(i) * stride, tag, bytesPerSample);
    for (int k = 1; k <= before; ++k)
        samples[std::size_t(before - k)] = samples[std::size_t(before + count - k)];
    for (int k = 0; k < after; ++k)
        samples[std::size_t(before + count + k)] = samples[std::size_t(before + k)];

    info.FormatTag = tag;
    info.Channels = channels;
    info.SampleRate = rate;
    info.BitsPerSample = bits;
    info.Frames = count;
    return true;
}

bool ReadWaveForBuild(const std::string& name, std::vector<float>& samples, int before, int after) {
    samples.clear();
    std::string bytes;
    XWavInfo info;
    if (!os::readFile(os::toNativePath(name), bytes, kMaxWaveForBuildBytes) ||
        !DecodeWav(bytes, 0, before, after, 5, samples, info)) {
        samples.clear();
        ShowInvalidWaveFile(name);
        return false;
    }
    return true;
}

} // namespace mv
