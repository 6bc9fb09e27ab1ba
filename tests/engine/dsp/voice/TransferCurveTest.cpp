#include "engine/dsp/voice/TransferCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A ramp of 9 points and its guard, allocated to its exact size so that a read past it is an
// error under the address sanitizer; its base is 0 from an origin at its first point.
struct Ramp {
    std::vector<float> points;
    alignas(16) int32_t base[4] = {0, 0, 0, 0};
    alignas(16) float top[4] = {8, 8, 8, 8};
    alignas(16) float scale[4] = {8, 8, 8, 8};
    alignas(16) int32_t smooth[4] = {-1, -1, 0, 0};
    Ramp() {
        for (int i = 0; i <= 8; ++i) points.push_back(float(i) / 8.0f);
        points.push_back(1.0f);
    }
    XTransferCurve Curve() const { return XTransferCurve(base, top, scale, smooth); }
};

TEST(TransferCurve, ReadsBlendNeighboursOrStepWithANegativeLimit) {
    Ramp r;
    const F4 y = CurveLookup(r.points.data(), r.Curve(), F4(0.3f, 0.55f, 0.3f, 0.55f));
    EXPECT_NEAR(y[0], 0.3f, 1e-6f);
    EXPECT_NEAR(y[1], 0.55f, 1e-6f);
    EXPECT_EQ(y[2], 0.25f); // stepped: the entry below
    EXPECT_EQ(y[3], 0.5f);
    // The signed read takes the sign of the input.
    const F4 s = SignedCurveLookup(r.points.data(), r.Curve(), F4(-0.3f, 0.3f, -0.5f, -0.0f));
    EXPECT_NEAR(s[0], -0.3f, 1e-6f);
    EXPECT_NEAR(s[1], 0.3f, 1e-6f);
    EXPECT_EQ(s[2], -0.5f);
}

// Modulation can hand the curves any float; every read stays on the table and its guard.
TEST(TransferCurve, EveryInputStaysInsideTheTable) {
    Ramp r;
    const float inputs[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e9f, -0.0f, 1.0f, 7.99f, 1e-40f};
    for (float x : inputs) {
        const F4 y = SignedCurveLookup(r.points.data(), r.Curve(), F4(x));
        for (int l = 0; l < 4; ++l) {
            EXPECT_TRUE(std::isfinite(y[l])) << x;
            EXPECT_LE(std::fabs(y[l]), 1.0f) << x;
        }
    }
    // A limit that makes the scale or the top absurd still reads inside.
    for (float bad : {kNaN, kInf, -5.0f, 1e30f}) {
        for (float& t : r.top) t = bad;
        for (float& s : r.scale) s = bad;
        const F4 y = CurveLookup(r.points.data(), r.Curve(), F4(0.5f, kInf, 0.0f, kNaN));
        (void)y; // a NaN may come out; no read may leave the table
    }
}

} // namespace
} // namespace mv
