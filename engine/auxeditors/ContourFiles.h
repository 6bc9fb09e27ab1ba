#pragma once
// Contour files (".zqc", section [Contour]) and generator files (".zqg", section [Generator]):
// one contour's points and settings, or one generator's 128 amplitudes, as ini-style text with
// CR LF lines and "." decimals. A file is parsed into a value first and applied only whole, so
// a file that does not read leaves the part alone; every number is brought into the range the
// contour store and the generator synthesis can hold.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int kContourFileMaxBits = 13;
inline constexpr int kGeneratorAmplitudes = 128;

struct ContourFileValue {
    int32_t Bits = 7;
    int32_t Bandlimit = 0;
    int32_t MinWindow = 1;
    int32_t MaxWindow = 1;
    std::string Waveform;
    std::string Harmonics;
    std::vector<float> Points; // 2^Bits
};

struct GeneratorFileValue {
    int32_t Bits = 11; // 11 - Reduction
    int32_t Normalize = 1;
    std::string Harmonics;
    std::array<float, kGeneratorAmplitudes> Amplitudes{};
};

// The largest band-limit level a contour of 2^bits points may have under the engine setting
// MaxWindow (at least 1).
int32_t ContourWindowLimit(int32_t bits, int32_t maxWindowSetting);

// Bits 1..13 (0 and less read as 1), Bandlimit 0..255, both windows 1..the contour's limit with
// MinWindow <= MaxWindow, points that are not finite numbers 0. Missing keys keep the defaults:
// Bits 7, Bandlimit 0, MinWindow 1, MaxWindow the limit, empty texts, zero points.
ContourFileValue ParseContourFile(std::string_view text, int32_t maxWindowSetting);
// Reduction 0..3, Normalize 0 or 1, amplitudes that are not finite 0.
GeneratorFileValue ParseGeneratorFile(std::string_view text);

// Contour c takes the value: all 8,194 entries zeroed, the points stored, the guard entry set,
// marked not built.
void ApplyContourFile(XPatch& patch, int contour, const ContourFileValue& value);
// Generator g (1..4) takes the value; its wave is synthesised again by the next preparation.
void ApplyGeneratorFile(XPatch& patch, int generator, const GeneratorFileValue& value);

// The file texts of contour c and generator g. Line breaks inside expressions become blanks.
std::string ContourFileText(XPatch& patch, int contour);
std::string GeneratorFileText(const XPatch& patch, int generator);

// Read, parse, apply; false (the part unchanged) when the file cannot be read.
bool LoadContourFile(XPatch& patch, int contour, const std::string& path, int32_t maxWindowSetting);
bool LoadGeneratorFile(XPatch& patch, int generator, const std::string& path);
// Written to a temporary file first and renamed over the old one, so a failed save keeps it.
bool SaveContourFile(XPatch& patch, int contour, const std::string& path);
bool SaveGeneratorFile(const XPatch& patch, int generator, const std::string& path);

} // namespace mv
