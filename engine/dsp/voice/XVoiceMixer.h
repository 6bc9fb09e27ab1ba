#pragma once
// The mixer stage's block of the voice record: the first stage of the kernel's chain, which mixes
// the generators with the mixer inputs and runs the lo-fi, shape, DC, balancer, noise, low-pass
// and drive steps. Its source pointers and its noise generator's state live in the voice's
// bindings (XVoiceBindings::MixerInput, NoiseState).
#include <cstdint>

#include "engine/dsp/voice/XVoiceKernel.h"

namespace mv {

struct alignas(16) XMixerBlock {
    alignas(16) float InputLevelMod[4][4]; // "Mixer1Level1" ..: MixerLevel1..4
    alignas(16) float VectorXMod[4];       // "VectorX1" ..
    alignas(16) float VectorYMod[4];
    alignas(16) float Shape[4]; // the shaping one-pole's state
    alignas(16) float ShapeMod[4];
    alignas(16) float Dc[4]; // the DC filter's state
    alignas(16) float LevelMod[4];
    alignas(16) float BalanceMod[4];
    alignas(16) float ExternalMod[4];
    alignas(16) float DistortionMod[4]; // "Mixer1Distort" ..
    alignas(16) float OverdriveMod[4];  // "Mixer1Drive" ..
    XSignal Input[4];                   // the four gathered inputs of the step
    XSignal Output;                     // "Mixer1" ..
    XSignal Balancer;                   // "Balancer1" ..
    alignas(16) float Lowpass[4][4];    // w1, w2 of section 1, w1, w2 of section 2
    XSignal PreFilter;                  // "PreFilter1" ..: the driven mixer signal
    alignas(16) float ExtraMod[4];      // "Mixer1Extra" ..
    alignas(16) int32_t DeraterCountdown[4];
    alignas(16) float DeraterHeld[4];
    alignas(16) float NoiseColorMod[4];
    alignas(16) float NoiseLevelMod[4];
    alignas(16) float NoiseMixMod[4];
    XSignal Noise;      // "Noise1" ..
    XSignal ColorNoise; // "ColorNoise1" ..
};

} // namespace mv
