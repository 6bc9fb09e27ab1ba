/*
 * Turns two input samples per channel into one output sample by running each through a cascade of
 * six recursive sections. Decimate2to1 works on local copies of the state and stores them at the
 * end, so the next block continues the same signal; InitDecimator must come before the first
 * block, and each stream needs a state of its own.
 */
#include "host/audio/Decimator.h"

#include <cstring>

#include "platform/simd/Lanes.h"

namespace dv {

namespace {
constexpr float kA[6] = {0.0366815031f, 0.274631768f, 0.561098993f, 0.769741833f, 0.89226079f, 0.962094545f};
constexpr float kB[6] = {0.136547625f, 0.423138618f, 0.677540064f, 0.839889646f, 0.931541979f, 0.987816393f};
} // namespace

void InitDecimator(DecimatorState& state) {
    std::memset(&state, 0, sizeof state);
    for (int k = 0; k < 6; ++k) {
        state.coef[k][0] = state.coef[k][2] = kA[k];
        state.coef[k][1] = state.coef[k][3] = kB[k];
    }
    for (float& s : state.scale) s = 0.5f;
}

void ClearDecimatorHistory(DecimatorState& state) {
    // One call clears x0 to y2, 6 arrays of 6 x 4 floats or 576 bytes, so these members must stay
    // adjacent and start with x0; coef and scale keep their values.
    std::memset(state.x0, 0, sizeof(float) * 6 * 4 * 6);
}

void Decimate2to1(DecimatorState& state, const float* left, const float* right, float* outLeft,
                  float* outRight, int32_t frames) {
    using mv::F4;
    F4 a[6], x1[6], x2[6], y1[6], y2[6];
    for (int k = 0; k < 6; ++k) {
        a[k] = F4::Load(state.coef[k]);
        x1[k] = F4::Load(state.x1[k]);
        x2[k] = F4::Load(state.x2[k]);
        y1[k] = F4::Load(state.y1[k]);
        y2[k] = F4::Load(state.y2[k]);
    }
    F4 x0[6], y0[6];
    for (int k = 0; k < 6; ++k) {
        x0[k] = F4::Load(state.x0[k]);
        y0[k] = F4::Load(state.y0[k]);
    }
    const F4 scale = F4::Load(state.scale);
    auto step = [&](F4 v) {
        for (int k = 0; k < 6; ++k) {
            x2[k] = x1[k];
            x1[k] = x0[k];
            x0[k] = v;
            y2[k] = y1[k];
            y1[k] = y0[k];
            // step runs once per input sample, so x2 and y2 lie two input samples back, which is
            // the section's z^-2.
            y0[k] = a[k] * (x0[k] - y2[k]) + x2[k];
            v = y0[k];
        }
        return v;
    };
    for (int32_t j = 0; j < frames; ++j) {
        const float l0 = left[2 * j], l1 = left[2 * j + 1], r0 = right[2 * j], r1 = right[2 * j + 1];
        const F4 even = step(F4(l0, l0, r0, r0));
        const F4 odd = step(F4(l1, l1, r1, r1));
        // B after the even sample (elements 1, 3) plus A after the odd one (elements 0, 2).
        const F4 bEven = mv::Shuffle<1, 1, 3, 3>(even);
        // At a constant input of 1 both branches settle at 1, and (1 + 1) * 0.5 keeps the level.
        const F4 sum = (bEven + odd) * scale;
        alignas(16) float out[4];
        sum.Store(out);
        outLeft[j] = out[0];
        outRight[j] = out[2];
    }
    for (int k = 0; k < 6; ++k) {
        x0[k].Store(state.x0[k]);
        x1[k].Store(state.x1[k]);
        x2[k].Store(state.x2[k]);
        y0[k].Store(state.y0[k]);
        y1[k].Store(state.y1[k]);
        y2[k].Store(state.y2[k]);
    }
}

} // namespace dv
