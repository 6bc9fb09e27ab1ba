// Page 1, QFM/2: the eight FM operators' wave, formant operator, key scaling, envelope curves,
// modulation sensitivities and routing; operators 1..4 in columns 1..4, 5..8 in columns 5..8.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// Gives a field's byte offset within XPatch as the int32_t that XPageRow::Field holds; the type is
// signed because -1 there means unbound. It has to be a macro, since offsetof needs the member's
// name and a function can't take one. The offset is that of lane 1 in operator group 0, and
// OffsetFor adds the lane and group later. MV_OPERATOR_COLUMNS contains F(...) in its body, which
// is expanded only where the columns are used inside kRows, so F must stay defined until that
// table is complete and can be undefined only after it.
#define F(name) int32_t(offsetof(XPatch, name))

// Binds one envelope stage's curve selector. The fields lie in rows of four lanes, 16 bytes a row
// and one row a stage, so the stage goes in as the row index and kStages as the distance in rows
// between the two operator groups. For stage 3 of operator 6, OffsetFor(6) gets lane 1 and group
// 1, hence the field's offset + (3 + kStages) * 16 + 4. The table uses stages 0..9; if kStages
// were smaller than the number of stages in use, the late stages of operators 1..4 would share
// cells with the first stages of 5..8. Nothing here checks the stage.
constexpr XPageRow EnvCurve(const char* caption, int16_t stage) {
    return Combo(caption, F(OPEnvCurve), XOptionList::Curve, kShared)
        .At(stage, kStages)
        .Def(1)
        .AltOnly()
        .OnChange(H::OperatorEnvCurveChanged);
}
// The limit slider that goes with EnvCurve: same stage indexing and same change hook, but in the
// Extra view where the curve is in AltOnly. Stage 9 of operator 1 is at the field's offset + 144,
// and of operator 8 at + (9 + kStages) * 16 + 12. The table calls this for stages 1..9 only. Stage
// 0 is written out in the macro because it also sets Limits(-1, 1); here LimitLo and LimitHi stay
// at 1e9, which stands for the normal bounds, so replacing the stage 0 row with this helper would
// lose its negative limit.
constexpr XPageRow CurveLimit(const char* caption, int16_t stage) {
    return Slider(caption, F(OPEnvCurveLimit))
        .At(stage, kStages)
        .Range(0, 1)
        .Def(1)
        .Extra()
        .OnChange(H::OperatorEnvCurveChanged);
}

