/*
 * Turns doubles into text, and text into integers and doubles. The pattern formatter expands the
 * value to its exact decimal digits, then rounds and trims that digit string itself; the general
 * one lets to_chars round to 15 digits and only places the decimal point or exponent. Both parsers
 * strip outer spaces and the sign by hand, require the rest of the text to be one number, and
 * write to the result only on success.
 */
#include "common/Numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/os/AsciiText.h"

namespace mv {
namespace {

bool isPlaceholder(char c) {
    return c == '#' || c == '0';
}

// Adds one unit at the last digit of a decimal digit string; true when it overflowed ("99" -> "00").
bool incrementDigits(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    // An empty string ends here too, which FormatDouble relies on: with no decimals the carry goes
    // straight to the whole part.
    return true;
}

} // namespace

std::string FormatDouble(std::string_view pattern, double x) {
    size_t first = pattern.find_first_of("#0");
    if (first == std::string_view::npos) return std::string(pattern);
    size_t last = pattern.find_last_of("#0.");
    std::string_view prefix = pattern.substr(0, first);
    std::string_view suffix = pattern.substr(last + 1);
    std::string_view body = pattern.substr(first, last + 1 - first);
    size_t point = body.find('.');
    std::string_view intPat = body.substr(0, point);
    std::string_view fracPat = point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
    int minInt = 0, minDec = 0, maxDec = 0;
    // Every placeholder from the first '0' on is forced, so "#0#" needs two whole digits; in the
    // fraction the last '0' sets the minimum, so ".0#0" needs three.
    if (size_t z = intPat.find('0'); z != std::string_view::npos)
        for (char c : intPat.substr(z)) minInt += isPlaceholder(c);
    for (size_t i = 0; i < fracPat.size(); ++i)
        if (isPlaceholder(fracPat[i])) {
            ++maxDec;
            if (fracPat[i] == '0') minDec = maxDec;
        }

    // The cap keeps frac[maxDec] inside the 1100 digits produced below.
    if (maxDec > 1000) maxDec = 1000;
    if (minDec > maxDec) minDec = maxDec;

    std::string out(prefix);
    if (std::isnan(x)) return out + "NAN" + std::string(suffix);
    if (std::isinf(x)) return out + (x < 0 ? "-INF" : "INF") + std::string(suffix);

    // The exact decimal expansion of a double has at most 1074 fraction digits; 1100 keeps every
    // digit that can decide a tie at the requested place.
    static constexpr int kExact = 1100;
    // Room for the largest double, 309 whole digits plus the point and 1100 decimals, so to_chars
    // cannot run out of space.
    std::string buf(2 * kExact, '\0');
    auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, kExact);
    buf.resize(size_t(res.ptr - buf.data()));
    size_t dot = buf.find('.');
    std::string intDigits = buf.substr(0, dot);
    std::string frac = buf.substr(dot + 1);
    std::string keep = frac.substr(0, size_t(maxDec));
    if (frac[size_t(maxDec)] >= '5') { // half away from zero on the magnitude
        // The carry runs from the fraction into the whole part: 9.96 with "0.0" keeps "9", sees
        // '6', turns both "9" strings into "0" and puts a '1' in front, giving "10.0".
        if (incrementDigits(keep) && incrementDigits(intDigits)) intDigits.insert(intDigits.begin(), '1');
    }
    while (static_cast<int>(keep.size()) > minDec && keep.back() == '0') keep.pop_back();
    // to_chars writes "0" before the point for 0.5; dropping it lets "#.#" give ".5", while "0.#"
    // pads it back to "0.5".
    size_t lead = intDigits.find_first_not_of('0');
    intDigits = lead == std::string::npos ? std::string() : intDigits.substr(lead);
    while (static_cast<int>(intDigits.size()) < minInt) intDigits.insert(intDigits.begin(), '0');

    bool zero = intDigits.find_first_not_of('0') == std::string::npos &&
                keep.find_first_not_of('0') == std::string::npos;
    if (x < 0 && !zero) out += '-';
    out += intDigits;
    if (!keep.empty()) out += '.' + keep;
    if (intDigits.empty() && keep.empty()) out += '0';
    out += suffix;
    return out;
}

std::string FormatFloatGeneral(double x) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    if (x == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::scientific, 14);
    std::string_view s(buf, size_t(res.ptr - buf));
    bool negative = s.front() == '-';
    if (negative) s.remove_prefix(1);
    size_t e = s.find('e');
    int exponent = 0;
    // from_chars accepts '-' but not '+', so the plus of "e+03" is stepped over.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // The exponent is taken after rounding to 15 digits, so 999999999999999.9 has become 1 with
    // exponent 15 and is written as "1E15".
    if (exponent >= -4 && exponent <= 14) {
        if (exponent < 0) {
            out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
        } else {
            size_t intLen = size_t(exponent) + 1;
            // With exponent 3 there are four whole places: digits "15" are padded to "1500",
            // digits "12345" are split into "1234.5".
            if (digits.size() <= intLen) {
                out += digits + std::string(intLen - digits.size(), '0');
            } else {
                out += digits.substr(0, intLen) + "." + digits.substr(intLen);
            }
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
    return out;
}

bool TryParseInt(std::string_view text, int32_t& out) {
    std::string_view s = os::trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    uint64_t value = 0;
    // The unsigned target makes from_chars refuse a second sign, as in "--5"; the check below also
    // refuses leftovers, as in "12.5".
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
    if (base == 16) {
        if (value > 0xFFFFFFFFull) return false;
        uint32_t bits = static_cast<uint32_t>(value);
        out = static_cast<int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    // The negative range reaches one further; the negation is done in 64 bits because 2147483648
    // does not fit in int32_t.
    if (value > (negative ? 2147483648ull : 2147483647ull)) return false;
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
    return true;
}

bool TryParseFloat(std::string_view text, double& out) {
    std::string_view s = os::trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars would accept "inf", "nan" and another '-', so the first character is checked
    // beforehand.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.')) return false;
    double value = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (p != s.data() + s.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // Underflow gives zero; overflow is not a number we can hold.
        bool tiny = s.find_first_of("eE") != std::string_view::npos &&
                    s.find('-', s.find_first_of("eE")) != std::string_view::npos;
        // A minus after the exponent mark means underflow: "1e-400" becomes 0, while "1e400"
        // fails.
        if (!tiny) return false;
        value = 0;
    } else if (ec != std::errc()) {
        return false;
    }
    out = negative ? -value : value;
    return true;
}

} // namespace mv
