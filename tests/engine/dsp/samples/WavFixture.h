#pragma once
// RIFF/WAVE images built in memory, chunk by chunk, for the tests of the sample cache and the
// sample oscillator.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace mv::test {

inline void PutLE(std::string& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

// A chunk with its id, size and data, padded to an even length unless told not to.
inline std::string Chunk(const char* id, const std::string& data, bool pad = true) {
    std::string c(id, 4);
    PutLE(c, data.size(), 4);
    c += data;
    if (pad && (data.size() & 1)) c.push_back('\0');
    return c;
}

inline std::string Fmt(int tag, int channels, int rate, int bits, int blockAlign = 0) {
    if (blockAlign == 0) blockAlign = channels * ((bits + 7) / 8);
    std::string f;
    PutLE(f, uint64_t(tag), 2);
    PutLE(f, uint64_t(channels), 2);
    PutLE(f, uint64_t(rate), 4);
    PutLE(f, uint64_t(rate) * uint64_t(blockAlign), 4);
    PutLE(f, uint64_t(blockAlign), 2);
    PutLE(f, uint64_t(bits), 2);
    return Chunk("fmt ", f);
}

inline std::string Riff(const std::string& chunks) {
    std::string r("RIFF");
    PutLE(r, chunks.size() + 4, 4);
    return r + "WAVE" + chunks;
}

// Interleaved 16-bit frames.
inline std::string Pcm16(const std::vector<std::vector<int>>& frames) {
    std::string d;
    for (const auto& frame : frames)
        for (int v : frame) PutLE(d, uint64_t(uint16_t(int16_t(v))), 2);
    return d;
}

// A mono 16-bit file of values.
inline std::string Mono16(const std::vector<int>& values, int rate = 44100) {
    std::vector<std::vector<int>> frames;
    for (int v : values) frames.push_back({v});
    return Riff(Fmt(1, 1, rate, 16) + Chunk("data", Pcm16(frames)));
}

// A mono 32-bit float sine of frequency f at rate, seconds long, amplitude a.
inline std::string FloatSine(double f, int rate, double seconds, double a = 0.5) {
    std::string d;
    const int n = int(seconds * rate);
    for (int i = 0; i < n; ++i) {
        const float x = float(a * std::sin(2.0 * std::numbers::pi * f * i / rate));
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        PutLE(d, bits, 4);
    }
    return Riff(Fmt(3, 1, rate, 32) + Chunk("data", d));
}

} // namespace mv::test
