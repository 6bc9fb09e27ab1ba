// Page 0, QFM/1: the eight FM operators' pitch, envelope and FM inputs; operators 1..4 in columns
// 1..4, operators 5..8 (the fields' second group) in columns 5..8.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// Gives the byte offset of a patch field, so a row names a place inside any XPatch instead of
// pointing into one, and the whole table can be built at compile time. Reordering the patch's
// fields moves the offsets with them, while renaming one stops the build here. The type is signed
// because the TrueFM button passes -1 where other rows pass an offset. MV_OPERATOR_COLUMNS expands
// F only where it is used, so F must stay defined until after kRows.
#define F(name) int32_t(offsetof(XPatch, name))

// Every envelope time row shares the base field OPEnvTime, and the stage index passed to At picks
// the element, so EnvTime("EnvTime3", 3, 1) addresses stage 3. The caption is plain text that
// nothing checks against the stage; change both together. Limits is wider than Range on purpose of
// the values in use: stage 2 has a default of -1, which lies outside 0 to 10 but inside -1 to
// 1000, so raising the lower limit to 0 would shut out that default. Both hooks apply to all
// stages alike.
constexpr XPageRow EnvTime(const char* caption, int16_t stage, double def) {
    return Slider(caption, F(OPEnvTime))
        .At(stage, kStages)
        .Range(0, 10)
        .Limits(-1, 1000)
        .Def(def)
        .Tapered(7)
        .Fmt(kSeconds)
        .OnEntry(H::EnvRateToTime)
        .OnChange(H::OperatorEnvTimeChanged);
}
// Unlike the time rows, a level row takes no default and sets no hooks, so it keeps whatever
// Slider starts with. Range 0 to 1 sits inside the much wider Limits of -8 to 8, the same pair
// that the FM level and Level rows use. Stage indexes run from 0 to 9, as for the times, and here
// too the number in the caption must be kept equal to the stage argument by hand.
constexpr XPageRow EnvLevel(const char* caption, int16_t stage) {
    return Slider(caption, F(OPEnvLevel)).At(stage, kStages).Range(0, 1).Limits(-8, 8);
}
// The stage that follows stage k, kept in the patch relative to k, in sixteenths.
constexpr XPageRow EnvStep(const char* caption, int16_t stage) {
    // The stage is used three times and must agree each time: At selects the element, StepOf names
    // the stage the stored distance is counted from, and Def is given as a stage number, not as a
    // distance. For stage 3 the default is 4, one stage further on, which is sixteen sixteenths.
    // Since the stored form is relative, copying one element's raw value to another stage would
    // keep the distance but name a different target. The read and change hooks are a pair, so
    // alter them together.
    return Combo(caption, F(OPEnvStep), XOptionList::EnvStage, kShared)
        .At(stage, kStages)
        .StepOf(stage)
        .Def(stage + 1)
        .Extra()
        .OnChange(H::EnvStepChanged)
        .OnRead(H::ReadEnvStep);
}

