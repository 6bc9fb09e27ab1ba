#pragma once
// The touch pad's point: pixels of the pad to a point in the unit square (Y grows upwards), and
// the point into the part's four touch cells (X and Y bipolar, X and Y unipolar), which the
// voices read as modulation sources while the pad is dragged.
#include <optional>

#include "engine/patch/XPatch.h"

namespace mv {

struct TouchPoint {
    double X = 0.5, Y = 0.5;
};

// The point under pixel (x, y) of a display w x h, the pixel clamped into the display; none for
// a display without extent (one pixel or less across).
std::optional<TouchPoint> TouchPointFromPixel(int x, int y, int width, int height);
// The pixel of a point: W1 x X and (1 - Y) x H1, truncated.
void TouchPixelOfPoint(const TouchPoint& point, int width, int height, int& px, int& py);

// Writes the four cells (each one relaxed store); X and Y are clamped to 0..1, NaN counts as 0.5.
void StoreTouchPoint(XPatch& patch, TouchPoint point);
// The stored point (TouchX, TouchY).
TouchPoint StoredTouchPoint(const XPatch& patch);
void StoreTouchView(XPatch& patch, bool linear);

} // namespace mv
