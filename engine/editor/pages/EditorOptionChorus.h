#pragma once
// The chorus page's layout data: eight sections, one chorus voice each, of sixteen controls. The
// page builder walks kChorusSections in order and, per section, kChorusControls: page rows whose
// fields, ranges, tapers, defaults and hook ids come from here. A control with the initial
// default resets to what a fresh patch holds for its voice.
#include <cstdint>
#include <string>

#include "engine/editor/pages/EditorPageRow.h"

namespace mv {

// A chorus control is a page row without a lane: its section adds unit and voice to the field.
using XChorusControl = XPageRow;

inline constexpr int kChorusControlCount = 16;
extern const XChorusControl kChorusControls[kChorusControlCount];

struct XChorusSection {
    int Number; // 1..4, with voice 1 or 2 under "[A]", 3 or 4 under "[B]"
    int Unit;   // 0 or 1
    int Voice;  // 1..4
};

// The order in which the page builder adds the sections.
extern const XChorusSection kChorusSections[8];

// "Chorus #" + number + " [A]" (voices 1 and 2) or " [B]" (voices 3 and 4).
std::string ChorusSectionCaption(const XChorusSection& section);
// The byte position of the control's field for the section's unit and voice.
int32_t ChorusFieldOffset(const XChorusControl& control, const XChorusSection& section);
// The value a reset click restores for the section's unit and voice (0 for a control without one).
float ChorusControlDefault(const XChorusControl& control, const XChorusSection& section);

} // namespace mv
