/*
 * Reads one line of text into a knob row, position fields, group bits and a name, and turns a
 * position field into a coordinate. ParseCustomPageLine only cuts out YField and XField as text;
 * ApplyPositionField evaluates one such field against the cursor and control sizes its caller
 * passes in. Neither keeps state between calls, and a malformed number reads as 0 instead of
 * failing.
 */
#include "gui/CustomPageLine.h"

#include "common/CommonUnit.h"
#include "gui/TInterfaceForm.h"

#include <algorithm>

namespace mv {

namespace {

constexpr int32_t kMaxCoordinate = 32767;

// The decimal number of text; anything else (or more than fits) reads 0.
int32_t decimalOrZero(std::string_view text) {
    if (text.empty()) return 0;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        // Capping at each step keeps v small however many digits come, so 99999 reads as 32767.
        v = std::min<int64_t>(v * 10 + (c - '0'), kMaxCoordinate);
    }
    return int32_t(v);
}

// The result points into the text behind s, which must outlive it.
std::string_view upTo(std::string_view s, char c) {
    const size_t p = s.find(c);
    return p == std::string_view::npos ? s : s.substr(0, p);
}

} // namespace

XCustomPageLine ParseCustomPageLine(std::string_view text) {
    XCustomPageLine out;
    std::string line = Trim(text);
    std::string_view rest = line;
    // The line "!3,10,20,[Pad" gives row 3, y 10, x 20, the group kMain and the name Pad; "!3"
    // alone sets only the row.
    if (!rest.empty() && rest.front() == '!') {
        const std::string number = Trim(upTo(rest.substr(1), ','));
        const bool digits =
            !number.empty() && number.size() <= 2 &&
            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int32_t row = digits ? decimalOrZero(number) : 0;
        // A row the controller has no knobs for keeps the current one.
        if (row >= 1 && row <= 8) out.KnobRow = row;
        const size_t comma = rest.find(',');
        if (comma == std::string_view::npos) return out;
        rest = rest.substr(comma + 1);
    }
    std::string_view nameField = rest;
    const size_t first = rest.find(',');
    // Without a comma the whole rest is the name field. Commas after the second one belong to the
    // name.
    if (first != std::string_view::npos) {
        out.HasPosition = true;
        out.YField = Trim(rest.substr(0, first));
        std::string_view after = rest.substr(first + 1);
        const size_t second = after.find(',');
        out.XField = Trim(upTo(after, ','));
        nameField = second == std::string_view::npos ? std::string_view() : after.substr(second + 1);
    }
    std::string name = Trim(nameField);
    size_t i = 0;
    // The prefixes end at the first other character, a blank included.
    for (; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '[')
            out.Groups |= TInterfaceForm::kMain;
        else if (c == ']')
            out.Groups |= TInterfaceForm::kAlt;
        else if (c == '(')
            out.Groups |= TInterfaceForm::kNoExtra;
        else if (c == ')')
            out.Groups |= TInterfaceForm::kExtra;
        else
            break;
    }
    out.Name = Trim(std::string_view(name).substr(i));
    return out;
}

int32_t ApplyPositionField(std::string_view field, int32_t cursor, bool horizontal, int32_t previousSize,
                           int32_t halfWidth, int32_t controlWidth) {
    // The clamp comes only at the end, so a field may pass below 0 on its way: from cursor 10 with
    // previousSize 20, "-^+30" goes to -10 and ends at 20.
    int64_t value = cursor;
    int sign = 0; // 0: no sign given yet
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        const int s = sign == 0 ? 1 : sign;
        if (c == '+') {
            sign = 1;
        } else if (c == '-') {
            sign = -1;
        } else if (c == '^') {
            value += s * int64_t(previousSize);
        } else if (horizontal && c == '#') {
            value += s * int64_t(halfWidth);
        } else if (horizontal && c == '@') {
            value += s * int64_t(controlWidth);
        } else if (c >= '0' && c <= '9') {
            // The number is all the rest of the field. With cursor 100, "5" gives 5, "+5" gives
            // 105, and "^5" with previousSize 20 gives 125.
            const int32_t number = decimalOrZero(Trim(field.substr(i)));
            // Only an unsigned number alone places absolutely.
            if (sign == 0 && Trim(field.substr(0, i)).empty())
                value = number;
            else
                value += s * int64_t(number);
            break;
        }
    }
    return int32_t(std::clamp<int64_t>(value, 0, kMaxCoordinate));
}

} // namespace mv
