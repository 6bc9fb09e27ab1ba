#include "engine/core/XSynthGlobals.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/SharedTables.h"
#include "engine/dsp/tables/XDspTables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace mv;

std::unique_ptr<XSynthGlobals> filled(bool multi) {
    auto g = std::make_unique<XSynthGlobals>();
    SynthGlobalsSetup setup;
    setup.ringFrames = 960;
    setup.workerMask = multi ? 14 : 0;
    setup.engineCount = multi ? 4 : 1;
    setup.outputGate = 2.5e-6f;
    setup.multiMode = multi;
    FillSynthGlobals(*g, setup);
    return g;
}

void expectLanes(const XSynthGlobals& g, int vector, float a, float b, float c, float d) {
    const float want[4] = {a, b, c, d};
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(ConstantLane(g, vector, lane), want[lane]) << "vector " << vector << " lane " << lane;
}

void expectAll(const XSynthGlobals& g, int vector, float x) {
    expectLanes(g, vector, x, x, x, x);
}

TEST(XSynthGlobals, ConstantVectorsSitAtTheirPositions) {
    auto g = filled(false);
    const struct {
        int vector;
        float value;
    } broadcast[] = {{kOne, 1.0f},
                     {kMinusOne, -1.0f},
                     {kPi, std::numbers::pi_v<float>},
                     {kFortyNinths, 40.0f / 9.0f},
                     {kPow2Minus19, std::ldexp(1.0f, -19)},
                     {kPow2Of32, std::ldexp(1.0f, 32)},
                     {kTempo, 125.0f / 240.0f},
                     {kSampleRate, 44100.0f},
                     {kFreqLimit, 44100.0f},
                     {kVelocityScale, 100.0f / 127.0f},
                     {kOneThird, 1.0f / 3.0f},
                     {kOutputGate, 2.5e-6f},
                     {kInvTwoSqrt2, 0.5f / std::numbers::sqrt2_v<float>}};
    for (const auto& b : broadcast) expectAll(*g, b.vector, b.value);
    expectLanes(*g, kThirteenLanes12, 13, 13, 0, 0);
    expectLanes(*g, kOneLanes13, 1, 0, 1, 0);
    expectLanes(*g, kMasterEqRows + 2, 1, 0, 1, 0);
    EXPECT_EQ(g->Constants[kInt7FFFF].bits[0], 0x7FFFFu);
    double d[2];
    std::memcpy(d, g->Constants[kDoubleMinusEight].bits, sizeof d);
    EXPECT_EQ(d[0], -8.0);
    EXPECT_EQ(d[1], -8.0);
    // Vectors this record leaves to the voice engine stay zero.
    for (int unused : {56, 71, 90, 95, 98, 100, 106, 121, 132}) expectAll(*g, unused, 0.0f);
}

// The masks do what the kernels AND and XOR them for, on every lane.
TEST(XSynthGlobals, MasksActAsTheirNamesSay) {
    auto g = filled(false);
    const float values[] = {-2.5f, 3.0f, -0.0f, -1e-30f, -INFINITY, std::bit_cast<float>(0xBF7FFFFFu)};
    for (float x : values) {
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(std::bit_cast<float>(bits & g->Constants[kAbsMask].bits[lane]), std::fabs(x)) << x;
            const float flipped = std::bit_cast<float>(bits ^ g->Constants[kSignLanes34].bits[lane]);
            EXPECT_EQ(std::bit_cast<uint32_t>(flipped), std::bit_cast<uint32_t>(lane >= 2 ? -x : x)) << x;
        }
        uint64_t dm;
        std::memcpy(&dm, g->Constants[kDoubleAbsMask].bits, sizeof dm);
        EXPECT_EQ(std::bit_cast<double>(std::bit_cast<uint64_t>(double(x)) & dm), std::fabs(double(x))) << x;
    }
    for (uint32_t address : {0u, 15u, 16u, 17u, 0x12345u})
        EXPECT_EQ(address & g->Constants[kAlignMask].bits[1], address / 16 * 16) << address;
}

// The half-band taps (odd taps beside a centre of 1/2) are a 2:1 low-pass: unit gain at DC, flat
// to a tenth of the rate, and more than 70 dB down beyond four tenths.
TEST(XSynthGlobals, HalfBandTapsActAsAHalfBandLowPass) {
    auto g = filled(false);
    double taps[5];
    for (int i = 0; i < 5; ++i) {
        taps[i] = ConstantLane(*g, kHalfBandTaps + i, 0);
        for (int lane = 1; lane < 4; ++lane) EXPECT_EQ(ConstantLane(*g, kHalfBandTaps + i, lane), taps[i]);
    }
    const auto gain = [&](double cyclesPerSample) {
        double h = 0.5;
        for (int i = 0; i < 5; ++i)
            h += 2.0 * taps[i] * std::cos((2 * i + 1) * 2.0 * std::numbers::pi * cyclesPerSample);
        return h;
    };
    EXPECT_NEAR(gain(0.0), 1.0, 1e-8);
    for (int k = 0; k <= 100; ++k) {
        EXPECT_NEAR(gain(k * 0.001), 1.0, 2e-4) << "pass band at " << k * 0.001;
        EXPECT_NEAR(gain(0.4 + k * 0.001), 0.0, 2e-4) << "stop band at " << 0.4 + k * 0.001;
    }
}

