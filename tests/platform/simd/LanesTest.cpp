#include "platform/simd/Lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Modulated values become table indexes: whatever the float, the index stays in its table.
TEST(Lanes, IndexOfHoldsEveryFloatInsideTheTable) {
    struct Case {
        float x;
        std::int32_t want;
    } cases[] = {
        {kNaN, 0},  {-kInf, 0}, {kInf, 255}, {-1e30f, 0},   {1e30f, 255},  {3e9f, 255},
        {-0.5f, 0}, {0.99f, 0}, {17.7f, 17}, {255.0f, 255}, {256.0f, 255}, {-3.0f, 0},
    };
    for (const Case& c : cases) {
        I4 i = IndexOf(F4(c.x), 0, 255);
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(i[lane], c.want) << "x=" << c.x;
    }
}

TEST(Lanes, ClampSendsNaNToTheLowerBoundAndConvertedNaNToLo) {
    F4 c = Clamp(F4(kNaN, -2.0f, 0.5f, 9.0f), 0.0f, 1.0f);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(c[2], 0.5f);
    EXPECT_EQ(c[3], 1.0f);
    // A conversion of NaN or of an out-of-range value gives INT32_MIN (read through a volatile so
    // the compiler cannot fold the conversion); the integer clamp puts it at the low end.
    volatile float in[4] = {kNaN, 1e20f, -7.0f, 12.0f};
    I4 i = ClampIndex(TruncToInt(F4(in[0], in[1], in[2], in[3])), 2, 10);
    EXPECT_EQ(i[0], 2);
    EXPECT_EQ(i[1], 2); // hence IndexOf clamps the float before it converts
    EXPECT_EQ(i[2], 2);
    EXPECT_EQ(i[3], 10);
}

TEST(Lanes, IntegerMinMaxWithoutSse41) {
    I4 a(-5, 7, INT32_MIN, INT32_MAX), b(3, -9, 0, 0);
    I4 lo = Min(a, b), hi = Max(a, b);
    const std::int32_t wantLo[] = {-5, -9, INT32_MIN, 0}, wantHi[] = {3, 7, 0, INT32_MAX};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(lo[k], wantLo[k]);
        EXPECT_EQ(hi[k], wantHi[k]);
    }
    I4 s = ShiftRightLogical(I4(-1), 28), t = I4(-16) >> 2;
    EXPECT_EQ(s[0], 15);
    EXPECT_EQ(t[0], -4);
}

TEST(Lanes, FloorAndFractionForBothSigns) {
    F4 x(-1.25f, -3.0f, 2.75f, 0.0f);
    F4 f = Floor(x), frac = x - Floor(x);
    const float wantFloor[] = {-2.0f, -3.0f, 2.0f, 0.0f}, wantFrac[] = {0.75f, 0.0f, 0.75f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f[k], wantFloor[k]);
        EXPECT_EQ(frac[k], wantFrac[k]);
    }
}

TEST(Lanes, MasksSelectPerLane) {
    F4 a(1, 2, 3, 4), b(10, 20, 30, 40);
    M4 m = a > F4(2.5f);
    EXPECT_EQ(m.Lanes(), 0b1100);
    F4 s = Select(m, a, b);
    EXPECT_EQ(s[0], 10.0f);
    EXPECT_EQ(s[1], 20.0f);
    EXPECT_EQ(s[2], 3.0f);
    EXPECT_EQ(s[3], 4.0f);
    F4 kept = b & ~m;
    EXPECT_EQ(kept[0], 10.0f);
    EXPECT_EQ(kept[3], 0.0f);
    EXPECT_EQ(IsFinite(F4(1.0f, kNaN, kInf, -kInf)).Lanes(), 0b0001);
    alignas(16) std::int32_t field[4] = {-1, 0, -1, 0};
    EXPECT_EQ(M4::Load(field).Lanes(), 0b0101);
}

TEST(Lanes, ArithmeticSumsAndReciprocals) {
    F4 a(1, 2, 3, 4);
    EXPECT_EQ(SumLanes(a * a - F4(1.0f)), 26.0f);
    EXPECT_EQ((-a)[3], -4.0f);
    EXPECT_EQ(Abs(F4(-0.5f))[1], 0.5f);
    EXPECT_EQ(Broadcast0(F4(7, 1, 2, 3))[3], 7.0f);
    F4 r = Rcp(F4(3.0f, 0.1f, -250.0f, 1e-3f));
    const float in[] = {3.0f, 0.1f, -250.0f, 1e-3f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[k] * in[k], 1.0f, 1e-6f);
}

