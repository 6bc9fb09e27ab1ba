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

// The design of equaliser band 1..3 (the part's and the master's): frequency 0 passes the signal;
// otherwise the sign of the frequency and whether the gain is 0 choose the type (band 1
// "LowFreq/HPF": low shelf or high-pass above 0, high shelf or low-pass below; band 2
// "HighFreq/LPF": high shelf or low-pass, peaking or band-pass; band 3 "MidFreq/BPF": peaking or
// band-pass, low shelf or high-pass) and |frequency| is the frequency.
BiquadCoefficients EqualizerBand(int band, float frequency, float width, float gain, float rate);

// A fourth-order Butterworth low-pass as two sections with numerator 1 + 2z^-1 + z^-2: the shared
// input gain and the denominators (c1, c2) and (c3, c4). Bilinear transform with tangent
// prewarping; a cutoff below 10 Hz (or not below half the rate) gives all zeros.
struct ButterworthSections {
    float gain, c1, c2, c3, c4;
};
ButterworthSections ButterworthLowpass(float rate, float cutoff);

} // namespace mv
