/*
 * Computes filter coefficients from musical settings. EqualizerBand picks a type from the signs
 * and zeros of its settings and passes it to ComputeBiquad, which bounds the inputs, builds the
 * unnormalised numerator and denominator and divides both by a0. ButterworthLowpass stands apart
 * and derives two cascaded sections directly. The functions keep no state, so they can be called
 * in any order.
 */
#include "engine/patch/Biquad.h"

#include <algorithm>
#include <cmath>

#include "common/CommonUnit.h"

namespace mv {

BiquadCoefficients ComputeBiquad(int type, float gain, float width, float frequency, float rate) {
    // The fixed averages and delays return before the rate is checked, so they work with any rate.
    switch (type) {
    case 9:
        return {1, 0, 0, 0, 0};
    case 10:
        return {0.5f, 0.5f, 0, 0, 0};
    case 11:
        return {1.0f / 3, 1.0f / 3, 1.0f / 3, 0, 0};
    case 12:
        return {0, 1, 0, 0, 0};
    case 13:
        return {0, 0, 1, 0, 0};
    case 14:
        return {0, 0.5f, 0.5f, 0, 0};
    default:
        break;
    }
    if (type < 1 || type > 8 || !(rate > 0) || !std::isfinite(rate)) return {0, 0, 0, 0, 0};
    // Widths, gains and frequencies outside any musical range (or NaN from a damaged file) are
    // held where the design stays finite.
    float octaves = 3.0f * width;
    // The negated comparison also catches NaN, which becomes -30 octaves.
    if (!(octaves > -30.0f)) octaves = -30.0f;
    if (octaves > 30.0f) octaves = 30.0f;
    // NaN fails every comparison here and ends as gain 0, while infinities end at the limit of
    // their sign.
    if (!(gain > -40.0f && gain < 40.0f)) gain = gain >= 40.0f ? 40.0f : gain <= -40.0f ? -40.0f : 0.0f;
    // Above half the rate a design has no meaning and its normaliser can reach 0: such
    // frequencies are held just below it.
    const double lowest = type <= 2 ? 1.0 : 10.0;
    // NaN and infinity both fall to the lowest frequency, not to the top.
    double f = frequency >= lowest && std::isfinite(frequency) ? double(frequency) : lowest;
    // This cap comes last, so it wins over the lower bound: at a rate of 10 the result is 4.9.
    f = std::min(f, 0.49 * double(rate));
    const double q = FastPow2(octaves);
    const double w = 2.0 * M_PI * f / rate;
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / (2.0 * q);
    // Peaking reaches a * a at its centre. Gain 1 gives a = 10^0.4, about 2.51, and a peak of
    // about 6.31, which is 16 dB.
    const double a = std::pow(10.0, 16.0 * gain / 40.0);
    const double ra = std::sqrt(a);
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
    case 1:
        b0 = q * alpha, b1 = 0, b2 = -q * alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 2:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 3:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 4:
        b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 5:
        b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a, a0 = 1 + alpha / a, a1 = -2 * c,
        a2 = 1 - alpha / a;
        break;
    case 6:
        // The shelves differ from each other only in the sign of the terms with c. With a = 1
        // numerator and denominator coincide and the signal passes unchanged.
        b0 = a * ((a + 1) - (a - 1) * c + 2 * ra * alpha);
        b1 = 2 * a * ((a - 1) - (a + 1) * c);
        b2 = a * ((a + 1) - (a - 1) * c - 2 * ra * alpha);
        a0 = (a + 1) + (a - 1) * c + 2 * ra * alpha;
        a1 = -2 * ((a - 1) + (a + 1) * c);
        a2 = (a + 1) + (a - 1) * c - 2 * ra * alpha;
        break;
    case 7:
        b0 = a * ((a + 1) + (a - 1) * c + 2 * ra * alpha);
        b1 = -2 * a * ((a - 1) + (a + 1) * c);
        b2 = a * ((a + 1) + (a - 1) * c - 2 * ra * alpha);
        a0 = (a + 1) - (a - 1) * c + 2 * ra * alpha;
        a1 = 2 * ((a - 1) - (a + 1) * c);
        a2 = (a + 1) - (a - 1) * c - 2 * ra * alpha;
        break;
    case 8:
        // The numerator is the denominator in reverse order, which keeps the magnitude at 1 and
        // changes only the phase.
        b0 = 1 - alpha, b1 = -2 * c, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    }
    return {float(b0 / a0), float(b1 / a0), float(b2 / a0), float(a1 / a0), float(a2 / a0)};
}

BiquadCoefficients EqualizerBand(int band, float frequency, float width, float gain, float rate) {
    if (band < 1 || band > 3 || frequency == 0.0f || !(frequency == frequency)) return {1, 0, 0, 0, 0};
    // Columns: above 0 without gain, above 0 with gain, below 0 without gain, below 0 with gain.
    static const int kTypes[3][4] = {{3, 6, 2, 7}, {2, 7, 1, 5}, {1, 5, 3, 6}};
    // Band 1 at -200 with gain 0 gives column 2 and type 2, a low-pass at 200 Hz; with gain 0.5 it
    // gives column 3 and type 7.
    const int column = (frequency > 0 ? 0 : 2) + (gain != 0.0f ? 1 : 0);
    return ComputeBiquad(kTypes[band - 1][column], gain, width, std::fabs(frequency), rate);
}

ButterworthSections ButterworthLowpass(float rate, float cutoff) {
    if (!(cutoff >= 10.0f) || !(rate > 20.0f) || !std::isfinite(rate)) return {0, 0, 0, 0, 0};
    const double fs = rate;
    // A cutoff at or above half the rate would fold the prewarping tangent: hold it just below.
    const double fc = std::min(double(cutoff), 0.49 * fs);
    const double w = 2.0 * fs * std::tan(M_PI * fc / fs);
    const double r = 4.0 * fs * fs / (w * w);
    // These are 2 sin(pi/8) and 2 cos(pi/8), the damping of the two pole pairs of a fourth-order
    // Butterworth filter.
    const double k1 = 0.765367, k2 = 1.847759;
    const double n1 = 1.0 + r + 2.0 * fs * k1 / w;
    const double n2 = 1.0 + r + 2.0 * fs * k2 / w;
    // The first value holds the gain of both sections. With the cutoff at a quarter of the rate r
    // is 1, so c1 and c3 are 0 and the gain is about 0.094.
    return {float(1.0 / (n1 * n2)), float((2.0 - 2.0 * r) / n1), float((1.0 + r - 2.0 * fs * k1 / w) / n1),
            float((2.0 - 2.0 * r) / n2), float((1.0 + r - 2.0 * fs * k2 / w) / n2)};
}

} // namespace mv
