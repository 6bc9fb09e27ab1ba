#pragma once
// Biquad designs of the equalisers and filter banks (the Audio EQ Cookbook forms, normalised so
// that a0 = 1). Types: 1 band-pass (peak gain Q), 2 low-pass, 3 high-pass, 4 notch, 5 peaking,
// 6 low shelf, 7 high shelf, 8 all-pass, 9 pass-through, 10 two-point average, 11 three-point
// average, 12 one-sample delay, 13 two-sample delay, 14 half of delays one and two; any other
// type gives silence.
namespace mv {

struct BiquadCoefficients {
    float b0, b1, b2, a1, a2; // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
};

// gain: A = 10^(16 gain / 40); width: Q = 2^(3 width); frequency in Hz, raised to at least 1 Hz
// (types 1, 2) or 10 Hz (the others).
BiquadCoefficients ComputeBiquad(int type, float gain, float width, float frequency, float rate);

} // namespace mv
