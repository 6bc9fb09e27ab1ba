// The biquad designs against a double-precision reference of the same formulas: magnitude
// responses agree within 0.05 dB (the designs take Q from the engine's fast 2^x, which is within
// 0.25 % of the exact power, and store single-precision coefficients).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "engine/patch/Biquad.h"

namespace mv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

struct Coefficients {
    double b0, b1, b2, a1, a2;
};

double Magnitude(const Coefficients& c, double f, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

// The cookbook designs in double precision, exact 2^x.
Coefficients Reference(int type, double gain, double width, double f, double rate) {
    const double q = std::pow(2.0, 3.0 * width);
    const double w = 2.0 * kPi * f / rate, s = std::sin(w), c = std::cos(w);
    const double alpha = s / (2.0 * q), a = std::pow(10.0, 16.0 * gain / 40.0), ra = std::sqrt(a);
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
    case 1:
        b0 = s / 2, b2 = -s / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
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
        b0 = a * ((a + 1) - (a - 1) * c + 2 * ra * alpha), b1 = 2 * a * ((a - 1) - (a + 1) * c),
        b2 = a * ((a + 1) - (a - 1) * c - 2 * ra * alpha), a0 = (a + 1) + (a - 1) * c + 2 * ra * alpha,
        a1 = -2 * ((a - 1) + (a + 1) * c), a2 = (a + 1) + (a - 1) * c - 2 * ra * alpha;
        break;
    case 7:
        b0 = a * ((a + 1) + (a - 1) * c + 2 * ra * alpha), b1 = -2 * a * ((a - 1) + (a + 1) * c),
        b2 = a * ((a + 1) + (a - 1) * c - 2 * ra * alpha), a0 = (a + 1) - (a - 1) * c + 2 * ra * alpha,
        a1 = 2 * ((a - 1) - (a + 1) * c), a2 = (a + 1) - (a - 1) * c - 2 * ra * alpha;
        break;
    case 8:
        b0 = 1 - alpha, b1 = -2 * c, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

Coefficients Of(const BiquadCoefficients& c) {
    return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

double Db(double x) {
    return 20.0 * std::log10(x);
}

TEST(Biquad, CookbookTypesMatchTheReference) {
    for (int type = 1; type <= 8; ++type)
        for (double f0 : {200.0, 1000.0, 8000.0})
            for (double width : {-1.0, 0.0, 1.0})
                for (double gain : {-1.5, 0.0, 1.5}) {
                    SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(f0) + " Hz, width " +
                                 std::to_string(width) + ", gain " + std::to_string(gain));
                    const Coefficients design =
                        Of(ComputeBiquad(type, float(gain), float(width), float(f0), float(kRate)));
                    const Coefficients ref = Reference(type, gain, width, f0, kRate);
                    for (int i = 0; i <= 64; ++i) {
                        const double f = 20.0 * std::pow(1000.0, i / 64.0); // 20 Hz .. 20 kHz
                        const double m = Magnitude(design, f, kRate), r = Magnitude(ref, f, kRate);
                        if (r > 1e-3)
                            EXPECT_NEAR(Db(m), Db(r), 0.05) << f << " Hz";
                        else
                            EXPECT_NEAR(m, r, 2e-4) << f << " Hz";
                    }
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

TEST(Biquad, LowestFrequenciesAndHopelessInputs) {
    // Frequencies are raised to 1 Hz (band-pass, low-pass) or 10 Hz (the others).
    const BiquadCoefficients lp = ComputeBiquad(2, 0, 0, 0.01f, float(kRate));
    const Coefficients lpRef = Reference(2, 0, 0, 1.0, kRate);
    EXPECT_NEAR(lp.a1, lpRef.a1, 1e-6);
    const BiquadCoefficients hp = ComputeBiquad(3, 0, 0, -50.0f, float(kRate));
    const Coefficients hpRef = Reference(3, 0, 0, 10.0, kRate);
    EXPECT_NEAR(hp.a2, hpRef.a2, 1e-6);
    // NaN and extreme settings still design finite coefficients.
    for (const BiquadCoefficients& d :
         {ComputeBiquad(5, std::nanf(""), 1.0f, 1000.0f, 48000.0f),
          ComputeBiquad(1, 0, 1e30f, 1000.0f, 48000.0f), ComputeBiquad(6, 1e30f, -1e30f, 1e30f, 48000.0f),
          ComputeBiquad(7, 2.0f, 0.0f, 40000.0f, 48000.0f),
          ComputeBiquad(4, 0.0f, 0.0f, std::nanf(""), 48000.0f)})
        for (float x : {d.b0, d.b1, d.b2, d.a1, d.a2}) EXPECT_TRUE(std::isfinite(x));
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
