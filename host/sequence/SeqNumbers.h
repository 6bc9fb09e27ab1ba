#pragma once
// Locale-free number text for the song compiler. Kept private to this library until the shared
// helpers (TryParseInt / TryParseFloat) are available; the calls then switch over one for one.

#include <cstdint>
#include <string_view>

namespace dv {

// Decimal, or hexadecimal after "$" or "0x", with an optional sign; the whole text must be a number.
// Hexadecimal texts take up to 32 bits and wrap into the signed range ("$FFFFFFFF" is -1).
bool SeqTryParseInt(std::string_view text, int32_t& value);

// A decimal number with "." as separator and an optional exponent; no infinities or NaNs.
bool SeqTryParseFloat(std::string_view text, double& value);

} // namespace dv
