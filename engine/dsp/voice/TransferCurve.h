#pragma once
// The transfer-curve read that the driver, shaper, compressor and the filter and comb feedback
// paths share. A curve is bound per lane as a gather base (floats from the table origin), a top
// (the highest position read) and a scale (positions per input unit); a negative curve limit
// clears the smoothing mask and the curve is read in steps.
#include <cstdint>

#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/patch/GatherOrigin.h"
#include "platform/simd/Lanes.h"

namespace mv {

struct XTransferCurve {
    I4 Base;
    F4 Top;
    F4 Scale;
    M4 Smooth;

    XTransferCurve(const int32_t* base, const float* top, const float* scale, const int32_t* smooth)
        : Base(I4::Load(base)), Top(F4::Load(top)), Scale(F4::Load(scale)), Smooth(M4::Load(smooth)) {}
};

// T(v) for v >= 0: the position v x scale held to 0..top (NaN reads position 0), its entry and
// the next one blended by the fraction. The index is clamped again as an integer after the
// conversion (a top that does not convert counts as 0), so no float can move a read off the
// lane's table and its guard entry.
// `last` is CurveLast(c), which a caller reading one curve many times takes once.
inline I4 CurveLast(const XTransferCurve& c) {
    return Max(TruncToInt(c.Top), I4::Zero());
}
inline F4 CurveLookup(const float* origin, const XTransferCurve& c, I4 last, F4 v) {
    const F4 position = Clamp(v * c.Scale, F4::Zero(), c.Top);
    const I4 i = Min(Max(TruncToInt(position), I4::Zero()), last);
    const F4 f = (position - ToFloat(i)) & c.Smooth;
    const float* at[4];
    GatherPointers(origin, c.Base + i, at);
    F4 a, b;
    GatherPairs(at, a, b);
    return a + (b - a) * f;
}
inline F4 CurveLookup(const float* origin, const XTransferCurve& c, F4 v) {
    return CurveLookup(origin, c, CurveLast(c), v);
}

// The signed read: T(|x|) with the sign bit of x ORed in.
inline F4 SignedCurveLookup(const float* origin, const XTransferCurve& c, F4 x) {
    return OrSign(CurveLookup(origin, c, Abs(x)), x);
}

// The feedback shaping of the filters: T(|v|), times the symmetry where the side test is
// negative (v itself, or v plus the shift for model X).
inline F4 ShapedFeedback(const float* origin, const XTransferCurve& c, F4 v, F4 side, F4 symmetry) {
    return CurveLookup(origin, c, Abs(v)) * Select(side < F4::Zero(), symmetry, F4(1.0f));
}

} // namespace mv
