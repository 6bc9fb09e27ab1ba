#pragma once
// The grammar of typed numbers, shared by the value edits, the range edits and the value label:
// a decimal number ("." as separator, ".5" and "-.5" allowed), a hexadecimal number after "$"
// ("-$" for a negative one; with hexMode a bare text is hexadecimal too), and, where the field
// takes it, a note number after "#". Integer entry modes round halves to the even neighbour.
// Text that is no number, and a number no float can hold, raise EConvertError.
#include "engine/gui/TParamKind.h"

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

} // namespace mv
