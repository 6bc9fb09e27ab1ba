// Page 13, LFO/Comb: the four LFOs in columns 1..4 and the four aux LFOs in columns 5..8, the same
// rows on their own fields; under them the four comb filters, two columns each.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// A row names its field by byte offset, not by pointer, so the table can be built at compile time
// without a patch object. The column macros paste the prefix before F sees the name: with P =
// AuxLfo, F(P##Rate) becomes the offset of AuxLfoRate. A field added to the shared LFO column must
// therefore exist in XPatch under both prefixes, or the page does not compile.
#define F(name) int32_t(offsetof(XPatch, name))

// The display format of the Rate slider in both LFO groups, with five places after the point. The
// combs' Frequency, Range and Delay use kHz instead.
constexpr const char* kRate = "####0.#####";

// A level whose slider travels 0 to 1 while a typed value may go from -8 to 8. Gain, for example,
// resets to 0.25 and slides no further than 1, yet 4 or -2 can be typed, so code reading such a
// field must not assume 0..1. The row comes back by value, so callers chain the view, emphasis or
// hook after it.
constexpr XPageRow Amount(const char* caption, int32_t field, double def = 0) {
    return Slider(caption, field).Range(0, 1).Limits(-8, 8).Def(def);
}
constexpr XPageRow Bipolar(const char* caption, int32_t field, double def = 0) {
    return Slider(caption, field).Range(-1, 1).Limits(-8, 8).Def(def);
}
// Picks the signal for a comb's FM or side input. The field is kept in the SourceId form, which
// the row has to name along with the list. The hook is the one that the filters' FM and side
// inputs on the Mixer page use too, so a change to its handling reaches both pages.
constexpr XPageRow Source(const char* caption, int32_t field) {
    return Combo(caption, field, XOptionList::InputSource, kShared)
        .OnChange(H::FilterInputChanged)
        .Form(XStoredForm::SourceId);
}
// Called twice for the same field, with lane masks that must not overlap and must together cover
// the four combs. Bit 0 is comb 1, so 0x1 takes that one and 0xE (binary 1110) takes combs 2 to 4.
// An overlap would give a comb two Delay sliders, a gap none. Only the lower typed limit differs:
// the slider itself stops at 0.001 in both rows, so combs 2 to 4 reach 0 by typing alone.
constexpr XPageRow CombDelay(double limitLo, uint8_t lanes) {
    return Slider("Delay", F(CombDelay))
        .Range(0.001, 1)
        .Limits(limitLo, 1)
        .Def(0.03)
        .Tapered(5)
        .Fmt(kHz)
        .OnlyLanes(lanes)
        .Main()
        .OnChange(H::CombDelayChanged);
}

