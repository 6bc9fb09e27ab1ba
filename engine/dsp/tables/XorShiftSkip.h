#pragma once
#include <array>
#include <bit>
#include <cstdint>

namespace mv {

namespace xorshift {

// One step of the generator (13, 17, 5).
constexpr std::uint32_t Step(std::uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A step is linear over GF(2): a 32 x 32 bit matrix, column i the image of bit i.
using Matrix = std::array<std::uint32_t, 32>;

constexpr std::uint32_t Apply(const Matrix& m, std::uint32_t s) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r ^= m[std::size_t(i)] & (0u - ((s >> i) & 1u));
    return r;
}

// The step's matrix to the powers 2^0 .. 2^31.
constexpr std::array<Matrix, 32> Powers() {
    std::array<Matrix, 32> p{};
    for (int i = 0; i < 32; ++i) p[0][std::size_t(i)] = Step(1u << i);
    for (std::size_t k = 1; k < 32; ++k)
        for (std::size_t i = 0; i < 32; ++i) p[k][i] = Apply(p[k - 1], p[k - 1][i]);
    return p;
}
inline constexpr std::array<Matrix, 32> kPowers = Powers();

} // namespace xorshift

// n steps of the generator from s (none for n <= 0), as the powers of two that make up n: a few
// hundred operations where stepping takes thousands (seeds skip 1,024 to 4,095 steps).
inline std::uint32_t XorShiftJump(std::uint32_t s, int n) {
    for (std::uint32_t bits = n > 0 ? std::uint32_t(n) : 0u, k = 0; bits != 0; bits >>= 1, ++k)
        if (bits & 1u) s = xorshift::Apply(xorshift::kPowers[k], s);
    return s;
}

// n steps of the xorshift generator from the bits of cell; the new state is stored and the cell
// receives a float in [1, 2) made from it. n must be at least 1.
inline void XorShiftSkip(int n, float& cell, std::uint32_t& state) {
    const std::uint32_t s = XorShiftJump(std::bit_cast<std::uint32_t>(cell), n);
    state = s;
    cell = std::bit_cast<float>((s >> 8) | 0x3F800000u);
}

} // namespace mv
