#pragma once
// The tables the control modules gather from are named by gather bases: offsets in floats from the
// table set's origin (GatherOrigin.h), the one the kernels read too (KernelTables.h). A lane whose
// base is 0 names no table and reads zeros, so no base can make a routine read outside its memory
// (until a table set exists every base is 0).
#include <cstdint>

#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/patch/GatherOrigin.h"
#include "platform/simd/Lanes.h"

namespace mv {

// The tables of four gather bases, and the lanes that have one.
struct XLaneTables {
    const float* Table[4];
    M4 Present;
};
// What a lane without a table reads (inline with the reads: every control tick takes them).
alignas(16) inline constexpr float kLaneZeroBlock[4] = {};

// The mask comes from one compare of the four bases (a mask built lane by lane went through the
// stack on every control tick).
inline XLaneTables LaneTables(const std::int32_t base[4]) {
    const float* o = KernelTables().Origin;
    XLaneTables t;
    for (int l = 0; l < 4; ++l) t.Table[l] = base[l] != 0 ? GatherAddress(o, base[l]) : kLaneZeroBlock;
    const I4 bases = I4::LoadUnaligned(base);
    t.Present = ~(bases == I4::Zero());
    return t;
}

// A curve or shape read at position x: index trunc(x) ANDed with quantize and held to size (the
// table's highest position; entry size + 1 must exist), fraction x - trunc(x) where interp is set.
// A position past size reads entry size + 1; NaN reads entry 0; lanes without a table read 0.
inline F4 ReadCurve(const XLaneTables& t, F4 x, F4 size, I4 quantize, M4 interp) {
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
