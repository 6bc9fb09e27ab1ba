#pragma once
// Number helpers of the value fields: rounding, safe truncation and the general decimal text.
#include <cstdint>
#include <string>

namespace mv {

// The nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double x);
// Truncation toward zero that never fails: NaN gives 0, values beyond the int32 range its bounds.
int32_t SafeTrunc(double x);
// The shortest decimal text that reads back as the same value: plain for decimal exponents
// -4..14, else "d.dddE[-]x" ("1.5E20", "1E-5"); "." as separator.
std::string GeneralText(double x);
std::string GeneralText(float x);

} // namespace mv
