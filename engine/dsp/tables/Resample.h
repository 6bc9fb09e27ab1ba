#pragma once
// Cycle resampling and harmonic analysis for the wave builders and the editors' import commands.
//
// A guarded cycle is a float array of n + 5 entries: the n points at 2..n+1, two guards before
// and three after. The routines write the guards themselves.
#include <span>

namespace mv {

// The published optimal-2x 6-point, 5th-order interpolator in z-form: y points at sample 0,
// y[-2..3] are its neighbours, z = position - 1/2 relative to sample 0.
inline float Interpolate6Point(const float* y, float z) {
    const float e1 = y[1] + y[0], o1 = y[1] - y[0];
    const float e2 = y[2] + y[-1], o2 = y[2] - y[-1];
    const float e3 = y[3] + y[-2], o3 = y[3] - y[-2];
    const float c0 = 0.40513396007145713f * e1 + 0.09251794438424393f * e2 + 0.0023480660357067f * e3;
    const float c1 = 0.2834280633890669f * o1 + 0.21703277024054901f * o2 + 0.01309294748731515f * o3;
    const float c2 = -0.191337682540351941f * e1 + 0.16187844487943592f * e2 + 0.02946017143111912f * e3;
    const float c3 = -0.16471626190554542f * o1 - 0.00154547203542499f * o2 + 0.03399271444851909f * o3;
    const float c4 = 0.03845798729588149f * e1 - 0.05712936104242644f * e2 + 0.0186675092992107f * e3;
    const float c5 = 0.04317950185225609f * o1 - 0.01802814255926417f * o2 + 0.00152170021558204f * o3;
    return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

// Out keeps its length m and receives the cycle of in resampled to m points; with normalize
// the result peaks at 1. Nothing happens when in holds no point or out is empty.
void ResamplePolynomial(std::span<float> out, bool normalize, std::span<float> in);

// bandLimit: out receives the cycle of in with its harmonics limited to half of out's length
// (mean removed, phases kept), resampled to out's length. Otherwise out[i] receives the sine
// component of harmonic i (entries below 0.00001 keep what the caller put there), for at most
// as many harmonics as the analysis has points.
void AnalyseSpectrum(std::span<float> out, bool bandLimit, bool normalize, std::span<float> in);

} // namespace mv
