#pragma once
// Filter B's two structures: the four-pole ladder (every lane, single precision) and the diode
// ladder (lanes 1 and 2, double precision). Both are solved without a delay in the feedback
// loop; the fed-back signal runs through a resonance path (a leaky integrator that takes the low
// end out of the feedback, "Qompensate"), the normalisation and the shaped feedback curve.
#include <cstdint>

#include "engine/dsp/voice/TransferCurve.h"
#include "platform/simd/Lanes.h"

namespace mv {

// The feedback path of both ladders, per step.
struct XLadderFeedback {
    F4 Normalize;     // N, effective
    M4 NormalizeMask; // set where the key N is negative
    M4 PostFeed;      // set: the input joins after the curve
    F4 Qompensate;    // max(effective FilterQompensate x the 44.1 kHz rate ratio, 0)
    F4 Shift, Feedback, Symmetry;
    XTransferCurve Curve; // held by value: a pointer would keep the curve in memory every step
    const float* Origin;

    // The shaped stage input u from the input x, the fed-back fourth stage y4, the resonance
    // gain k and the resonance path's state q (advanced here).
    [[gnu::always_inline]] F4 StageInput(F4 x, F4 y4, F4 k, F4& q) const {
        const F4 e = y4 + ((y4 * Normalize) & NormalizeMask) - q;
        const F4 fb = (e - (Normalize & ~NormalizeMask) * x) * k;
        q = q + e * Qompensate;
        const F4 v = ((x & ~PostFeed) - fb + Shift) * Feedback;
        return ShapedFeedback(Origin, Curve, v, v, Symmetry) + (x & PostFeed);
    }
};

struct XLadderState {
    F4 S1, S2, S3, S4, Q;
};

// The per-coefficient terms of a ladder step: G1 = 1/(1+g), G = g/(1+g) and the gain that solves
// the fourth stage's own feedback, 1/(1 + k G^4).
struct XLadderTerms {
    F4 G1, G, Y4Gain;
};
inline XLadderTerms LadderTerms(F4 g, F4 k) {
    const F4 G1 = F4(1.0f) / (F4(1.0f) + g);
    const F4 G = g * G1;
    const F4 G2 = G * G;
    return {G1, G, F4(1.0f) / (F4(1.0f) + k * G2 * G2)};
}

// The fourth stage's output with its own feedback solved: the cascade of the four trapezoidal
// one-poles driven by x - k y4.
[[gnu::always_inline]] inline F4 LadderFourth(const XLadderState& s, F4 g, const XLadderTerms& t, F4 x) {
    const F4 G = t.G;
    return t.G1 * ((((g * x + s.S1) * G + s.S2) * G + s.S3) * G + s.S4) * t.Y4Gain;
}

struct XLadderStages {
    F4 Y1, Y2, Y3;
};

// The first three stages on the stage input u, and the four integrators moved on to y4.
[[gnu::always_inline]] inline XLadderStages LadderAdvance(XLadderState& s, F4 g, F4 G1, F4 u, F4 y4) {
    const F4 y1 = (u * g + s.S1) * G1;
    const F4 y2 = (y1 * g + s.S2) * G1;
    const F4 y3 = (y2 * g + s.S3) * G1;
    const F4 twoG = g + g;
    s.S1 = s.S1 + twoG * (u - y1);
    s.S2 = s.S2 + twoG * (y1 - y2);
    s.S3 = s.S3 + twoG * (y2 - y3);
    s.S4 = s.S4 + twoG * (y3 - y4);
    return {y1, y2, y3};
}

// One ladder step on x with coefficient g (terms t from LadderTerms(g, k)) and resonance gain k;
// returns the pole mix P0 u + P1 y1 + ... + P4 y4.
[[gnu::always_inline]] inline F4 LadderStep(XLadderState& s, const XLadderFeedback& fb, const F4 (&poles)[5],
                                            F4 g, const XLadderTerms& t, F4 k, F4 x) {
    const F4 y4 = LadderFourth(s, g, t, x);
    const F4 u = fb.StageInput(x, y4, k, s.Q);
    const XLadderStages y = LadderAdvance(s, g, t.G1, u, y4);
    return poles[0] * u + poles[1] * y.Y1 + poles[2] * y.Y2 + poles[3] * y.Y3 + poles[4] * y4;
}

struct XDiodeState {
    D2 W, Z1, Z2, Z3, Z4;
    F4 Q;
};

// One diode-ladder step on lanes 1 and 2 of x with coefficient d (> 0) and resonance gain kd;
// taps are the rows of the tap masks (64 bits per lane): stage 1, 2, 3 state or twice the fourth
// stage's output. Returns the tapped output in lanes 1 and 2, 0 in lanes 3 and 4.
inline F4 DiodeStep(XDiodeState& s, const XLadderFeedback& fb, const M2 (&taps)[4], F4 dLanes, F4 kd, F4 x) {
    const D2 one(1.0), two(2.0);
    const D2 d = LowToDouble(dLanes);
    const D2 xd = LowToDouble(x);
    const D2 d2 = d * d;
    const D2 c1 = two * d + one;
    const D2 c1sq = c1 * c1;
    const D2 dn = c1sq * c1sq - D2(4.0) * c1sq * d2 + two * d2 * d2;
    const D2 k4 = two * d2 * d2 / dn;
    const D2 S =
        ((d2 * s.Z1 + (c1sq - two * d2) * s.Z3) * d + (d2 * s.Z2 + (c1sq - D2(3.0) * d2) * s.Z4) * c1) / dn;
    const D2 y = k4 * xd + S;
    // Two steps of a one-pole on the solved output give the fed-back signal.
    const D2 twoD = two * d;
    const D2 p1 = (twoD * y + s.W) / c1;
    const D2 t = twoD * (y - p1) + p1;
    const D2 p2 = (twoD * y + t) / c1;
    s.W = twoD * (y - p2) + p2;
    const D2 u = LowToDouble(fb.StageInput(x, ToFloat(p2), kd, s.Q));
    const D2 y4 = k4 * u + S;
    const D2 y3 = (c1 * y4 - s.Z4) / d;
    const D2 y2 = (c1 * y3 - d * y4 - s.Z3) / d;
    const D2 y1 = Clamp((c1 * y2 - d * y3 - s.Z2) / d, -8.0, 8.0);
    s.Z1 = Clamp(s.Z1 + D2(4.0) * d * (u - y1 + y2), -8.0, 8.0);
    s.Z2 = Clamp(s.Z2 + twoD * (y1 - two * y2 + y3), -8.0, 8.0);
    s.Z3 = Clamp(s.Z3 + twoD * (y2 - two * y3 + y4), -8.0, 8.0);
    s.Z4 = Clamp(s.Z4 + twoD * (y3 - two * y4), -8.0, 8.0);
    const D2 out = Select(taps[0], s.Z1, D2(0.0)) + Select(taps[1], s.Z2, D2(0.0)) +
                   Select(taps[2], s.Z3, D2(0.0)) + Select(taps[3], two * y4, D2(0.0));
    return ToFloat(out);
}

} // namespace mv
