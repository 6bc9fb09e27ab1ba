#pragma once
// Tables the voice kernels gather from are named by 32-bit offsets counted in floats from an
// origin: the engine's pool in 64-bit builds, address 0 in 32-bit builds. Kernels read
// origin + offset, so one code path serves both builds.
#include <cstdint>
#include <stdexcept>

namespace mv {

using GatherOffset = std::int32_t;

// Offset of p from origin in floats; throws when it does not fit 32 bits (a table outside the
// origin's reach would be unreadable for the kernels).
inline GatherOffset GatherOffsetOf(const float* origin, const void* p) {
    const std::int64_t diff = std::int64_t(reinterpret_cast<std::uintptr_t>(p)) -
                              std::int64_t(reinterpret_cast<std::uintptr_t>(origin));
    // In a 32-bit build the origin is 0 and addresses are unsigned: take the difference modulo 2^32.
    const std::int64_t floats = sizeof(void*) == 4 ? std::int64_t(std::uint32_t(diff) >> 2) : diff / 4;
    if (floats < INT32_MIN || floats > INT32_MAX)
        throw std::overflow_error("Table outside the gather origin's reach");
    return GatherOffset(floats);
}

inline const float* GatherAddress(const float* origin, GatherOffset offset) {
    if constexpr (sizeof(void*) == 4)
        return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(origin) +
                                              (std::uintptr_t(std::uint32_t(offset)) << 2));
    else
        return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(origin) +
                                              std::uintptr_t(std::int64_t(offset) * 4));
}

} // namespace mv
