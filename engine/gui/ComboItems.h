#pragma once
// The item-list grammar of the combos: one item a line, "caption#value". Lines are numbered from 0
// (every line counts); an item without a value part takes the value after the last one set, or
// its line number. Forms of the value part: "n" (a value, and the new last value), "+n" / "-n"
// (relative to the current base), "^..." (relative to the last value), "b@..." (relative to b, or
// to the line number - 1 when nothing stands before the at sign). Numbers are decimal or "$"
// hexadecimal. Lines that are empty or begin with "_" are dropped; "~" marks a line that the
// combos hiding tildes drop; "\#" is a literal "#" and leaves the line without a value part.
//
// A value part that is no number is no error: when the text after the line's last "#" reads as a
// value the caption runs up to that "#" (user names such as "Bright#2" stay whole), otherwise the
// whole line is the caption and the line number the value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

struct XComboItem {
    std::string Caption;
    int32_t Value = 0;
    friend bool operator==(const XComboItem&, const XComboItem&) = default;
};

// comboSort: sort by caption (ASCII case ignored, stable) and then, when the text holds a grave
// accent anywhere, remove every grave accent from the captions.
std::vector<XComboItem> ParseComboItems(std::string_view text, bool hideTilde, bool comboSort);

} // namespace mv
