#pragma once
// Conversions of one value through SSE2 alone, so code that runs before the processor test
// (MV_BEFORE_PROCESSOR_TEST) may use them; the lane types are in Lanes.h.
#include <emmintrin.h>

#include <cstdint>

namespace mv {

// One double truncated toward zero; NaN, infinities and out-of-range values become INT32_MIN.
inline std::int32_t TruncToInt(double a) {
    return _mm_cvttsd_si32(_mm_set_sd(a));
}

} // namespace mv
