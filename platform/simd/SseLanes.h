#pragma once
// Loads and stores of the four-lane fields (alignas(16) arrays of float or int32 masks) that the
// voice, part and engine render steps share.
#include <emmintrin.h>

#include <cstdint>

namespace mv {

inline __m128 LoadLanes(const float* p) {
    return _mm_load_ps(p);
}
inline __m128 LoadLaneMask(const std::int32_t* p) {
    return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void StoreLanes(float* p, __m128 v) {
    _mm_store_ps(p, v);
}

} // namespace mv
