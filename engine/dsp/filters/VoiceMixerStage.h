#pragma once
// The mixer stage: the first part of the voice kernel's chain. It turns the generator outputs of
// the step into the signal the kernel goes on with (after the pre-filter router and MixerMute)
// and stores the driven mixer signal as PreFilter1..4.
#include <cstdint>

#include "engine/dsp/voice/RelaxedLanes.h"
#include "platform/simd/Lanes.h"

namespace mv {

struct XVoice;
struct XPatch;
struct XSynthGlobals;

// Held: the run holds the stage's control-rate terms in XVoice::Terms.
template <bool Held>
F4 VoiceMixerStage(XVoice& voice, XPatch& patch, XSynthGlobals* globals);

// A router that leaves every lane where it is (every router's default) moves nothing: a compare
// costs less than building the byte shuffle's control.
inline F4 RouteUnlessIdentity(F4 x, const int32_t (&router)[4]) {
    const I4 words = LoadLanesRelaxed(router);
    const M4 same = words == I4(0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);
    return same.Lanes() == 0xF ? x : Route(x, words);
}

} // namespace mv
