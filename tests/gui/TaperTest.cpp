// Taper curves, their inverses and the controller's step scale, with the figures the sliders
// rely on.
#include "gui/Taper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mv::TaperPositionToValue;
using mv::TaperStepScale;
using mv::TaperValueToPosition;

TEST(Taper, KnownPositions) {
    // Taper 25 (k = 5) on 0..100: the value 50 sits at 100 (e^2.5 - 1) / (e^5 - 1).
    EXPECT_NEAR(TaperValueToPosition(50, 0, 100, 25, false), 100 * std::expm1(2.5) / std::expm1(5.0), 1e-4);
    EXPECT_NEAR(TaperValueToPosition(50, 0, 100, 25, false), 7.586, 1e-3);
    // The mirrored family: 1 - (e^((1 - u) k) - 1) / (e^k - 1).
    EXPECT_NEAR(TaperValueToPosition(0.5f, 0, 1, 3, false), 1 - std::expm1(1.5) / std::expm1(3.0), 1e-6);
    EXPECT_NEAR(TaperValueToPosition(0.5f, 0, 1, 41, false), 1.0 / 3.0, 1e-6);
    EXPECT_FLOAT_EQ(TaperValueToPosition(0.3f, 0, 1, 0, false), 0.3f);
    EXPECT_FLOAT_EQ(TaperValueToPosition(0.3f, 0, 1, 200, false), 0.3f);
    // Symmetric: -0.5 on -1..1 is minus the position of 0.5 on 0..1.
    EXPECT_FLOAT_EQ(TaperValueToPosition(-0.5f, -1, 1, 10, true),
                    -TaperValueToPosition(0.5f, 0, 1, 10, false));
    EXPECT_FLOAT_EQ(TaperValueToPosition(0.5f, -1, 1, 10, true), TaperValueToPosition(0.5f, 0, 1, 10, false));
}

// Each right column inverts its left one: a position maps back onto itself (the positions, not
// the values, are compared: a steep curve squeezes many values into one float position).
TEST(Taper, InverseMapsPositionsBack) {
    for (int code = 0; code <= 42; ++code)
        for (float x : {-90.0f, -10.0f, 0.0f, 12.5f, 50.0f, 99.0f, 100.0f}) {
            const bool symmetric = code % 2 == 1;
            const float p = TaperValueToPosition(x, -100, 100, uint8_t(code), symmetric);
            const float back = TaperPositionToValue(p, -100, 100, uint8_t(code), symmetric);
            EXPECT_NEAR(TaperValueToPosition(back, -100, 100, uint8_t(code), symmetric), p, 1e-3)
                << "code " << code << " value " << x;
        }
    EXPECT_NEAR(TaperPositionToValue(TaperValueToPosition(50, 0, 100, 25, false), 0, 100, 25, false), 50,
                1e-3);
}

TEST(Taper, OutsideAndEmptyRangesPassUnchanged) {
    EXPECT_FLOAT_EQ(TaperValueToPosition(150, 0, 100, 25, false), 150);
    EXPECT_FLOAT_EQ(TaperPositionToValue(-3, 0, 100, 5, false), -3);
    // An empty range never divides: the value stays what it is.
    for (int code : {0, 5, 25, 41}) {
        EXPECT_FLOAT_EQ(TaperValueToPosition(2, 2, 2, uint8_t(code), false), 2);
        EXPECT_FLOAT_EQ(TaperPositionToValue(2, 2, 2, uint8_t(code), true), 2);
    }
    EXPECT_FLOAT_EQ(TaperValueToPosition(0, 0, 0, 10, true), 0);
}

TEST(Taper, StepScale) {
    // ControllerTaper 30 with Taper 10: the plain family with k = -10.
    EXPECT_FLOAT_EQ(TaperStepScale(0, 0, 1, 10, 30, false), 0.1f);
    EXPECT_NEAR(TaperStepScale(0.1f, 0, 1, 10, 30, false), 0.632, 1e-3);
    EXPECT_NEAR(TaperStepScale(0.5f, 0, 1, 10, 30, false), 0.993, 1e-3);
    EXPECT_FLOAT_EQ(TaperStepScale(2, 0, 1, 10, 30, false), 0.0f);
    EXPECT_FLOAT_EQ(TaperStepScale(0.5f, 0, 1, 10, 0, false), 1.0f);
    // A curve constant of 0 is the straight line, not 0 / 0.
    EXPECT_FLOAT_EQ(TaperStepScale(0.5f, 0, 1, 0, 5, false), 0.5f);
    EXPECT_FLOAT_EQ(TaperStepScale(0.75f, 0, 1, 20, 25, false), 0.75f);
    EXPECT_FLOAT_EQ(TaperStepScale(0.05f, 0, 1, 20, 25, false), 0.1f);
    EXPECT_FLOAT_EQ(TaperStepScale(-0.75f, -1, 1, 20, 25, true), 0.75f);
    EXPECT_FLOAT_EQ(TaperStepScale(0.5f, 0.5f, 0.5f, 3, 5, false),
                    TaperStepScale(0.5f, 0.5f, 0.5f, 3, 5, false));
}

} // namespace