// An LFO column: P the fields' prefix (Lfo, AuxLfo), the voice button's field, the header and
// depth captions, the shape and sync hooks; then the shape combo rows.
#define MV_LFO_COLUMN(P, voice, title, headerClick, depth, shapeChanged, syncChanged, ...)                   \
    Step(S::Column), Section(title).Wide(kHalf).OnClick(headerClick), AtHeader(kRightHalf),                  \
        Button("Clocked", F(P##Clocked)).Main().OnChange(H::LfoClockedChanged),                              \
        Button("Voice", F(voice)).OnOff(0, -1).AltOnly().OnChange(H::LfoVoiceChanged),                       \
        Button("FlipSign", F(P##FlipSign)).Extra(), Step(S::AfterHeader), __VA_ARGS__,                       \
        Slider("Rate", F(P##Rate))                                                                           \
            .Range(0, 10)                                                                                    \
            .Limits(0, 12543.854)                                                                            \
            .Def(0.1)                                                                                        \
            .Tapered(3)                                                                                      \
            .Fmt(kRate)                                                                                      \
            .Notes()                                                                                         \
            .Strong()                                                                                        \
            .Main()                                                                                          \
            .OnChange(H::LfoRateChanged),                                                                    \
        Slider("ShapeLimit", F(P##ShapeLimit))                                                               \
            .Range(0, 1)                                                                                     \
            .Limits(-1, 1.1)                                                                                 \
            .Def(1)                                                                                          \
            .Alt()                                                                                           \
            .OnChange(shapeChanged),                                                                         \
        Slider("StartPhase", F(P##StartPhase)).Range(-0.0000001, 1).OnValueHook(H::ClampStartPhase),         \
        Slider("ResetPhase", F(P##ResetPhase)).Range(-1, 1),                                                 \
        Amount("Level", F(P##Level), 1).Strong().Main(), Amount(depth, F(P##Depth), 1).Strong().Alt(),       \
        Amount("Random", F(P##Random)).Main(),                                                               \
        Slider("Skew", F(P##Skew)).Range(0, 2).Limits(-8, 8).Def(1).Alt(),                                   \
        Slider("Min", F(P##Min)).Range(-8.000001, 8).Def(-8).OnValueHook(H::ClampOpenEnds),                  \
        Slider("Max", F(P##Max)).Range(-8, 8.000001).Def(8).OnValueHook(H::ClampOpenEnds),                   \
        Bipolar("Offset", F(P##Offset)),                                                                     \
        Slider("Smooth", F(P##Smooth)).Range(0, 0.99999).Def(0.999).Tapered(25),                             \
        Slider("FadeIn", F(P##FadeIn)).Range(0, 10).Limits(0, 1000).Main(),                                  \
        Slider("FadeOut", F(P##FadeOut)).Range(0, 10).Limits(-1000, 1000).AltOnly(),                         \
        Slider("FadeStart", F(P##FadeStart)).Range(-1, 1).Limits(-100, 1).Extra(),                           \
        Integer("Quantize", F(P##Quantize))                                                                  \
            .Range(0, 8191)                                                                                  \
            .Form(XStoredForm::Quantize)                                                                     \
            .Main()                                                                                          \
            .OnChange(H::QuantizeChanged)                                                                    \
            .OnRead(H::ReadQuantize),                                                                        \
        Combo("RealtimeSync", F(P##RealtimeSync), XOptionList::SyncMode, kShared)                            \
            .AltOnly()                                                                                       \
            .OnChange(syncChanged),                                                                          \
        Slider("FadeShift", F(P##FadeShift)).Range(-1, 0).Extra(), Step(S::Merge)

// Gives a shape combo for the variable tail of MV_LFO_COLUMN, which places it between the header
// and Rate. It ends in an open call chain, so .OnlyLanes can follow: the aux LFOs pass two such
// rows on one field, mask 0x1 with the AuxLfo1Shape list and 0xE with the common one. The hook
// given here should match the column's shapeChanged argument, which ShapeLimit fires, so that both
// controls report to the same handler.
#define MV_SHAPE(P, list, flags, changed)                                                                    \
    Combo("Shape", F(P##Shape), XOptionList::list, flags).Strong().OnChange(changed)

constexpr XPageRow kRows[] = {
    // Group 1: the LFOs, columns 1..4.
    Columns(1, 2),
    Repeat(),
    MV_LFO_COLUMN(Lfo, VoiceLfo, "LFO #{n}", H::LfoHeaderClick, "LFODepth", H::LfoShapeChanged,
                  H::LfoSyncChanged, MV_SHAPE(Lfo, LfoShape, kShared, H::LfoShapeChanged)),
    Step(S::EndRepeat),

    // Group 2: the aux LFOs, columns 5..8; aux LFO 1 can be switched off through its shape.
    Columns(5, 2),
    Repeat(),
    MV_LFO_COLUMN(AuxLfo, VoiceAuxLfo, "AuxLFO #{n}", H::AuxLfoHeaderClick, "AuxLFODepth",
                  H::AuxLfoShapeChanged, H::AuxLfoSyncChanged,
                  MV_SHAPE(AuxLfo, AuxLfo1Shape, 0, H::AuxLfoShapeChanged).OnlyLanes(0x1),
                  MV_SHAPE(AuxLfo, LfoShape, kShared, H::AuxLfoShapeChanged).OnlyLanes(0xE)),
    Step(S::EndRepeat),
    Step(S::BuildLabel),

    // Group 3: the combs, two columns each, 15 pixels below the LFOs; the second column starts
    // level with the header.
    Columns(1, 15, true),
    Repeat(),
    Step(S::Column),
    Mark(0),
    Section("Comb #{n}").Wide(kHalf),
    AtHeader(kRightHalf),
    Button("PostFeed", F(CombPostFeed)).Main(),
    Button("Forward", F(CombForward)).AltOnly(),
    Button("Afterward", F(CombAfterward)).Extra(),
    Step(S::AfterHeader),
    Slider("Frequency", F(CombFrequency))
        .Range(1, 12543.854)
        .Limits(1, 24000)
        .Def(1)
        .Tapered(5, 30)
        .Fmt(kHz)
        .Notes()
        .Strong()
        .Main()
        .OnChange(H::CombFrequencyChanged),
    Slider("Range", F(CombRange))
        .Range(0, 12543.854)
        .Limits(-8, 24000)
        .Def(12543.854)
        .Tapered(1, 30)
        .Fmt(kHz)
        .Notes()
        .Alt()
        .OnChange(H::CombRangeChanged),
    Bipolar("Feedback", F(CombFeedback)).Strong().Main(),
    Rounded("Center", F(CombCenter)).Range(0, 127).Def(60).Alt().OnChange(H::CombTrackingChanged),
    // Comb 1's delay cannot be typed down to 0.
    CombDelay(0.001, 0x1),
    CombDelay(0, 0xE),
    Slider("Tracking", F(CombTracking)).Range(-1, 1).Limits(-2, 2).AltOnly().OnChange(H::CombTrackingChanged),
    Source("FMInput", F(CombFMInput)).Extra(),
    Amount("Comb>FilterA", F(AuxFilterComb)).Main(),
    Amount("FilterA>Comb", F(CombAuxFilter)).AltOnly(),
    Source("SideInput", F(CombSideInput)).Extra(),
    Step(S::Column),
    ToMark(0, {.Px = -2}),
    Combo("FeedbackCurve", F(CombFeedbackCurve), XOptionList::TransferCurve, kShared | kListNoCaption)
        .OnChange(H::CombCurveChanged),
    Amount("Gain", F(CombGain), 0.25).Main(),
    Amount("CurveLimit", F(CombFeedbackCurveLimit), 1).AltOnly().OnChange(H::CombCurveChanged),
    Amount("Chain", F(CombChain)).Extra(),
    Slider("Damp", F(CombDamp)).Range(0, 1).Main(),
    Slider("Shape", F(CombShape)).Range(0, 1).AltOnly(),
    Amount("Interpolate", F(CombInterpolate), 1).Extra(),
    Amount("Level", F(CombLevel)).Strong().Main(),
    Bipolar("Velocity", F(CombVelocity)).AltOnly(),
    Amount("FMLevel", F(CombFMLevel)).Extra(),
    Amount("Comb>FilterB", F(FilterComb)).Main(),
    Amount("FilterB>Comb", F(CombFilter)).AltOnly(),
    Amount("SideLevel", F(CombSideLevel)).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),
};

#undef MV_SHAPE
#undef MV_LFO_COLUMN
#undef F

} // namespace

// The span points straight at the constexpr table, which lives as long as the program, so a caller
// may keep it and nothing is copied. Its length comes from the array, so rows can be added or
// removed without updating a count.
std::span<const XPageRow> LfoCombRows() {
    return kRows;
}

} // namespace mv
