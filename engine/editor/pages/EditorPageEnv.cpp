// Pages 14 and 15, Env/Main and Env/Aux: four envelopes of ten stages, two columns each (times
// and next stages; levels, curve limits and curves), and under them each envelope's start,
// quantize, smoothing and depth. Env/Aux has the same rows on the aux envelopes' fields; aux
// envelope 1 can be switched off through its curves and continues through its Release button.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// Rows name a patch value by its byte offset, not by a pointer. In the macros below P##Time is
// pasted before F sees it: P = Env gives the offset of EnvTime, AuxEnv that of AuxEnvTime.
#define F(name) int32_t(offsetof(XPatch, name))

constexpr const char* kFineSeconds = "####0.######"; // the stages' times, a digit finer
constexpr XMeasure kSecondColumn{.W = 1, .Px = 4};
// Two widths less a half lands midway along the second column; the same 4 pixels as in
// kSecondColumn keep both button places half a width apart.
constexpr XMeasure kSecondRightHalf{.W = 2, .Half = -1, .Px = 4};
constexpr XMeasure kStageLabel{.Px = 12};
// Takes off the 12 pixels by which kStageLabel moves the combo to the right, so its right edge
// stays on the column's. The two values must change together.
constexpr XMeasure kStepWidth{.W = 1, .Px = -12};

// All ten stages pass the same field offset, and At(s) selects the stage. The default is 0.001 for
// stage 0, -1 for stage 2 and 0 for the rest. That -1 lies below the slider's travel of 0 to 10,
// so the lower limit has to stay at -1.
constexpr XPageRow Time(const char* caption, int32_t field, int16_t s) {
    return Slider(caption, field)
        .At(s)
        .Range(0, 10)
        .Limits(-1, 1000)
        .Def(s == 0   ? 0.001
             : s == 2 ? -1
                      : 0)
        .Tapered(7)
        .Fmt(kFineSeconds)
        .OnEntry(H::EnvRateToTime)
        .OnChange(H::EnvTimeChanged);
}
// The stage that follows stage s, kept relative to s in sixteenths.
constexpr XPageRow NextStage(const char* caption, int32_t field, int16_t s) {
    // By default each stage leads to the next one, except stage 2, which leads to itself: 0 to 1,
    // 1 to 2, 2 to 2, 3 to 4. Stage 9 gets 10, one past the last stage, so the combo must be able
    // to hold that number too.
    return Combo(caption, field, XOptionList::EnvStage, kShared | kListNoCaption)
        .At(s)
        .StepOf(s)
        .Def(s == 2 ? 2 : s + 1)
        .Wide(kStepWidth)
        .OnChange(H::EnvStepChanged)
        .OnRead(H::ReadEnvStep);
}
// The A, D, S and R stages' levels are bold, like their times.
constexpr XPageRow Level(const char* caption, int32_t field, int16_t s, double lo) {
    const XPageRow r = Slider(caption, field).At(s).Range(lo, 1).Limits(-8, 8);
    // r is const, so the bold variant is the row that Strong() returns. Stages 0, 1, 2 and 8 get
    // it; 3 to 7 and 9 stay plain.
    return s <= 2 || s == 8 ? r.Strong() : r;
}
// Only stage 0 accepts a limit down to -1; the travel starts at 0 for all stages. The hook is a
// parameter because main and aux envelopes report to different ones, each shared with the curve
// combos of the same envelopes.
constexpr XPageRow CurveLimit(const char* caption, int32_t field, int16_t s, XHookId changed) {
    return Slider(caption, field)
        .At(s)
        .Range(0, 1)
        .Limits(s == 0 ? -1 : 0, 1)
        .Def(1)
        .Extra()
        .OnChange(changed);
}
// List and flags come from the caller because aux envelope 1 has a list of its own, passed with
// flags 0, while the other envelopes use the common list with kShared. The default is 5 with
// either list.
constexpr XPageRow Curve(const char* caption, int32_t field, int16_t s, XOptionList list, uint8_t flags,
                         XHookId changed) {
    return Combo(caption, field, list, flags | kListNoCaption).At(s).Def(5).OnChange(changed);
}

