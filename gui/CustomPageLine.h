#pragma once
// One line of the custom page file: an optional knob row ("!n"), a y and an x position field and a
// name field ("[]()" group prefixes, a registered name, optionally "*" and a caption).
//
// Position fields are terms read left to right: "+" and "-" set the sign of what follows, "^" is
// the previous control's height (in y) or width (in x), "#" half and "@" one control width (x
// only); a number ends the field. A field that is only an unsigned number places absolutely;
// everything else moves the cursor. Coordinates stay within 0 .. 32767; no line raises.
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

struct XCustomPageLine {
    int32_t KnobRow = 0; // 1..8 when the line sets one, else 0
    bool HasPosition = false;
    std::string YField, XField;
    unsigned Groups = 0; // TInterfaceForm group mask of the prefixes
    std::string Name;    // the rest of the name field: name, optionally "*" and a caption
};

XCustomPageLine ParseCustomPageLine(std::string_view line);

// The cursor coordinate after a position field.
int32_t ApplyPositionField(std::string_view field, int32_t cursor, bool horizontal, int32_t previousSize,
                           int32_t halfWidth, int32_t controlWidth);

} // namespace mv
