#pragma once
// Number texts of every file the system writes or reads: "." as decimal separator, no
// thousands separator, independent of the process locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

// The float pattern nearly every file uses.
inline constexpr std::string_view kFloatPattern = "######0.#######";

// Formats by a digit pattern: '0' forces a digit, '#' allows one, one optional '.'; text before
// the first and after the last placeholder is copied. Rounds half away from zero on the exact
// binary value (0.00390625 with seven decimals gives "0.0039063"). A result that rounds to zero
// carries no sign. NaN and infinities give "NAN", "INF" and "-INF".
std::string FormatDouble(std::string_view pattern, double x);

// The general form with 15 significant digits: fixed notation for decimal exponents -4..14,
// otherwise "d.dddE[-]x" ("1E20", "1.5E-7"); trailing zeros are removed.
std::string FormatFloatGeneral(double x);

// Integer text: optional surrounding white space, an optional sign, then decimal digits or "$"
// (also "0x") and up to eight hexadecimal digits (which wrap into the signed range as the
// 32-bit pattern, so "$FFFFFFFF" is -1). Decimal values outside 32 bits fail.
bool TryParseInt(std::string_view text, int32_t& out);
// Float text with "." only: optional surrounding white space, sign, digits, exponent.
// "INF", "NAN" and hexadecimal floats are refused.
bool TryParseFloat(std::string_view text, double& out);

} // namespace mv
