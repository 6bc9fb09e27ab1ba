#pragma once
// Where the voice record keeps the cells that modulation ids name. The module blocks add their
// cells as they join the record; the id tables are built from this once per process.
#include <cstdint>

#include "engine/patch/IdSpaces.h"

namespace mv {

// Four consecutive ids naming the four lanes of one group, the cells 4 bytes apart from `at`.
inline void LayoutLanes(int32_t* table, int32_t firstId, int32_t at) {
    for (int k = 0; k < 4; ++k) table[firstId + k] = at + 4 * k;
}

// Fills the positions of the voice cells that the record holds today; other entries stay 0.
void FillVoiceLayout(XVoiceLayout& layout);

} // namespace mv
