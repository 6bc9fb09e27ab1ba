// Where the id tables find the sample oscillator's signals and modulation inputs.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"

#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {

void FillSampleOscLayout(XVoiceLayout& l) {
    LayoutLanes(l.Signal, 51, MV_AT(SampleOscOutput));
    LayoutLanes(l.Dest, 581, MV_AT(SampleOsc.LevelMod));
    LayoutLanes(l.Dest, 633, MV_AT(SampleOsc.StartMod));
    LayoutLanes(l.Dest, 981, MV_AT(SampleOsc.FMLevelMod));
    LayoutLanes(l.Dest, 1271, MV_AT(SampleOsc.LoopLenMod));
    LayoutLanes(l.Dest, 1275, MV_AT(SampleOsc.LoopStartMod));
}

} // namespace mv

#undef MV_AT
