#pragma once
// Lane vectors that another thread writes while the renderer reads them (the editor's retunes of
// sounding voices, single values the editor writes into the part record): every float goes
// through a relaxed atomic store or load, so a reader sees each lane either old or new, never
// torn, and the renderer pays nothing beyond plain moves.
#include <atomic>

#include "engine/dsp/Lanes.h"

namespace mv {

inline void StoreRelaxed(float& cell, float value) {
    std::atomic_ref<float>(cell).store(value, std::memory_order_relaxed);
}
inline float LoadRelaxed(const float& cell) {
    return std::atomic_ref<float>(const_cast<float&>(cell)).load(std::memory_order_relaxed);
}

inline void StoreLanesRelaxed(float (&lanes)[4], F4 x) {
    alignas(16) float t[4];
    x.Store(t);
    for (int l = 0; l < 4; ++l) StoreRelaxed(lanes[l], t[l]);
}
inline F4 LoadLanesRelaxed(const float (&lanes)[4]) {
    return F4(LoadRelaxed(lanes[0]), LoadRelaxed(lanes[1]), LoadRelaxed(lanes[2]), LoadRelaxed(lanes[3]));
}

} // namespace mv