TEST(Lanes, GatherReadsEachLanesIndexFromItsTable) {
    alignas(16) float t0[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    alignas(16) float t1[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    const float* tables[4] = {t0, t1, t0, t1};
    F4 g = Gather(tables, I4(7, 0, 3, 5));
    EXPECT_EQ(g[0], 7.0f);
    EXPECT_EQ(g[1], 10.0f);
    EXPECT_EQ(g[2], 3.0f);
    EXPECT_EQ(g[3], 15.0f);
    EXPECT_EQ(Gather(t1, I4(1, 2, 3, 4))[2], 13.0f);
}

// Routers are patch words: whatever a word holds, a lane takes a whole lane of the vector or 0.
TEST(Lanes, RouteTakesTheLanesItsWordsNameAndNothingOutsideTheVector) {
    const F4 x(1.0f, 2.0f, 3.0f, 4.0f);
    F4 r = Route(x, I4(0x0F0E0D0C, 0x03020100, 0x03020100, 0x0B0A0908));
    EXPECT_EQ(r[0], 4.0f);
    EXPECT_EQ(r[1], 1.0f);
    EXPECT_EQ(r[2], 1.0f);
    EXPECT_EQ(r[3], 3.0f);
    // A low byte with its top bit set gives 0; otherwise its bits 2 and 3 name the lane.
    r = Route(x, I4(-1, 0x17161514, int32_t(0x83828180), 0x7F7E7D7C));
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], 2.0f);
    EXPECT_EQ(r[2], 0.0f);
    EXPECT_EQ(r[3], 4.0f);
    // Words that would pick bytes of different lanes still move whole lanes: no float is made up.
    const F4 y(1.5f, -2.0f, 3e-3f, 7.0f);
    r = Route(y, I4(0x0F0E0507, 0x0302010B, 0x00000000, 0x0C0C0C0D));
    EXPECT_EQ(r[0], -2.0f);
    EXPECT_EQ(r[1], 3e-3f);
    EXPECT_EQ(r[2], 1.5f);
    EXPECT_EQ(r[3], 7.0f);
    EXPECT_EQ(RotateUp(x)[0], 4.0f);
    EXPECT_EQ(RotateUp(x)[1], 1.0f);
}

TEST(Lanes, SignsPairSumsAndDoubles) {
    const F4 a(0.5f, -0.5f, 2.0f, -0.0f), s(-1.0f, -1.0f, 1.0f, -3.0f);
    const F4 o = OrSign(Abs(a), s);
    EXPECT_EQ(o[0], -0.5f);
    EXPECT_EQ(o[1], -0.5f);
    EXPECT_EQ(o[2], 2.0f);
    EXPECT_TRUE(std::signbit(o[3]));
    const F4 p = PairSums(F4(1, 2, 3, 4), F4(10, 20, 30, 40));
    EXPECT_EQ(p[0], 3.0f);
    EXPECT_EQ(p[1], 7.0f);
    EXPECT_EQ(p[2], 30.0f);
    EXPECT_EQ(p[3], 70.0f);
    // Lanes 1 and 2 go to doubles and back; lanes 3 and 4 come back as 0.
    const D2 d = LowToDouble(F4(1.5f, -2.25f, 9.0f, 9.0f)) * D2(2.0);
    EXPECT_EQ(d[0], 3.0);
    EXPECT_EQ(d[1], -4.5);
    const F4 back = ToFloat(d);
    EXPECT_EQ(back[1], -4.5f);
    EXPECT_EQ(back[2], 0.0f);
    const M2 m = WidenLow(F4(1.0f, 3.0f, 0.0f, 0.0f) > F4(2.0f));
    const D2 sel = Select(m, D2(1.0), D2(-1.0));
    EXPECT_EQ(sel[0], -1.0);
    EXPECT_EQ(sel[1], 1.0);
}

} // namespace
} // namespace mv
