#pragma once
// Where the voice record keeps the cells that modulation ids name. The module blocks add their
// cells as they join the record; the id tables are built from this once per process.
#include "engine/patch/IdSpaces.h"

namespace mv {

// Fills the positions of the voice cells that the record holds today; other entries stay 0.
void FillVoiceLayout(XVoiceLayout& layout);
// The cells of the control blocks (LFOs, envelopes, lag, sample-and-hold, matrices, modifiers);
// part of FillVoiceLayout.
void FillControlLayout(XVoiceLayout& layout);

} // namespace mv
