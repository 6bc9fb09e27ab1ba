#pragma once
// Little-endian fields of the binary files we read (WAV chunks, wave-table files), whatever the
// byte order of the machine.
#include <cstdint>

namespace mv {

inline std::uint16_t ReadLE16(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return std::uint16_t(p[0] | p[1] << 8);
}

inline std::uint32_t ReadLE32(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace mv
