// Where the id tables find the sample oscillator's signals and modulation inputs.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/ModuleIds.h"

// Byte offset of a field from the start of XVoice, nested members included, so a table entry names
// a place in any voice instead of an address in one.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {

// Outputs go into Signal and modulation inputs into Dest, each under its own id set.
void FillSampleOscLayout(XVoiceLayout& l) {
    LayoutLanes(l.Signal, ids::signal::SampleOsc, MV_AT(SampleOscOutput));
    LayoutLanes(l.Dest, ids::dest::SampleOscLevel, MV_AT(SampleOsc.LevelMod));
    LayoutLanes(l.Dest, ids::dest::SampleOscStart, MV_AT(SampleOsc.StartMod));
    LayoutLanes(l.Dest, ids::dest::SampleOscFMLevel, MV_AT(SampleOsc.FMLevelMod));
    LayoutLanes(l.Dest, ids::dest::SampleOscLoopLen, MV_AT(SampleOsc.LoopLenMod));
    LayoutLanes(l.Dest, ids::dest::SampleOscLoopStart, MV_AT(SampleOsc.LoopStartMod));
}

} // namespace mv

#undef MV_AT
