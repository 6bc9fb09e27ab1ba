#include "engine/patch/Biquad.h"

#include <cmath>

#include "common/CommonUnit.h"

namespace mv {

BiquadCoefficients ComputeBiquad(int type, float gain, float width, float frequency, float rate) {
    switch (type) {
    case 9:
        return {1, 0, 0, 0, 0};
    case 10:
        return {0.5f, 0.5f, 0, 0, 0};
    case 11:
        return {1.0f / 3, 1.0f / 3, 1.0f / 3, 0, 0};
    case 12:
        return {0, 1, 0, 0, 0};
    case 13:
        return {0, 0, 1, 0, 0};
    case 14:
        return {0, 0.5f, 0.5f, 0, 0};
    default:
        break;
    }
    if (type < 1 || type > 8 || !(rate > 0)) return {0, 0, 0, 0, 0};
    const double q = FastPow2(3.0f * width);
    const double f = std::max<double>(frequency, type <= 2 ? 1.0 : 10.0);
    const double w = 2.0 * M_PI * f / rate;
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / (2.0 * q);
    const double a = std::pow(10.0, 16.0 * gain / 40.0);
    const double ra = std::sqrt(a);
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
    case 1:
        b0 = q * alpha, b1 = 0, b2 = -q * alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 2:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 3:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 4:
        b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 5:
        b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a, a0 = 1 + alpha / a, a1 = -2 * c,
        a2 = 1 - alpha / a;
        break;
    case 6:
        b0 = a * ((a + 1) - (a - 1) * c + 2 * ra * alpha);
        b1 = 2 * a * ((a - 1) - (a + 1) * c);
        b2 = a * ((a + 1) - (a - 1) * c - 2 * ra * alpha);
        a0 = (a + 1) + (a - 1) * c + 2 * ra * alpha;
        a1 = -2 * ((a - 1) + (a + 1) * c);
        a2 = (a + 1) + (a - 1) * c - 2 * ra * alpha;
        break;
    case 7:
        b0 = a * ((a + 1) + (a - 1) * c + 2 * ra * alpha);
        b1 = -2 * a * ((a - 1) + (a + 1) * c);
        b2 = a * ((a + 1) + (a - 1) * c - 2 * ra * alpha);
        a0 = (a + 1) - (a - 1) * c + 2 * ra * alpha;
        a1 = 2 * ((a - 1) - (a + 1) * c);
        a2 = (a + 1) - (a - 1) * c - 2 * ra * alpha;
        break;
    case 8:
        b0 = 1 - alpha, b1 = -2 * c, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    }
    return {float(b0 / a0), float(b1 / a0), float(b2 / a0), float(a1 / a0), float(a2 / a0)};
}

} // namespace mv
