/*
 * Rounds, truncates and prints numbers for the value fields. GeneralText handles NaN, infinity and
 * zero first, then lets std::to_chars produce the shortest scientific text, which format
 * rearranges into plain or exponent notation.
 */
#include "gui/ValueText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace mv {
namespace {

// Digits and decimal exponent from a shortest scientific text such as "-1.5e+20".
std::string format(const char* first, const char* last) {
    std::string s(first, last);
    std::string sign;
    if (!s.empty() && s.front() == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    const size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    const int exponent = std::stoi(s.substr(e + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits == "0") return "0";
    if (exponent < -4 || exponent > 14) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        return out + "E" + std::to_string(exponent);
    }
    std::string out;
    if (exponent < 0) {
        // "1.5e-03" has digits "15" and exponent -3, so two zeros go in: "0.0015".
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else if (size_t(exponent) + 1 >= digits.size()) {
        // "1.5e+05" needs six digits, so four zeros follow "15": "150000".
        out = digits + std::string(size_t(exponent) + 1 - digits.size(), '0');
    } else {
        out = digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
    }
    return sign + out;
}

template <class T>
std::string general(T x) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    // Negative zero compares equal too, so no "-0" appears.
    if (x == 0) return "0";
    char buf[64];
    // Converting in the caller's own type matters: 0.1f prints as "0.1", while widened to double
    // it would need many more digits.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    return format(buf, r.ptr);
}

} // namespace

double RoundHalfEven(double x) {
    // Halves go to even under the default floating-point rounding mode, which nearbyint follows.
    return std::nearbyint(x);
}

int32_t SafeTrunc(double x) {
    if (std::isnan(x)) return 0;
    // The bounds are tested before the cast, because converting an out-of-range double to int32_t
    // is undefined.
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(x);
}

std::string GeneralText(double x) {
    return general(x);
}

std::string GeneralText(float x) {
    return general(x);
}

} // namespace mv
