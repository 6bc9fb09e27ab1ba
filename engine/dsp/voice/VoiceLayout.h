#pragma once
// Where the voice record keeps the cells that modulation ids name. The module blocks add their
// cells as they join the record; the id tables are built from this once per process.
#include <cstdint>

#include "engine/patch/IdSpaces.h"

namespace mv {

// Ids first..first+3 name lanes 1..4 of the four-lane field at byte position at.
inline void LayoutLanes(int32_t* table, int32_t first, int32_t at) {
    for (int k = 0; k < 4; ++k) table[first + k] = at + 4 * k;
}

// Fills the positions of the voice cells that the record holds today; other entries stay 0.
void FillVoiceLayout(XVoiceLayout& layout);
// The cells of the control blocks (LFOs, envelopes, lag, sample-and-hold, matrices, modifiers);
// part of FillVoiceLayout.
void FillControlLayout(XVoiceLayout& layout);
// The cells of the FM operator block; part of FillVoiceLayout.
void FillOperatorLayout(XVoiceLayout& layout);
// The sample oscillator's cells; part of FillVoiceLayout.
void FillSampleOscLayout(XVoiceLayout& layout);
// The positions of the oscillator and mixer cells (signals, sources, modulation inputs, sync
// destinations); part of FillVoiceLayout.
void FillOscillatorLayout(XVoiceLayout& layout);
// The positions of the kernel's signals, sources and modulation inputs; part of FillVoiceLayout.
void FillKernelLayout(XVoiceLayout& layout);

} // namespace mv
