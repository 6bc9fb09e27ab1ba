#pragma once
// The rates the preparation derives from typed times and LFO rates (the derivations of
// DerivedValues.h apply them to the cells).
#include <cstdint>

namespace mv {

// An envelope, lag or sample-and-hold stage: 1 / max(time, 0.0001); 0 for a negative time (a hold)
// and for NaN.
float StageRate(float time);

// An LFO's step (a voice's or an effect's): the rate as typed, or clocked the inverse of the typed period; 0
// where that inverse is not finite.
float LfoRate(float rate, int32_t clocked);

} // namespace mv
