// The biquad designs against their analog prototypes. Each of the eight designs is the bilinear
// transform of a second-order analog filter, prewarped at f0: the digital response at f equals
// the prototype's H(s) at s = j tan(pi f / rate) / tan(pi f0 / rate). The prototypes below are
// written from the filters' definitions, not from the design formulas. Q is 2^(3 width) by the
// engine's fast 2^x (exact at whole and half octaves, up to 2.5 % above and 7 % below the exact
// power in between), so the prototypes take that Q.
//
// What is left is the rounding of the stored coefficients to single precision. Near a pole or a
// zero close to the unit circle (low f0, high Q, the notch's zero) that moves the response far
// more than a fixed tolerance allows, so each comparison takes the first-order bound of that
// rounding at its frequency (RoundingBound), with a margin of 2 for the second-order terms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "common/CommonUnit.h"
#include "engine/patch/Biquad.h"

namespace mv {
namespace {

using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

struct Coefficients {
    double b0, b1, b2, a1, a2;
};

Coefficients Of(const BiquadCoefficients& c) {
    return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

// The digital response on the unit circle.
Complex Response(const Coefficients& c, double f, double rate) {
    const Complex z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    const Complex z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

double Magnitude(const Coefficients& c, double f, double rate) {
    return std::abs(Response(c, f, rate));
}

// How far rounding each coefficient to single precision (half an ulp, 2^-24 of its size) can move
// the response at f, to first order: (|db0| + |db1| + |db2| + |H| (|da1| + |da2|)) / |A(z)|.
double RoundingBound(const Coefficients& c, double f, double rate) {
    constexpr double kHalfUlp = 1.0 / (1 << 24);
    const Complex z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    const Complex a = 1.0 + c.a1 * z1 + c.a2 * z1 * z1;
    const double h = std::abs((c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / a);
    const double b = std::fabs(c.b0) + std::fabs(c.b1) + std::fabs(c.b2);
    return kHalfUlp * (b + h * (std::fabs(c.a1) + std::fabs(c.a2))) / std::abs(a);
}

// The allowed distance of a stored design's response from the exact one at f.
double Tolerance(const Coefficients& c, double f, double rate, double exact) {
    return 2.0 * RoundingBound(c, f, rate) + 1e-7 * exact + 1e-9;
}

double Db(double x) {
    return 20.0 * std::log10(x);
}

// The analog prototypes, s normalised to the centre (or corner) frequency. gain is the design's
// gain setting: A = 10^(16 gain / 40), so peaks and shelves reach 16 gain dB.
Complex Prototype(int type, double q, double gain, Complex s) {
    const double a = std::pow(10.0, 16.0 * gain / 40.0), ra = std::sqrt(a);
    const Complex s2 = s * s, poles = s2 + s / q + 1.0;
    switch (type) {
    case 1:
        return s / poles; // band-pass, peak gain Q
    case 2:
        return 1.0 / poles;
    case 3:
        return s2 / poles;
    case 4:
        return (s2 + 1.0) / poles;
    case 5:
        return (s2 + s * a / q + 1.0) / (s2 + s / (a * q) + 1.0);
    case 6: // low shelf: A^2 at DC, 1 far above, A at the corner
        return a * (s2 + s * ra / q + a) / (a * s2 + s * ra / q + 1.0);
    case 7: // high shelf: 1 at DC, A^2 far above
        return a * (a * s2 + s * ra / q + 1.0) / (s2 + s * ra / q + a);
    case 8:
        return (s2 - s / q + 1.0) / poles;
    }
    return 0.0;
}

// The design's Q as documented: 2^(3 width) by the fast 2^x.
double DesignQ(double width) {
    return FastPow2(3.0f * float(width));
}

std::string Case(int type, double f0, double width, double gain) {
    return "type " + std::to_string(type) + ", f0 " + std::to_string(f0) + " Hz, width " +
           std::to_string(width) + ", gain " + std::to_string(gain);
}

TEST(Biquad, DesignsAreTheirPrewarpedAnalogPrototypes) {
    // Widths: whole octaves of Q (-1, 0, 1/3, 1), the Butterworth Q of a half octave below 1
    // (-1/6) and fractions where the fast 2^x is least exact (0.3, -0.3). Frequencies up to
    // 20 kHz, where the prewarping moves the response most.
    const double widths[] = {-1.0, -0.3, -1.0 / 6.0, 0.0, 1.0 / 3.0, 0.3, 1.0};
    const double frequencies[] = {200.0, 1000.0, 5000.0, 12000.0, 20000.0};
    const double gains[] = {-1.5, -0.4, 0.0, 0.7, 1.5}; // -24 .. +24 dB
    for (int type = 1; type <= 8; ++type)
        for (double f0 : frequencies)
            for (double width : widths)
                for (double gain : gains) {
                    // Only the peaking filter and the shelves use the gain.
                    if ((type < 5 || type == 8) && gain != 0.0) continue;
                    SCOPED_TRACE(Case(type, f0, width, gain));
                    const Coefficients design =
                        Of(ComputeBiquad(type, float(gain), float(width), float(f0), float(kRate)));
                    const double q = DesignQ(width), warp = std::tan(kPi * f0 / kRate);
                    for (int i = 0; i <= 96; ++i) {
                        const double f = 10.0 * std::pow(2390.0, i / 96.0); // 10 Hz .. 23.9 kHz
                        const Complex s(0.0, std::tan(kPi * f / kRate) / warp);
                        const Complex want = Prototype(type, q, gain, s);
                        const Complex got = Response(design, f, kRate);
                        EXPECT_LE(std::abs(got - want), Tolerance(design, f, kRate, std::abs(want)))
                            << f << " Hz: " << got << " against " << want;
                    }
                }
}

// What each design does where it is defined by its name: gains at DC, at f0 and at half the rate
// (the bilinear transform puts the prototype's infinity there), and the phase at f0 where the
// filter fixes it.
TEST(Biquad, GainsAtDcCentreAndNyquist) {
    const double kNoPhase = 1000.0;
    const double half = 1.0 / std::sqrt(2.0), db12 = std::pow(10.0, 12.0 / 20.0), db6 = std::sqrt(db12);
    const struct {
        int type;
        double width, gain; // gain 0.75: 12 dB
        double dc, centre, nyquist;
        double phase; // degrees at f0
    } cases[] = {
        {1, 0.0, 0, 0, 1, 0, 0},                         // band-pass peaks at Q, in phase
        {1, 1.0, 0, 0, 8, 0, 0},                         //
        {2, -1.0 / 6, 0, 1, half, 0, -90},               // Butterworth low-pass: -3 dB at f0
        {2, 1.0 / 3, 0, 1, 2, 0, -90},                   // resonant low-pass: Q at f0
        {3, -1.0 / 6, 0, 0, half, 1, 90},                // Butterworth high-pass
        {3, 1.0 / 3, 0, 0, 2, 1, 90},                    //
        {4, 0.0, 0, 1, 0, 1, kNoPhase},                  // notch
        {5, 0.0, 0.75, 1, db12, 1, 0},                   // peaking: 16 gain dB at f0
        {5, 1.0 / 3, -0.75, 1, 1 / db12, 1, 0},          //
        {6, 0.0, 0.75, db12, db6, 1, kNoPhase},          // low shelf: the gain below, half of it at f0
        {7, 0.0, -0.75, 1, 1 / db6, 1 / db12, kNoPhase}, // high shelf: the gain above
        {8, 0.0, 0, 1, 1, 1, 180},                       // all-pass: half a turn at f0
        {8, 1.0, 0, 1, 1, 1, 180},                       //
    };
    for (double f0 : {100.0, 1000.0, 15000.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(Case(c.type, f0, c.width, c.gain));
            const Coefficients d =
                Of(ComputeBiquad(c.type, float(c.gain), float(c.width), float(f0), float(kRate)));
            const Complex dc = Response(d, 0.0, kRate), nyquist = Response(d, kRate / 2, kRate);
            const Complex centre = Response(d, f0, kRate);
            const auto near = [&](double f, Complex got, double want) {
                EXPECT_NEAR(std::abs(got), want, Tolerance(d, f, kRate, want)) << f << " Hz";
                return Tolerance(d, f, kRate, want) / std::abs(got); // the phase's, in radians
            };
            near(0.0, dc, c.dc);
            const double centreTurn = near(f0, centre, c.centre);
            near(kRate / 2, nyquist, c.nyquist);
            // DC and half the rate are real points of every design, of the prototype's sign.
            EXPECT_NEAR(dc.imag(), 0.0, 1e-9);
            EXPECT_NEAR(nyquist.imag(), 0.0, 1e-9);
            if (c.dc > 0) {
                EXPECT_GT(dc.real(), 0.0);
            }
            if (c.nyquist > 0) {
                EXPECT_GT(nyquist.real(), 0.0);
            }
            if (c.phase != kNoPhase) {
                const double degrees = std::arg(centre) * 180.0 / kPi;
                EXPECT_NEAR(std::fabs(c.phase) == 180 ? std::fabs(degrees) : degrees, c.phase,
                            centreTurn * 180.0 / kPi);
            }
        }
}

// The all-pass keeps every magnitude and turns the phase through a full circle, half of it at f0.
TEST(Biquad, AllPassKeepsTheMagnitude) {
    for (double width : {-1.0, -0.3, 0.0, 1.0})
        for (double f0 : {200.0, 3000.0, 18000.0}) {
            const Coefficients d = Of(ComputeBiquad(8, 0.0f, float(width), float(f0), float(kRate)));
            double lastLag = 0.0;
            for (int i = 0; i <= 400; ++i) {
                const double f = 10.0 * std::pow(2390.0, i / 400.0); // 10 Hz .. 23.9 kHz
                const Complex h = Response(d, f, kRate);
                EXPECT_NEAR(std::abs(h), 1.0, Tolerance(d, f, kRate, 1.0))
                    << width << " / " << f0 << " / " << f;
                // The phase lag grows from 0 to a full turn, half of it at f0: unwrap it.
                double lag = -std::arg(h);
                while (lag < lastLag - kPi) lag += 2 * kPi;
                EXPECT_GE(lag, lastLag - 1e-9) << width << " / " << f0 << " / " << f;
                if (std::fabs(f - f0) > 1e-3 * f0) {
                    EXPECT_EQ(lag > kPi, f > f0) << width << " / " << f0 << " / " << f;
                }
                lastLag = lag;
            }
        }
}

// The band-pass's -3 dB edges (from its peak) lie 1/Q apart on the prewarped frequency axis and
// geometrically about f0 there.
TEST(Biquad, BandPassBandwidthIsOneOverQ) {
    for (double width : {0.0, 1.0 / 3.0, 2.0 / 3.0})
        for (double f0 : {500.0, 4000.0, 12000.0}) {
            SCOPED_TRACE(Case(1, f0, width, 0));
            const double q = std::exp2(3.0 * width); // whole octaves: the fast 2^x is exact
            const Coefficients d = Of(ComputeBiquad(1, 0.0f, float(width), float(f0), float(kRate)));
            const double edge = q / std::sqrt(2.0);
            const auto find = [&](double lo, double hi) { // |H| crosses the edge once in (lo, hi)
                const bool rising = Magnitude(d, lo, kRate) < edge;
                for (int i = 0; i < 100; ++i) {
                    const double mid = 0.5 * (lo + hi);
                    ((Magnitude(d, mid, kRate) < edge) == rising ? lo : hi) = mid;
                }
                return 0.5 * (lo + hi);
            };
            const double warp = std::tan(kPi * f0 / kRate);
            const double low = std::tan(kPi * find(1.0, f0) / kRate) / warp;
            const double high = std::tan(kPi * find(f0, kRate / 2 - 1.0) / kRate) / warp;
            EXPECT_NEAR(high - low, 1.0 / q, 1e-4 / q);
            EXPECT_NEAR(high * low, 1.0, 1e-4);
        }
}

TEST(Biquad, BandPassPeaksAtQ) {
    // Type 1 is the band-pass with peak gain Q.
    const Coefficients c = Of(ComputeBiquad(1, 0.0f, 1.0f, 1000.0f, float(kRate)));
    EXPECT_NEAR(Magnitude(c, 1000.0, kRate), 8.0, 8.0 * 0.003);
}

TEST(Biquad, SimpleTypesAndSilence) {
    const struct {
        int type;
        float b0, b1, b2;
    } cases[] = {{9, 1, 0, 0},  {10, 0.5f, 0.5f, 0}, {11, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f},
                 {12, 0, 1, 0}, {13, 0, 0, 1},       {14, 0, 0.5f, 0.5f},
                 {0, 0, 0, 0},  {15, 0, 0, 0},       {-1, 0, 0, 0}};
    for (const auto& c : cases) {
        const BiquadCoefficients d = ComputeBiquad(c.type, 1.0f, 1.0f, 1000.0f, float(kRate));
        EXPECT_EQ(d.b0, c.b0) << c.type;
        EXPECT_EQ(d.b1, c.b1) << c.type;
        EXPECT_EQ(d.b2, c.b2) << c.type;
        EXPECT_EQ(d.a1, 0.0f) << c.type;
        EXPECT_EQ(d.a2, 0.0f) << c.type;
    }
    // The two-point average has the magnitude |cos(w / 2)|.
    const Coefficients avg = Of(ComputeBiquad(10, 0, 0, 0, float(kRate)));
    EXPECT_NEAR(Magnitude(avg, 6000.0, kRate), std::cos(kPi * 6000.0 / kRate), 1e-7);
}

bool Same(const BiquadCoefficients& x, const BiquadCoefficients& y) {
    return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2;
}

TEST(Biquad, LowestFrequenciesAndHopelessInputs) {
    // Frequencies are raised to 1 Hz (band-pass, low-pass) or 10 Hz (the others), and held below
    // half the rate.
    const float rate = float(kRate);
    EXPECT_TRUE(Same(ComputeBiquad(2, 0, 0, 0.01f, rate), ComputeBiquad(2, 0, 0, 1.0f, rate)));
    EXPECT_TRUE(Same(ComputeBiquad(1, 0, 1, -5.0f, rate), ComputeBiquad(1, 0, 1, 1.0f, rate)));
    EXPECT_FALSE(Same(ComputeBiquad(1, 0, 1, 5.0f, rate), ComputeBiquad(1, 0, 1, 10.0f, rate)));
    for (int type = 3; type <= 8; ++type) {
        EXPECT_TRUE(Same(ComputeBiquad(type, 1, 0, -50.0f, rate), ComputeBiquad(type, 1, 0, 10.0f, rate)))
            << type;
        EXPECT_TRUE(Same(ComputeBiquad(type, 1, 0, 5.0f, rate), ComputeBiquad(type, 1, 0, 10.0f, rate)))
            << type;
    }
    for (int type = 1; type <= 8; ++type) {
        const BiquadCoefficients high = ComputeBiquad(type, 1, 0, 40000.0f, rate);
        EXPECT_TRUE(Same(high, ComputeBiquad(type, 1, 0, 30000.0f, rate))) << type;
        EXPECT_FALSE(Same(high, ComputeBiquad(type, 1, 0, 20000.0f, rate))) << type;
        // Still a stable design: both poles inside the unit circle.
        EXPECT_LT(std::fabs(high.a2), 1.0f) << type;
        EXPECT_LT(std::fabs(high.a1), 1.0f + high.a2) << type;
    }
    // NaN and extreme settings still design finite coefficients.
    for (const BiquadCoefficients& d :
         {ComputeBiquad(5, std::nanf(""), 1.0f, 1000.0f, 48000.0f),
          ComputeBiquad(1, 0, 1e30f, 1000.0f, 48000.0f), ComputeBiquad(6, 1e30f, -1e30f, 1e30f, 48000.0f),
          ComputeBiquad(7, 2.0f, 0.0f, 40000.0f, 48000.0f),
          ComputeBiquad(4, 0.0f, 0.0f, std::nanf(""), 48000.0f)})
        for (float x : {d.b0, d.b1, d.b2, d.a1, d.a2}) EXPECT_TRUE(std::isfinite(x));
    // A NaN gain designs as gain 0, a NaN frequency as the lowest one.
    EXPECT_TRUE(
        Same(ComputeBiquad(5, std::nanf(""), 0.5f, 1000.0f, rate), ComputeBiquad(5, 0, 0.5f, 1000.0f, rate)));
    EXPECT_TRUE(Same(ComputeBiquad(4, 0, 0, std::nanf(""), rate), ComputeBiquad(4, 0, 0, 10.0f, rate)));
}

TEST(Biquad, EqualizerBandTypes) {
    const struct {
        int band;
        float frequency, gain;
        int type;
    } cases[] = {
        {1, 500, 0, 3},  {1, 500, 1, 6},  {1, -500, 0, 2}, {1, -500, 1, 7}, {2, 500, 0, 2},  {2, 500, 1, 7},
        {2, -500, 0, 1}, {2, -500, 1, 5}, {3, 500, 0, 1},  {3, 500, 1, 5},  {3, -500, 0, 3}, {3, -500, 1, 6},
    };
    for (const auto& c : cases) {
        const BiquadCoefficients d = EqualizerBand(c.band, c.frequency, 0.5f, c.gain, 48000.0f);
        const BiquadCoefficients e = ComputeBiquad(c.type, c.gain, 0.5f, 500.0f, 48000.0f);
        EXPECT_EQ(d.b0, e.b0) << c.band << " " << c.frequency << " " << c.gain;
        EXPECT_EQ(d.a1, e.a1) << c.band << " " << c.frequency << " " << c.gain;
    }
    const BiquadCoefficients through = EqualizerBand(2, 0.0f, 0.5f, 1.0f, 48000.0f);
    EXPECT_EQ(through.b0, 1.0f);
    EXPECT_EQ(through.a2, 0.0f);
}

TEST(Biquad, ButterworthMatchesTheWarpedAnalogResponse) {
    for (double cutoff : {200.0, 2000.0, 15000.0}) {
        const ButterworthSections s = ButterworthLowpass(float(kRate), float(cutoff));
        const Coefficients first{s.gain, 2 * s.gain, s.gain, s.c1, s.c2};
        const Coefficients second{1, 2, 1, s.c3, s.c4};
        const double wc = std::tan(kPi * cutoff / kRate);
        for (int i = 0; i <= 32; ++i) {
            const double f = 20.0 * std::pow(1000.0, i / 32.0);
            const double m = Magnitude(first, f, kRate) * Magnitude(second, f, kRate);
            const double ratio = std::tan(kPi * f / kRate) / wc;
            const double analog = 1.0 / std::sqrt(1.0 + std::pow(ratio, 8.0));
            if (analog > 1e-3)
                EXPECT_NEAR(Db(m), Db(analog), 0.01) << cutoff << " / " << f;
            else
                EXPECT_NEAR(m, analog, 1e-4) << cutoff << " / " << f;
        }
    }
    const ButterworthSections none = ButterworthLowpass(float(kRate), 9.0f);
    EXPECT_EQ(none.gain, 0.0f);
    EXPECT_EQ(none.c1, 0.0f);
    // A cutoff at or above half the rate is held below it, never an unstable design.
    const ButterworthSections high = ButterworthLowpass(44100.0f, 30000.0f);
    EXPECT_TRUE(std::isfinite(high.gain) && std::fabs(high.c2) < 1.0f && std::fabs(high.c4) < 1.0f);
}

} // namespace
} // namespace mv
