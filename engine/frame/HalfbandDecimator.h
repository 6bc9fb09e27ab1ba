#pragma once
// The half-band decimator that takes a part's oversampled signal back to the output rate:
// two cascades of six all-pass sections, four lanes at a time.
#include <cstdint>

#include "platform/simd/Lanes.h"

namespace mv {

struct alignas(16) HalfbandSection {
    F4 x1, x2, y1, y2; // input and output histories
};

struct alignas(16) HalfbandBranch {
    F4 coefficient[6];
    HalfbandSection section[6];
};

// One 2:1 stage.
struct alignas(16) HalfbandState {
    HalfbandBranch branch[2];
};

// Coefficient set A serves two-step oversampling, set B four steps ((Oversample & 7) >= 4).
void InitHalfbandState(HalfbandState& state, int32_t oversample);

// One output frame from two oversampled frames, s1 first. Plain vectors across the call, so that
// a 32-bit build keeps them in registers.
F4Reg Decimate(HalfbandState& state, F4Reg s1, F4Reg s2);

} // namespace mv
