#pragma once
// The per-lane xorshift generator (shifts 13, 17, 5) that the oscillator drift and the mixer's
// noise run, and its uniform value in [-0.5, 0.5): the 23 bits above the state's lowest 8 as the
// fraction of a float in [1, 2), less 1.5.
#include "platform/simd/Lanes.h"

namespace mv {

inline I4 XorShiftLanes(I4 s) {
    s = s ^ (s << 13);
    s = s ^ ShiftRightLogical(s, 17);
    return s ^ (s << 5);
}

inline F4 UniformOfState(I4 s) {
    return AsFloat(ShiftRightLogical(s, 8) | I4(0x3F800000)) - F4(1.5f);
}

} // namespace mv
