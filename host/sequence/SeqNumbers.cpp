/*
 * Parses integers and decimal numbers without using the locale. Both parsers accept the whole text
 * or nothing: on failure they return false and leave value as it was.
 */
#include "host/sequence/SeqNumbers.h"

#include <charconv>
#include <cmath>

namespace dv {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

bool SeqTryParseInt(std::string_view text, int32_t& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    bool hex = false;
    if (!text.empty() && text[0] == '$') {
        hex = true;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // The sign is already gone here, so "-0x10" is read as -16. A bare "0x" stays decimal and
        // fails at the "x".
        hex = true;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    if (hex) {
        // Leading zeros count towards the eight digits.
        if (text.size() > 8) return false;
        uint32_t v = 0;
        for (char c : text) {
            int d = HexDigit(c);
            if (d < 0) return false;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        if (negative) v = 0u - v;
        value = static_cast<int32_t>(v);
        return true;
    }
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Lets 2147483648 through because a minus may still make it INT32_MIN; the range test
        // below rejects it without one. Stopping here also keeps v from overflowing on long texts.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool SeqTryParseFloat(std::string_view text, double& value) {
    // std::from_chars does not take a leading plus.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    // Only digits, one sign, one "." and an exponent may appear; this keeps out "INF", "NAN" and hex.
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!ok) return false;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // A text with a valid start, such as "1.5.2", fails because end stops short of its last
    // character.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

} // namespace dv
