#pragma once
// Lane vectors that the editor thread writes while the renderer reads them (the retunes of
// sounding voices): every lane goes through the relaxed cell access of RelaxedCells.h, so a reader
// sees each lane either old or new, never torn, and the renderer pays nothing beyond plain moves.
#include "common/RelaxedCells.h"
#include "engine/patch/GatherOrigin.h"
#include "platform/os/Sanitizers.h"
#include "platform/simd/Lanes.h"

namespace mv {

inline void StoreLanesRelaxed(float (&lanes)[4], F4 x) {
    alignas(16) float t[4];
    x.Store(t);
    for (int l = 0; l < 4; ++l) StoreRelaxed(lanes[l], t[l]);
}
// Four lanes read as four relaxed loads. Outside ThreadSanitizer builds that is one vector move the
// compiler must take as it stands (it cannot split or re-read it): every lane is a 4-aligned cell, and
// x86 reads such a cell whole within any vector load, so each lane is old or new exactly as with
// four relaxed loads, at the price of one plain load on the kernels' per-sample paths. The checker's
// builds keep the four atomic loads so it sees the reads.
#if MV_THREAD_SANITIZER
inline F4 LoadLanesRelaxed(const float* lanes) {
    return F4(LoadRelaxed(lanes[0]), LoadRelaxed(lanes[1]), LoadRelaxed(lanes[2]), LoadRelaxed(lanes[3]));
}
inline I4 LoadLanesRelaxed(const int32_t* lanes) {
    return I4(LoadRelaxed(lanes[0]), LoadRelaxed(lanes[1]), LoadRelaxed(lanes[2]), LoadRelaxed(lanes[3]));
}
#else
inline F4 LoadLanesRelaxed(const float* lanes) {
    return LoadLanesWhole(lanes);
}
inline I4 LoadLanesRelaxed(const int32_t* lanes) {
    return LoadLanesWhole(lanes);
}
#endif
inline I4 LoadLanesRelaxed(const uint32_t* lanes) {
    return LoadLanesRelaxed(reinterpret_cast<const int32_t*>(lanes)); // a signed twin may alias it
}
// Tables the editor draws into while voices read them (contour points): each lane's entry and the
// next as relaxed loads, the lane's address taken once for both. A scalar gather is a load per lane
// either way, so this costs nothing over Gather.
inline F4 GatherLerpRelaxed(const float* const tables[4], I4 index, F4 frac) {
    alignas(16) int32_t i[4];
    index.Store(i);
    const float* const at[4] = {tables[0] + i[0], tables[1] + i[1], tables[2] + i[2], tables[3] + i[3]};
    const F4 a(LoadRelaxed(at[0][0]), LoadRelaxed(at[1][0]), LoadRelaxed(at[2][0]), LoadRelaxed(at[3][0]));
    const F4 b(LoadRelaxed(at[0][1]), LoadRelaxed(at[1][1]), LoadRelaxed(at[2][1]), LoadRelaxed(at[3][1]));
    return a + (b - a) * frac;
}
// Each lane's table address: the origin plus the lane's offset in floats (GatherAddress).
inline void GatherPointers(const float* origin, I4 offsets, const float* (&out)[4]) {
    if constexpr (sizeof(void*) == 8) {
        std::int64_t wide[4];
        WidenLanes(offsets, wide);
        for (int l = 0; l < 4; ++l) out[l] = origin + wide[l];
    } else {
        alignas(16) int32_t at[4];
        offsets.Store(at);
        for (int l = 0; l < 4; ++l) out[l] = GatherAddress(origin, at[l]);
    }
}

// The neighbouring entries at each lane's pointer (lo p[0], hi p[1]). A pair may start on any float,
// so no 64-bit atomic fits; outside ThreadSanitizer builds it is one 64-bit move a lane that the
// compiler must take as it stands, which reads each 4-aligned cell whole (as LoadLanesRelaxed's
// vector move does): half the loads and shuffles of two relaxed loads a lane, on every wave read.
#if MV_THREAD_SANITIZER
inline void GatherPairsRelaxed(const float* const (&at)[4], F4& lo, F4& hi) {
    lo = F4(LoadRelaxed(at[0][0]), LoadRelaxed(at[1][0]), LoadRelaxed(at[2][0]), LoadRelaxed(at[3][0]));
    hi = F4(LoadRelaxed(at[0][1]), LoadRelaxed(at[1][1]), LoadRelaxed(at[2][1]), LoadRelaxed(at[3][1]));
}
#else
inline F4 LoadPairRelaxed(const float* p) {
    return LoadPairWhole(p);
}
inline void GatherPairsRelaxed(const float* const (&at)[4], F4& lo, F4& hi) {
    PairsToLanes(LoadPairRelaxed(at[0]), LoadPairRelaxed(at[1]), LoadPairRelaxed(at[2]),
                 LoadPairRelaxed(at[3]), lo, hi);
}
#endif

// The int32 mask cells (0 or -1 per lane).
inline M4 LoadMaskRelaxed(const int32_t* lanes) {
    return M4(LoadLanesRelaxed(lanes));
}

} // namespace mv
