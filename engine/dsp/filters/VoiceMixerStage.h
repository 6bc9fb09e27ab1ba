#pragma once
// The mixer stage: the first part of the voice kernel's chain. It turns the generator outputs of
// the step into the signal the kernel goes on with (after the pre-filter router and MixerMute)
// and stores the driven mixer signal as PreFilter1..4.
#include "platform/simd/Lanes.h"

namespace mv {

struct XVoice;
struct XPatch;
struct XSynthGlobals;

F4 VoiceMixerStage(XVoice& voice, XPatch& patch, XSynthGlobals* globals);

} // namespace mv
