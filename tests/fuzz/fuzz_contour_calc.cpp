// The contour calculator: any text, with indexed names Y[..], Z[..], Y{..}, Z{..} nested as deep as
// the text likes, either fills every element with a finite number or throws and leaves every
// element as it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "engine/auxeditors/ContourCalc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int n = 1 << (data[0] % 8);
    const int stride = 1 + (data[0] >> 7);
    std::vector<float> values(size_t(n * stride + 2));
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(std::sin(double(i) * 0.7)) * 2.0f;
    const std::vector<float> before = values;
    static mv::ContourCalculator calc;
    try {
        calc.Run(text, {values.data(), 1, stride, n});
    } catch (const std::exception&) {
        if (values != before) std::abort();
        return 0;
    }
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[size_t(1 + i * stride)])) std::abort();
    // Only the elements change.
    if (values[0] != before[0] || values.back() != before.back()) std::abort();
    return 0;
}
