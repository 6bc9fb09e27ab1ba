#include "engine/dsp/voice/VoiceGather.h"

#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/patch/GatherOrigin.h"

namespace mv {
namespace {

alignas(16) const float kZeroBlock[4] = {};

} // namespace

XLaneTables LaneTables(const std::int32_t base[4]) {
    const float* o = KernelTables().Origin;
    XLaneTables t;
    alignas(16) std::int32_t has[4];
    for (int l = 0; l < 4; ++l) {
        const bool ok = base[l] != 0;
        t.Table[l] = ok ? GatherAddress(o, base[l]) : kZeroBlock;
        has[l] = ok ? -1 : 0;
    }
    t.Present = M4::Load(has);
    return t;
}

F4 ReadCurve(const XLaneTables& t, F4 x, F4 size, I4 quantize, M4 interp) {
    // A lane without a table reads entries 0 and 1 of the zero block.
    size = Clamp(size, 0.0f, 16777216.0f) & t.Present;
    x = Clamp(x, F4(0.0f), size + F4(1.0f));
    const I4 whole = TruncToInt(x);
    const I4 last = TruncToInt(size);
    const M4 past = whole > last;
    const F4 frac = Select(past, F4(1.0f), x - ToFloat(whole)) & interp;
    const I4 index = Select(past, last, Min(whole & quantize, last));
    // Contours are drawn while voices read them as curves.
    return GatherLerpRelaxed(t.Table, index, frac);
}

} // namespace mv
