#pragma once
// The grammar of typed numbers, shared by the value edits, the range edits and the value label:
// a decimal number ("." as separator, ".5" and "-.5" allowed), a hexadecimal number after "$"
// ("-$" for a negative one; with hexMode a bare text is hexadecimal too), and, where the field
// takes it, a note number after "#". Integer entry modes round halves to the even neighbour.
// Text that is no number, and a number no float can hold, raise EConvertError.
#include "gui/TParamKind.h"

#include <functional>
#include <string>
#include <string_view>

namespace mv {

struct EntryGrammar {
    bool HexMode = false;
    TParamKind Mode = TParamKind::SingleSingle;
    bool NoteForm = false;                 // "#" reads a note number
    std::function<float(float)> NoteValue; // note to value; null: the note's frequency
};

// The value of a trimmed text (empty: 0), unclamped.
float ParseEntryText(std::string_view text, const EntryGrammar& grammar);

// The keystroke sets of the numeric fields.
namespace entrykeys {
inline constexpr std::string_view Base = "\x01\x03\x08\x0d\x16"
                                         "0123456789";
inline constexpr std::string_view Hex = "$*ABCDEFabcdef";
inline constexpr std::string_view PasteDigits = "0123456789";
inline constexpr std::string_view PasteHex = "$ABCDEFabcdef";
} // namespace entrykeys

// Keeps the characters of text that are in allowed; returns whether anything was removed, and
// then the kept text trimmed.
bool FilterChars(std::string& text, std::string_view allowed);

// What the numeric fields take from the keyboard (the base keys, the sign, the given decimal keys
// in float modes, the hexadecimal keys in whole-number modes) and from a paste.
std::string TypedKeys(TParamKind mode, bool sign, std::string_view decimalKeys);
std::string PastedKeys(TParamKind mode, bool sign);

// A field's text after a toggle key, and where the caret goes.
struct EditedText {
    std::string Text;
    size_t Caret = 0;
};
// A prefix ("#", "$") starting the text is removed (caret 0), else put in front (caret 1).
EditedText TogglePrefix(const std::string& text, char prefix);
// A leading "-" is removed (caret 0), else put in front, the caret after it and after one of the
// prefixes that follows it: the sign always stands before the prefix.
EditedText ToggleSign(const std::string& text, std::string_view prefixes);

// A value clamped into lo .. hi, the lower bound tested first.
float ClampEntry(float value, double lo, double hi);

// A value as the fields show it: hexadecimal digits with hexMode, else by the picture format.
std::string ValueDisplayText(float value, bool hexMode, std::string_view format);

} // namespace mv
