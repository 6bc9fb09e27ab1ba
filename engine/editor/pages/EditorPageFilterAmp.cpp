// Page 12, Filter/Amp: filter A and under it the amplifier beside the compressor in columns 1..4;
// filter B with its driver and shaper in columns 5..8. Filter B's diode variants exist in lanes 1
// and 2 only (the two diode filters); lanes 3 and 4 show one Type combo in every view.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// Gives a row the byte offset of its patch value, cast from size_t to the int32_t that the row
// helpers take. The offsets are fixed at compile time, so XPatch must keep a layout that offsetof
// supports.
#define F(name) int32_t(offsetof(XPatch, name))

// One bit for each lane, lane 1 lowest: 0x3 is lanes 1 and 2, 0xC lanes 3 and 4. A control that
// differs between them is listed twice, once with each mask, as Type, Pole0 and ShaperCurve are.
// The masks must stay disjoint and together make 0xF; otherwise a lane would get such a control
// twice or not at all.
constexpr uint8_t kDiodeLanes = 0x3, kPlainLanes = 0xC;
// Filter A's header buttons: a pixel further left and wider than their default, caption inset 1.
constexpr XMeasure kButtonAt{.W = 1, .Half = -1, .Px = -1};

// The slider travels from 0 to 1, but the limits let a value go from -8 to 8. Gain, for example,
// starts at 0.25, a quarter of the travel, and can still be set to 4. View and lanes are left to
// the caller, which chains them onto the returned row.
constexpr XPageRow Amount(const char* caption, int32_t field, double def = 0) {
    return Slider(caption, field).Range(0, 1).Limits(-8, 8).Def(def);
}
// Same limits as Amount, but the travel starts at -1, so the default 0 sits in the middle. Used
// where the sign matters within normal travel, as for Velocity and the Pole1Init to Pole4Init
// values.
constexpr XPageRow Bipolar(const char* caption, int32_t field, double def = 0) {
    return Slider(caption, field).Range(-1, 1).Limits(-8, 8).Def(def);
}
// Filters A and B share this row, so travel, taper and format can't drift apart; only the field
// and the hook differ. The slider ends at 12543.854, while the limit of 24000 leaves room for
// higher cutoffs than it can reach.
constexpr XPageRow Cutoff(int32_t field, XHookId changed) {
    return Slider("Cutoff", field)
        .Range(0, 12543.854)
        .Limits(0, 24000)
        .Tapered(5, 30)
        .Fmt(kHz)
        .Notes()
        .Strong()
        .OnChange(changed);
}
// The hook passed here is also the one on the curve's limit slider: Feedback12Curve and
// Curve12Limit both raise AuxFeedback12CurveChanged, so a change to either is handled in one
// place. A new curve needs the same pairing. flags are added to kShared; filter A's two feedback
// curves use them to drop the caption.
constexpr XPageRow Curve(const char* caption, int32_t field, XHookId changed, uint8_t flags = 0) {
    return Combo(caption, field, XOptionList::TransferCurve, kShared | flags).OnChange(changed);
}
// No separate limits are set, as the travel of -8 to 8 is already as wide as the limits of Amount
// and Bipolar. Only Pole4 passes a default, so the five poles start as 0, 0, 0, 0, 1.
constexpr XPageRow Pole(const char* caption, int32_t field, double def = 0) {
    return Slider(caption, field).Range(-8, 8).Def(def);
}
// Placed twice in filter B's column. Lanes 1 and 2 add MainAlt, which leaves view 2 free for
// DiodeType in the same place; lanes 3 and 4 add no view and so keep the combo in all three.
// Inside offsetof the name FilterType means the member of XPatch, so this function's equal name
// does no harm.
constexpr XPageRow FilterType() {
    return Combo("Type", F(FilterType), XOptionList::FilterType, kShared)
        .Exclude(2)
        .OnChange(H::FilterTypeChanged);
}
// The diode type of lane 1 or 2: two plain values, not a lane array.
constexpr XPageRow DiodeType(int lane) {
    // Field and lane mask both come from lane, counted from 1: lane 1 gives offset +0 and mask 1,
    // lane 2 gives +4 and mask 2. Only 1 and 2 are valid, because lane 3 would point past the two
    // values and lane 0 would shift by -1.
    return Combo("DiodeType", F(DiodeType) + 4 * (lane - 1), XOptionList::DiodeType, kShared, false)
        .OnlyLanes(uint8_t(1 << (lane - 1)))
        .Extra()
        .OnChange(H::DiodeTypeChanged);
}

