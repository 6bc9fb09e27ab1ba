#pragma once
// The mixer stage's block of the voice record: the part of it the kernel and the filter note
// start read and reset.
#include <cstdint>

#include "engine/dsp/XVoiceKernel.h"

namespace mv {

struct alignas(16) XMixerBlock {
    alignas(16) float Dc[4]; // the DC filter's state
    XSignal PreFilter;       // "PreFilter1" ..: the driven mixer signal
    alignas(16) int32_t DeraterCountdown[4];
    alignas(16) float DeraterHeld[4];
};

} // namespace mv
