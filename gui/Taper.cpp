/*
 * Converts between values and slider positions along a selectable curve. The public functions pass
 * a direction to taper, which scales the input to 0..1, applies the curve and scales the result
 * back to the range. The exponential and logarithmic functions are inverses for the same constant,
 * so a value survives the round trip up to rounding. Nothing here keeps state.
 */
#include "gui/Taper.h"

#include <cmath>
#include <numbers>

namespace mv {

long double ExpCurve(long double k, long double u) {
    // A constant of 0 would give 0/0 below; the straight line is the limit of the curve there.
    if (k == 0) return u;
    return std::expm1(u * k) / std::expm1(k);
}

long double LogCurve(long double k, long double u) {
    if (k == 0) return u;
    return std::log1p(std::expm1(k) * u) / k;
}

long double ExpCurveMirrored(long double k, long double u) {
    if (k == 0) return u;
    // This is ExpCurve turned about the middle: 1 - ExpCurve(k, 1 - u).
    return 1 - std::expm1((1 - u) * k) / std::expm1(k);
}

long double LogCurveMirrored(long double k, long double u) {
    if (k == 0) return u;
    return 1 - std::log1p(-std::expm1(k) * (u - 1)) / k;
}

namespace {

enum class Direction { ToPosition, ToValue };

long double curve(Direction d, uint8_t code, long double u) {
    const bool toPosition = d == Direction::ToPosition;
    if (code >= 1 && code <= 20) return toPosition ? ExpCurveMirrored(code, u) : LogCurveMirrored(code, u);
    if (code >= 21 && code <= 40) return toPosition ? ExpCurve(code - 20, u) : LogCurve(code - 20, u);
    if (code == 41) {
        const long double pi = std::numbers::pi_v<long double>;
        // For example, value 0.5 gives position 1/3, and position 1/3 gives 0.5 again.
        return toPosition ? 2 * std::asin(u) / pi : std::sin(u * pi / 2);
    }
    return u;
}

float taper(Direction d, float x, float lo, float hi, uint8_t code, bool symmetric) {
    if (x < lo || x > hi) return x;
    if (hi == lo) return x;
    bool negative = false;
    long double l = lo, h = hi, v = x;
    if (symmetric) {
        if (v < 0) {
            negative = true;
            v = -v;
            // A negative input is scaled by its own side: for -10..20 and x = -5, h becomes 10 and
            // u is 0.5.
            h = std::fabs(l);
        }
        l = 0;
    }
    // With symmetric set, x = 0 in a range such as -10..0 makes both bounds 0, which the earlier
    // test does not catch.
    if (h == l) return x;
    const long double u = (v - l) / (h - l);
    long double r = l + (h - l) * curve(d, code, u);
    if (negative) r = -r;
    return float(r);
}

} // namespace

float TaperValueToPosition(float x, float lo, float hi, uint8_t code, bool symmetric) {
    return taper(Direction::ToPosition, x, lo, hi, code, symmetric);
}

float TaperPositionToValue(float x, float lo, float hi, uint8_t code, bool symmetric) {
    return taper(Direction::ToValue, x, lo, hi, code, symmetric);
}

float TaperStepScale(float x, float lo, float hi, uint8_t taperCode, uint8_t controllerTaper,
                     bool symmetric) {
    // Written as a negation so that NaN also gives 0.
    if (!(x >= lo && x <= hi)) return 0.0f;
    long double l = lo, h = hi, v = x;
    if (symmetric) {
        if (v < 0) {
            v = -v;
            h = std::fabs(l);
        }
        l = 0;
    }
    const long double u = h == l ? v : (v - l) / (h - l);
    long double r = 1;
    if (controllerTaper >= 1 && controllerTaper <= 20)
        r = ExpCurveMirrored(taperCode, u);
    else if (controllerTaper >= 21 && controllerTaper <= 40)
        r = ExpCurve(int(taperCode) - 20, u);
    // The floor keeps relative input moving where the curve reaches 0, and the negated test turns
    // NaN into 0.1 too.
    if (!(r >= 0.1L)) r = 0.1L;
    return float(r);
}

} // namespace mv
