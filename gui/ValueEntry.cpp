/*
 * Turns typed text into a number and edits the text of numeric fields. ParseEntryText trims the
 * input, picks hexadecimal, note or decimal reading by prefix, then rounds for the integer modes
 * and rejects what is not finite. The key sets and FilterChars limit which characters get in, and
 * the toggles return new text with a caret position. The functions keep no state, so the caller
 * passes the mode and flags on each call.
 */
#include "gui/ValueEntry.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "gui/ValueText.h"

#include <cmath>

namespace mv {
namespace {

[[noreturn]] void invalid(std::string_view s) {
    throw EConvertError("\"" + std::string(s) + "\" is not a valid number");
}

double decimal(std::string s, bool integerMode) {
    if (s.rfind("-.", 0) == 0)
        s.insert(1, "0");
    else if (!s.empty() && s.front() == '.')
        s.insert(0, "0");
    // In the float branch a lone minus counts as 0, so a half-typed number does not raise; integer
    // modes pass it to the parser.
    if (!integerMode && s == "-") return 0.0;
    double v = 0.0;
    if (!TryParseFloat(s, v)) invalid(s);
    return v;
}

} // namespace

float ParseEntryText(std::string_view text, const EntryGrammar& g) {
    std::string s = Trim(text);
    const bool integerMode = IsIntegerEntry(g.Mode);
    double v = 0.0;
    if (!s.empty()) {
        // In hex mode "1F" becomes "$1F" and "-1F" becomes "-$1F". Text starting with "#" gets the
        // "$" as well, so notes are not read in this mode.
        if (g.HexMode && s.rfind('$', 0) != 0 && s.rfind("-$", 0) != 0) {
            if (s.front() == '-')
                s.insert(1, "$");
            else
                s.insert(0, "$");
        }
        if (s.rfind('$', 0) == 0 || s.rfind("-$", 0) == 0) {
            v = double(HexToInt(s));
        } else if (s.rfind('#', 0) == 0 || s.rfind("-#", 0) == 0) {
            if (!g.NoteForm) invalid(s);
            float note = 0.0f;
            if (s != "#" && s != "-#") {
                // Erasing the "#" keeps the sign: "-#12" is read as note -12. A bare "#" or "-#"
                // stays note 0.
                s.erase(s.find('#'), 1);
                const double n = decimal(s, false);
                note = float(n);
                // A number that fits a double can still overflow to infinity when narrowed to
                // float.
                if (!std::isfinite(note)) invalid(text);
            }
            v = g.NoteValue ? double(g.NoteValue(note)) : double(NoteToFrequency(note));
        } else {
            v = decimal(s, integerMode);
        }
    }
    if (integerMode) v = RoundHalfEven(v);
    const float result = float(v);
    if (!std::isfinite(result)) invalid(text);
    return result;
}

bool FilterChars(std::string& text, std::string_view allowed) {
    std::string kept;
    for (char c : text)
        if (allowed.find(c) != std::string_view::npos) kept += c;
    // Equal sizes mean nothing was dropped; the text then stays as it was, outer blanks included.
    if (kept.size() == text.size()) return false;
    text = Trim(kept);
    return true;
}

namespace {

bool floatMode(TParamKind k) {
    return k == TParamKind::SingleSingle || k == TParamKind::SingleInteger;
}

} // namespace

std::string TypedKeys(TParamKind mode, bool sign, std::string_view decimalKeys) {
    std::string keys(entrykeys::Base);
    if (sign) keys += '-';
    if (floatMode(mode)) keys += decimalKeys;
    // SingleInteger passes both this test and floatMode, so it takes the decimal keys and the
    // hexadecimal ones.
    if (mode != TParamKind::SingleSingle) keys += entrykeys::Hex;
    return keys;
}

std::string PastedKeys(TParamKind mode, bool sign) {
    std::string keys(entrykeys::PasteDigits);
    if (sign) keys += '-';
    if (floatMode(mode)) keys += '.';
    if (mode != TParamKind::SingleSingle) keys += entrykeys::PasteHex;
    return keys;
}

EditedText TogglePrefix(const std::string& text, char prefix) {
    if (!text.empty() && text.front() == prefix) return {text.substr(1), 0};
    return {prefix + text, 1};
}

EditedText ToggleSign(const std::string& text, std::string_view prefixes) {
    if (!text.empty() && text.front() == '-') return {text.substr(1), 0};
    const bool prefixed = !text.empty() && prefixes.find(text.front()) != std::string_view::npos;
    // "$1F" with "$" among the prefixes becomes "-$1F" with the caret at 2; "12" becomes "-12"
    // with the caret at 1.
    return {"-" + text, prefixed ? size_t(2) : size_t(1)};
}

float ClampEntry(float value, double lo, double hi) {
    // The comparison is made in double, so bounds are not rounded before the test; NaN fails both
    // tests and is returned unchanged.
    if (double(value) < lo) return float(lo);
    if (double(value) > hi) return float(hi);
    return value;
}

std::string ValueDisplayText(float value, bool hexMode, std::string_view format) {
    // Hexadecimal display drops the fraction, so 31.9 shows as 31 would.
    if (hexMode) return HexText(SafeTrunc(value));
    return FormatSingle(format, value);
}

} // namespace mv