// One operator group; "Curve" and "CurveLimit" bind OPXCurve for operators 1..4 and the same
// fields' second group (OPYCurve in the patch file) for 5..8.
#define MV_OPERATOR_COLUMNS(group)                                                                           \
    Columns(1 + 4 * group, 2), Repeat(4, group), Step(S::Column),                                            \
        Section("OP #{n}").Wide(kHalf).OnClick(H::OpenEnvelopeEditor), AtHeader(kRightHalf),                 \
        Button("Retrigger", F(OPEnvRetrigger)).OnOff(0, -1).Main(),                                          \
        Button("Declick", F(OPEnvDeclick)).AltOnly(),                                                        \
        Button("PitchExp", F(OPPitchExp)).OnOffF(0.70710677f, 1.0f).Extra().OnChange(H::PitchExpChanged),    \
        Step(S::AfterHeader),                                                                                \
        Combo("Spectrum", F(OPWaveform), XOptionList::Spectrum, kListShared | kListHideTilde)                \
            .Main()                                                                                          \
            .OnChange(H::OperatorWaveformChanged),                                                           \
        Integer("Overtone", F(OPOvertone))                                                                   \
            .Range(1, 1023)                                                                                  \
            .Limits(1, 1023)                                                                                 \
            .UpToMaxWindow()                                                                                 \
            .AltOnly()                                                                                       \
            .OnChange(H::OperatorOvertoneChanged),                                                           \
        Combo("FOperator", F(FOPMode), XOptionList::FOperator, kShared)                                      \
            .Extra()                                                                                         \
            .OnChange(H::FOperatorChanged),                                                                  \
        Rounded("Transpose", F(OPTranspose))                                                                 \
            .Range(-48, 48)                                                                                  \
            .Limits(-120, 120)                                                                               \
            .Strong()                                                                                        \
            .Main()                                                                                          \
            .OnChange(H::OperatorPitchChanged),                                                              \
        Slider("Tracking", F(OPTracking))                                                                    \
            .Range(-1, 1)                                                                                    \
            .Limits(-2, 2)                                                                                   \
            .AltOnly()                                                                                       \
            .OnChange(H::OperatorPitchChanged),                                                              \
        Slider("FStrength", F(FOPStrength)).Range(0, 2).Limits(-8, 8).Def(1).Extra(),                        \
        Slider("StartPhase", F(OPStartPhase)).Range(-0.0000001, 1).Main().OnValueHook(H::ClampStartPhase),   \
        Slider("Interpolate", F(OPInterpolate))                                                              \
            .Range(0, 1)                                                                                     \
            .Limits(-8, 8)                                                                                   \
            .Def(1)                                                                                          \
            .AltOnly()                                                                                       \
            .OnChange(H::OperatorInterpolateChanged),                                                        \
        Slider("FWidth", F(FOPWidth)).Range(0, 1).Limits(0, 32).Def(0.25).Extra(),                           \
        Rounded("Breakpoint", F(OPBreakpoint)).Range(0, 127).Def(60).Main().OnChange(H::BreakpointChanged),  \
        Integer("Quantize", F(OPQuantize)).Range(0, 8191).Form(XStoredForm::Quantize).AltOnly(),             \
        Slider("FSkirt", F(FOPSkirt)).Range(0, 1).Limits(-8, 8).Extra().OnChange(H::FSkirtChanged),          \
        Combo("ScaleL/ScaleR", F(OPScaleLR), XOptionList::ScaleCurve, kListShared | kListHideTilde)          \
            .Main()                                                                                          \
            .OnChange(H::ScaleCurveChanged),                                                                 \
        Rounded("Center", F(OPCenter)).Range(0, 127).Def(60).AltOnly().OnChange(H::OperatorPitchChanged),    \
        Slider("FCenter", F(FOPCenter))                                                                      \
            .Range(0, 12543.854)                                                                             \
            .Limits(0, 24000)                                                                                \
            .Tapered(10, 30)                                                                                 \
            .Fmt("####0.###")                                                                                \
            .Extra()                                                                                         \
            .OnChange(H::FCenterChanged),                                                                    \
        Slider("DepthL", F(OPDepthL)).Range(-1, 1).Limits(-8, 8).Main(),                                     \
        Integer("EnvQuantize", F(OPEnvQuantize)).Range(0, 8191).Form(XStoredForm::Quantize).AltOnly(),       \
        Slider("FBandwidth", F(FOPBandwidth)).Range(0, 2).Limits(-8, 8).Def(1).Extra(),                      \
        Slider("DepthR", F(OPDepthR)).Range(-1, 1).Limits(-8, 8).Main(), EnvCurve("EnvCurve0", 0),           \
        Slider("CurveLimit0", F(OPEnvCurveLimit))                                                            \
            .At(0, kStages)                                                                                  \
            .Range(0, 1)                                                                                     \
            .Limits(-1, 1)                                                                                   \
            .Def(1)                                                                                          \
            .Extra()                                                                                         \
            .OnChange(H::OperatorEnvCurveChanged),                                                           \
        Slider("AmpSense", F(OPAmpModSense)).Range(-1, 1).Limits(-8, 8).Main(), EnvCurve("EnvCurve1", 1),    \
        CurveLimit("CurveLimit1", 1),                                                                        \
        Slider("PitchSense", F(OPPitchModSense)).Range(-1, 1).Limits(-8, 8).Main(),                          \
        EnvCurve("EnvCurve2", 2), CurveLimit("CurveLimit2", 2),                                              \
        Slider("VelocitySense", F(OPVelocitySense)).Range(-1, 1).Limits(-8, 8).Main(),                       \
        EnvCurve("EnvCurve3", 3), CurveLimit("CurveLimit3", 3),                                              \
        Slider("RateScaling", F(OPRateScaling))                                                              \
            .Range(0, 1)                                                                                     \
            .Limits(0, 8)                                                                                    \
            .Main()                                                                                          \
            .OnChange(H::RateScalingChanged),                                                                \
        EnvCurve("EnvCurve4", 4), CurveLimit("CurveLimit4", 4),                                              \
        Slider("FMRoute>1", F(OPFMRoute1)).Range(0, 1).Limits(-8, 8).Main(), EnvCurve("EnvCurve5", 5),       \
        CurveLimit("CurveLimit5", 5), Slider("FMRoute>2", F(OPFMRoute2)).Range(0, 1).Limits(-8, 8).Main(),   \
        EnvCurve("EnvCurve6", 6), CurveLimit("CurveLimit6", 6),                                              \
        Slider("FMRoute>3", F(OPFMRoute3)).Range(0, 1).Limits(-8, 8).Main(), EnvCurve("EnvCurve7", 7),       \
        CurveLimit("CurveLimit7", 7), Slider("FMRoute>4", F(OPFMRoute4)).Range(0, 1).Limits(-8, 8).Main(),   \
        EnvCurve("EnvCurve8", 8), CurveLimit("CurveLimit8", 8),                                              \
        Combo("Curve", F(OPXCurve), XOptionList::Curve, kShared)                                             \
            .Def(14)                                                                                         \
            .Main()                                                                                          \
            .OnChange(H::OperatorCurveChanged),                                                              \
        EnvCurve("EnvCurve9", 9), CurveLimit("CurveLimit9", 9),                                              \
        Slider("Carrier", F(OPCarrier)).Range(0, 1).Limits(-8, 8).Def(0.5).Strong().Main(),                  \
        Slider("Gain", F(OPGain)).Range(0, 2).Limits(-8, 8).Def(1).Strong().AltOnly(),                       \
        Slider("CurveLimit", F(OPXCurveLimit))                                                               \
            .Range(0, 1)                                                                                     \
            .Limits(-1, 1)                                                                                   \
            .Def(1)                                                                                          \
            .Extra()                                                                                         \
            .OnChange(H::OperatorCurveChanged),                                                              \
        Step(S::Merge), Step(S::EndRepeat)