// The scales the kernels index the shared tables with are checked against those tables' laws, not
// against their own digits: the pitch index (x + offset) * scale reads 2^x, and the limiter's index
// |x| * scale, up to its highest index, reads tanh x on a curve that has ended its rise there.
TEST(XSynthGlobals, TableScalesReadTheTablesTheyIndexByTheirLaws) {
    auto g = filled(false);
    const XLookupTables& t = SharedTables(XDspTableSettings{}, "").Lookup();
    const float offset = ConstantLane(*g, kTwentyTwo, 0), perOctave = ConstantLane(*g, kPow2IndexScale, 0);
    for (int vector : {kTwentyTwo, kPow2IndexScale, kLimiterScale, kLimiterMaxIndex})
        expectAll(*g, vector, ConstantLane(*g, vector, 0));
    const auto interpolated = [](const float* table, double index) {
        const int i = int(index);
        const double f = index - i;
        return table[i] + (double(table[i + 1]) - table[i]) * f;
    };
    for (double x = -offset; x < offset; x += 0.37) {
        const double index = (x + offset) * perOctave;
        ASSERT_GE(index, 0.0) << x;
        ASSERT_LT(index + 1, double(XLookupTables::kPow2Entries)) << x;
        EXPECT_NEAR(interpolated(t.Pow2Table, index) / std::exp2(x), 1.0, 1e-5) << "2^" << x;
    }
    const float scale = ConstantLane(*g, kLimiterScale, 0), top = ConstantLane(*g, kLimiterMaxIndex, 0);
    ASSERT_LT(top + 1, float(XLookupTables::kCurveEntries)) << "the limiter reads one entry past its index";
    for (double x = 0; x * scale <= top; x += 0.013)
        EXPECT_NEAR(interpolated(t.TanhTable, x * scale), std::tanh(x), 1e-6) << "tanh " << x;
    EXPECT_GT(std::tanh(top / scale), 0.999) << "the curve is cut before it flattens";
}

TEST(XSynthGlobals, MixMatrixRowsAndBroadcastEntries) {
    auto g = filled(false);
    const float s = 1.0f / std::numbers::sqrt2_v<float>;
    // The mix keeps energy: its rows are orthonormal, each entry 0 or +-1/sqrt 2.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            double dot = 0;
            for (int k = 0; k < 4; ++k)
                dot += double(ConstantLane(*g, kMixMatrix + a, k)) * ConstantLane(*g, kMixMatrix + b, k);
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-6) << a << " " << b;
        }
    // The broadcast entries are the rows' lanes in row order.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const float m = ConstantLane(*g, kMixMatrix + row, col);
            EXPECT_TRUE(m == 0.0f || std::fabs(m) == s) << row << " " << col;
            expectAll(*g, kMixMatrixEntries + row * 4 + col, m);
        }
}

TEST(XSynthGlobals, EngineFieldsAndOutputMap) {
    auto single = filled(false);
    EXPECT_EQ(single->Mxcsr, 0x9FC0u);
    EXPECT_EQ(single->LastEngine, 0);
    EXPECT_EQ(single->LastEngineBit, 1);
    EXPECT_EQ(single->OneVector, &single->Constants[kOne]);
    EXPECT_EQ(single->InvWindow, 1.0f / 1024.0f);

    auto multi = filled(true);
    EXPECT_EQ(multi->WorkerMask, 14);
    EXPECT_EQ(multi->LastEngine, 3);
    EXPECT_EQ(multi->LastEngineBit, 8);
}

// The output map against the outputs the plug-in declares: the main sum on the first pair; in the
// multi mode each engine's own output on a pair of its own, in engine order, so that together they
// use every declared output once. Destinations past the engines go nowhere.
TEST(XSynthGlobals, OutputMapGivesEachDestinationItsOwnDeclaredPair) {
    for (bool multiMode : {false, true}) {
        SCOPED_TRACE(multiMode ? "multi" : "single");
        const auto g = filled(multiMode);
        const int32_t outputs = multiMode ? XSynthCore::kMultiOutputs : XSynthCore::kSingleOutputs;
        const int used = multiMode ? 1 + kMaxEngines : 1;
        EXPECT_EQ(g->OutputMap[0], 0) << "the main sum";
        std::vector<int> channelUses(outputs, 0);
        for (int d = 0; d < kOutputDestinations; ++d) {
            const int32_t first = g->OutputMap[d];
            if (d >= used) {
                EXPECT_EQ(first, kNoOutput) << d;
                continue;
            }
            ASSERT_GE(first, 0) << d;
            ASSERT_LE(first + 2, outputs) << d;
            ++channelUses[first];
            ++channelUses[first + 1];
            if (d > 0) {
                EXPECT_GT(first, g->OutputMap[d - 1]) << d;
            }
        }
        for (int c = 0; c < outputs; ++c) EXPECT_EQ(channelUses[c], 1) << "output " << c;
    }
}

} // namespace
