#pragma once
// What a modulation route is bound to: four routes (the four lanes of one matrix row group) with
// their source, destinations and shape source resolved to addresses, the curve they read, and
// what they last added to their destinations. Voices keep one per row group of their matrices;
// the part keeps one for its effect matrix.
//
// Destinations are sums: a route adds the change of its contribution to its destination floats,
// so Output and Applied2 always equal what the route has added so far. Withdrawing a route
// subtracts exactly that, which is why a destination returns to its unmodulated value when a
// route is pointed elsewhere.
#include <cstdint>

namespace mv {

struct alignas(16) XRouteGroup {
    const float* Source[4];
    float* Dest[4];
    const float* Shape[4];
    float* Dest2[4];
    alignas(16) float Output[4];   // the route outputs: what each route added to Dest
    alignas(16) float Applied2[4]; // what each route added to Dest2
    // The curve: a gather base into the table set, or none (CurveMax 0).
    alignas(16) int32_t CurveBase[4];
    alignas(16) float CurveScale[4];     // position per unit input
    alignas(16) float CurveMax[4];       // the highest position
    alignas(16) float CurveOffset[4];    // added to the input before scaling
    alignas(16) uint32_t CurveSign[4];   // 0x80000000: the curve reads |x| and the sign is put back
    alignas(16) uint32_t CurveAdd[4];    // all ones: the input is added to the curve's value
    alignas(16) uint32_t CurveInterp[4]; // all ones: interpolate between table points
};

// Subtracts what route lane (0..3) last added to its destinations and forgets it.
inline void WithdrawModRoute(XRouteGroup& g, int lane) {
    if (g.Dest[lane]) *g.Dest[lane] -= g.Output[lane];
    if (g.Dest2[lane]) *g.Dest2[lane] -= g.Applied2[lane];
    g.Output[lane] = 0.0f;
    g.Applied2[lane] = 0.0f;
}

} // namespace mv
