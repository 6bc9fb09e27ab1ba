#pragma once
#include <bit>
#include <cstdint>

namespace mv {

// n steps of the xorshift generator from the bits of cell; the new state is stored and the cell
// receives a float in [1, 2) made from it. n must be at least 1.
inline void XorShiftSkip(int n, float& cell, std::uint32_t& state) {
    std::uint32_t s = std::bit_cast<std::uint32_t>(cell);
    for (int i = 0; i < n; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
    }
    state = s;
    cell = std::bit_cast<float>((s >> 8) | 0x3F800000u);
}

} // namespace mv
