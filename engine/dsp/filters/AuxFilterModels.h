#pragma once
// The five section models of filter A. Each kernel is built for one model, so the choice costs
// no branch per sample. A section is a two-integrator structure whose band state runs through a
// shaped feedback path (the transfer curve, its shift and symmetry) and a limiter; with a linear
// curve, unit feedback, symmetry -1 and no limiting every model is a linear two-pole filter:
//   A, C, H: the trapezoidal state-variable filter, damping 1 - q;
//   X: low pass 1 / (p^2 + (3 - K) p + 1), K = F (q - 1.2 g F) held to 4;
//   Q: low pass 1 / (p^2 + (2 - k) p + 1), k = 2 q (2 - q);
// p being s over the prewarped cutoff (the tests check these forms).
#include <cstdint>

#include "engine/dsp/voice/TransferCurve.h"
#include "platform/simd/Lanes.h"

namespace mv {

// A section's states: the band (s1) and low (s2) integrators and, for model X, the output y.
struct XSectionState {
    F4 S1, S2, Y;
};

struct XSectionParams {
    F4 G;                      // the coefficient of this step
    F4 Q;                      // the resonance factor
    F4 Low, High, Band;        // the output mix
    F4 Feedback;               // F, effective
    F4 Shift, Symmetry, Limit; // Sh, Sy, the scaled limiter L
    const XTransferCurve* Curve;
    const float* Origin;
};

namespace auxfilter {

// y / (1 + |y| L): the soft bound of the limited states.
inline F4 SoftLimit(F4 y, F4 limit) {
    return y / (F4(1.0f) + Abs(y) * limit);
}

// The state-variable core shared by A, C and H: high, band and low outputs of the step.
struct SvfStep {
    F4 H, B, L;
};
inline SvfStep Svf(const XSectionState& s, const XSectionParams& k, F4 x) {
    const F4 damping = F4(1.0f) - k.Q;
    const F4 gk = k.G + damping;
    const F4 h = (x - gk * s.S1 - s.S2) / (F4(1.0f) + k.G * gk);
    const F4 b = s.S1 + k.G * h;
    return {h, b, s.S2 + k.G * b};
}
inline F4 Mix(const SvfStep& v, const XSectionParams& k) {
    return v.H * k.High + v.L * k.Low + v.B * k.Band;
}
// The low integrator through the feedback curve (models C and H): v = (b + Sh) F.
inline F4 ShapedLow(const SvfStep& v, const XSectionParams& k) {
    const F4 fb = (v.B + k.Shift) * k.Feedback;
    return v.L + k.G * ShapedFeedback(k.Origin, *k.Curve, fb, fb, k.Symmetry);
}

} // namespace auxfilter

// Model A: state-variable pair with the feedback curve on the band state.
struct AuxModelA {
    static constexpr int32_t kSecondSection = 0;
    static constexpr bool kQuarterInput = false;
    static constexpr bool kResoTimesFour = false;

    static F4 Step(XSectionState& s, const XSectionParams& k, F4 x) {
        const auxfilter::SvfStep v = auxfilter::Svf(s, k, x);
        const F4 out = auxfilter::Mix(v, k);
        s.S2 = auxfilter::SoftLimit(v.L + k.G * v.B, k.Limit);
        const F4 fb = (v.B + k.G * v.H + k.Shift) * k.Feedback;
        s.S1 = ShapedFeedback(k.Origin, *k.Curve, fb, fb, k.Symmetry);
        return out;
    }
};

// Model C: clipped band state, the curve into the low integrator.
struct AuxModelC {
    static constexpr int32_t kSecondSection = 1;
    static constexpr bool kQuarterInput = false;
    static constexpr bool kResoTimesFour = false;

