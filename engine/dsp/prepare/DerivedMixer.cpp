// The mixer stage's lo-fi words: the derater's reload and the bit reduction's masks per lane.
#include <algorithm>

#include "engine/dsp/prepare/DerivedValues.h"

namespace mv {

void PrepareMixerLofi(XPatch& p) {
    XPatchDerived& d = p.Derived;
    d.DeraterActive = 0;
    d.ResolutionActive = 0;
    for (int l = 0; l < 4; ++l) {
        const int32_t derater = p.Derater[l];
        if (derater != 0) d.DeraterActive = 1;
        // A negative count takes every sample, like 0.
        d.DeraterReload[l] = std::clamp(derater, 0, INT32_MAX - 1) + 1;

        // Codes 1..120 reduce; anything else (a file, the randomizer) plays at full resolution.
        const int32_t resolution = p.Resolution[l] >= 1 && p.Resolution[l] <= 120 ? p.Resolution[l] : 0;
        if (resolution != 0) d.ResolutionActive = 1;
        const int64_t n = int64_t(resolution) - 1;
        const int64_t bits = n % 24 + 1; // the remainder keeps the sign of n
        d.ResolutionMask[l] = bits <= 0 ? -1 : int32_t(~((uint32_t(1) << bits) - 1));
        d.ResolutionGroupA[l] = n >= 24 ? -1 : 0;
        d.ResolutionGroupB[l] = n >= 96 ? 0x7FFFFFFF : (n >= 48 && n < 72) ? 0 : -1;
        d.ResolutionGroupC[l] = n >= 72 ? -1 : 0;
    }
}

} // namespace mv
