/*
 * Builds the text of a patch file and turns numbers into the texts it holds. Section only
 * remembers a name; the first Put after it writes the header, so a section without keys leaves no
 * trace. PatchFloatChars does the float formatting, PatchFloatText wraps it in a string, and
 * PatchFloatAsText sends the text back through PatchFloat to find the value a reload gives.
 */
#include "engine/patchfiles/XPatchText.h"

#include "engine/patchfiles/TReadPatchFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace mv {
namespace {

void AppendClean(std::string& out, std::string_view s) {
    for (char c : s) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

constexpr uint64_t kScale = 10000000; // seven decimals

} // namespace

std::string PatchIntText(int32_t n) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

float HeldPatchFloat(float x) {
    if (std::isnan(x)) return 0.0f;
    return std::clamp(x, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

size_t PatchFloatChars(float x, char (&buf)[kPatchFloatChars]) {
    const auto put = [&](std::string_view t) {
        std::memcpy(buf, t.data(), t.size());
        return t.size();
    };
    if (std::isnan(x)) return put("NAN");
    if (std::isinf(x)) return put(x < 0 ? "-INF" : "INF");
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const bool negative = (bits >> 31) != 0;
    int exponent = int((bits >> 23) & 0xFF);
    uint64_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0)
        exponent = 1;
    else
        mantissa |= 0x800000;
    // 150 is the exponent bias 127 plus the 23 fraction bits. For 0.5 the mantissa is 2^23 and
    // shift is 24, so q becomes 5000000 and the text 0.5.
    const int shift = 150 - exponent; // |x| = mantissa / 2^shift
    char* p = buf;
    if (negative) *p++ = '-';
    if (shift <= 0) { // an integer of 2^24 or more: every digit is exact
        auto r = std::to_chars(p, buf + kPatchFloatChars, std::fabs(double(x)), std::chars_format::fixed, 0);
        return size_t(r.ptr - buf);
    }
    // |x| * 10^7 rounded half away from zero; the product stays below 2^48.
    const uint64_t scaled = mantissa * kScale;
    uint64_t q = 0;
    // From 64 on the shift itself would be undefined, and a product below 2^48 rounds to 0 there
    // anyway.
    if (shift < 64) {
        q = scaled >> shift;
        const uint64_t rest = scaled & ((uint64_t(1) << shift) - 1);
        if (rest >= (uint64_t(1) << (shift - 1))) ++q;
    }
    // put writes at the start of buf, over a minus already there, so -0 and tiny negative values
    // lose their sign.
    if (q == 0) return put("0");
    auto r = std::to_chars(p, buf + kPatchFloatChars, q / kScale);
    p = r.ptr;
    uint64_t frac = q % kScale;
    if (frac) {
        char digits[7];
        // Filled from the back, so zeros right after the point stay: 0.05 gives 0500000, which is
        // cut to 05.
        for (int i = 6; i >= 0; --i, frac /= 10) digits[i] = char('0' + frac % 10);
        int n = 7;
        while (digits[n - 1] == '0') --n;
        *p++ = '.';
        for (int i = 0; i < n; ++i) *p++ = digits[i];
    }
    return size_t(p - buf);
}

std::string PatchFloatText(float x) {
    char buf[kPatchFloatChars];
    return std::string(buf, PatchFloatChars(x, buf));
}

float PatchFloatAsText(float x) {
    // A value whose text reads back as a neighbour may write that neighbour's text in turn: a few
    // rounds find the value that reads back as itself.
    for (int round = 0; round < 4 && std::isfinite(x); ++round) {
        char buf[kPatchFloatChars];
        const float back = PatchFloat(std::string_view(buf, PatchFloatChars(x, buf)));
        // Compared by bits, because -0 equals 0 yet is written as 0 and has to come back without
        // its sign.
        if (std::bit_cast<uint32_t>(back) == std::bit_cast<uint32_t>(x)) break;
        x = back;
    }
    return x;
}

bool SamePatchFloatText(float a, float b) {
    return PatchFloatText(a) == PatchFloatText(b);
}

void XPatchText::Section(std::string_view name) {
    pending_.assign(name);
    // Naming the same section again also starts a new header.
    open_ = false;
}

void XPatchText::Put(std::string_view key, std::string_view value) {
    if (!open_) {
        if (!text_.empty()) text_ += "\r\n";
        text_ += '[';
        AppendClean(text_, pending_);
        text_ += "]\r\n";
        open_ = true;
    }
    AppendClean(text_, key);
    text_ += '=';
    AppendClean(text_, value);
    text_ += "\r\n";
}

bool XPatchText::UsableKey(std::string_view key) {
    if (key.empty()) return false;
    // As unsigned values, bytes from 0x80 up pass the blank test below, which a negative signed
    // char would fail.
    const unsigned char first = static_cast<unsigned char>(key.front());
    const unsigned char last = static_cast<unsigned char>(key.back());
    if (first <= ' ' || last <= ' ') return false; // the reader trims names
    if (key.front() == '[' || key.front() == ';' || key.front() == '#') return false;
    for (char c : key)
        if (c == '\r' || c == '\n' || c == '=') return false;
    return true;
}

} // namespace mv