// The stage label and the next-stage combo right of it (label 2 px lower).
#define MV_STEP(P, s)                                                                                        \
    Mark(1), ToMark(1, {.Px = 2}), Control(XRowKind::Label, #s, -1, false).Keep(XFormSlot::ComboCaption),    \
        ToMark(1, {}, kStageLabel), NextStage("EnvStep" #s, F(P##Step), s)
// The bold stages must match the test in Level, or a stage's time and level would differ in
// weight. Each number stands in the caption and again as the stage index, and the two must agree.
#define MV_TIMES(P)                                                                                          \
    Time("Time0 [A]", F(P##Time), 0).Strong(), Time("Time1 [D]", F(P##Time), 1).Strong(),                    \
        Time("Time2 [S]", F(P##Time), 2).Strong(), Time("Time3", F(P##Time), 3),                             \
        Time("Time4", F(P##Time), 4), Time("Time5", F(P##Time), 5), Time("Time6", F(P##Time), 6),            \
        Time("Time7", F(P##Time), 7), Time("Time8 [R]", F(P##Time), 8).Strong(),                             \
        Time("Time9", F(P##Time), 9)
// Mark 1 is set anew for each stage: the label goes 2 pixels below it, then ToMark returns to the
// mark's height for the combo. That is why all ten stages can use the same mark number.
#define MV_STEPS(P)                                                                                          \
    MV_STEP(P, 0), MV_STEP(P, 1), MV_STEP(P, 2), MV_STEP(P, 3), MV_STEP(P, 4), MV_STEP(P, 5), MV_STEP(P, 6), \
        MV_STEP(P, 7), MV_STEP(P, 8), MV_STEP(P, 9)
// Level, Level/2 and CurveLimit of stage s; the Level's travel from lo (0 for the amplifier).
#define MV_LEVEL(P, s, lo, lanes, changed)                                                                   \
    Level("Level" #s, F(P##Level), s, lo).OnlyLanes(lanes).Main(),                                           \
        Slider("Level" #s "/2", F(P##Level2)).At(s).Range(-1, 1).Limits(-8, 8).OnlyLanes(lanes).AltOnly(),   \
        CurveLimit("CurveLimit" #s, F(P##CurveLimit), s, changed).OnlyLanes(lanes)
// Each stage has three rows for one place: Level in view 0, Level/2 in view 1, CurveLimit in view
// 2. An envelope page uses the macro twice with complementary masks. With amp 0x8, lanes 1 to 3
// (0xF & ~0x8 = 0x7) get levels from -1 and lane 4 from 0; with amp 0 the masks are 0xF and 0.
#define MV_LEVELS(P, lo, lanes, changed)                                                                     \
    MV_LEVEL(P, 0, lo, lanes, changed), MV_LEVEL(P, 1, lo, lanes, changed),                                  \
        MV_LEVEL(P, 2, lo, lanes, changed), MV_LEVEL(P, 3, lo, lanes, changed),                              \
        MV_LEVEL(P, 4, lo, lanes, changed), MV_LEVEL(P, 5, lo, lanes, changed),                              \
        MV_LEVEL(P, 6, lo, lanes, changed), MV_LEVEL(P, 7, lo, lanes, changed),                              \
        MV_LEVEL(P, 8, lo, lanes, changed), MV_LEVEL(P, 9, lo, lanes, changed)
// The lanes are a parameter so that envelopes can differ in their list. Env/Aux uses the macro
// twice, with 0x1 and 0xE: the masks must not overlap and must add up to 0xF, so that each
// envelope gets its ten curves once. Both sets pass through the variadic end of
// MV_ENVELOPE_COLUMNS.
#define MV_CURVES(P, list, flags, lanes, changed)                                                            \
    Curve("Curve0", F(P##Curve), 0, list, flags, changed).OnlyLanes(lanes),                                  \
        Curve("Curve1", F(P##Curve), 1, list, flags, changed).OnlyLanes(lanes),                              \
        Curve("Curve2", F(P##Curve), 2, list, flags, changed).OnlyLanes(lanes),                              \
        Curve("Curve3", F(P##Curve), 3, list, flags, changed).OnlyLanes(lanes),                              \
        Curve("Curve4", F(P##Curve), 4, list, flags, changed).OnlyLanes(lanes),                              \
        Curve("Curve5", F(P##Curve), 5, list, flags, changed).OnlyLanes(lanes),                              \
        Curve("Curve6", F(P##Curve), 6, list, flags, changed).OnlyLanes(lanes),                              \
        Curve("Curve7", F(P##Curve), 7, list, flags, changed).OnlyLanes(lanes),                              \
        Curve("Curve8", F(P##Curve), 8, list, flags, changed).OnlyLanes(lanes),                              \
        Curve("Curve9", F(P##Curve), 9, list, flags, changed).OnlyLanes(lanes)
// One envelope's two columns: P the fields' prefix; the header rows come first.
// amp: the lanes whose levels are unipolar (the amplifier envelope); then the curve rows.
#define MV_ENVELOPE_COLUMNS(P, changed, amp, ...)                                                            \
    Step(S::AfterHeader), MV_TIMES(P), MV_STEPS(P), Step(S::Column), ToMark(2, {}),                          \
        MV_LEVELS(P, -1, 0xF & ~(amp), changed), MV_LEVELS(P, 0, amp, changed), Mark(3),                     \
        ToMark(3, {.Px = 2}), __VA_ARGS__, Step(S::Merge), Step(S::EndRepeat)
// Start, Quantize, Smooth and depth, named under the envelope's header.
#define MV_SECOND_GROUP(P, depth, ampStart)                                                                  \
    Columns(1, 4, true), Repeat(), Step(S::Column), Step(S::LaneSection),                                    \
        Slider("Start", F(P##Start)).Range(-1, 1).Limits(-8, 8).OnlyLanes(ampStart ? 0x7 : 0xF).Main(),      \
        Slider("Start", F(P##Start)).Range(0, 1).Limits(-8, 8).OnlyLanes(ampStart ? 0x8 : 0x0).Main(),       \
        Integer("Quantize", F(P##Quantize))                                                                  \
            .Range(0, 8191)                                                                                  \
            .Form(XStoredForm::Quantize)                                                                     \
            .Alt()                                                                                           \
            .OnChange(H::QuantizeChanged)                                                                    \
            .OnRead(H::ReadQuantize),                                                                        \
        Step(S::Column), Slider("Smooth", F(P##Smooth)).Range(0, 0.99999).Def(0.9).Tapered(25).Main(),       \
        Slider(depth, F(P##Depth)).Range(0, 1).Limits(-8, 8).Def(1).Strong().Alt(), Step(S::Merge),          \
        Step(S::EndRepeat)

// Table and macros depend on each other's order. The first Repeat() stands here, but its EndRepeat
// is the last step of MV_ENVELOPE_COLUMNS, so a row added after that macro falls outside the
// repeat. The macro also returns to mark 2, set below the header sections, to begin the second
// column. Lane 4 is the amplifier in three places that must change together: the 0x8 of its
// header, the amp mask 0x8, and the final true that lets its Start run from 0 instead of -1.
constexpr XPageRow kMainRows[] = {
    Columns(1, 2),
    Repeat(),
    Step(S::Column),
    Section("Env #{n}").Wide(kHalf).OnlyLanes(0x7).OnClick(H::OpenEnvelopeEditor),
    Section("Env #{n} Amp").Wide(kHalf).OnlyLanes(0x8).OnClick(H::OpenEnvelopeEditor),
    Mark(2, true),
    AtHeader(kRightHalf),
    Button("Retrigger", F(EnvRetrigger)).OnOff(0, -1).Main(),
    Button("Declick", F(EnvDeclick)).Alt(),
    AtHeader(kSecondColumn),
    Button("Sequence", F(EnvSequence)).OnOff(0, -1).Main(),
    Button("Release", F(EnvRelease)).Alt(),
    AtHeader(kSecondRightHalf),
    Button("Clocked", F(EnvClocked)).MainAlt(),
    Button("LfoEnv", F(LfoOneShot)).OnOff(0, -1).Extra(),
    MV_ENVELOPE_COLUMNS(Env, H::EnvCurveChanged, 0x8,
                        MV_CURVES(Env, XOptionList::Curve, kShared, 0xF, H::EnvCurveChanged)),
    MV_SECOND_GROUP(Env, "EnvDepth", true),
};

// Env/Aux: the levels are bipolar in all four; aux envelope 1's Release steps through Release,
// Release down and Continue by its hooks, and its curves end in "AuxEnv Off".
constexpr XPageRow kAuxRows[] = {
    Columns(1, 2),
    Repeat(),
    Step(S::Column),
    Section("AuxEnv #{n}").Wide(kHalf).OnClick(H::OpenEnvelopeEditor),
    Mark(2, true),
    AtHeader(kRightHalf),
    Button("Retrigger", F(AuxEnvRetrigger)).OnOff(0, -1).Main(),
    Button("Declick", F(AuxEnvDeclick)).Alt(),
    AtHeader(kSecondColumn),
    Button("Sequence", F(AuxEnvSequence)).OnOff(0, -1).Main(),
    Button("Release", -1)
        .OnlyLanes(0x1)
        .Alt()
        .OnRead(H::ReadAuxEnv1Release)
        .OnChange(H::AuxEnv1ReleaseChanged),
    Button("Release", F(AuxEnvRelease)).OnlyLanes(0xE).Alt(),
    AtHeader(kSecondRightHalf),
    Button("Clocked", F(AuxEnvClocked)).MainAlt(),
    Button("LfoEnv", F(AuxLfoOneShot)).OnOff(0, -1).Extra(),
    MV_ENVELOPE_COLUMNS(AuxEnv, H::AuxEnvCurveChanged, 0x0,
                        MV_CURVES(AuxEnv, XOptionList::AuxEnv1Curve, 0, 0x1, H::AuxEnvCurveChanged),
                        MV_CURVES(AuxEnv, XOptionList::Curve, kShared, 0xE, H::AuxEnvCurveChanged)),
    MV_SECOND_GROUP(AuxEnv, "AuxEnvDepth", false),
};

#undef MV_SECOND_GROUP
#undef MV_ENVELOPE_COLUMNS
#undef MV_CURVES
#undef MV_LEVELS
#undef MV_LEVEL
#undef MV_STEPS
#undef MV_TIMES
#undef MV_STEP
#undef F

} // namespace

std::span<const XPageRow> EnvMainRows() {
    return kMainRows;
}

// Release takes two rows here: lane 1 has field -1 and gets its state through a read and a change
// hook, while mask 0xE binds lanes 2 to 4 to AuxEnvRelease. With amp 0x0 and ampStart false,
// levels and Start run from -1 in all four lanes.
std::span<const XPageRow> EnvAuxRows() {
    return kAuxRows;
}

} // namespace mv
