#pragma once
#include <cstdint>

namespace mv {

// The engine values the patch preparation derives rates from. The engine keeps them current (the
// sample rate changes under the engine lock) and hands every part a pointer.
struct XEngineRates {
    float SampleRate;     // 0 until the host sets one
    float FrequencyLimit; // the upper frequency limit of the oscillators
    float RealSampleBase; // [Engine] "RealSampleBase"
    float OversampleBase; // [Engine] "OversampleBase"
    int32_t LegacyQFM;    // [Engine] "LegacyQFM"
};

} // namespace mv
