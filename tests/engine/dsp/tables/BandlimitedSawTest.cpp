/*
 * Builds band-limited saw tables in heap memory and checks sampled levels by their spectrum.
 * Harmonics transforms one level's cycle and TopHarmonic finds the highest harmonic above a floor,
 * which must equal the level number. The digital saw needs only a window count, while the analog
 * saw is built from a stored cycle, whose shape and bank lookup the last test checks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DspTestUtil.h"
#include "engine/dsp/tables/BandlimitedSaw.h"
#include "engine/dsp/tables/StoredWaveData.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

using test::Harmonics;
using test::TopHarmonic;

TEST(BandlimitedSaw, DigitalSawLevelCHoldsExactlyHarmonicsOneToC) {
    XHeapWaveMemory memory;
    XWaveTable t{};
    BuildBandlimitedTable(t, memory, 200);
    EXPECT_EQ(t.First, 1);
    EXPECT_EQ(t.Last, 200);
    EXPECT_EQ(t.Size, 8192);
    EXPECT_TRUE(t.Static);
    float peak = 0.0f;
    for (int c : {1, 2, 3, 17, 64, 199, 200}) {
        const float* level = LevelData(t, 0, c);
        // 13 is log2 of 8192, so the transform covers one cycle without the extra point at index
        // 8192.
        const auto mags = Harmonics(level, 13);
        EXPECT_EQ(TopHarmonic(mags, 1e-6), c) << c;
        // The bound shrinks as 1/h: at harmonic 200 it is 5e-6, still above the 1e-6 floor given
        // to TopHarmonic.
        for (int h = 1; h <= c; ++h) ASSERT_GT(mags[std::size_t(h)], 1e-3 / h) << c << " " << h;
        // A saw: harmonic amplitudes fall as 1/h.
        EXPECT_NEAR(mags[std::size_t(c)] * c, mags[1], 0.02 * mags[1]) << c;
        // The point after the cycle repeats the first, so blending from index 8191 needs no wrap.
        EXPECT_EQ(level[8192], level[0]);
        for (int i = 0; i < 8192; ++i) peak = std::max(peak, std::fabs(level[i]));
    }
    EXPECT_LE(peak, 1.0f);
}

TEST(BandlimitedSaw, OneWindowGivesASingleSineLevel) {
    XHeapWaveMemory memory;
    XWaveTable t{};
    BuildBandlimitedTable(t, memory, 1);
    EXPECT_EQ(t.Last, 1);
    const auto mags = Harmonics(LevelData(t, 0, 1), 13);
    EXPECT_EQ(TopHarmonic(mags, 1e-6), 1);
    EXPECT_NEAR(mags[1], 1.0, 1e-4) << "normalised to peak 1";
}

TEST(BandlimitedSaw, AnalogSawLevelsStartAtTheirUpwardZeroCrossing) {
    XHeapWaveMemory memory;
    XWaveTable t{};
    BuildBandlimitedTableFromData(t, memory, 100, StoredWaveData().AnalogSawCycle);
    EXPECT_EQ(t.Last, 100);
    for (int c : {1, 5, 50, 100}) {
        const float* level = LevelData(t, 0, c);
        EXPECT_EQ(TopHarmonic(Harmonics(level, 13), 1e-6), c) << c;
        // The rising zero lies across the wrap, between points 8191 and 0.
        EXPECT_GE(level[0], 0.0f) << c;
        EXPECT_LT(level[8191], 0.0f) << c;
        EXPECT_EQ(level[8192], level[0]);
    }
}

TEST(StoredWaveData, SubstituteCyclesHaveTheStatedShape) {
    const XStoredWaveData& d = StoredWaveData();
    const float* saw = d.AnalogSawCycle;
    // Starts with a steep rise from about -0.42 through 0 to about 0.67, then falls to about -0.87.
    EXPECT_NEAR(saw[0], -0.42f, 0.05f);
    float top = -1.0f;
    for (int i = 0; i < 300; ++i) top = std::max(top, saw[i]);
    EXPECT_NEAR(top, 0.67f, 0.05f);
    EXPECT_NEAR(saw[kAnalogSawLength - 1], -0.87f, 0.05f);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(saw[kAnalogSawLength + i], saw[i]);
    EXPECT_NE(d.BankSet(6), nullptr);
    // Id 887 maps to set 127, and 888 is already out of range.
    EXPECT_EQ(d.BankSet(887), d.Banks + 127 * stored_waves::kBankSetFloats);
    EXPECT_EQ(d.BankSet(46), nullptr);
    EXPECT_EQ(d.BankSet(888), nullptr);
}

} // namespace
} // namespace mv
