#pragma once
// Numbers and times of the track language, and the position texts of the sequencer.

#include <cstdint>
#include <string>
#include <string_view>

namespace dv {

constexpr int32_t kClocksPerQuarter = 24;
constexpr int32_t kClocksPerBar = 96;

// num / den rounded to the nearest integer, halves to even (den > 0).
int64_t RoundDiv(int64_t num, int64_t den);

// The text up to the first of "!", ")", ">", "]", "}"; empty gives def; otherwise a decimal or
// "$" hexadecimal integer. Throws SeqParseError with the conversion's message.
int32_t ParseInt(std::string_view text, int32_t def);
// The same with a decimal number ("." separator).
float ParseFloat(std::string_view text, float def);

// bars:quarters.clocks as a count of clocks: ":" makes the number before it bars and the next one
// quarters, "." makes the number before it quarters and the next one clocks; a lone number counts
// clocks.
int64_t PositionClocks(std::string_view text);

// A time text in samples: note names, bars:quarters.clocks, "#" samples, "%" clock fractions,
// a trailing "." for dotted, a leading "-" (negated when allowed, else raw samples).
// previous is given back in whole clocks for an empty text; stretch is a percentage.
int32_t ParseTime(std::string_view text, int32_t previous, int32_t stretch, bool negativesAllowed,
                  int32_t samplesPerClock);

// "bar:quarter[.clock]" counted from 0, or "?" without a clock length.
std::string FormatPosition(int64_t samples, int32_t samplesPerClock);
// x scaled by factor in single precision, truncated toward zero, held inside int32 (tempo and rate
// changes rescale every time of a song so).
int32_t ScaleSamples(int32_t x, double factor);

// "minutes:seconds" with two-digit seconds.
std::string FormatMinutes(int64_t samples, double sampleRate);

} // namespace dv