// Row order carries meaning. Neighbouring rows for different views share a place, so moving one
// breaks its set. At ShaperCurve, lanes 1 and 2 show the curve in view 0, FilterCross in view 1
// and Saturate in view 2; lanes 3 and 4 show the curve in views 0 and 1, then Saturate. A Prefix
// holds until the next one, and shaper rows are mixed into the filter's sets, so each run of them
// must end with Prefix(""), or the filter rows that follow, such as Level, would register under
// the shaper's name.
constexpr XPageRow kRows[] = {
    // Group 1: filter A, columns 1..4.
    Columns(1, 2),
    Repeat(),
    Step(S::Column),
    Section("FilterA #{n}"),
    AtHeader(kButtonAt),
    Button("Declick", F(AuxFilterDeclick)).Wide(kOwnPlusOne).Indented(1).AltOnly(),
    AtHeader(kButtonAt),
    Button("Bypass", F(AuxFilterBypass)).OnOff(0, -1).Wide(kOwnPlusOne).Indented(1).Extra(),
    Step(S::AfterHeader),
    Cutoff(F(AuxFilterCutoff), H::AuxFilterCutoffChanged),
    Slider("Resonance", F(AuxFilterReso)).Range(0, 1).Limits(0, 2).Strong().Main(),
    Slider("Routing", F(AuxFilterRouting)).Range(0, 1).Limits(-1, 1).Def(1).AltOnly(),
    Amount("Chain {c}", F(AuxFilterChain)).Extra(),
    Amount("Gain", F(AuxFilterGain), 0.25).Main(),
    Bipolar("Velocity", F(AuxFilterVelocity)).AltOnly(),
    Slider("Distance", F(AuxFilterDistance)).Range(0, 2).Limits(0, 8).Def(1).Extra(),
    Slider("Feedback12", F(AuxFilterFeedback12)).Range(0, 1.1).Limits(0, 1.1).Main(),
    Amount("Curve12Limit", F(AuxFilterFeedback12CurveLimit), 1)
        .AltOnly()
        .OnChange(H::AuxFeedback12CurveChanged),
    Amount("Curve12Shift", F(AuxFilterFeedback12Shift)).Extra(),
    Curve("Feedback12Curve", F(AuxFilterFeedback12Curve), H::AuxFeedback12CurveChanged, kListNoCaption),
    Slider("Feedback24", F(AuxFilterFeedback24)).Range(0, 1.1).Limits(0, 1.1).Main(),
    Amount("Curve24Limit", F(AuxFilterFeedback24CurveLimit), 1)
        .AltOnly()
        .OnChange(H::AuxFeedback24CurveChanged),
    Amount("Curve24Shift", F(AuxFilterFeedback24Shift)).Extra(),
    Curve("Feedback24Curve", F(AuxFilterFeedback24Curve), H::AuxFeedback24CurveChanged, kListNoCaption),
    Slider("LowPass", F(AuxFilterLow)).Range(0, 1).Limits(-1, 1).Def(1).Strong().Main(),
    Slider("LowPass12", F(AuxFilterLow12)).Range(-1, 1).AltOnly(),
    Slider("LowPass24", F(AuxFilterLow24)).Range(-1, 1).Extra(),
    Slider("HighPass", F(AuxFilterHigh)).Range(0, 1).Limits(-1, 1).Main(),
    Slider("HighPass12", F(AuxFilterHigh12)).Range(-1, 1).AltOnly(),
    Slider("HighPass24", F(AuxFilterHigh24)).Range(-1, 1).Extra(),
    Slider("BandPass", F(AuxFilterBand)).Range(0, 1).Limits(-1, 1).Main(),
    Slider("BandPass12", F(AuxFilterBand12)).Range(-1, 1).AltOnly(),
    Slider("BandPass24", F(AuxFilterBand24)).Range(-1, 1).Extra(),
    Amount("Level12", F(AuxFilter12Level), 1).Strong().Main(),
    Slider("Resonance12", F(AuxFilterReso12))
        .Range(0, 1)
        .Limits(0, 2)
        .Def(1)
        .AltOnly()
        .OnChange(H::AuxFilterResoChanged),
    Slider("Curve12Sym", F(AuxFilterFeedback12Symmetry)).Range(-1, 0).Limits(-8, 8).Def(-1).Extra(),
    Amount("Level24", F(AuxFilter24Level)).Strong().Main(),
    Slider("Resonance24", F(AuxFilterReso24))
        .Range(0, 1)
        .Limits(0, 2)
        .Def(1)
        .AltOnly()
        .OnChange(H::AuxFilterResoChanged),
    Slider("Curve24Sym", F(AuxFilterFeedback24Symmetry)).Range(-1, 0).Limits(-8, 8).Def(-1).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 2: the amplifier (views 0 and 1) beside the compressor (view 2), 10 pixels below.
    Columns(1, 10, true),
    Repeat(),
    Step(S::Column),
    Section("Amplifier #{n}").Wide(kHalf).MainAlt(),
    Section("Compressor #{n}").Extra(),
    AtHeader(kRightHalf),
    Button("Mute", F(AmplifierMute)).OnOff(0, -1).Main(),
    Button("Pathru #{n}", F(AmplifierThru)).AltOnly(),
    Step(S::AfterHeader),
    Amount("FilterA", F(AuxFilterMix)).Main(),
    Amount("PreFilterMix", F(PreFilterMix)).AltOnly(),
    Slider("CompThresh", F(CompressorThreshold)).Range(0, 1).Limits(-8, 100).Def(0.5).Extra(),
    Amount("FilterB", F(FilterMix)).Main(),
    Combo("Input", F(PostFilterInput), XOptionList::InputSource, kShared)
        .AltOnly()
        .OnChange(H::PostFilterInputChanged)
        .Form(XStoredForm::SourceId),
    Curve("CompCurve", F(CompressorCurve), H::CompressorCurveChanged).Extra(),
    Amount("Comb", F(CombMix)).Main(),
    Amount("InputMix", F(PostFilterInputMix)).AltOnly(),
    Amount("CurveLimit", F(CompressorCurveLimit), 1).Extra().OnChange(H::CompressorCurveChanged),
    Slider("Pan", F(AmplifierPan)).Range(-1, 1).Strong().Main().OnChange(H::AmplifierPanChanged),
    Slider("PanComp", F(AmplifierPanComp)).Range(0, 1).Def(0.5).AltOnly(),
    Amount("CompRatio", F(CompressorAmount), 0.5).Extra(),
    Amount("Level", F(AmplifierLevel)).Strong().Main(),
    Slider("DCFilter", F(AmplifierDCFilter))
        .Range(0, 0.001)
        .Limits(0, 1)
        .Def(0.0001)
        .Tapered(10)
        .Second(int32_t(offsetof(XPatch, Derived.AmplifierDCCoefficient)))
        .AltOnly(),
    Amount("CompThru", F(CompressorThru), 1).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 3: filter B with its driver and shaper, columns 5..8. The driver's and the shaper's
    // rows register under their own prefix.
    Columns(5, 2),
    Repeat(),
    Step(S::Column),
    Section("FilterB #{n}").Wide(kHalf),
    AtHeader(kRightHalf),
    Button("PostFeed", F(FilterPostFeed)).Main(),
    Button("Declick", F(FilterDeclick)).Alt(),
    Step(S::AfterHeader),
    FilterType().OnlyLanes(kDiodeLanes).MainAlt(),
    DiodeType(1),
    DiodeType(2),
    FilterType().OnlyLanes(kPlainLanes),
    Cutoff(F(FilterCutoff), H::FilterCutoffChanged),
    Slider("Resonance", F(FilterReso)).Range(0, 1).Limits(0, 2).Strong(),
    Prefix("Driver #{n}"),
    Slider("Drive", F(DriverLevel)).Range(0, 2).Limits(0, 8).Def(1).Main(),
    Amount("DriveLimit", F(DriverCurveLimit), 1).AltOnly().OnChange(H::DriveCurveChanged),
    Bipolar("DriveShift", F(DriverShift)).Extra(),
    Curve("DriveCurve", F(DriverCurve), H::DriveCurveChanged),
    Prefix(""),
    Amount("Gain", F(FilterGain), 0.25).Main(),
    Bipolar("Velocity", F(FilterVelocity)).Alt(),
    Amount("FilterA{n}", F(FilterAuxInput)).OnlyLanes(kDiodeLanes).Main(),
    Slider("DiodeRouting", F(DiodeRouting)).Range(0, 1).Def(1).OnlyLanes(kDiodeLanes).Alt(),
    Amount("FilterA{n}", F(FilterAuxInput)).OnlyLanes(kPlainLanes),
    Slider("Feedback", F(FilterFeedback)).Range(0, 2).Def(1.2).Main(),
    Amount("FeedbackLimit", F(FilterFeedbackCurveLimit), 1).AltOnly().OnChange(H::FeedbackCurveChanged),
    Amount("FeedbackShift", F(FilterFeedbackShift)).Extra(),
    Curve("FeedbackCurve", F(FilterFeedbackCurve), H::FeedbackCurveChanged),
    Slider("Qompensate", F(FilterQompensate)).Range(0, 1).Tapered(10).Main(),
    Slider("Normalize", F(FilterNormalize))
        .Range(-1, 1)
        .Limits(-1, 2)
        .AltOnly()
        .OnChange(H::NormalizeChanged),
    Slider("FeedbackSym", F(FilterFeedbackSymmetry)).Range(-1, 0).Limits(-8, 8).Def(-1).Extra(),
    Pole("Pole0", F(FilterPole0)).OnlyLanes(kDiodeLanes).Main(),
    Slider("DiodeDistance", F(DiodeDistance)).Range(0, 4).Limits(0, 8).Def(1).OnlyLanes(kDiodeLanes).Alt(),
    Pole("Pole0", F(FilterPole0)).OnlyLanes(kPlainLanes),
    Pole("Pole1", F(FilterPole1)).Main(),
    Bipolar("Pole1Init", F(FilterPole1Init)).Alt(),
    Pole("Pole2", F(FilterPole2)).Main(),
    Bipolar("Pole2Init", F(FilterPole2Init)).Alt(),
    Pole("Pole3", F(FilterPole3)).Main(),
    Bipolar("Pole3Init", F(FilterPole3Init)).Alt(),
    Pole("Pole4", F(FilterPole4), 1).Main(),
    Bipolar("Pole4Init", F(FilterPole4Init)).AltOnly(),
    Prefix("Shaper #{n}"),
    Bipolar("ShaperShift", F(ShaperShift)).Extra(),
    Prefix(""),
    Amount("Level", F(FilterLevel), 1).Strong().Main(),
    Prefix("Shaper #{n}"),
    Amount("ShaperLimit", F(ShaperCurveLimit), 1).AltOnly().OnChange(H::ShaperCurveChanged),
    Prefix(""),
    Amount("Chain {c}", F(FilterChain)).Extra(),
    Prefix("Shaper #{n}"),
    Curve("ShaperCurve", F(ShaperCurve), H::ShaperCurveChanged).OnlyLanes(kDiodeLanes).Main(),
    Prefix(""),
    Slider("FilterCross", F(FilterCross)).Range(0, 1).Limits(-1, 2).Def(0.5).OnlyLanes(kDiodeLanes).AltOnly(),
    Prefix("Shaper #{n}"),
    Curve("ShaperCurve", F(ShaperCurve), H::ShaperCurveChanged).OnlyLanes(kPlainLanes).MainAlt(),
    Slider("Saturate", F(ShaperLevel)).Range(0, 2).Limits(0, 8).Def(1).Extra(),
    Prefix(""),
    Step(S::Merge),
    Step(S::EndRepeat),
};

#undef F

} // namespace

// The span points at a constexpr table with static storage, so it stays valid for the whole run
// and a call builds nothing.
std::span<const XPageRow> FilterAmpRows() {
    return kRows;
}

} // namespace mv
