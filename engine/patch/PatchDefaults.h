#pragma once
// The built-in values of a patch. They are part of the patch-file format: a key a file leaves
// out means "the comparison patch's value", so changing one changes how existing files read.
#include <cstdint>

#include "engine/patch/XPatch.h"

namespace mv {

// Stores the defaults of every sound parameter of a cleared SoundParameters range (everything
// not set here stays 0), with mainMask and secondMask in all four lanes of the two output
// masks and noise seeds drawn from random (a value in 0..range-1).
void SetSoundDefaults(XPatch& patch, int32_t mainMask, int32_t secondMask,
                      uint32_t (*random)(uint32_t range));

// Resets the generator and part-wavetable settings that lie outside SoundParameters.
void SetGeneratorAndWavetableDefaults(XPatch& patch);

// The chorus line defaults of instance 0 and 1 (taps L1, L2, R1, R2 and L3, L4, R3, R4).
extern const float kChorusTimeDefaults[2][4];
extern const float kChorusRate1Defaults[2][4];
extern const float kChorusRate2Defaults[2][4];
extern const float kChorusStartPhase1Defaults[2][4];
extern const float kChorusStartPhase2Defaults[2][4];

} // namespace mv
