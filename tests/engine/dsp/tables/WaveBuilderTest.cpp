/*
 * Turns source cycles into band-limited wave levels and checks them by peak, by harmonic content
 * or against an expected cycle. The first tests fill a prepared table shell through
 * BuildWaveLevels, with and without formulas; the later ones call the builders that lay out the
 * table themselves, for plain waves, contours, generator harmonics and interpolated sets. The heap
 * memory counts its live blocks, which shows when a builder keeps, replaces or returns one. The
 * last suite does the same with a pool, where a freed block must return to the pool it came from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DspTestUtil.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XWavevaluator.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

constexpr double kBuilderPi = 3.14159265358979323846;
using test::Harmonics;
using test::TopHarmonic;

// Samples one period of f at n even steps. The point at 2 pi is left out, as it would repeat the
// first. Because f is a plain function pointer, the lambdas passed in cannot capture anything.
std::vector<float> cycle(int n, double (*f)(double)) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = float(f(2.0 * kBuilderPi * i / n));
    return v;
}

// Sums harmonics 1 to 63 with amplitude 1/h. 63 is the highest harmonic a 128-point level can
// hold, so sampling at 128 or 256 points folds nothing back.
double saw(double x) {
    double v = 0.0;
    for (int h = 1; h < 64; ++h) v += std::sin(h * x) / h;
    return v;
}

// Gives 0 for an empty range. A NaN is passed over, because its comparison inside std::max is
// false, so the tests about NaN look at the points themselves.
float peakOf(const float* p, int n) {
    float m = 0.0f;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(p[i]));
    return m;
}

// A table shell of one wave with the given levels, its data from memory.
XWaveTable shell(XWaveMemory& memory, int log2, int first, int last, int spacing, bool common,
                 bool sinePhase) {
    XWaveTable t{};
    t.Count = 1;
    t.Log2Size = log2;
    t.Size = 1 << log2;
    t.First = first;
    t.Last = last;
    t.LevelSpacing = spacing;
    t.CommonNormalize = common;
    t.SinePhase = sinePhase;
    // The layout fields must be set before this line, because WaveStride derives the amount of
    // data from them.
    t.Data = memory.AllocFloats(WaveStride(t));
    return t;
}

class WaveBuilder : public ::testing::Test {
protected:
    XHeapWaveMemory memory;
    test::MessageCapture messages;
};

TEST_F(WaveBuilder, OneLevelSineStartsAtZeroAndPeaksAtOne) {
    XWaveTable t = shell(memory, 7, 1, 1, 0, false, false);
    // The amplitude 0.3 and the phase 0.5 must both vanish: a level with a single harmonic is
    // turned to start at zero and scaled to peak 1, even though the shell does not ask for sine
    // phase.
    const auto src = cycle(128, [](double x) { return 0.3 * std::sin(x + 0.5); });
    BuildWaveLevels(t, 0, src.data(), nullptr);
    const float* l = LevelData(t, 0, 1);
    EXPECT_NEAR(l[0], 0.0f, 1e-6);
    EXPECT_NEAR(peakOf(l, 128), 1.0f, 1e-6);
    // The guard point repeats the first sample, so a reader can interpolate across the end of the
    // cycle without wrapping.
    EXPECT_EQ(l[128], l[0]);
}

TEST_F(WaveBuilder, LevelSpacingAddsHarmonicsInSteps) {
    XWaveTable t = shell(memory, 7, 1, 20, 3, true, false);
    const auto src = cycle(128, saw);
    BuildWaveLevels(t, 0, src.data(), nullptr);
    for (int level = 1; level <= 20; ++level) {
        const auto mags = Harmonics(LevelData(t, 0, level), 7);
        // Level 15 holds 4 * 15 = 60 harmonics. Levels 16 to 20 would pass the limit of 128 points
        // and all stay at 63.
        EXPECT_EQ(TopHarmonic(mags, 1e-5), std::min(4 * level, 63)) << level;
        EXPECT_LT(mags[0], 1e-6) << "no mean";
    }
}

TEST_F(WaveBuilder, CommonNormalizeKeepsRelativeLevels) {
    const auto src = cycle(256, saw);
    XWaveTable common = shell(memory, 8, 1, 63, 0, true, false);
    XWaveTable each = shell(memory, 8, 1, 63, 0, false, false);
    BuildWaveLevels(common, 0, src.data(), nullptr);
    BuildWaveLevels(each, 0, src.data(), nullptr);
    float top = 0.0f;
    // Common scaling divides all levels by one peak, so the largest level reaches 1 and the others
    // keep their proportion. The fundamental has amplitude 1 and the full saw peaks near 1.8,
    // which puts level 1 at about 0.55.
    for (int level = 1; level <= 63; ++level) top = std::max(top, peakOf(LevelData(common, 0, level), 256));
    EXPECT_FLOAT_EQ(top, 1.0f);
    // Level 1 holds the fundamental alone: its peak is its share of the saw's peak.
    EXPECT_LT(peakOf(LevelData(common, 0, 1), 256), 0.9f);
    for (int level = 1; level <= 63; ++level)
        EXPECT_NEAR(peakOf(LevelData(each, 0, level), 256), 1.0f, 1e-6) << level;
}

TEST_F(WaveBuilder, SinePhaseKeepsMagnitudesAndPutsThemInSinePhase) {
    // The source is made of cosines and its third harmonic is negative, so both phase and sign
    // have to be discarded while the amplitudes survive.
    const auto square =
        cycle(128, [](double x) { return std::cos(x) - std::cos(3 * x) / 3 + std::cos(5 * x) / 5; });
    // First and last level are both 63, so the common peak is simply the peak of this level.
    XWaveTable t = shell(memory, 7, 63, 63, 0, true, true);
    BuildWaveLevels(t, 0, square.data(), nullptr);
    const float* l = LevelData(t, 0, 63);
    // Harmonics 1, 3, 5 with amplitudes 1, 1/3, 1/5, all as sines, scaled by the common peak.
    const auto expected =
        cycle(128, [](double x) { return std::sin(x) + std::sin(3 * x) / 3 + std::sin(5 * x) / 5; });
    const float peak = peakOf(expected.data(), 128);
    for (int i = 0; i < 128; ++i) ASSERT_NEAR(l[i], expected[std::size_t(i)] / peak, 1e-4) << i;

    // A sine of peak 1 already has the wanted phase and scale, so it must come through unchanged.
    const auto sine = cycle(128, [](double x) { return std::sin(x); });
    XWaveTable s = shell(memory, 7, 63, 63, 0, true, true);
    BuildWaveLevels(s, 0, sine.data(), nullptr);
    for (int i = 0; i < 128; ++i) ASSERT_NEAR(LevelData(s, 0, 63)[i], sine[std::size_t(i)], 1e-4);
}

// A full-band single level with common normalisation shows the formula's cycle minus its mean.
std::vector<float> buildWithFormula(XWaveMemory& memory, const char* formula, const std::vector<float>& src) {
    // 64 points allow 64 / 2 - 1 = 31 harmonics, so this one level keeps everything but the mean.
    XWaveTable t = shell(memory, 6, 31, 31, 0, true, false);
    XWavevaluator ev;
    ev.SetFormula(formula);
    BuildWaveLevels(t, 0, src.data(), &ev);
    const float* l = LevelData(t, 0, 31);
    // 65 floats are copied: the 64 points and the guard point.
    return std::vector<float>(l, l + 65);
}

TEST_F(WaveBuilder, TimeFormulas) {
    const auto sine = cycle(64, [](double x) { return std::sin(x); });
    // sin^2 = 1/2 - cos(2x)/2: without its mean, normalised, it is -cos(2x).
    auto sq = buildWithFormula(memory, "Y*Y", sine);
    // At i = 0 the square is 0; taking away the mean of 1/2 leaves -1/2, and dividing by the peak
    // of 1/2 gives -1, which is -cos(0).
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(sq[std::size_t(i)], -std::cos(4 * kBuilderPi * i / 64), 1e-4) << i;
    // Y{I+1} at the last point wraps to the first: a shifted sine.
    auto shifted = buildWithFormula(memory, "Y{I+1}", sine);
    // At i = 63 the formula asks for point 64, which is point 0 again, so the expected value is
    // sin(2 pi) = 0.
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(shifted[std::size_t(i)], std::sin(2 * kBuilderPi * (i + 1) / 64), 1e-4) << i;
    // Z[I-1] reads the value computed for the previous point, 0 at the first: all silent.
    auto chain = buildWithFormula(memory, "Z[I-1]", sine);
    // The first 0 is handed on from point to point. The exact comparison also catches a division
    // by the zero peak, since a NaN would not equal 0.
    for (float v : chain) ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WaveBuilder, SpectralFormulas) {
    // Four harmonics of equal amplitude, so any slope in the result comes from the formula.
    const auto four =
        cycle(64, [](double x) { return std::sin(x) + std::sin(2 * x) + std::sin(3 * x) + std::sin(4 * x); });
    auto divided = buildWithFormula(memory, "#Y/I", four);
    const auto mags = Harmonics(divided.data(), 6);
    // Dividing by the fundamental cancels the normalisation and leaves the formula's own factor,
    // 1/h.
    for (int h = 2; h <= 4; ++h) EXPECT_NEAR(mags[std::size_t(h)] / mags[1], 1.0 / h, 1e-4) << h;
    EXPECT_LT(mags[5], 1e-5);
    // '0' silences the wave without dividing by its zero peak.
    for (float v : buildWithFormula(memory, "#0", four)) ASSERT_EQ(v, 0.0f);
    // Both parts: the time formula doubles, the spectral formula keeps the sine components.
    auto both = buildWithFormula(memory, "Y*2#Y", four);
    // Normalisation removes the factor 2 of the time formula, so the result must match a build
    // with an empty formula.
    auto plain = buildWithFormula(memory, "", four);
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(both[std::size_t(i)], plain[std::size_t(i)], 1e-4);
}

TEST_F(WaveBuilder, FormulaErrorsAreShownAndTheBuildGoesOn) {
    const auto sine = cycle(64, [](double x) { return std::sin(x); });
    auto silent = buildWithFormula(memory, "Y*", sine);
    // One message for the whole wave, although the formula applies to 64 points.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0], "Invalid expression: Y*");
    for (float v : silent) ASSERT_EQ(v, 0.0f);
    // Values beyond float range would play as NaN: the wave stays silent instead.
    for (float v : buildWithFormula(memory, "Y*10000000000000000000000000000000000000000", sine))
        ASSERT_TRUE(v == 0.0f);
}

TEST_F(WaveBuilder, BuildWaveTableLayoutAndRebuild) {
    std::vector<float> src;
    for (int w = 0; w < 3; ++w) {
        const auto c = cycle(128, saw);
        src.insert(src.end(), c.begin(), c.end());
    }
    XWaveTable t{};
    // 100 levels are asked for, but 128 points hold only 128 / 2 - 1 = 63.
    BuildWaveTable(t, memory, src.data(), 3, false, true, 7, 100);
    EXPECT_EQ(t.Count, 3);
    EXPECT_EQ(t.First, 1);
    EXPECT_EQ(t.Last, 63) << "levels are capped at N/2 - 1";
    EXPECT_EQ(t.Static, 0);
    // Reading the third wave checks that the waves lie one stride apart, and its ten harmonics at
    // level 10 show one harmonic per level.
    EXPECT_EQ(TopHarmonic(Harmonics(LevelData(t, 2, 10), 7), 1e-5), 10);
    EXPECT_EQ(memory.LiveBlocks(), 1);
    // Two points would give 2 / 2 - 1 = 0 levels, yet one level is kept.
    BuildWaveTable(t, memory, src.data(), 1, false, true, 1, 5);
    EXPECT_EQ(t.Last, 1);
    EXPECT_EQ(memory.LiveBlocks(), 1) << "the old data went back";
    ReleaseWaveData(t);
    EXPECT_EQ(memory.LiveBlocks(), 0);
    // An exponent of 14 is refused with an exception, whereas the contour builder below limits it
    // to 13.
    EXPECT_THROW(BuildWaveTable(t, memory, src.data(), 1, false, true, 14, 5), std::invalid_argument);
}

TEST_F(WaveBuilder, ContourWaves) {
    // Room for the largest cycle of 8192 points and its guard. Only the first 256 points are
    // filled, which is what an exponent of 8 reads.
    std::vector<float> contour(8194);
    for (int i = 0; i < 256; ++i) contour[std::size_t(i)] = float(saw(2 * kBuilderPi * i / 256));
    XWaveTable t{};
    // With bandlimit 0 the table borrows the caller's array and takes no block, so the contour has
    // to outlive the table.
    BuildContourWave(t, memory, contour.data(), 1, false, true, 0, 10, 1, 8);
    EXPECT_EQ(t.Data, contour.data()) << "bandlimit 0 plays the contour itself";
    EXPECT_TRUE(t.Static);
    EXPECT_EQ(memory.LiveBlocks(), 0);

    // Bandlimit 3: levels 1 .. 1 + 10 div 3 with 3 harmonics each.
    BuildContourWave(t, memory, contour.data(), 1, false, true, 3, 10, 1, 8);
    EXPECT_EQ(t.First, 1);
    EXPECT_EQ(t.Last, 4);
    // The spacing is one less than the harmonics per level: 3 - 1 = 2.
    EXPECT_EQ(t.LevelSpacing, 2);
    EXPECT_NE(t.RawBlock, nullptr);
    for (int level = 1; level <= 4; ++level)
        EXPECT_EQ(TopHarmonic(Harmonics(LevelData(t, 0, level), 8), 1e-5), 3 * level);
    void* block = t.RawBlock;
    // Bandlimit 1 with 2 gives 1 + 2 div 1 = 3 levels of the same 256 points, fewer than the 4 the
    // block was made for.
    BuildContourWave(t, memory, contour.data(), 1, false, true, 1, 2, 1, 8);
    EXPECT_EQ(t.RawBlock, block) << "a block that is big enough is kept";
    // Going back to the borrowed contour must return the block that the table still holds.
    BuildContourWave(t, memory, contour.data(), 1, false, true, 0, 2, 1, 8);
    EXPECT_EQ(memory.LiveBlocks(), 0);
    // Settings from a patch outside their range still give a sound layout.
    BuildContourWave(t, memory, contour.data(), 0, false, true, 1, -5, 9, 40);
    // The exponent 40 is limited to 13. The negative -5 must not turn the level range round, which
    // would leave a negative number of levels.
    EXPECT_EQ(t.Log2Size, 13);
    EXPECT_LE(t.First, t.Last);
    ReleaseWaveData(t);
}

TEST_F(WaveBuilder, GeneratorWave) {
    float harmonics[128] = {};
    // The index is the harmonic number: entry 1 alone gives one sine cycle over the table.
    harmonics[1] = 1.0f;
    XWaveTable t{};
    SynthesizeGeneratorWave(t, memory, harmonics, 8, false);
    EXPECT_EQ(t.First, 1);
    EXPECT_EQ(t.Last, 127);
    // Steps of 21 visit levels 1, 22, 43 and so on up to exactly 127, so both ends are covered.
    for (int level = 1; level <= 127; level += 21) {
        const float* l = LevelData(t, 0, level);
        EXPECT_NEAR(peakOf(l, 256), 1.0f, 1e-5);
        for (int i = 0; i <= 256; ++i)
            ASSERT_NEAR(l[i], std::sin(2 * kBuilderPi * (i % 256) / 256), 2e-4) << level << " " << i;
    }
    harmonics[0] = 1.0f;
    harmonics[2] = 1.0f;
    SynthesizeGeneratorWave(t, memory, harmonics, 20, true); // the size exponent is limited to 11
    EXPECT_EQ(t.Log2Size, 11);
    // With common scaling only the largest level has to reach 1, so the peak is taken over all
    // levels. They end at 127, the last harmonic the array can hold, although 2048 points would
    // allow more.
    float peak = 0.0f;
    for (int level = 1; level <= 127; ++level) peak = std::max(peak, peakOf(LevelData(t, 0, level), 2048));
    EXPECT_FLOAT_EQ(peak, 1.0f);
    EXPECT_EQ(memory.LiveBlocks(), 1) << "the block is kept for later builds";
    // Amplitudes from a damaged generator file cannot make the oscillator play NaN.
    harmonics[5] = NAN;
    SynthesizeGeneratorWave(t, memory, harmonics, 8, true);
    for (int i = 0; i <= 256; ++i) ASSERT_EQ(LevelData(t, 0, 127)[i], 0.0f);
    ReleaseWaveData(t);
}

TEST_F(WaveBuilder, InterpolatedTables) {
    XWaveTable in{};
    std::vector<float> src;
    for (int w = 0; w < 33; ++w)
        for (int i = 0; i < 128; ++i)
            src.push_back(float(std::sin(2 * kBuilderPi * i / 128 + w * 0.1) +
                                0.3 * w * std::sin(6 * kBuilderPi * i / 128)));
    BuildWaveTable(in, memory, src.data(), 33, false, true, 7, 63);
    const std::int64_t stride = WaveStride(in);

    XWaveTable one{};
    InterpolateWaveTable(one, memory, in, 1);
    EXPECT_EQ(one.Count, 33);
    EXPECT_TRUE(std::equal(in.Data, in.Data + 33 * stride, one.Data));

    XWaveTable four{};
    InterpolateWaveTable(four, memory, in, 4);
    // 33 waves have 32 gaps; 4 steps for each and the closing wave make 32 * 4 + 1 = 129.
    EXPECT_EQ(four.Count, 129);
    for (std::int64_t i = 0; i < stride; ++i) {
        // Output wave 4k is input wave k, copied exactly. Wave 2 lies halfway between inputs 0 and
        // 1, and wave 128 is input 32, the last.
        ASSERT_EQ(WaveData(four, 4)[i], WaveData(in, 1)[i]);
        ASSERT_FLOAT_EQ(WaveData(four, 2)[i], 0.5f * (WaveData(in, 0)[i] + WaveData(in, 1)[i]));
        ASSERT_EQ(WaveData(four, 128)[i], WaveData(in, 32)[i]);
    }
    XWaveTable wrong{};
    // One wave too few: the call must throw and not interpolate over 31 gaps.
    BuildWaveTable(wrong, memory, src.data(), 32, false, true, 7, 63);
    EXPECT_THROW(InterpolateWaveTable(four, memory, wrong, 4), std::invalid_argument);
    // The failed call must leave four in a state that can still be released, or the count below
    // would not reach zero.
    for (XWaveTable* t : {&in, &one, &four, &wrong}) ReleaseWaveData(*t);
    EXPECT_EQ(memory.LiveBlocks(), 0);
}

} // namespace
} // namespace mv

namespace mv {
namespace {

TEST(WaveBuilderOwnership, AWaveGoesBackToThePoolThatMadeIt) {
    std::vector<float> contour(kContourTableFloats, 0.0f);
    for (int i = 0; i < 128; ++i) contour[std::size_t(i)] = float(saw(2 * kBuilderPi * i / 128));
    // Address space, pool and memory build on each other in this order, and are destroyed in
    // reverse.
    XAddressSpace space(64 * XGlobalMemory::kMiB);
    XGlobalMemory pool(space, 8 * XGlobalMemory::kMiB);
    XPoolWaveMemory memory(pool);
    XWaveTable t{};
    BuildContourWave(t, memory, contour.data(), 1, true, false, 2, 20, 1, 7);
    ASSERT_NE(t.RawBlock, nullptr);
    // FreeWaveTableData takes no memory argument, so the table itself has to carry its maker.
    EXPECT_EQ(t.Owner, &memory);
    EXPECT_EQ(t.Last, 11); // 1 + 20 div 2, two harmonics per level
    EXPECT_EQ(TopHarmonic(Harmonics(LevelData(t, 0, 3), 7), 1e-5), 6);
    // The record frees its descriptors through FreeWaveTableData: the block returns to the pool
    // (the heap never sees it), and the next block of that size is the same one.
    void* raw = t.RawBlock;
    // The pointer and the size are saved first, because freeing clears the table's record.
    const std::int64_t bytes = t.Capacity;
    FreeWaveTableData(t);
    EXPECT_EQ(t.RawBlock, nullptr);
    EXPECT_EQ(t.Data, nullptr);
    // Only the address is compared; the freed block is not read through the old pointer.
    EXPECT_EQ(pool.AcquireBlock(bytes), raw);
}

} // namespace
} // namespace mv
