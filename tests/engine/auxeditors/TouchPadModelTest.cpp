/*
 * Checks the conversion between a pixel on the touch pad's display, a point in the unit square and
 * the four values kept in the patch. Pixels go to points and back, with anything outside the
 * display held at its border, and points are then stored and read back through the patch record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/auxeditors/TouchPadModel.h"
#include "tests/engine/auxeditors/AuxTestKit.h"

namespace mv {
namespace {

TEST(TouchPadModel, CornersAndPixelsOutsideTheDisplay) {
    // Y grows upwards while pixel rows grow downwards. A display of 400 pixels has 399 steps, so
    // pixel (133, 266) gives one third on both axes.
    struct Case {
        int x, y;
        double X, Y;
    } cases[] = {
        {0, 0, 0.0, 1.0},      // top left
        {399, 399, 1.0, 0.0},  // bottom right
        {-50, 1000, 0.0, 0.0}, // dragged out: kept on the border
        {1000, -3, 1.0, 1.0},  //
        {133, 266, 133.0 / 399, (399.0 - 266) / 399},
    };
    for (const Case& c : cases) {
        const auto point = TouchPointFromPixel(c.x, c.y, 400, 400);
        ASSERT_TRUE(point) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(point->X, c.X) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(point->Y, c.Y) << c.x << "," << c.y;
        int px = 0, py = 0;
        TouchPixelOfPoint(*point, 400, 400, px, py);
        // The way back returns the clamped pixel, so (-50, 1000) comes back as (0, 399).
        EXPECT_EQ(px, std::clamp(c.x, 0, 399));
        EXPECT_EQ(py, std::clamp(c.y, 0, 399));
    }
    // A display one pixel across has no point to give: nothing divides by zero.
    EXPECT_FALSE(TouchPointFromPixel(0, 0, 1, 400));
    EXPECT_FALSE(TouchPointFromPixel(0, 0, 400, 1));
    EXPECT_FALSE(TouchPointFromPixel(0, 0, 0, 0));
}

TEST(TouchPadModel, ThePointGoesIntoTheFourCells) {
    auto p = mvtest::NewPart();
    EXPECT_EQ(StoredTouchPoint(*p).X, 0.5);
    StoreTouchPoint(*p, *TouchPointFromPixel(0, 0, 400, 400));
    // The first two cells hold the point stretched to -1..1 and the last two hold it as it is: X 0
    // gives -1 and 0, and X 0.75 gives 0.5 and 0.75.
    EXPECT_EQ(p->TouchPad[0], -1.0f);
    EXPECT_EQ(p->TouchPad[1], 1.0f);
    EXPECT_EQ(p->TouchPad[2], 0.0f);
    EXPECT_EQ(p->TouchPad[3], 1.0f);
    StoreTouchPoint(*p, {0.75, 0.25});
    EXPECT_EQ(p->TouchPad[0], 0.5f);
    EXPECT_EQ(p->TouchPad[1], -0.5f);
    EXPECT_EQ(StoredTouchPoint(*p).X, 0.75);
    EXPECT_EQ(StoredTouchPoint(*p).Y, 0.25);
    // Hostile points stay in the square.
    StoreTouchPoint(*p, {std::numeric_limits<double>::quiet_NaN(), 7.0});
    // NaN becomes the middle, 0.5, rather than the 0.75 stored before, and 7.0 is cut to 1.
    EXPECT_EQ(p->TouchPad[2], 0.5f);
    EXPECT_EQ(p->TouchPad[3], 1.0f);
    StoreTouchView(*p, true);
    EXPECT_EQ(p->TouchView, 1);
    StoreTouchView(*p, false);
    EXPECT_EQ(p->TouchView, 0);
}

} // namespace
} // namespace mv
