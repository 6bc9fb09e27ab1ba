#pragma once
// The 2:1 output decimator used with oversampling: a polyphase half-band IIR low-pass of two
// branches of six allpass sections in z^-2, left and right and both branches in one SSE vector
// (elements: branch A left, branch B left, branch A right, branch B right).
#include <cstdint>

namespace dv {

struct alignas(16) DecimatorState {
    float coef[6][4]; // (a, b, a, b) per section
    float x0[6][4];
    float x1[6][4];
    float x2[6][4];
    float y0[6][4];
    float y1[6][4];
    float y2[6][4];
    float scale[4]; // 0.5
};
static_assert(sizeof(DecimatorState) == 688);

// Coefficients set, history cleared.
void InitDecimator(DecimatorState& state);
void ClearDecimatorHistory(DecimatorState& state);

// frames output samples from 2 x frames input samples of each channel; the output may be the
// input's own storage (sample j is written after samples 2j and 2j + 1 are read) or another buffer.
void Decimate2to1(DecimatorState& state, const float* left, const float* right, float* outLeft,
                  float* outRight, int32_t frames);

} // namespace dv
