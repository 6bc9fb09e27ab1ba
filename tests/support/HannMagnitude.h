#pragma once
// The magnitude of one frequency in a rendered record, for tests that look for a pitch at the
// plug-in's outputs.
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace mvtest {

// |X(f)| of a Hann-windowed record.
inline double HannMagnitude(const std::vector<float>& x, double f, double rate) {
    std::complex<double> acc = 0.0, e = 1.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i) {
        acc += double(x[i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1))) * e;
        e *= step;
    }
    return std::abs(acc);
}

} // namespace mvtest
