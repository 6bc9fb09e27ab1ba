#pragma once
// Small helpers every part of the engine (and the host) links: number and path texts, fast
// conversions, the process-wide random generator, note frequencies and raw block allocation.
#include "platform/simd/FloatTruncate.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mv {

// Raised by the integer conversion of user text.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Text and numbers ----------------------------------------------------------------------
// "0".."256"; other numbers give their decimal text.
const std::string& NumberText(int n);
std::string TrimWithTrailingChar(std::string_view text, char ch);
std::string ExtractFileTitle(std::string_view path);
std::string ExtractTrimmedFileTitle(std::string_view path);
std::string TrimmedLeft(std::string_view text, size_t n);
std::string TrimmedRest(std::string_view text, size_t n);
std::string Trim(std::string_view text); // removes characters below 33 at both ends
std::string FormatSingle(std::string_view format, float x);
std::string ZeroPadInt(int32_t n, int width);
std::string HexText(int32_t n);
int32_t HexToInt(std::string_view text); // throws EConvertError
inline int32_t IfThenInt(bool flag, int32_t a, int32_t b) {
    return flag ? a : b;
}
inline std::string IfThenStr(bool flag, std::string_view s1, std::string_view s2) {
    return std::string(flag ? s1 : s2);
}
inline int32_t IntMax(int32_t a, int32_t b) {
    return a > b ? a : b;
}
inline int32_t IntMin(int32_t a, int32_t b) {
    return a < b ? a : b;
}

// ---- Fast numeric helpers (branch-free, used per sample) -----------------------------------
// Truncation toward zero; out-of-range and NaN give INT32_MIN as the SSE conversion does.
inline int32_t TruncToInt(float x) {
    return TruncFloatBySse(x);
}
inline int32_t IntMaxOfTrunc(int32_t a, float x) {
    return IntMax(a, TruncToInt(x));
}
void TakeFrac(double& x);
// 2^x with a quadratic for the fraction taken toward zero: exact at whole and half numbers, up to
// 2.5 % low just below a whole number for x > 0 and up to 7.1 % high just above one for x < 0.
inline float FastPow2(float x) {
    const int32_t i = TruncToInt(x);
    const float f = x - float(i);
    const float p = 1.0f + 0.70710677f * f + 0.24264069f * f * f;
    return std::bit_cast<float>(std::bit_cast<uint32_t>(p) + (static_cast<uint32_t>(i) << 23));
}

// ---- Tuning --------------------------------------------------------------------------------
void SetTuningBase(int32_t baseNote, double basePitch); // defaults 69 and 440.0
float NoteToFrequency(float note);
void InitNoteFrequencies();
float NoteFrequency(int note); // the table filled by InitNoteFrequencies, note clamped to 0..136

int32_t NextPrime(int32_t x);

// ---- Process-wide xorshift generator -------------------------------------------------------
// One step; r becomes a value in [1.0, 2.0).
void XorShiftRandom(float& r);
// A zero seed would stall the generator for good, so it is replaced by a fixed odd constant.
void SeedXorShift(uint32_t seed);
uint32_t XorShiftState();

bool HasSSE3();
int64_t CounterFrequency();
void EmptyProc();

// ---- Raw blocks ----------------------------------------------------------------------------
// The owner keeps the raw pointer p and frees it with FreeBlock.
void AllocZeroed(void*& p, size_t size);
void ReallocZeroed(void*& p, size_t size);
void* AlignedAlloc(void*& p, size_t size); // 16-byte aligned pointer inside p, or null
void FreeBlock(void*& p);

// ---- Paths relative to a base file ("@" marks a path below the base's folder) --------------
std::string MakeRelativePath(std::string_view path, std::string_view base);
std::string ExpandRelativePath(std::string_view path, std::string_view base);
std::string MakeRelativeBackslashPath(std::string_view path, std::string_view base);
std::string ExpandRelativeBackslashPath(std::string_view path, std::string_view base);
// The folder part of a path with its final separator ("\" or "/"), or "".
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);

// ---- Keyboard and windows ------------------------------------------------------------------
int16_t ReadKeyState(int virtualKey);
int16_t ReadAsyncKeyState(int virtualKey);

struct FormGeometry {
    int left = 0, top = 0, width = 0, height = 0;
    bool dialogBorder = false;
};
// The new left and top that keep the form inside the primary monitor's work area.
FormGeometry KeepOnScreen(FormGeometry form);

} // namespace mv
