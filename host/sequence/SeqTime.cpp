/*
 * Converts between the song's time texts and sample counts. ParseTime handles note names, raw
 * samples and fractions of a clock itself and passes other texts to PositionClocks, which reads
 * its parts with ParseInt. Results go through CheckedTime, and malformed or out-of-range input
 * ends in a SeqParseError. FormatPosition and FormatMinutes go the other way, for display.
 */
#include "host/sequence/SeqTime.h"

#include "common/Numbers.h"
#include "host/sequence/SequenceError.h"
#include "host/sequence/TrackText.h"
#include "platform/os/AsciiText.h"

#include <cmath>
#include <cstdlib>

namespace dv {

namespace {

// Drops a closing bracket or "!" and all that follows, so "12) x" is read as 12; if nothing is
// left, the callers return their default.
std::string_view CutAtBracket(std::string_view text) {
    size_t p = text.find_first_of("!)>]}");
    return os::trimmed(p == std::string_view::npos ? text : text.substr(0, p));
}

struct TimeName {
    std::string_view name;
    int32_t clocks;
};

constexpr TimeName kTimeNames[] = {{"Q", 24}, {"E", 12},  {"X", 6},    {"T", 3},    {"H", 48},
                                   {"F", 96}, {"D", 192}, {"DD", 384}, {"DQ", 768}, {"QQ", 1536}};

// INT32_MIN is refused too, so a returned time can be negated without overflow.
int32_t CheckedTime(int64_t value, std::string_view text) {
    if (value > INT32_MAX || value < -static_cast<int64_t>(INT32_MAX))
        throw SeqParseError("Invalid Time: " + std::string(text));
    return static_cast<int32_t>(value);
}

} // namespace

// Rounds to the nearest integer, halves to the even one: 5/2 gives 2 and 7/2 gives 4. For -5/2 the
// floor step gives -3 with remainder 1, and the tie then moves it to -2. den must be positive.
int64_t RoundDiv(int64_t num, int64_t den) {
    int64_t q = num / den;
    int64_t r = num % den;
    if (r < 0) { // floor division
        q -= 1;
        r += den;
    }
    int64_t twice = 2 * r;
    if (twice > den || (twice == den && (q & 1) != 0)) q += 1;
    return q;
}

// The unit of the last number depends on the separators before it: "5" is five clocks, "2:1" two
// bars and a quarter, "2:1.6" six clocks more. An empty part counts as 0.
int64_t PositionClocks(std::string_view text) {
    int64_t clocks = 0;
    int64_t unit = 1;
    if (size_t colon = text.find(':'); colon != std::string_view::npos) {
        clocks += int64_t(ParseInt(text.substr(0, colon), 0)) * kClocksPerBar;
        text = text.substr(colon + 1);
        unit = kClocksPerQuarter;
    }
    if (size_t dot = text.find('.'); dot != std::string_view::npos) {
        clocks += int64_t(ParseInt(text.substr(0, dot), 0)) * kClocksPerQuarter;
        text = text.substr(dot + 1);
        unit = 1;
    }
    return clocks + int64_t(ParseInt(text, 0)) * unit;
}

int32_t ParseInt(std::string_view text, int32_t def) {
    std::string_view t = CutAtBracket(text);
    if (t.empty()) return def;
    int32_t v = 0;
    if (!mv::TryParseInt(t, v)) throw SeqParseError("\"" + std::string(t) + "\" is an invalid integer");
    return v;
}

float ParseFloat(std::string_view text, float def) {
    std::string_view t = CutAtBracket(text);
    if (t.empty()) return def;
    double v = 0;
    // Tested before the cast, as a double beyond the float range has no defined conversion.
    if (!mv::TryParseFloat(t, v) || std::fabs(v) > 3.4028234663852886e38)
        throw SeqParseError("\"" + std::string(t) + "\" is an invalid float");
    return static_cast<float>(v);
}

int32_t ParseTime(std::string_view text, int32_t previous, int32_t stretch, bool negativesAllowed,
                  int32_t samplesPerClock) {
    const int64_t spc = samplesPerClock < 1 ? 1 : samplesPerClock;
    std::string_view t = os::trimmed(text);
    bool negate = false;
    if (!t.empty() && t[0] == '-') {
        // A lone "-" stands for "as before", like an empty text.
        if (t.size() == 1) {
            t = {};
        } else if (!negativesAllowed) {
            // Here the number is taken as samples, without clock length or stretch: "-48" gives
            // 48.
            return CheckedTime(-static_cast<int64_t>(ParseInt(t, 0)), text);
        } else {
            negate = true;
            t = os::trimmed(t.substr(1));
        }
    }
    if (!t.empty() && t.back() == ')') t = os::trimmed(t.substr(0, t.size() - 1));
    const int64_t sign = negate ? -1 : 1;
    // The previous time is cut to whole clocks: 1000 samples at 882 per clock become 882.
    if (t.empty()) return CheckedTime(sign * (previous / spc * spc), text);

    bool dotted = false;
    if (t.back() == '.') {
        dotted = true;
        t.remove_suffix(1);
    }

    int64_t clocks = -1;
    // The dot is removed before this lookup, so "Q." is found as "Q" and lengthened later.
    for (const TimeName& n : kTimeNames)
        if (t == n.name) clocks = n.clocks;
    if (clocks < 0) {
        if (!t.empty() && t[0] == '#') {
            int64_t n = ParseInt(t.substr(1), 0);
            // "#" counts samples directly, at least 1, and skips both the dot and the stretch.
            return CheckedTime(sign * (n < 1 ? 1 : n), text);
        }
        if (!t.empty() && t[0] == '%') {
            int64_t n = ParseInt(t.substr(1), 0);
            if (n == 0) n = 1;
            // "%" takes a fraction of one clock: "%4" at 882 samples is 220.5, rounded to 220. A
            // negative divisor gives one sample.
            int64_t v = n > 0 ? RoundDiv(spc, n) : 1;
            return CheckedTime(sign * (v < 1 ? 1 : v), text);
        }
        clocks = PositionClocks(t);
    }
    // Half is cut to whole clocks, so "Q." is 36 but "T." is 4.
    if (dotted) clocks += clocks / 2;
    // Guard the products below; anything this large is out of range anyway.
    if (std::llabs(clocks) > (int64_t(1) << 40) || std::abs(stretch) > (1 << 20))
        throw SeqParseError("Invalid Time: " + std::string(text));
    // stretch is a percentage: 24 clocks at 150 become 36. Rounding happens in clocks, so the
    // result stays a whole number of them.
    clocks = RoundDiv(clocks * stretch, 100);
    if (clocks < 0) clocks = 0;
    return CheckedTime(sign * clocks * spc, text);
}

std::string FormatPosition(int64_t samples, int32_t samplesPerClock) {
    const int64_t bar = int64_t(samplesPerClock) * kClocksPerBar;
    const int64_t quarter = int64_t(samplesPerClock) * kClocksPerQuarter;
    if (bar <= 0) return "?";
    const int64_t within = std::llabs(samples) % bar;
    std::string s = std::to_string(samples / bar);
    s += ':';
    s += std::to_string(within / quarter);
    // Samples short of a full clock are dropped, and a clock of 0 is left out of the text.
    const int64_t clock = within % quarter / samplesPerClock;
    if (clock != 0) {
        s += '.';
        s += std::to_string(clock);
    }
    return s;
}

std::string FormatMinutes(int64_t samples, double sampleRate) {
    if (!(sampleRate > 0)) return "?";
    const int64_t totalSeconds = static_cast<int64_t>(std::llabs(samples) / sampleRate);
    const int64_t seconds = totalSeconds % 60;
    // The sign depends on whole seconds, so less than a second before the start reads "0:00", not
    // "-0:00".
    std::string s = samples < 0 && totalSeconds != 0 ? "-" : "";
    s += std::to_string(totalSeconds / 60) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds);
    return s;
}

} // namespace dv
