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

// The built-in values an effect gives its row fields row by row (two rows of four lanes), as
// k<field>Defaults: the lines of its description file.
#define MV_FX_ROW_DEFAULT(field, ...) extern const float k##field##Defaults[2][4];
#define MV_FX_ROW_DEFAULTS
#include "engine/patch/EffectFields.inc"
#undef MV_FX_ROW_DEFAULT

} // namespace mv
