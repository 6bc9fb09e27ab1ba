#pragma once
// The chorus page's layout data: eight sections, one chorus voice each, of sixteen controls. The
// page builder walks kChorusSections in order and, per section, kChorusControls; the fields,
// ranges, tapers and defaults come from here, the hooks it attaches by XChorusHook.
#include <cstdint>
#include <string>

namespace mv {

enum class XChorusHook : uint8_t { None, Rate, StartPhase, Shape };

// Where a control's reset value comes from.
enum class XChorusDefault : uint8_t {
    None,  // no default of its own
    Fixed, // Default below
    Voice, // the chorus voice's built-in value, the one patch initialisation stores
};

struct XChorusControl {
    const char* Caption;
    int32_t Field;          // byte position of the field of unit 0, voice 1 in the part record
    bool Combo;             // a combo with the page builder's LFO shape list; the rest are sliders
    float Lo, Hi;           // the slider's travel
    float LimitLo, LimitHi; // typed entry; the travel where the control has no limits of its own
    uint8_t Taper;
    XChorusDefault DefaultKind;
    float Default;
    const char* Format; // the value format, or nullptr for the slider's own
    bool Bold;
    bool NoteEntry; // the value field also takes "#" and a note number
    XChorusHook Hook;
    XChorusHook SecondHook;
};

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
