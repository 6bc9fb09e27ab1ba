/*
 * Builds two multi-level saw tables in which each level adds one harmonic to the level before.
 * Both builders put one 8,192-point cycle through an FFT, let buildLevels sum the harmonics back
 * up, divide all levels by their common peak and then write the descriptor. A level takes 8,193
 * floats, the last repeating its first point. The entry points clamp maxWindow to 1..4095 in the
 * same way, so block size, levels built and descriptor agree.
 */
#include "engine/dsp/tables/BandlimitedSaw.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/HarmonicSum.h"
#include "engine/dsp/tables/Resample.h"
#include "engine/dsp/tables/XFFT.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {

namespace {

constexpr int kSize = 8192;

// Levels 1..levels from the spectrum of the FFT's input, level c holding harmonics 1..c: each
// level is the one before plus its harmonic. Returns the largest magnitude.
float buildLevels(XFFT& fft, float* data, int levels) {
    fft.Transform();
    fft.GetResult();
    const float* spectrum = fft.Result();
    XHarmonicSum sum(13);
    float peak = 0.0f;
    for (int c = 1; c <= levels; ++c) {
        // The transform's spectrum is conjugated: (a, b) at h is a cos + b sin.
        sum.Add(c, spectrum[2 * c], spectrum[2 * c + 1]);
        peak = std::max(peak, sum.Store(data + std::int64_t(c - 1) * (kSize + 1), 0.0f));
    }
    return peak;
}

void describe(XWaveTable& t, float* data, int levels) {
    t = XWaveTable{};
    t.Count = 1;
    t.First = 1;
    t.Last = levels;
    t.Log2Size = 13;
    t.Size = kSize;
    t.Static = 1; // built once, never released
    t.Data = data;
}

} // namespace

// With 1,023 levels this is 1,023 * 8,193 = 8,381,439 floats.
std::int64_t BandlimitedTableFloats(int maxWindow) {
    return std::int64_t(std::clamp(maxWindow, 1, 4095)) * (kSize + 1);
}

void DescribeBandlimitedTable(XWaveTable& t, float* data, int maxWindow) {
    describe(t, data, std::clamp(maxWindow, 1, 4095));
}

void BuildBandlimitedTable(XWaveTable& t, XWaveMemory& memory, int maxWindow) {
    BuildBandlimitedTable(t, memory.AllocFloats(BandlimitedTableFloats(maxWindow)), maxWindow);
}

void BuildBandlimitedTableFromData(XWaveTable& t, XWaveMemory& memory, int maxWindow, const float* cycle) {
    BuildBandlimitedTableFromData(t, memory.AllocFloats(BandlimitedTableFloats(maxWindow)), maxWindow, cycle);
}

void BuildBandlimitedTable(XWaveTable& t, float* data, int maxWindow) {
    const int levels = std::clamp(maxWindow, 1, 4095);
    XFFT fft(13);
    float sum = -1.0f;
    // A first pass over the cycle brings the running sum to where a period ends; the second stores
    // it. A constant left in the sum is harmonic 0, which buildLevels does not add.
    for (int i = 0; i < kSize; ++i) sum += DirichletKernel(levels, float(i) / kSize);
    for (int i = 0; i < kSize; ++i) {
        sum += DirichletKernel(levels, float(i) / kSize);
        fft.SetInput(i, sum);
    }
    const float peak = buildLevels(fft, data, levels);
    for (int c = 0; c < levels; ++c) {
        float* level = data + std::int64_t(c) * (kSize + 1);
        // One peak for all levels keeps their loudness relative to each other; a silent result is
        // left undivided.
        if (peak != 0.0f && peak != 1.0f)
            for (int i = 0; i < kSize; ++i) level[i] /= peak;
        level[kSize] = level[0];
    }
    describe(t, data, levels);
}

void BuildBandlimitedTableFromData(XWaveTable& t, float* data, int maxWindow, const float* cycle) {
    const int levels = std::clamp(maxWindow, 1, 4095);
    XFFT fft(13);
    for (int i = 0; i < kSize; ++i) {
        const double p = double(i) * kAnalogSawLength / kSize;
        const int k = int(p);
        // z is measured from the middle between points k and k + 1, so it lies within -0.5..0.5: i
        // = 1 gives p = 1.076, k = 1, z = -0.424.
        const float z = float(p - k - 0.5);
        // The neighbours wrap around the cycle: the first points have none stored before them.
        float y[6];
        for (int d = -2; d <= 3; ++d) y[d + 2] = cycle[(k + d + kAnalogSawLength) % kAnalogSawLength];
        fft.SetInput(i, Interpolate6Point(y + 2, z));
    }
    float peak = buildLevels(fft, data, levels);
    if (peak == 0.0f) peak = 1.0f;
    for (int c = 0; c < levels; ++c) {
        float* level = data + std::int64_t(c) * (kSize + 1);
        if (peak != 1.0f)
            for (int i = 0; i < kSize; ++i) level[i] /= peak;
        int start = 0;
        // If no crossing turns up, or the only one lies between the last point and the first,
        // start stays 0 and the rotation changes nothing.
        for (int i = 1; i < kSize; ++i)
            if (level[i - 1] < 0.0f && level[i] >= 0.0f) {
                start = i;
                break;
            }
        std::rotate(level, level + start, level + kSize);
        level[kSize] = level[0];
    }
    describe(t, data, levels);
}

} // namespace mv
