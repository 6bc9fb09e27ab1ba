#pragma once
// A float truncated toward zero by the SSE conversion instruction itself (cvttss2si), with no
// intrinsic header: code that runs before the processor test may use it, and a value the compiler
// knows still converts as the instruction does (out of range and NaN give INT32_MIN).
#include <cstdint>

namespace mv {

inline std::int32_t TruncFloatBySse(float x) {
    std::int32_t r;
    asm("cvttss2si %1, %0" : "=r"(r) : "x"(x));
    return r;
}

} // namespace mv
