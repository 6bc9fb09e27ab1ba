#pragma once
// Lane vectors that the editor thread writes while the renderer reads them (the retunes of
// sounding voices): every lane goes through the relaxed cell access of RelaxedCells.h, so a reader
// sees each lane either old or new, never torn, and the renderer pays nothing beyond plain moves.
#include "common/RelaxedCells.h"
#include "platform/simd/Lanes.h"

namespace mv {

inline void StoreLanesRelaxed(float (&lanes)[4], F4 x) {
    alignas(16) float t[4];
    x.Store(t);
    for (int l = 0; l < 4; ++l) StoreRelaxed(lanes[l], t[l]);
}
inline F4 LoadLanesRelaxed(const float* lanes) {
    return F4(LoadRelaxed(lanes[0]), LoadRelaxed(lanes[1]), LoadRelaxed(lanes[2]), LoadRelaxed(lanes[3]));
}
inline I4 LoadLanesRelaxed(const int32_t* lanes) {
    return I4(LoadRelaxed(lanes[0]), LoadRelaxed(lanes[1]), LoadRelaxed(lanes[2]), LoadRelaxed(lanes[3]));
}
// The int32 mask cells (0 or -1 per lane).
inline M4 LoadMaskRelaxed(const int32_t* lanes) {
    return M4(LoadLanesRelaxed(lanes));
}

} // namespace mv
