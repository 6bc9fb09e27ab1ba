#pragma once
// The stages the hyper members share: the sub-step count, the control step at the sub-step rate
// with the DC blocker's coefficient, the Quant increment and the shaping followed by the DC blocker.
#include "engine/dsp/stages/OscStages.h"

namespace mv::osc {

inline constexpr float kTwoPow32 = 4294967296.0f;

// N, the sub-steps per generator step (the preparation keeps N - 1).
inline int SubSteps(const XPatchDerived& d) {
    const int n = d.HyperSteps + 1;
    return n < 1 ? 1 : n > 32 ? 32 : n;
}

// The increments at `phasePerHz` and the DC blocker's coefficient |f| x `dcScale`; returns the
// frequency. The coefficient is held to [0, 1]: above that the one-pole would turn unstable.
inline F4 HyperControl(const OscSide& s, XVoice& v, const float* phasePerHz, const float* dcScale,
                       float* dcCoefficient) {
    CopySyncMasters(s);
    const F4 f = ControlFrequency(s, v, DriftOffset(s));
    StoreIncrementsAt(s, v, f, phasePerHz);
    Clamp(Abs(f) * F4::Load(dcScale), 0.0f, 1.0f).Store(dcCoefficient);
    return f;
}

// The Quant increment: 2^32 / P with P the whole sub-steps of one cycle. At or below 0 Hz (and
// for NaN) the phase stands; above the sub-step rate P is held at 2 (half a cycle per sub-step).
inline void QuantIncrement(const OscSide& s, const XPatch& p, F4 f) {
    const F4 period = Max(TruncFloat(F4::Load(p.Derived.HyperRate) * ReciprocalOrZero(f)), F4(2.0f));
    const M4 running = LoadMaskRelaxed(s.PhaseLocked) & (f > F4::Zero());
    (TruncToInt(Min(F4(kTwoPow32) / period, F4(2147483520.0f))) & running).Store(s.Increment);
}

// The shaping on the raw sums a and b (the skew prescaled to the output's scale), then the DC
// blocker; returns the blocker's output in raw-sum units.
template <Shaping S>
inline F4 ShapeAndBlock(ShapeKeys keys, const OscSide& s, F4 a, F4 b, F4 skewScale, float* dcState,
                        const float* dcCoefficient) {
    keys.Skew = keys.Skew * skewScale;
    const F4 x = Shape<S>(keys, s.WaveState, s.PulseState, s.RampState, a, b);
    const F4 dc = F4::Load(dcState);
    const F4 y = x - dc;
    (dc + y * F4::Load(dcCoefficient)).Store(dcState);
    return y;
}

// The pulse-width offset of the second read or saw.
inline I4 WidthOffset(const float* pw, const float* mod) {
    return TruncToInt(Effective(pw, mod) * F4(kTwoPow31));
}

} // namespace mv::osc
