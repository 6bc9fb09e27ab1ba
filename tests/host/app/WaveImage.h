#pragma once
// A RIFF WAVE image with any format fields and data bytes, for the live wave's tests.
#include <cstdint>
#include <string>
#include <vector>

namespace dvtest {

// A "LIST" chunk of odd size (no pad byte) stands before "fmt "; claimedData < 0 claims the bytes given.
inline std::vector<uint8_t> waveImage(uint16_t tag, int16_t channels, int16_t bits,
                                      const std::vector<uint8_t>& data, int32_t claimedData = -1,
                                      int32_t rate = 44100) {
    std::string b;
    auto put = [&](const void* p, size_t n) { b.append(static_cast<const char*>(p), n); };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    u32(0);
    put("WAVE", 4);
    put("LIST", 4);
    u32(3);
    put("abc", 3);
    put("fmt ", 4);
    u32(16);
    u16(tag);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(0);
    u16(0);
    u16(static_cast<uint16_t>(bits));
    put("data", 4);
    u32(claimedData >= 0 ? static_cast<uint32_t>(claimedData) : static_cast<uint32_t>(data.size()));
    put(data.data(), data.size());
    return std::vector<uint8_t>(b.begin(), b.end());
}

} // namespace dvtest
