/*
 * Converts between pad pixels and a point in the unit square, and moves that point into and out of
 * a part's touch cells by relaxed stores and loads.
 */
#include "engine/auxeditors/TouchPadModel.h"

#include <algorithm>
#include <cmath>

#include "common/RelaxedCells.h"

namespace mv {
namespace {

// std::clamp hands a NaN through, because its comparisons are all false, so NaN is caught first.
double unit(double v) {
    return std::isnan(v) ? 0.5 : std::clamp(v, 0.0, 1.0);
}

} // namespace

std::optional<TouchPoint> TouchPointFromPixel(int x, int y, int width, int height) {
    const int w1 = width - 1, h1 = height - 1;
    if (w1 < 1 || h1 < 1) return std::nullopt;
    x = std::clamp(x, 0, w1);
    y = std::clamp(y, 0, h1);
    // Rows count downwards and Y upwards: at height 101, row 25 gives (100 - 25) / 100 = 0.75.
    return TouchPoint{double(x) / w1, double(h1 - y) / h1};
}

void TouchPixelOfPoint(const TouchPoint& p, int width, int height, int& px, int& py) {
    const int w1 = std::max(width - 1, 0), h1 = std::max(height - 1, 0);
    px = int(std::trunc(w1 * unit(p.X)));
    py = int(std::trunc((1.0 - unit(p.Y)) * h1));
}

void StoreTouchPoint(XPatch& patch, TouchPoint point) {
    const auto x = float(unit(point.X)), y = float(unit(point.Y));
    // 0..1 is stretched to -1..1, so 0.25 is stored as -0.5.
    StoreRelaxed(patch.TouchPad[0], 2.0f * x - 1.0f);
    StoreRelaxed(patch.TouchPad[1], 2.0f * y - 1.0f);
    StoreRelaxed(patch.TouchPad[2], x);
    StoreRelaxed(patch.TouchPad[3], y);
}

TouchPoint StoredTouchPoint(const XPatch& patch) {
    return {unit(LoadRelaxed(patch.TouchPad[2])), unit(LoadRelaxed(patch.TouchPad[3]))};
}

void StoreTouchView(XPatch& patch, bool linear) {
    StoreRelaxed(patch.TouchView, int32_t(linear ? 1 : 0));
}

} // namespace mv
