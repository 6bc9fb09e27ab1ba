/*
 * Moves single cycles between lengths by 6-point interpolation and analyses their harmonics.
 * AnalyseSpectrum first resamples its input to a power of two for the FFT; its band-limited branch
 * then transforms back and runs the resampler again to reach the caller's length. Both routines
 * overwrite the five guard entries of `in`, so the input has to be writable and keep its points at
 * index 2 onward.
 */
#include "engine/dsp/tables/Resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/CommonUnit.h"
#include "engine/dsp/tables/XFFT.h"

namespace mv {

namespace {

void normalizeByPeak(std::span<float> v, float peak) {
    // A silent cycle has peak 0 and stays as it is instead of being divided by zero.
    if (peak != 0.0f && peak != 1.0f)
        for (float& x : v) x /= peak;
}

} // namespace

void ResamplePolynomial(std::span<float> out, bool normalize, std::span<float> in) {
    if (in.size() < 6 || out.empty()) return;
    const std::size_t n = in.size() - 5;
    const std::size_t m = out.size();
    in[0] = in[n];
    in[1] = in[n + 1];
    in[n + 2] = in[2];
    in[n + 3] = in[3];
    in[n + 4] = in[4];
    const float step = float(n) / float(m);
    float peak = 0.0f;
    for (std::size_t i = 0; i < m; ++i) {
        const float x = step * float(i);
        // Rounding of x may not reach past the cycle's last point.
        const std::size_t j = std::min<std::size_t>(std::size_t(std::max(TruncToInt(x), 0)), n - 1);
        // For n = 4 and m = 8, i = 3 gives x = 1.5, j = 1 and z = 0, reading in[1..6]. The highest
        // j, n - 1, reads up to in[n + 4], the last guard.
        const float z = x - float(j) - 0.5f;
        out[i] = Interpolate6Point(&in[j + 2], z);
        peak = std::max(peak, std::fabs(out[i]));
    }
    if (normalize) normalizeByPeak(out, peak);
}

void AnalyseSpectrum(std::span<float> out, bool bandLimit, bool normalize, std::span<float> in) {
    if (in.size() < 6 || out.empty()) return;
    const std::size_t n = in.size() - 5;
    // A cycle of 600 points gives k = 10, so 1,024 points are analysed.
    int k = 0;
    while ((std::size_t(1) << k) < n) ++k;
    if (k > XFFT::kMaxLog2Size) throw std::invalid_argument("AnalyseSpectrum: cycle too long");
    const int size = 1 << k;
    std::vector<float> tmp(static_cast<std::size_t>(size));
    ResamplePolynomial(tmp, normalize, in);
    XFFT fft(k);
    for (int i = 0; i < size; ++i) fft.SetInput(i, tmp[std::size_t(i)]);
    fft.Transform();

    if (bandLimit) {
        fft.GetResult();
        const int h =
            int(std::min<std::size_t>(out.size() / 2, std::size_t(size / 2 - 1 < 0 ? 0 : size / 2 - 1)));
        fft.LoadHarmonics(h, false);
        fft.Transform();
        std::vector<float> cycle(std::size_t(size) + 5, 0.0f);
        for (int i = 0; i < size; ++i) cycle[std::size_t(i) + 2] = fft.Buffer()[2 * i];
        ResamplePolynomial(out, normalize, cycle);
        return;
    }
    // The analysis has `size` points: asking for more harmonics would read past the buffer.
    const std::size_t count = std::min<std::size_t>(out.size(), std::size_t(size));
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = fft.Buffer()[2 * i + 1];
        if (std::fabs(v) >= 0.00001f) {
            out[i] = v;
            peak = std::max(peak, std::fabs(v));
        }
    }
    if (normalize) normalizeByPeak(out, peak);
}

} // namespace mv
