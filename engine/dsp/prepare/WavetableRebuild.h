#pragma once
// Rebuilds of a part's own wavetables and generator waves while its voices play them. A table
// that voices read is only replaced with the part locked, and its lanes are prepared and every
// bound voice rebound before the lock goes; a generator is synthesised into a block of its own
// first, so the lock is held only for the swap, and the old block is given back after it.
#include <cstdint>

#include "engine/patch/XPatch.h"

namespace mv {

// With the part locked: flags the wavetables of forceMask (bit w - 1 for wavetable w); then every
// oscillator lane whose selected part wavetable is flagged is prepared again (a table two lanes
// select is built once) and each bound voice rebinds its oscillator waves once. A flagged table
// that no oscillator selects stays flagged. Returns the lanes prepared (bit l for lane l + 1).
uint32_t RebuildSelectedPartWavetables(XPatch& patch, uint32_t forceMask);

// Generator g (0..3) synthesised from the patch's settings into a wave of its own (the shared
// wave, borrowed, for the built-in settings); the patch is only read, so this runs without the lock.
struct XGeneratorBuild {
    int Generator = -1;
    uint64_t Key = 0;
    XWaveTable Wave{};
};
XGeneratorBuild SynthesizeGeneratorAside(const XPatch& patch, int g);
// With the part locked: the new wave takes the generator's place, the lanes that play it are
// prepared again and every bound voice rebinds its waves. The build then holds the old wave.
void InstallGeneratorWave(XPatch& patch, XGeneratorBuild& build);
// Gives the wave the build holds back to its memory (after the unlock).
void ReleaseGeneratorBuild(XGeneratorBuild& build);

} // namespace mv
