// Every band-limited level against a reference summed here, harmonic by harmonic, in double
// precision: a level that holds one harmonic too many or too few is off by that harmonic's
// amplitude (above 1e-4 in every case below), far beyond the tolerance of 1e-5 of full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/dsp/tables/BandlimitedSaw.h"
#include "engine/dsp/tables/StoredWaveData.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

constexpr double kLevelTolerance = 1e-5;
constexpr double kTwoPi = 6.283185307179586476925;

// cos and sin of 2 pi k / n, k = 0..n-1.
struct Circle {
    std::vector<double> cosine, sine;
    explicit Circle(int n) : cosine(std::size_t(n)), sine(std::size_t(n)) {
        for (int k = 0; k < n; ++k) {
            cosine[std::size_t(k)] = std::cos(kTwoPi * k / n);
            sine[std::size_t(k)] = std::sin(kTwoPi * k / n);
        }
    }
};

// Cosine and sine amplitudes of harmonics 0..top of a cycle of n points, by a direct sum.
struct Partials {
    std::vector<double> cosine, sine;
};

Partials analyse(const float* cycle, int n, int top) {
    const Circle circle(n);
    Partials p{std::vector<double>(std::size_t(top) + 1), std::vector<double>(std::size_t(top) + 1)};
    for (int h = 0; h <= top; ++h) {
        double c = 0.0, s = 0.0;
        for (int i = 0; i < n; ++i) {
            const auto k = std::size_t((std::int64_t(h) * i) % n);
            c += double(cycle[i]) * circle.cosine[k];
            s += double(cycle[i]) * circle.sine[k];
        }
        p.cosine[std::size_t(h)] = 2.0 * c / n;
        p.sine[std::size_t(h)] = 2.0 * s / n;
    }
    return p;
}

// Harmonics 1..count of p summed at every point of a cycle of n points.
std::vector<double> partialSum(const Partials& p, int count, int n) {
    const Circle circle(n);
    std::vector<double> out(std::size_t(n), 0.0);
    for (int h = 1; h <= count; ++h)
        for (int i = 0; i < n; ++i) {
            const auto k = std::size_t((std::int64_t(h) * i) % n);
            out[std::size_t(i)] +=
                p.cosine[std::size_t(h)] * circle.cosine[k] + p.sine[std::size_t(h)] * circle.sine[k];
        }
    return out;
}

// Largest |level[i] - reference[(i + shift) mod n]| over the phases taken (every stride-th point).
double worstDifference(const float* level, const std::vector<double>& reference, int shift, int stride) {
    const int n = int(reference.size());
    double worst = 0.0;
    for (int i = 0; i < n; i += stride)
        worst = std::max(worst, std::fabs(double(level[i]) - reference[std::size_t((i + shift) % n)]));
    return worst;
}

// Levels of one normalisation share a scale: level c is harmonics 1..c of the full-band level.
TEST(HarmonicLevels, DigitalSawLevelsArePartialSumsOfItsFullBandLevel) {
    XHeapWaveMemory memory;
    XWaveTable t{};
    BuildBandlimitedTable(t, memory, 300);
    const Partials full = analyse(LevelData(t, 0, 300), 8192, 300);
    for (int c : {1, 2, 3, 40, 199, 299}) {
        const std::vector<double> reference = partialSum(full, c, 8192);
        EXPECT_LT(worstDifference(LevelData(t, 0, c), reference, 0, 7), kLevelTolerance) << "level " << c;
    }
}

// Each analog level is rotated to its first upward zero crossing: the reference is rotated the same
// way from the full-band level's frame (one rising edge per cycle, so the crossing is the same).
TEST(HarmonicLevels, AnalogSawLevelsArePartialSumsRotatedToTheirRisingZero) {
    XHeapWaveMemory memory;
    XWaveTable t{};
    BuildBandlimitedTableFromData(t, memory, 120, StoredWaveData().AnalogSawCycle);
    const Partials full = analyse(LevelData(t, 0, 120), 8192, 120);
    for (int c : {1, 2, 5, 64, 119}) {
        const std::vector<double> reference = partialSum(full, c, 8192);
        int start = 0;
        for (int i = 1; i < 8192; ++i)
            if (reference[std::size_t(i - 1)] < 0.0 && reference[std::size_t(i)] >= 0.0) {
                start = i;
                break;
            }
        EXPECT_LT(worstDifference(LevelData(t, 0, c), reference, start, 5), kLevelTolerance) << "level " << c;
    }
}

