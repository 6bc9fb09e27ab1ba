/*
 * Compares the lookup tables that InitDspTables fills with known values at chosen indices. One set
 * is built for the whole fixture suite and then only read, so those tests can run in any order.
 * Many checks sit at ends and centres, such as the guard entries behind a cycle or the zero point
 * of a ratio curve. The closing test needs no fixture and covers the free helpers for sine lookup,
 * kernel, rates and window.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/dsp/tables/DspTables.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

constexpr double kTablesPi = 3.14159265358979323846;

class LookupTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Memory comes first because InitDspTables takes both; teardown deletes them in reverse,
        // so the memory outlives the tables.
        memory_ = new XHeapWaveMemory;
        tables_ = new XLookupTables;
        InitDspTables(*tables_, *memory_, XDspTableSettings{});
    }
    static void TearDownTestSuite() {
        delete tables_;
        delete memory_;
    }
    static XHeapWaveMemory* memory_;
    static XLookupTables* tables_;
    // Bound when each test's fixture object is constructed, which is after SetUpTestSuite, so
    // tables_ is set by then.
    const XLookupTables& t = *tables_;
};
XHeapWaveMemory* LookupTables::memory_ = nullptr;
XLookupTables* LookupTables::tables_ = nullptr;

TEST_F(LookupTables, SineTable) {
    // The sine of a rounded pi is about 1.2e-16, so exact equality demands a true 0 here.
    EXPECT_EQ(t.SineTable[4096], 0.0f);
    EXPECT_EQ(t.SineTable[8192], t.SineTable[0]);
    EXPECT_EQ(t.SineTable[8193], t.SineTable[1]);
    EXPECT_EQ(t.SineTable[2048], 1.0f);
    EXPECT_EQ(t.SineTable[6144], -1.0f);
    for (int i = 0; i < 8194; ++i) ASSERT_EQ(t.SineTable[i], ProcessSineTable()[i]);
}

TEST_F(LookupTables, Pow2Table) {
    EXPECT_EQ(t.Pow2Table[16384], 1.0f);
    // One octave up lies between entries; the linear blend gives 2 within interpolation error.
    const double pos = 16384 + 8192.0 / 11.0;
    // An octave spans about 744.73 entries, so pos is about 17128.73, giving i = 17128 and f =
    // 0.73.
    const int i = int(pos);
    const double f = pos - i;
    EXPECT_NEAR(t.Pow2Table[i] + f * (t.Pow2Table[i + 1] - t.Pow2Table[i]), 2.0, 1e-6);
    EXPECT_FLOAT_EQ(t.Pow2Table[32768], std::exp2(22.0f));
    EXPECT_EQ(t.Pow2Table[32769], t.Pow2Table[32768]);
    EXPECT_FLOAT_EQ(t.Pow2Table[0], std::exp2(-22.0f));
}

TEST_F(LookupTables, CycleAndCurveShapes) {
    struct Point {
        const float* table;
        int index;
        double value;
    };
    // Entry 8193 of the ramp holds the end value 1 rather than wrapping, whereas SineTable repeats
    // its entry 1 there.
    const Point points[] = {
        {t.RampTable, 4096, 0.5},
        {t.RampTable, 8193, 1.0},
        {t.SawTable, 0, -1.0},
        {t.SawTable, 8192, 1.0},
        {t.SquareTable, 4095, 1.0},
        {t.SquareTable, 4096, -1.0},
        {t.SquareTable, 8193, -1.0},
        {t.TriangleTable, 0, -1.0},
        {t.TriangleTable, 2048, 0.0},
        {t.TriangleTable, 4096, 1.0},
        {t.TriangleTable, 6144, 0.0},
        {t.TriangleTable, 8193, -1.0},
        {t.LogCurve(3), 0, 0.0},
        {t.LogCurve(3), 8192, 1.0},
        {t.LogCurve(3), 8193, 1.0},
        {t.ExpCurve(10), 8192, 1.0},
        {t.TanhTable, 2048, std::tanh(1.0)},
        {t.TanhTable, 8193, std::tanh(4.0)},
        {t.OpWave(1), 2048, 1.0},
        {t.OpWave(3), 2048, 0.25},
        {t.OpWave(5), 1024, 0.5},
        {t.OpWave(6), 1024, 0.25},
        {t.OpWave(8), 4096, 0.0},
        {t.OpWave(4), 4097, 1.0},
        {t.SaturatorCurve(1), 8192, 0.5},
        {t.SaturatorCurve(8), 0, 0.0},
        {t.TanTable, 1024, 1.0},
        {t.DecayTable, 8192, std::exp(-5.0)},
        {t.PowerSine(0), 2048, 0.5},
        {t.PowerSine(2), 512, 1.0},
        {t.BasicWave(1), 768, -1.0},
        {t.BasicWave(2), 700, 0.0},
        {t.BasicWave(12), 600, -1.0},
        {t.BasicWave(4), 384, -1.0},
    };
    for (const Point& p : points) EXPECT_NEAR(p.table[p.index], p.value, 1e-6) << (&p - points);
    // Exponential and logarithmic curves mirror each other.
    for (int i = 0; i <= 8192; i += 512) EXPECT_NEAR(t.LogCurve(4)[i], 1.0 - t.ExpCurve(4)[8192 - i], 1e-6);
}

TEST_F(LookupTables, RatioCurves) {
    // Entries are ratios minus 1, so the centre, a ratio of 1, is exactly 0.
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(t.RatioCurve(c)[8192], 0.0f) << c;
    EXPECT_FLOAT_EQ(t.RatioCurve(1)[16384], 1.0f); // 2^1 - 1
    EXPECT_FLOAT_EQ(t.RatioCurve(1)[0], -0.5f);    // 2^-1 - 1
    EXPECT_FLOAT_EQ(t.RatioCurve(7)[16384], 7.0f); // 8^1 - 1
    EXPECT_NEAR(t.RatioCurve(8)[16384], std::pow(2.0, 64.0 / 12.0) - 1.0, 1e-3);
    // The held octave curve moves in semitone steps.
    const float* held = t.RatioCurve(9);
    int steps = 0;
    for (int i = 1; i <= 16384; ++i)
        if (held[i] != held[i - 1]) ++steps;
    // The 25 held semitone values, -12 to 12, have 24 changes between them.
    EXPECT_EQ(steps, 24);
    EXPECT_EQ(held[1], held[0]);
    EXPECT_EQ(held[16384], t.RatioCurve(1)[16384]) << "the last step reaches the octave";
}

TEST_F(LookupTables, VelocityCurves) {
    EXPECT_EQ(t.VelocityRow(0)[64], 64);
    EXPECT_EQ(t.VelocityRow(0)[0], 0);
    for (int row = 1; row <= 20; ++row)
        for (int v = 1; v < 128; ++v) {
            // A nonzero velocity must not become 0, which MIDI reads as note off for a note-on
            // message; hence v starts at 1.
            ASSERT_GE(t.VelocityRow(row)[v], 1) << row << " " << v;
            ASSERT_LE(t.VelocityRow(row)[v], v) << row << " " << v;
        }
    EXPECT_EQ(t.VelocityRow(5)[127], 127);
    EXPECT_GT(t.VelocityRow(10)[64], t.VelocityRow(20)[64]) << "logarithmic rows lie above exponential ones";
}

TEST(TableHelpers, SineLookupsAndKernel) {
    EXPECT_EQ(TableSin(0.25f), 1.0f);
    EXPECT_EQ(TableCos(0.0f), 1.0f);
    EXPECT_EQ(TableSinPi(0.5f), 1.0f);
    EXPECT_NEAR(TableSin(-0.25f), -1.0f, 1e-6);
    EXPECT_NEAR(TableSin(1000.125f), std::sin(2 * kTablesPi * 0.125), 1e-5);
    EXPECT_NEAR(TableSin(0.1f), std::sin(2 * kTablesPi * 0.1), 1e-6);
    // NaN has to come through as NaN, since converting it to an integer index is undefined in C++.
    EXPECT_TRUE(std::isnan(TableSin(NAN)));
    EXPECT_EQ(DirichletKernel(5, 0.0f), 1.0f);
    // (1/a) sum cos(2 pi h x) for h = 1..a
    double sum = 0.0;
    // At x = 0.1 the five cosines add up to -1, so the expected mean is -0.2.
    for (int h = 1; h <= 5; ++h) sum += std::cos(2 * kTablesPi * h * 0.1) / 5;
    EXPECT_NEAR(DirichletKernel(5, 0.1f), sum, 1e-5);
    // A base of 0 leaves the rate unscaled; the next call scales it by 44100 / 88200, so 3 becomes
    // 1.5.
    EXPECT_EQ(RateFromRealSampleBase(3.0f, 44100.0f, 0.0f), 3.0f);
    EXPECT_FLOAT_EQ(RateFromRealSampleBase(3.0f, 44100.0f, 88200.0f), 1.5f);
    EXPECT_FLOAT_EQ(RateFromOversampleBase(6, 1.0f, 96000.0f, 48000.0f), 0.5f);
    float hann[256];
    FillHannCurve(hann);
    EXPECT_EQ(hann[0], 0.0f);
    // With 255 steps over 256 points the crest falls at 127.5, so this entry is about 0.99996; 256
    // steps would give 0.99985 and miss the tolerance.
    EXPECT_NEAR(hann[127], 1.0f, 1e-4);
    EXPECT_NEAR(KernelPitchConstant(), std::pow(440.0, -0.125), 1e-7);
}

} // namespace
} // namespace mv
