#include "engine/patch/XSampleSlots.h"

namespace mv {

float* EmptySampleBuffer() {
    // Never written: a slot rewrites guards only when it holds samples.
    alignas(16) static float zeros[8] = {};
    return zeros + 2;
}

} // namespace mv