// A random cycle whose harmonics all have amplitudes of 0.1 or more.
std::vector<float> randomCycle(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> amp(0.1, 1.0), phase(0.0, kTwoPi);
    std::vector<double> sum(std::size_t(n), 0.3); // an offset the levels must leave out
    for (int h = 1; h < n / 2; ++h) {
        const double a = amp(rng) / h, p = phase(rng);
        for (int i = 0; i < n; ++i) sum[std::size_t(i)] += a * std::sin(kTwoPi * h * i / n + p);
    }
    std::vector<float> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) points[std::size_t(i)] = float(sum[std::size_t(i)]);
    return points;
}

TEST(HarmonicLevels, FrameLevelsHoldTheSourcesHarmonicsUpToTheirCount) {
    constexpr int n = 256;
    const std::vector<float> source = randomCycle(n, 35);
    const Partials sourcePartials = analyse(source.data(), n, n / 2 - 1);
    struct Case {
        const char* name;
        bool sinePhase, commonNormalize;
        int bandlimit; // 0: BuildWaveTable, one harmonic a level; else harmonics a level
        int minWindow = 1;
    };
    // Many harmonics at once (a first level far up, levels far apart) are summed by one transform.
    const Case cases[] = {
        {"common scale", false, true, 0},
        {"sine phase", true, true, 0},
        {"each level its own scale", false, false, 0},
        {"three harmonics a level", false, true, 3},
        {"forty harmonics a level", false, true, 40},
        {"forty harmonics a level, sine phase", true, false, 40},
        {"first level at 100", false, false, 1, 100},
        {"first level at 90, seventeen a level", false, true, 17, 90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        XHeapWaveMemory memory;
        XWaveTable t{};
        std::vector<float> points = source;
        if (k.bandlimit == 0)
            BuildWaveTable(t, memory, points.data(), 1, k.sinePhase, k.commonNormalize, 8, 127);
        else
            BuildContourWave(t, memory, points.data(), 1, k.sinePhase, k.commonNormalize, k.bandlimit, 120,
                             k.minWindow, 8);
        ASSERT_EQ(t.Size, n);
        ASSERT_EQ(t.First, k.minWindow);
        auto harmonicsOf = [&](int level) {
            // The first level holds its window's count and the spacing's extra; each next the spacing.
            const int spacing = k.bandlimit == 0 ? 1 : k.bandlimit;
            return std::min(level * spacing - (k.minWindow - 1) * (spacing - 1), n / 2 - 1);
        };
        Partials scaled = sourcePartials;
        if (k.sinePhase)
            for (std::size_t h = 0; h < scaled.cosine.size(); ++h) {
                scaled.sine[h] = std::hypot(scaled.cosine[h], scaled.sine[h]);
                scaled.cosine[h] = 0.0;
            }
        // A common scale: the full-band level's harmonics against the source's gives it.
        const Partials top = analyse(LevelData(t, 0, t.Last), n, 1);
        const double common =
            std::hypot(top.cosine[1], top.sine[1]) / std::hypot(scaled.cosine[1], scaled.sine[1]);
        for (int level = t.First; level <= t.Last; level += 7) {
            std::vector<double> reference = partialSum(scaled, harmonicsOf(level), n);
            const double first = reference[0];
            double peak = 0.0;
            for (double& v : reference) {
                if (!k.commonNormalize) v -= first;
                peak = std::max(peak, std::fabs(v));
            }
            const double scale = k.commonNormalize ? common : 1.0 / peak;
            for (double& v : reference) v *= scale;
            EXPECT_LT(worstDifference(LevelData(t, 0, level), reference, 0, 1), kLevelTolerance)
                << "level " << level;
        }
        ReleaseWaveData(t); // owned blocks go back before their memory
    }
}

} // namespace
} // namespace mv
