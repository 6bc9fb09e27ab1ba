/*
 * Checks a power-of-two Fourier transform against signals whose spectra are known in closed form.
 * Real samples go in through SetInput, Transform works in place on interleaved real and imaginary
 * values, and GetResult keeps the spectrum apart from that buffer. LoadHarmonics then writes
 * chosen harmonics back as input, so a second Transform turns them into a wave again. Nothing is
 * scaled on the way, which is why the expected amplitudes carry a factor of half the size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/dsp/tables/XFFT.h"

namespace mv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Samples one period of f over the whole buffer. The parameter is a plain function pointer, so a
// lambda passed here cannot capture.
void loadCycle(XFFT& fft, double (*f)(double)) {
    for (int i = 0; i < fft.Size(); ++i) fft.SetInput(i, float(f(2.0 * kPi * i / fft.Size())));
}

float re(const XFFT& fft, int i) {
    return fft.Buffer()[2 * i];
}
float im(const XFFT& fft, int i) {
    return fft.Buffer()[2 * i + 1];
}

TEST(XFFT, BitReversalOfEightPoints) {
    XFFT fft(3);
    EXPECT_EQ(fft.BitReversal(), (std::vector<std::int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    XFFT big(10);
    for (int i = 0; i < 1024; ++i) {
        int r = 0;
        // Builds the expected index by moving bit b to bit 9 - b, so i = 1 must map to 512 and i =
        // 3 to 768.
        for (int b = 0; b < 10; ++b) r |= ((i >> b) & 1) << (9 - b);
        ASSERT_EQ(big.BitReversal()[std::size_t(i)], r);
    }
}

TEST(XFFT, ImpulseGivesAllOnesInBothTransforms) {
    // Sizes 8 and 64. Only input 0 is nonzero and its weight is 1 in every bin, so each bin must
    // be 1 + 0i.
    for (int k : {3, 6}) {
        XFFT fft(k);
        for (int i = 0; i < fft.Size(); ++i) fft.SetInput(i, i == 0 ? 1.0f : 0.0f);
        fft.Transform();
        for (int i = 0; i < fft.Size(); ++i) {
            EXPECT_FLOAT_EQ(re(fft, i), 1.0f) << k << " " << i;
            EXPECT_FLOAT_EQ(im(fft, i), 0.0f);
        }
    }
}

TEST(XFFT, CosineCycleHasHalfTheSizeAtHarmonicsOneAndMinusOne) {
    XFFT fft(8);
    loadCycle(fft, [](double x) { return std::cos(x); });
    fft.Transform();
    const int n = fft.Size();
    for (int h = 0; h < n; ++h) {
        const double mag = std::hypot(re(fft, h), im(fft, h));
        // A cosine is half the sum of two opposite rotations, so with 256 points bins 1 and 255
        // each hold 128 and the rest stay near 0.
        EXPECT_NEAR(mag, (h == 1 || h == n - 1) ? n / 2.0 : 0.0, 1e-3) << h;
    }
}

TEST(XFFT, SineAnalysisAndResynthesisKeepThePhase) {
    for (bool magnitudeOnly : {false, true}) {
        XFFT fft(7);
        const int n = fft.Size();
        loadCycle(fft, [](double x) { return std::sin(x); });
        fft.Transform();
        fft.GetResult();
        // Harmonic 1 takes entries 2 and 3 of the result: the cosine part is 0 and the sine part
        // is 128 / 2 = 64.
        EXPECT_NEAR(fft.Result()[2], 0.0, 1e-3);
        EXPECT_NEAR(fft.Result()[3], n / 2.0, 1e-3);
        fft.LoadHarmonics(1, magnitudeOnly);
        for (int i = 0; i < n; ++i)
            if (i != fft.BitReversal()[1]) {
                ASSERT_EQ(re(fft, i), 0.0f);
                ASSERT_EQ(im(fft, i), 0.0f);
            }
        fft.Transform();
        for (int i = 0; i < n; ++i) ASSERT_NEAR(re(fft, i), n / 2.0 * std::sin(2.0 * kPi * i / n), 2e-3) << i;
    }
}

TEST(XFFT, CosineResynthesisMagnitudeOnlyTurnsItIntoASine) {
    XFFT fft(6);
    const int n = fft.Size();
    loadCycle(fft, [](double x) { return std::cos(x); });
    fft.Transform();
    fft.GetResult();
    fft.LoadHarmonics(1, true);
    fft.Transform();
    for (int i = 0; i < n; ++i) ASSERT_NEAR(re(fft, i), n / 2.0 * std::sin(2.0 * kPi * i / n), 1e-3);
    // Loads from the result of the first analysis again. It works only because the Transform in
    // between overwrites the buffer and not the stored result.
    fft.LoadHarmonics(1, false);
    fft.Transform();
    for (int i = 0; i < n; ++i) ASSERT_NEAR(re(fft, i), n / 2.0 * std::cos(2.0 * kPi * i / n), 1e-3);
}

TEST(XFFT, RoundTripOfABandLimitedSignal) {
    const int k = 9;
    XFFT fft(k);
    const int n = fft.Size();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> amp(-1.0, 1.0);
    std::vector<double> a(std::size_t(n / 2)), b(std::size_t(n / 2));
    // Harmonics 1 to 255 of 512 points get random amplitudes. The constant term and the one at n /
    // 2 are left out, since LoadHarmonics stops at n / 2 - 1 and could not bring them back.
    for (int h = 1; h < n / 2; ++h) {
        a[std::size_t(h)] = amp(rng);
        b[std::size_t(h)] = amp(rng);
    }
    std::vector<double> x(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int h = 1; h < n / 2; ++h)
            x[std::size_t(i)] += a[std::size_t(h)] * std::cos(2 * kPi * h * i / n) +
                                 b[std::size_t(h)] * std::sin(2 * kPi * h * i / n);
    for (int i = 0; i < n; ++i) fft.SetInput(i, float(x[std::size_t(i)]));
    fft.Transform();
    fft.GetResult();
    fft.LoadHarmonics(n / 2 - 1, false);
    fft.Transform();
    // Each harmonic returns at n / 2 times its amplitude, so the division by 256 restores the
    // signal.
    for (int i = 0; i < n; ++i) ASSERT_NEAR(re(fft, i) / (n / 2.0), x[std::size_t(i)], 1e-3) << i;
}

TEST(XFFT, VectorAndScalarTransformsAgree) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> v(-1.0f, 1.0f);
    XFFT a(10), b(10);
    for (int i = 0; i < a.Size(); ++i) {
        const float x = v(rng);
        a.SetInput(i, x);
        b.SetInput(i, x);
    }
    // Both objects hold the same random input; the results may differ by rounding, hence a
    // tolerance instead of equality.
    a.TransformSSE();
    b.TransformScalar();
    for (int i = 0; i < 2 * a.Size(); ++i) ASSERT_NEAR(a.Buffer()[i], b.Buffer()[i], 1e-4) << i;
}

TEST(XFFT, LoadHarmonicsStaysInsideTheResult) {
    XFFT fft(4);
    fft.LoadHarmonics(1000, false); // limited to N/2 - 1
    EXPECT_THROW(XFFT(-1), std::invalid_argument);
    EXPECT_THROW(XFFT(XFFT::kMaxLog2Size + 1), std::invalid_argument);
    // Size 1 is the smallest one allowed, and its transform leaves the single sample as it was.
    XFFT one(0);
    one.SetInput(0, 2.0f);
    one.Transform();
    EXPECT_EQ(one.Buffer()[0], 2.0f);
}

} // namespace
} // namespace mv