// Both expansions name the same fields; only the group differs. Group 1 starts at column 5 and its
// places run 5..8, so with the default of one row between groups Transpose is at + 4 for operator
// 2 and at + 20 for operator 6. Order is part of the data: steps act on the rows after them, and
// controls come in threes, Main, AltOnly, Extra, so a row added to one view alone breaks that
// pattern. Shown and stored values can differ: Quantize 191 is stored as 8000 (8191 - 191, bit 13
// kept), Retrigger stores 0 when on and -1 when off, and PitchExp stores the bits of a float.
constexpr XPageRow kRows[] = {
    MV_OPERATOR_COLUMNS(0),
    MV_OPERATOR_COLUMNS(1),
};

#undef MV_OPERATOR_COLUMNS
#undef F

} // namespace

// Hands out a view of the table, not a copy. kRows is a constexpr array with static storage, and
// its captions are string literals, so the span stays valid for the whole run, needs no release
// and can be taken even during static initialization. The length comes from the array type, so
// added or removed rows need no count changed here. That length is not the number of controls:
// layout steps are counted too, while a row between Repeat and EndRepeat is stored once for each
// group though it stands for four operators. Read the rows front to back, as a row's column and
// operator follow from the steps before it.
std::span<const XPageRow> Qfm2Rows() {
    return kRows;
}

} // namespace mv
