/*
 * Describes the chorus controls as data and answers, for a control and a section, which patch
 * field is meant and what its default is. A control row holds the byte offset of its field's first
 * element; a section adds the unit and the voice. ChorusFieldOffset turns the two into the final
 * offset, while ChorusControlDefault uses the same pair to pick the built-in value. The tables are
 * constant and the functions keep no state.
 */
#include "engine/editor/options/EditorOptionChorus.h"

#include <cstddef>

#include "engine/patch/PatchDefaults.h"
#include "engine/patch/XPatch.h"

namespace mv {
namespace {

using H = XChorusHook;
using D = XChorusDefault;

constexpr const char* kSeconds = "####0.#####";

// The built-in values of the fields that have one per chorus voice.
const float (*VoiceDefaults(int32_t field))[4] {
    // Fields are recognised by their byte offset. The result points to rows of four, read as
    // [unit][voice - 1]; a field not listed gives null.
    if (field == int32_t(offsetof(XPatch, ChorusTime))) return kChorusTimeDefaults;
    if (field == int32_t(offsetof(XPatch, ChorusRate1))) return kChorusRate1Defaults;
    if (field == int32_t(offsetof(XPatch, ChorusRate2))) return kChorusRate2Defaults;
    if (field == int32_t(offsetof(XPatch, ChorusStartPhase1))) return kChorusStartPhase1Defaults;
    if (field == int32_t(offsetof(XPatch, ChorusStartPhase2))) return kChorusStartPhase2Defaults;
    return nullptr;
}

} // namespace

// Rows are filled by position. Each row marked D::Voice needs its field listed in VoiceDefaults,
// or its default becomes 0; the number after D::Voice is not read by ChorusControlDefault.
const XChorusControl kChorusControls[kChorusControlCount] = {
    {"Time", offsetof(XPatch, ChorusTime), false, 0, 0.1f, 0, 1, 5, D::Voice, 0, kSeconds, true, false,
     H::None, H::None},
    {"Rate1", offsetof(XPatch, ChorusRate1), false, 0, 2, 0, 100, 5, D::Voice, 0, kSeconds, true, true,
     H::Rate, H::None},
    {"Depth1", offsetof(XPatch, ChorusDepth1), false, 0, 0.1f, 0, 1, 5, D::Fixed, 0.01f, nullptr, true, false,
     H::None, H::None},
    {"StartPhase1", offsetof(XPatch, ChorusStartPhase1), false, 0, 1, 0, 1, 0, D::Voice, 0, nullptr, false,
     false, H::StartPhase, H::None},
    {"Shape1", offsetof(XPatch, ChorusShape1), true, 0, 0, 0, 0, 0, D::None, 0, nullptr, false, false,
     H::Shape, H::None},
    {"ShapeLimit1", offsetof(XPatch, ChorusShapeLimit1), false, 0, 1, -1, 1.1f, 0, D::Fixed, 1, nullptr,
     false, false, H::None, H::Shape},
    {"Rate2", offsetof(XPatch, ChorusRate2), false, 0, 10, 0, 1000, 1, D::Voice, 0, kSeconds, false, true,
     H::Rate, H::None},
    {"Depth2", offsetof(XPatch, ChorusDepth2), false, 0, 0.1f, 0, 1, 5, D::Fixed, 0.005f, nullptr, false,
     false, H::None, H::None},
    {"StartPhase2", offsetof(XPatch, ChorusStartPhase2), false, 0, 1, 0, 1, 0, D::Voice, 0, nullptr, false,
     false, H::StartPhase, H::None},
    {"Shape2", offsetof(XPatch, ChorusShape2), true, 0, 0, 0, 0, 0, D::None, 0, nullptr, false, false,
     H::Shape, H::None},
    {"ShapeLimit2", offsetof(XPatch, ChorusShapeLimit2), false, 0, 1, -1, 1.1f, 0, D::Fixed, 1, nullptr,
     false, false, H::None, H::Shape},
    {"Smooth", offsetof(XPatch, ChorusSmooth), false, 0, 0.99999f, 0, 0.99999f, 25, D::Fixed, 0.999f, nullptr,
     false, false, H::None, H::None},
    {"Interpolate", offsetof(XPatch, ChorusInterpolate), false, 0, 1, -8, 8, 0, D::Fixed, 1, nullptr, false,
     false, H::None, H::None},
    {"Feedback", offsetof(XPatch, ChorusFeedback), false, -0.99f, 0.99f, -0.99f, 0.99f, 0, D::None, 0,
     nullptr, true, false, H::None, H::None},
    {"Damp", offsetof(XPatch, ChorusDamp), false, 0, 1, 0, 1, 0, D::None, 0, nullptr, false, false, H::None,
     H::None},
    {"Level", offsetof(XPatch, ChorusLevel), false, 0, 1, -8, 8, 0, D::Fixed, 1, nullptr, false, false,
     H::None, H::None},
};

// Two sections per unit side by side, the first two voices of both units on the first row.
const XChorusSection kChorusSections[8] = {
    {1, 0, 1}, {2, 0, 2}, {3, 1, 1}, {4, 1, 2}, {1, 0, 3}, {2, 0, 4}, {3, 1, 3}, {4, 1, 4},
};

// Voices 1 and 2 are [A], 3 and 4 are [B]: the section {3, 1, 3} reads "Chorus #3 [B]".
std::string ChorusSectionCaption(const XChorusSection& section) {
    return "Chorus #" + std::to_string(section.Number) + (section.Voice <= 2 ? " [A]" : " [B]");
}

// Unit counts from 0 and Voice from 1: unit 1, voice 3 lies (4 + 3 - 1) * 4 = 24 bytes behind
// Field.
int32_t ChorusFieldOffset(const XChorusControl& control, const XChorusSection& section) {
    // Unit stride four values, voice stride one; both kinds of field are four bytes.
    return control.Field + (section.Unit * 4 + section.Voice - 1) * int32_t(sizeof(float));
}

float ChorusControlDefault(const XChorusControl& control, const XChorusSection& section) {
    switch (control.DefaultKind) {
    case XChorusDefault::Fixed:
        return control.Default;
    case XChorusDefault::Voice:
        // The control's field, not its name, selects the table; unit 1, voice 2 then reads
        // table[1][1].
        if (const auto* table = VoiceDefaults(control.Field)) return table[section.Unit][section.Voice - 1];
        return 0;
    case XChorusDefault::None:
        break;
    }
    return 0;
}

} // namespace mv
