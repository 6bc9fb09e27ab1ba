/*
 * Turns a stereo WAVE file into two float arrays of equal length. LoadLiveWaveFile reads the file
 * into memory and hands the bytes to ReadLiveWave, which finds the "fmt " chunk, then the "data"
 * chunk after it, and converts the interleaved samples frame by frame. A false return from either
 * leaves the result empty, whatever it held before.
 */
#include "host/app/LiveWave.h"

#include "common/LittleEndian.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dv {

namespace {

// Longest wave taken: the real-time path counts frames in 32 bits.
constexpr uint64_t kMaxFrames = 0x7FFFFFFF;
constexpr size_t kMaxFileBytes = size_t(1) << 30;

bool idAt(std::span<const uint8_t> b, uint64_t at, const char* id) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, id, 4) == 0;
}

uint16_t u16(std::span<const uint8_t> b, uint64_t at) {
    return mv::ReadLE16(b.data() + at);
}

int32_t i32(std::span<const uint8_t> b, uint64_t at) {
    return static_cast<int32_t>(mv::ReadLE32(b.data() + at));
}

// The chunk with the id from start on: its data offset and size (the size as stored, at least 1).
bool findChunk(std::span<const uint8_t> b, uint64_t start, const char* id, uint64_t& data, int64_t& size) {
    uint64_t at = start;
    while (at + 8 <= b.size()) {
        const int32_t stored = i32(b, at + 4);
        // A size of zero or less, which is also how 2 GiB and above reads in a signed 32-bit
        // number, ends the search.
        if (stored <= 0) return false;
        if (idAt(b, at, id)) {
            // The loop condition keeps this offset within the buffer, which lets ReadLiveWave
            // subtract it from the file size without wrapping; the stored size may still reach
            // past the end.
            data = at + 8;
            size = stored;
            return true;
        }
        at += 8 + uint64_t(stored);
    }
    return false;
}

float sampleAt(const uint8_t* p, int32_t bytes, bool isFloat) {
    if (isFloat) return std::bit_cast<float>(mv::ReadLE32(p));
    switch (bytes) {
    case 1:
        // Eight-bit samples are unsigned around 128: 255 gives 1.0 and 0 gives about -1.008.
        return float(int32_t(p[0]) - 128) / 127.0f;
    case 2:
        return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32767.0f;
    case 3: {
        int32_t v = int32_t(p[0]) | int32_t(p[1]) << 8 | int32_t(p[2]) << 16;
        // Bit 23 is the sign: 0xFFFFFF becomes 16777215 - 16777216 = -1.
        if (v & 0x800000) v -= 0x1000000;
        return float(v) / 8388607.0f;
    }
    default:
        // Divided as double because a float cannot hold 2147483647 exactly.
        return float(double(static_cast<int32_t>(mv::ReadLE32(p))) / 2147483647.0);
    }
}

} // namespace

bool ReadLiveWave(std::span<const uint8_t> b, LiveWaveData& wave) {
    wave = LiveWaveData();
    if (!idAt(b, 0, "RIFF") || !idAt(b, 8, "WAVE")) return false;
    uint64_t fmt = 0, data = 0;
    int64_t fmtSize = 0, dataSize = 0;
    if (!findChunk(b, 12, "fmt ", fmt, fmtSize) || fmt + 16 > b.size()) return false;
    const uint16_t tag = u16(b, fmt);
    const int16_t channels = static_cast<int16_t>(u16(b, fmt + 2));
    const int32_t rate = i32(b, fmt + 4);
    const int16_t bits = static_cast<int16_t>(u16(b, fmt + 14));
    // Fewer than 8 bits would make the byte count 0 and the frame count below a division by zero.
    if ((tag & 1) == 0 || channels != 2 || rate < 1 || bits < 8) return false;
    if (!findChunk(b, fmt + uint64_t(fmtSize), "data", data, dataSize)) return false;
    const int32_t bytes = bits / 8;
    const bool isFloat = tag == 3 && bytes == 4;
    const bool convertible = (tag == 1 && bytes <= 4) || isFloat;
    // The claimed size clipped to what the file holds: a claim is never allocated.
    const uint64_t held = std::min<uint64_t>(uint64_t(dataSize), b.size() - data);
    // A 16-bit stereo frame takes 4 bytes, so 1002 held bytes give 250 frames and the incomplete
    // last one is dropped.
    const uint64_t frames = std::min<uint64_t>(held / (2 * uint64_t(bytes)), kMaxFrames);
    if (frames == 0) return false;
    wave.Left.assign(frames, 0.0f);
    wave.Right.assign(frames, 0.0f);
    if (!convertible) return true; // silence of the wave's length
    const uint8_t* p = b.data() + data;
    for (uint64_t i = 0; i < frames; ++i, p += 2 * bytes) {
        wave.Left[i] = sampleAt(p, bytes, isFloat);
        wave.Right[i] = sampleAt(p + bytes, bytes, isFloat);
    }
    return true;
}

bool LoadLiveWaveFile(const std::string& fileName, const std::string& baseFolder, LiveWaveData& wave) {
    std::string path = os::toNativePath(fileName);
    // Joined as is, so baseFolder has to end in a separator.
    if (!path.empty() && path[0] != '/' && !baseFolder.empty()) path = baseFolder + path;
    std::string bytes;
    if (!os::readFile(path, bytes, kMaxFileBytes)) {
        wave = LiveWaveData();
        return false;
    }
    return ReadLiveWave(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), wave);
}

} // namespace dv