    static F4 Step(XSectionState& s, const XSectionParams& k, F4 x) {
        const auxfilter::SvfStep v = auxfilter::Svf(s, k, x);
        const F4 out = auxfilter::Mix(v, k);
        const F4 bound = k.Limit * k.Feedback;
        s.S1 = Min(Max(v.B + k.G * v.H, -bound), bound);
        s.S2 = auxfilter::ShapedLow(v, k);
        return out;
    }
};

// Model H: as C with a soft-limited band state bounded to [-4, 4].
struct AuxModelH {
    static constexpr int32_t kSecondSection = 9;
    static constexpr bool kQuarterInput = false;
    static constexpr bool kResoTimesFour = false;

    static F4 Step(XSectionState& s, const XSectionParams& k, F4 x) {
        const auxfilter::SvfStep v = auxfilter::Svf(s, k, x);
        const F4 out = auxfilter::Mix(v, k);
        s.S1 = Clamp(auxfilter::SoftLimit(v.B + k.G * v.H, k.Limit), -4.0f, 4.0f);
        s.S2 = auxfilter::ShapedLow(v, k);
        return out;
    }
};

// Model X: three states; the mixes weight the input and the output is y, whose feedback sets the
// resonance through the curve.
struct AuxModelX {
    static constexpr int32_t kSecondSection = 3;
    static constexpr bool kQuarterInput = false;
    static constexpr bool kResoTimesFour = true;

    static F4 Step(XSectionState& s, const XSectionParams& k, F4 x) {
        const F4 one(1.0f), two(2.0f), g = k.G;
        const F4 v = s.Y * k.Feedback;
        const F4 c = ShapedFeedback(k.Origin, *k.Curve, v, v + k.Shift, k.Symmetry);
        const F4 divisor = Select(s.Y == F4::Zero(), one, s.Y);
        // Held to 4 above and, far outside any musical setting, to -1000 below: a curve whose
        // value at 0 is not 0 divided by a tiny y would make K infinite and K y a NaN.
        const F4 K = Clamp(c * (k.Q - F4(1.2f) * g * k.Feedback) / divisor, -1000.0f, 4.0f);
        const F4 lo = k.Low * x, hi = k.High * x, bp = k.Band * x;
        const F4 a = g * (g * lo + two * (hi + s.S2) + bp + s.S1) + hi + s.S2;
        F4 y = a / (one + g * (F4(3.0f) + g - K));
        y = auxfilter::SoftLimit(y, k.Limit);
        const F4 w = ((lo + y) * g + K * y + bp + s.S1) / (one + two * g);
        s.S1 = auxfilter::SoftLimit(two * (w - (K * y + bp)) - s.S1, k.Limit);
        s.S2 = auxfilter::SoftLimit(two * (y - hi) - s.S2, k.Limit);
        s.Y = y;
        return y;
    }
};

// Model Q: the two-state form solved in closed form; the kernel runs it on a quarter of the
// input and scales the sections' sum back by four.
struct AuxModelQ {
    static constexpr int32_t kSecondSection = 5;
    static constexpr bool kQuarterInput = true;
    static constexpr bool kResoTimesFour = false;

    static F4 Step(XSectionState& s, const XSectionParams& k, F4 x) {
        const F4 one(1.0f), two(2.0f), g = k.G;
        const F4 kk = two * k.Q * (two - k.Q);
        const F4 g1 = one + g;
        // k never exceeds 2, so (1 + g)^2 - g k >= 1 + g^2 > 0.
        const F4 a = one / (g1 * g1 - g * kk);
        const F4 e1 = g1 * a * g * x + a * kk * s.S2 + g1 * a * s.S1;
        const F4 e2 = g1 * a * s.S2 + a * g * s.S1 + g * a * g * x;
        const F4 out = k.Low * e2 - k.High * x - k.Band * e1;
        s.S1 = auxfilter::SoftLimit(two * ((e1 + k.Shift) - kk * (e2 + k.Shift)) - s.S1, k.Limit);
        const F4 t = (two * (e2 + k.Shift) - s.S2) * k.Feedback;
        s.S2 = ShapedFeedback(k.Origin, *k.Curve, t, t, k.Symmetry);
        return out;
    }
};

} // namespace mv
