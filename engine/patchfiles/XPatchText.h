#pragma once
// The text of a patch file as the writer builds it, front to back: a section appears when its
// first key arrives, keys stand in the order they are put, every line ends in CR LF and one
// empty line separates two sections. Text that would break the line structure is cleaned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

class XPatchText {
public:
    // The section the next keys go into; it is written only if one arrives.
    void Section(std::string_view name);
    // Appends key=value to the current section. Line breaks in the value become blanks.
    void Put(std::string_view key, std::string_view value);
    // Whether a free name (of a list line) reads back as the same key; names that would read
    // as a section header, a comment or nothing are not written.
    static bool UsableKey(std::string_view key);

    const std::string& Text() const { return text_; }
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
    std::string pending_;
    bool open_ = false; // the current section has its header
};

// Value texts. Floats use "######0.#######" (seven decimals rounded half away from zero on the
// exact value, trailing zeros and a bare point dropped, no exponent, "0" never signed), the
// same text FormatSingle gives, without its general-pattern cost.
std::string PatchFloatText(float x);
// The same text into buf, without allocating; its length.
inline constexpr size_t kPatchFloatChars = 64;
size_t PatchFloatChars(float x, char (&buf)[kPatchFloatChars]);
// The value that the text of x reads back as (and whose own text reads back as itself): what a
// patch holds where it saves x. Finite values only change (by less than 10^-7); allocates nothing.
float PatchFloatAsText(float x);
// Whether two values are written as the same text. A file tells apart only what its texts do: a
// line written where the texts differ and left out where they do not survives load and save.
bool SamePatchFloatText(float a, float b);
// The value a patch file holds for x: a NaN is 0 and an infinity the largest float of its sign,
// as the reader reads them back, so a saved patch loads and saves again unchanged.
float HeldPatchFloat(float x);
std::string PatchIntText(int32_t n);

} // namespace mv
