#pragma once
// The voice-side values of a part record (XPartVoicing): their start values when a part is
// created, and the values derived from the patch, which every patch preparation renews.
#include <cstdint>

#include "engine/patch/XPatch.h"

namespace mv {

// Start state of a new part: lanes enabled, no sustain, the AltSign sequence at its start, unit
// pitch factors, and the comb buffer length that the part number gives.
void InitPartVoicing(XPatch& patch, int32_t partNumber);

// The values derived from the patch: the LFO keep-masks of MIDI start, continue and measure,
// the level smoothing coefficient and the activity flags.
void PrepareVoicing(XPatch& patch);

// The three keep-masks (start, continue, measure) of a realtime-sync code: 0 in the masks of
// the events the code names, all ones elsewhere; codes outside 1..7 keep every lane.
struct SyncKeepMasks {
    int32_t Start, Continue, Measure;
};
SyncKeepMasks RealtimeSyncKeep(int32_t code);

// Indexes of XPartVoicing's keep-mask rows.
enum SyncEvent : int { kSyncStart = 0, kSyncContinue = 1, kSyncMeasure = 2 };

} // namespace mv
