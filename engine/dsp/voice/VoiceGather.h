#pragma once
// The tables the control modules gather from are named by gather bases: offsets in floats from the
// table set's origin (GatherOrigin.h), the one the kernels read too (KernelTables.h). A lane whose
// base is 0 names no table and reads zeros, so no base can make a routine read outside its memory
// (until a table set exists every base is 0).
#include <cstdint>

#include "platform/simd/Lanes.h"

namespace mv {

// The tables of four gather bases, and the lanes that have one.
struct XLaneTables {
    const float* Table[4];
    M4 Present;
};
XLaneTables LaneTables(const std::int32_t base[4]);

// A curve or shape read at position x: index trunc(x) ANDed with quantize and held to size (the
// table's highest position; entry size + 1 must exist), fraction x - trunc(x) where interp is set.
// A position past size reads entry size + 1; NaN reads entry 0; lanes without a table read 0.
F4 ReadCurve(const XLaneTables& t, F4 x, F4 size, I4 quantize, M4 interp);

} // namespace mv
