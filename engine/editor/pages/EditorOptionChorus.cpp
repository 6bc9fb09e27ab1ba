/*
 * Describes the chorus controls once, for unit 0 and voice 1, and derives the other seven voices
 * by arithmetic. A section supplies unit and voice; ChorusFieldOffset adds them to a control's
 * base field, and ChorusControlDefault uses them to index the built-in value tables. Those tables
 * are found by the base field, so the lookup needs the control's own Field and not an offset
 * already moved to a voice.
 */
#include "engine/editor/pages/EditorOptionChorus.h"

#include <cstddef>

#include "engine/patch/PatchDefaults.h"
#include "engine/patch/XPatch.h"

namespace mv {
namespace {

using H = XHookId;
using namespace rows;

constexpr const char* kSeconds = "####0.#####";

// The built-in values of the fields that have one per chorus voice.
const float (*VoiceDefaults(int32_t field))[4] {
    // The five fields tested here are those of the five controls marked InitialDefault. A further
    // control marked so needs its own line, or it resets to 0. The array decays to a pointer to
    // rows of four, hence the [unit][voice - 1] indexing by the caller.
    if (field == int32_t(offsetof(XPatch, ChorusTime))) return kChorusTimeDefaults;
    if (field == int32_t(offsetof(XPatch, ChorusRate1))) return kChorusRate1Defaults;
    if (field == int32_t(offsetof(XPatch, ChorusRate2))) return kChorusRate2Defaults;
    if (field == int32_t(offsetof(XPatch, ChorusStartPhase1))) return kChorusStartPhase1Defaults;
    if (field == int32_t(offsetof(XPatch, ChorusStartPhase2))) return kChorusStartPhase2Defaults;
    return nullptr;
}

} // namespace

#define MV_CHORUS(F) int32_t(offsetof(XPatch, F))
// The extern declaration in the included header gives this const array external linkage; without
// it the array would be local to this file.
const XChorusControl kChorusControls[kChorusControlCount] = {
    Slider("Time", MV_CHORUS(ChorusTime), false)
        .Range(0, 0.1)
        .Limits(0, 1)
        .Tapered(5)
        .InitialDefault()
        .Fmt(kSeconds)
        .Strong(),
    Slider("Rate1", MV_CHORUS(ChorusRate1), false)
        .Range(0, 2)
        .Limits(0, 100)
        .Tapered(5)
        .InitialDefault()
        .Fmt(kSeconds)
        .Strong()
        // No hook: the chorus turns its rates into phase steps at every control tick.
        .Notes(),
    Slider("Depth1", MV_CHORUS(ChorusDepth1), false).Range(0, 0.1).Limits(0, 1).Tapered(5).Def(0.01).Strong(),
    Slider("StartPhase1", MV_CHORUS(ChorusStartPhase1), false)
        .Range(0, 1)
        .Limits(0, 1)
        .InitialDefault()
        .OnChange(H::ChorusStartPhaseChanged),
    Combo("Shape1", MV_CHORUS(ChorusShape1), XOptionList::LfoShape, 0, false).OnChange(H::ChorusShapeChanged),
    Slider("ShapeLimit1", MV_CHORUS(ChorusShapeLimit1), false)
        .Range(0, 1)
        .Limits(-1, 1.1)
        .Def(1)
        .OnChange2(H::ChorusShapeChanged),
    Slider("Rate2", MV_CHORUS(ChorusRate2), false)
        .Range(0, 10)
        .Limits(0, 1000)
        .Tapered(1)
        .InitialDefault()
        .Fmt(kSeconds)
        .Notes(),
    Slider("Depth2", MV_CHORUS(ChorusDepth2), false).Range(0, 0.1).Limits(0, 1).Tapered(5).Def(0.005),
    Slider("StartPhase2", MV_CHORUS(ChorusStartPhase2), false)
        .Range(0, 1)
        .Limits(0, 1)
        .InitialDefault()
        .OnChange(H::ChorusStartPhaseChanged),
    Combo("Shape2", MV_CHORUS(ChorusShape2), XOptionList::LfoShape, 0, false).OnChange(H::ChorusShapeChanged),
    Slider("ShapeLimit2", MV_CHORUS(ChorusShapeLimit2), false)
        .Range(0, 1)
        .Limits(-1, 1.1)
        .Def(1)
        .OnChange2(H::ChorusShapeChanged),
    Slider("Smooth", MV_CHORUS(ChorusSmooth), false)
        .Range(0, 0.99999)
        .Limits(0, 0.99999)
        .Tapered(25)
        .Def(0.999),
    Slider("Interpolate", MV_CHORUS(ChorusInterpolate), false).Range(0, 1).Limits(-8, 8).Def(1),
    Slider("Feedback", MV_CHORUS(ChorusFeedback), false).Range(-0.99, 0.99).Limits(-0.99, 0.99).Strong(),
    Slider("Damp", MV_CHORUS(ChorusDamp), false).Range(0, 1).Limits(0, 1),
    Slider("Level", MV_CHORUS(ChorusLevel), false).Range(0, 1).Limits(-8, 8).Def(1),
};
#undef MV_CHORUS

// Two sections per unit side by side, the first two voices of both units on the first row.
const XChorusSection kChorusSections[8] = {
    {1, 0, 1}, {2, 0, 2}, {3, 1, 1}, {4, 1, 2}, {1, 0, 3}, {2, 0, 4}, {3, 1, 3}, {4, 1, 4},
};

// Numbers repeat between the voice pairs, and the suffix tells them apart: {3, 1, 1} gives "Chorus
// #3 [A]" and {3, 1, 3} gives "Chorus #3 [B]".
std::string ChorusSectionCaption(const XChorusSection& section) {
    return "Chorus #" + std::to_string(section.Number) + (section.Voice <= 2 ? " [A]" : " [B]");
}

// Unit 1, voice 3 is element 1 * 4 + 3 - 1 = 6, which is 24 bytes past the base field. Voices
// count from 1, units from 0.
int32_t ChorusFieldOffset(const XChorusControl& control, const XChorusSection& section) {
    // Unit stride four values, voice stride one; both kinds of field are four bytes.
    return control.Field + (section.Unit * 4 + section.Voice - 1) * int32_t(sizeof(float));
}

float ChorusControlDefault(const XChorusControl& control, const XChorusSection& section) {
    switch (control.DefaultKind) {
    case XRowDefault::Fixed:
        return float(control.Default);
    case XRowDefault::Initial:
        // The pointer is null for a field without a table, and the reset value is then 0.
        if (const auto* table = VoiceDefaults(control.Field)) return table[section.Unit][section.Voice - 1];
        return 0;
    case XRowDefault::None:
        break;
    }
    return 0;
}

} // namespace mv