// One operator group's columns; the TrueFM hooks work on that group's routing.
#define MV_OPERATOR_COLUMNS(group, trueFmChanged, readTrueFm)                                                \
    Columns(1 + 4 * group, 2), Repeat(4, group), Step(S::Column),                                            \
        Section("OP #{n}").Wide(kHalf).OnClick(H::OpenEnvelopeEditor), AtHeader(kRightHalf),                 \
        Button("Mute", F(OPMute)).OnOff(0, -1).Main(),                                                       \
        Button("Locked", F(OPPhaseLocked)).OnOff(0, -1).AltOnly(),                                           \
        Button("TrueFM", -1).Extra().OnChange(H::trueFmChanged).OnRead(H::readTrueFm), Step(S::AfterHeader), \
        Slider("Coarse", F(OPCoarse))                                                                        \
            .Range(0.5, 31)                                                                                  \
            .Limits(0, 128)                                                                                  \
            .Def(1)                                                                                          \
            .Tapered(1)                                                                                      \
            .Strong()                                                                                        \
            .OnChange(H::OperatorPitchChanged),                                                              \
        Slider("Fine", F(OPFine))                                                                            \
            .Range(-0.99, 0.99)                                                                              \
            .Limits(-1, 1)                                                                                   \
            .Tapered(1)                                                                                      \
            .Sym()                                                                                           \
            .Strong()                                                                                        \
            .OnChange(H::OperatorPitchChanged),                                                              \
        Slider("Detune", F(OPDetune))                                                                        \
            .Range(-1, 1)                                                                                    \
            .Tapered(10)                                                                                     \
            .Sym()                                                                                           \
            .Main()                                                                                          \
            .OnChange(H::OperatorPitchChanged),                                                              \
        Slider("OscRange", F(OPRange))                                                                       \
            .Range(0, 12543.854)                                                                             \
            .Limits(-8, 24000)                                                                               \
            .Def(12543.854)                                                                                  \
            .Tapered(1, 30)                                                                                  \
            .Fmt(kHz)                                                                                        \
            .Alt()                                                                                           \
            .OnChange(H::OperatorRangeChanged),                                                              \
        Slider("FixedFreq", F(OPFixedFreq))                                                                  \
            .Range(0, 12543.854)                                                                             \
            .Limits(-24000, 24000)                                                                           \
            .Tapered(10, 30)                                                                                 \
            .Fmt(kHz)                                                                                        \
            .Main()                                                                                          \
            .OnChange(H::OperatorFixedFreqChanged),                                                          \
        Slider("EnvStart", F(OPEnvStart)).Range(0, 1).Limits(-8, 8).Alt(),                                   \
        EnvTime("EnvTime0 [A]", 0, 0.001).Main(), EnvTime("EnvTime3", 3, 1).AltOnly(),                       \
        EnvStep("EnvStep0", 0), EnvLevel("EnvLevel0 [A]", 0).Main(), EnvLevel("EnvLevel3", 3).AltOnly(),     \
        EnvStep("EnvStep1", 1), EnvTime("EnvTime1 [D]", 1, 1).Main(), EnvTime("EnvTime4", 4, 1).AltOnly(),   \
        EnvStep("EnvStep2", 2), EnvLevel("EnvLevel1 [D]", 1).Main(), EnvLevel("EnvLevel4", 4).AltOnly(),     \
        EnvStep("EnvStep3", 3), EnvTime("EnvTime2 [S]", 2, -1).Main(), EnvTime("EnvTime5", 5, 1).AltOnly(),  \
        EnvStep("EnvStep4", 4), EnvLevel("EnvLevel2 [S]", 2).Main(), EnvLevel("EnvLevel5", 5).AltOnly(),     \
        EnvStep("EnvStep5", 5), EnvTime("EnvTime8 [R]", 8, 1).Main(), EnvTime("EnvTime6", 6, 1).AltOnly(),   \
        EnvStep("EnvStep6", 6), EnvLevel("EnvLevel8 [R]", 8).Main(), EnvLevel("EnvLevel6", 6).AltOnly(),     \
        EnvStep("EnvStep7", 7),                                                                              \
        Combo("FMInput1", F(OPFMInput1), XOptionList::OperatorSource, kShared | kListNoCaption)              \
            .Main()                                                                                          \
            .OnChange(H::SourceIdChanged)                                                                    \
            .Form(XStoredForm::SourceId),                                                                    \
        EnvTime("EnvTime7", 7, 1).AltOnly(), EnvStep("EnvStep8", 8),                                         \
        Slider("FMLevel1", F(OPFMLevel1)).Range(0, 1).Limits(-8, 8).Def(0.5).Strong().Main(),                \
        EnvLevel("EnvLevel7", 7).AltOnly(), EnvStep("EnvStep9", 9),                                          \
        Combo("FMInput2", F(OPFMInput2), XOptionList::OperatorSource, kShared | kListNoCaption)              \
            .Main()                                                                                          \
            .OnChange(H::SourceIdChanged)                                                                    \
            .Form(XStoredForm::SourceId),                                                                    \
        EnvTime("EnvTime9", 9, 1).Alt(),                                                                     \
        Slider("FMLevel2", F(OPFMLevel2)).Range(0, 1).Limits(-8, 8).Def(0.5).Main(),                         \
        EnvLevel("EnvLevel9", 9).AltOnly(),                                                                  \
        Slider("FMDelay2", F(OPFMDelay2)).Range(0, 1).Limits(-8, 8).Def(0.5).Extra(),                        \
        Slider("Level", F(OPLevel)).Range(0, 1).Limits(-8, 8).Def(0.5).Strong().Main(),                      \
        Slider("Leveler", F(OPLeveler)).Range(0, 2).Limits(-8, 8).Def(1).AltOnly(),                          \
        Slider("Loweler", F(OPLoweler)).Range(-1, 1).Limits(-8, 8).Extra(), Step(S::Merge),                  \
        Step(S::EndRepeat)

// Row order matters, because Step, Columns, Repeat and AtHeader entries act by their place in the
// list. Group 0 expands to Columns(1, 2) and Repeat(4, 0), group 1 to Columns(5, 2) and Repeat(4,
// 1), and each expansion closes its own repeat. Only the group number and the two TrueFM hooks
// differ. Inside, stages 0, 1, 2 and 8 are Main rows, and stages 3 to 7 are AltOnly rows
// interleaved with them, so EnvTime3 follows EnvTime0. Pass the group as a plain literal, since
// the macro multiplies it without parentheses.
constexpr XPageRow kRows[] = {
    MV_OPERATOR_COLUMNS(0, OperatorTrueFMChanged, ReadOperatorTrueFM),
    MV_OPERATOR_COLUMNS(1, OperatorTrueFM2Changed, ReadOperatorTrueFM2),
};

#undef MV_OPERATOR_COLUMNS
#undef F

} // namespace

// Hands out a read-only view without copying. The table has static storage and is built at compile
// time, so the span stays valid for the whole run and can be requested even during static
// initialization. Its length comes from the array itself, so adding or removing a row needs no
// count to be updated.
std::span<const XPageRow> Qfm1Rows() {
    return kRows;
}

} // namespace mv
