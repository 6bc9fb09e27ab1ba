// Page 21, Patch/FX, first pass: the phasers, delays and reverbs with the FX devices of view 2,
// the reverbs' shared network and the effect engine, and the unbound patch selector. Fields of
// the second effect of a pair lie 8 bytes on (main left, main right, aux left, aux right).
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;
using E = XPhaserEdit;

// Yields a field as its byte offset in XPatch, so the tables below hold plain numbers, can be
// built at compile time and depend on no particular patch object. Because the result is an
// integer, the rows can add kAux or kRight to reach a neighbouring cell. Rows with no field of
// their own pass -1 instead: Patch Selector, MonoMode, Polyphony and Channel, each of which brings
// an OnRead and an OnChange hook in its place. The macro is undefined again after the last table,
// since page sources each define their own F.
#define F(name) int32_t(offsetof(XPatch, name))

// Counts bytes, not array elements. The column macros receive it as their parameter a and add it
// to a field's offset, so Phaser #2 edits its Wet at PhaserWet + 8. This holds only for fields
// that XPatch lays out as the four cells described at the top; adding it to a single value would
// still compile and would quietly address whatever field follows. FXBalance1 and FXBalance2 are
// therefore reached by pasting the number into the name, and single fields such as PhaserStages,
// DelayLength and the Timeverb ones take no offset.
constexpr int32_t kAux = 8; // the second effect's cell of a pair
// The byte step from the left cell to the right cell of the same effect, added after the effect's
// own offset. PhaserFeedback thus has its four cells at 0 (FeedbackL of #1), 0 + 4 (FeedbackR of
// #1), 8 + 0 (FeedbackL of #2) and 8 + 4 = 12 (FeedbackR of #2). Only controls with separate L and
// R rows use it, such as Rate, StartPhase, the delay's Time and Level, and the reverb's
// Reflections and Distance. One-value controls bind the left cell alone.
constexpr int32_t kRight = 4;

// The common form for levels, mixes and routings: a Range of 0 to 1 with the much wider Limits of
// -8 to 8. It sets no default, view or hook, so each caller chains what it needs; Dry adds
// Def(0.5), while the Input and Mix rows add no Def. A caller may also state other Limits after
// it, as the reverb's Gain does with -8.8 to 1, so changing the pair here leaves that row as it is
// but alters the other users.
constexpr XPageRow Unit(const char* caption, int32_t field) {
    // The false as last argument is given by the bound rows of this page, here and wherever
    // Slider, Button, Combo, Integer or Rounded-style builders are called directly. The Osc/Aux
    // rows, which stand between Repeat and EndRepeat, leave that argument at its default. A new
    // row on this page should be written with it like its neighbours, since the difference is easy
    // to miss when a line is copied from an oscillator page.
    return Slider(caption, field, false).Range(0, 1).Limits(-8, 8);
}
// For controls whose bounds are their own. Unlike Unit it sets no Limits, so a row that needs
// bounds other than its Range chains them itself: the delay's TimeL has a Range of 0 to 1 and
// Limits of 0 to 10, and CrossFeed has Limits of -1 to 1. The feedback rows of the phasers and
// delays chain none and carry only -0.99 to 0.99. Using Unit for one of those would give it Limits
// of -8 to 8.
constexpr XPageRow Free(const char* caption, int32_t field, double lo = 0, double hi = 1) {
    // The last two arguments are low and high, in that order. Pan passes -1, 1 and gets a Range of
    // -1 to 1; Cross passes neither and gets 0 to 1; passing a low bound alone would leave the
    // high one at 1. A default is never taken from these numbers, it comes from a chained Def, as
    // in Center with 8 to 12543.854 and Def(1000).
    return Slider(caption, field, false).Range(lo, hi);
}
// The phaser's own edits, which its row in the effect table describes.
constexpr XHookId Edit(E e) {
    // The hook id is worked out from the stage and the edit, so the phaser needs no XHookId
    // enumerator of its own for each edit, and both enums are cast because the pair is passed as
    // plain ints. Everything here is constant, which lets the result sit in a constexpr row.
    // Several rows share one id: RateL and RateR of both phasers all give Edit(E::Rate), Pitch and
    // Distance both give E::Damping, and Flanger and Reverb both give E::Mode. The id alone
    // therefore does not tell which phaser or channel was changed.
    return EffectEditHook(int(XFxStage::Phaser), int(e));
}

// The first row under the header in the two phaser, two delay and two reverb columns. All six
// carry the same caption and the same FxWetChanged hook, so only the field offset and the section
// tell them apart: Delay #2 passes DelayWet + 8.
constexpr XPageRow Wet(int32_t field) {
    // The hook is what sets this row apart from the Dry row after it, which has the same 0.5
    // default and Strong mark but notifies nobody. Keeping the chain in one place means the six
    // columns cannot drift apart; a phaser, delay or reverb column that built its Wet from Unit
    // directly would lose the FxWetChanged call without a compile error.
    return Unit("Wet", field).Def(0.5).Strong().OnChange(H::FxWetChanged);
}

// A phaser column; a = 0 for Phaser #1, kAux for Phaser #2. The FX-device sliders of view 2
// register under their own prefix.
#define MV_PHASER(n, a, lastRow, crossFade)                                                                  \
    Step(S::Column), Section("Phaser #" #n).Wide(kHalf).OnClick(Edit(E::Reset)), AtHeader(kRightHalf),       \
        Button("Flanger #" #n, F(PhaserFlanger) + a, false).OnOff(-1, 0).Main().OnChange(Edit(E::Mode)),     \
        Button("Clocked", F(PhaserClocked) + a, false).OnOff(-1, 0).AltOnly().OnChange(Edit(E::Clocked)),    \
        Button("Reverb #" #n, F(PhaserReverbMod) + a, false).OnOff(-1, 0).Extra().OnChange(Edit(E::Mode)),   \
        Step(S::AfterHeader), Wet(F(PhaserWet) + a), Unit("Dry", F(PhaserDry) + a).Def(0.5).Strong(),        \
        Free("Center", F(PhaserCenter) + a, 8, 12543.854)                                                    \
            .Tapered(5, 30)                                                                                  \
            .Def(1000)                                                                                       \
            .Fmt(kHz)                                                                                        \
            .Notes()                                                                                         \
            .Strong(),                                                                                       \
        Free("Spacing", F(PhaserSpacing) + a).Def(0.5).Strong().Main(),                                      \
        Slider("Pitch", F(PhaserPitch) + a, false)                                                           \
            .Range(0, 8)                                                                                     \
            .Limits(-8, 8)                                                                                   \
            .Tapered(5)                                                                                      \
            .Def(1)                                                                                          \
            .Alt()                                                                                           \
            .OnChange(Edit(E::Damping)),                                                                     \
        Free("Cross", F(PhaserCross) + a).Main(),                                                            \
        Free("Distance", F(PhaserDistance) + a).Limits(-1, 1).Tapered(4).Alt().OnChange(Edit(E::Damping)),   \
        Free("FeedbackL", F(PhaserFeedback) + a, -0.99, 0.99).Def(0.5),                                      \
        Free("FeedbackR", F(PhaserFeedback) + a + kRight, -0.99, 0.99).Def(0.5),                             \
        Free("RateL", F(PhaserRate) + a)                                                                     \
            .Limits(0, 1000)                                                                                 \
            .Tapered(3)                                                                                      \
            .Def(0.1)                                                                                        \
            .Fmt(kSeconds)                                                                                   \
            .Notes()                                                                                         \
            .Main()                                                                                          \
            .OnChange(Edit(E::Rate)),                                                                        \
        Free("LowPass", F(PhaserLowPass) + a).Tapered(3).Def(0.3).Alt(),                                     \
        Free("RateR", F(PhaserRate) + a + kRight)                                                            \
            .Limits(0, 1000)                                                                                 \
            .Tapered(3)                                                                                      \
            .Def(0.1)                                                                                        \
            .Fmt(kSeconds)                                                                                   \
            .Notes()                                                                                         \
            .Main()                                                                                          \
            .OnChange(Edit(E::Rate)),                                                                        \
        Free("LowPass2", F(PhaserLowPass2) + a).Tapered(3).Def(1).Alt(),                                     \
        Free("StartPhaseL", F(PhaserStartPhase) + a).Def(0.5).Main().OnChange(Edit(E::Phase)),               \
        Free("HighPass", F(PhaserHighPass) + a).Tapered(5).Alt(),                                            \
        Free("StartPhaseR", F(PhaserStartPhase) + a + kRight).Def(0.5).Main().OnChange(Edit(E::Phase)),      \
        Free("HighPass2", F(PhaserHighPass2) + a).Tapered(5).Def(0.01).Alt(),                                \
        Combo("Shape", F(PhaserShape) + a, XOptionList::FxShape, kShared, false)                             \
            .Main()                                                                                          \
            .OnChange(Edit(E::Shape)),                                                                       \
        Free("ShapeLimit", F(PhaserShapeLimit) + a)                                                          \
            .Limits(-1, 1.1)                                                                                 \
            .Def(1)                                                                                          \
            .AltOnly()                                                                                       \
            .OnChange2(Edit(E::Shape)),                                                                      \
        Combo("RealtimeSync", F(PhaserRealtimeSync) + a, XOptionList::SyncMode, kShared, false)              \
            .Extra()                                                                                         \
            .OnChange(Edit(E::Sync)),                                                                        \
        Free("StereoWidth", F(PhaserStereoWidth) + a).Def(1).Strong().Main(),                                \
        Free("Pan", F(PhaserPan) + a, -1, 1).Strong().AltOnly(),                                             \
        Free("Smooth", F(PhaserSmooth) + a, 0, 0.99999)                                                      \
            .Tapered(25)                                                                                     \
            .Def(0.999)                                                                                      \
            .Extra()                                                                                         \
            .OnChange(Edit(E::Smooth)),                                                                      \
        Unit("Input" #n, F(PhaserInput) + a).MainAlt(), Prefix("FXDevice #" #n),                             \
        Slider("Overdrive", F(Overdrive) + a, false)                                                         \
            .Range(-2, 2)                                                                                    \
            .Limits(-8, 8)                                                                                   \
            .Extra()                                                                                         \
            .OnChange(H::FxDriveChanged),                                                                    \
        Prefix(""), Unit("Mix" #n, F(PhaserMix) + a).MainAlt(), Prefix("FXDevice #" #n),                     \
        Slider("Distortion", F(Distortion) + a, false)                                                       \
            .Range(-2, 2)                                                                                    \
            .Limits(-8, 8)                                                                                   \
            .Tapered(1)                                                                                      \
            .Sym()                                                                                           \
            .Extra()                                                                                         \
            .OnChange(H::FxDriveChanged),                                                                    \
        Prefix(""), lastRow, Prefix("FXDevice #" #n),                                                        \
        Slider("Threshold", F(Threshold) + a, false)                                                         \
            .Range(0, 4)                                                                                     \
            .Limits(0, 100)                                                                                  \
            .Def(1)                                                                                          \
            .Extra()                                                                                         \
            .OnChange(H::FxCompressorChanged),                                                               \
        Prefix(""), Free("FXBalance" #n, F(FXBalance##n), -1, 1).Main().OnChange(H::FxBalanceChanged),       \
        Free(#crossFade, F(crossFade)).AltOnly().OnChange(H::FxCrossFadeChanged), Prefix("FXDevice #" #n),   \
        Unit("Ratio", F(Ratio) + a).Def(0.5).Extra().OnChange(H::FxCompressorChanged), Prefix(""),           \
        Step(S::Merge)

// A delay column; a = 0 for Delay #1, kAux for Delay #2.
#define MV_DELAY(n, a, matrix, lastRow)                                                                      \
    Step(S::Column), Section("Delay #" #n).Wide(kHalf).OnClick(H::DelayBuffersReset), AtHeader(kRightHalf),  \
        Button("Clocked", F(DelayClocked) + a, false)                                                        \
            .OnOff(-1, 0)                                                                                    \
            .MainAlt()                                                                                       \
            .OnChange(H::DelayClockedChanged),                                                               \
        Button("Matrix", F(matrix), false).OnOff(1, 0).Extra().OnChange(H::FxMatrixChanged),                 \
        Step(S::AfterHeader), Wet(F(DelayWet) + a), Unit("Dry", F(DelayDry) + a).Def(0.5).Strong(),          \
        Free("TimeL", F(DelayTime) + a).Limits(0, 10).Def(0.25).Fmt(kSeconds).Strong(),                      \
        Free("TimeR", F(DelayTime) + a + kRight).Limits(0, 10).Def(0.25).Fmt(kSeconds).Strong(),             \
        Free("Cross", F(DelayCross) + a), Free("FeedbackL", F(DelayFeedback) + a, -0.99, 0.99).Main(),       \
        Unit("LevelL", F(DelayLevel) + a).Alt(),                                                             \
        Free("FeedbackR", F(DelayFeedback) + a + kRight, -0.99, 0.99).Main(),                                \
        Unit("LevelR", F(DelayLevel) + a + kRight).Alt(),                                                    \
        Free("CrossFeed", F(DelayCrossFeedback) + a).Limits(-1, 1),                                          \
        Free("Damp", F(DelayDamp) + a).Strong().Main(),                                                      \
        Unit("Interpolate", F(DelayInterpolate) + a).Def(1).Alt().OnChange(H::DelayInterpolateChanged),      \
        Free("LowPass", F(DelayLowPass) + a).Tapered(3).Def(0.3),                                            \
        Free("LowPass2", F(DelayLowPass2) + a).Tapered(3).Def(1),                                            \
        Free("HighPass", F(DelayHighPass) + a).Tapered(5),                                                   \
        Free("HighPass2", F(DelayHighPass2) + a).Tapered(5).Def(0.01),                                       \
        Free("StereoWidth", F(DelayStereoWidth) + a).Def(1).Strong().Main(),                                 \
        Free("Pan", F(DelayPan) + a, -1, 1).Strong().Alt(), Unit("Input" #n, F(DelayInput) + a),             \
        Unit("Mix" #n, F(DelayMix) + a), lastRow, Step(S::Merge)

// A reverb column: the rows' Alt controls are AltOnly in column 5 (view 2 shows the Timeverb
// stage there) and Alt in column 6.
#define MV_REVERB(n, a, alt, extra, refL, refR, distL, distR, fbView)                                        \
    Step(S::Column), Section("Reverb #" #n).OnClick(H::ReverbNetworkReset), Wet(F(ReverbWet) + a),           \
        Unit("Dry", F(ReverbDry) + a).Def(0.5).Strong(),                                                     \
        Free("RoomSize", F(ReverbRoomSize) + a).Def(0.5).Strong(), Free("Cross", F(ReverbCross) + a).Main(), \
        Unit("EarlyThru", F(ReverbEarlyThru) + a).alt(),                                                     \
        extra(Unit("InputLate", F(ReverbInputLate) + a).Def(1).Extra()),                                     \
        Free("EarlyDelay", F(ReverbEarlyDelay) + a).Main(),                                                  \
        Unit("EarlyLate", F(ReverbEarlyLate) + a).Def(1).Alt(),                                              \
        Free("EarlyLevel", F(ReverbEarlyLevel) + a).Def(0.2).Main(),                                         \
        Free("EarlyDisperse", F(ReverbEarlyDispersion) + a, 0, 0.99)                                         \
            .Limits(-1, 0.99)                                                                                \
            .Def(0.1)                                                                                        \
            .alt()                                                                                           \
            .OnChange(H::ReverbNetworkChanged),                                                              \
        extra(Timeverb("AuxWet", F(TimeverbWet))),                                                           \
        Free("EarlyDamp", F(ReverbEarlyDamp) + a, 0, 0.9).Def(0.5).Main(),                                   \
        Unit("Gain", F(ReverbGain) + a).Limits(-8.8, 1).Def(0.2).alt(),                                      \
        extra(Timeverb("AuxThru", F(TimeverbThru))),                                                         \
        Free("EarlyFeedback", F(ReverbEarlyFeedback) + a, -0.99, 0.8).Main(),                                \
        Free("Smooth", F(ReverbSmooth) + a, 0.99, 1)                                                         \
            .Limits(0, 1)                                                                                    \
            .Tapered(25)                                                                                     \
            .Def(0.9999)                                                                                     \
            .alt()                                                                                           \
            .OnChange(H::ReverbModulationChanged),                                                           \
        extra(Timeverb("AuxWetIn", F(TimeverbWetInput))),                                                    \
        Free("LowPass", F(ReverbLowPass) + a).Tapered(3).Def(0.3).Main(),                                    \
        Free("Rate", F(ReverbRate) + a).Limits(0, 10).Def(0.05).alt().OnChange(H::ReverbModulationChanged),  \
        extra(Timeverb("AuxDryIn", F(TimeverbDryInput))),                                                    \
        Free("LowPass2", F(ReverbLowPass2) + a).Tapered(3).Def(1).Main(),                                    \
        Free("Random", F(ReverbRandom) + a)                                                                  \
            .Limits(0, 10)                                                                                   \
            .Def(0.5)                                                                                        \
            .alt()                                                                                           \
            .OnChange(H::ReverbModulationChanged),                                                           \
        extra(Timeverb("AuxPass", F(TimeverbPass))),                                                         \
        Free("HighPass", F(ReverbHighPass) + a).Tapered(5).Main(),                                           \
        Free("ReflectionsL", F(ReverbReflections) + a, 0.0001, 0.1)                                          \
            .Tapered(5)                                                                                      \
            .Def(refL)                                                                                       \
            .alt()                                                                                           \
            .OnChange(H::ReverbNetworkChanged),                                                              \
        extra(Timeverb("AuxOut", F(TimeverbOutput))),                                                        \
        Free("HighPass2", F(ReverbHighPass2) + a).Tapered(5).Def(0.01).Main(),                               \
        Free("ReflectionsR", F(ReverbReflections) + a + kRight, 0.0001, 0.1)                                 \
            .Tapered(5)                                                                                      \
            .Def(refR)                                                                                       \
            .alt()                                                                                           \
            .OnChange(H::ReverbNetworkChanged),                                                              \
        extra(Free("AuxCrossover", F(TimeverbCrossover), 50, 1000)                                           \
                  .Limits(0, 10000)                                                                          \
                  .Def(200)                                                                                  \
                  .Extra()                                                                                   \
                  .OnChange(H::TimeverbBandsChanged)),                                                       \
        Free("Dispersion", F(ReverbDispersion) + a, 0, 0.99)                                                 \
            .Limits(-1, 0.99)                                                                                \
            .Def(0.1)                                                                                        \
            .Main()                                                                                          \
            .OnChange(H::ReverbNetworkChanged),                                                              \
        Free("DistanceL", F(ReverbDistance) + a).Def(distL).alt(),                                           \
        extra(Free("AuxLowTime", F(TimeverbLowTime), 0.1, 8)                                                 \
                  .Limits(0.1, 128)                                                                          \
                  .Def(3)                                                                                    \
                  .Extra()                                                                                   \
                  .OnChange(H::TimeverbBandsChanged)),                                                       \
        Unit("Modulation", F(ReverbMod) + a).Def(0.5).Main().OnChange(H::ReverbModulationChanged),           \
        Free("DistanceR", F(ReverbDistance) + a + kRight).Def(distR).alt(),                                  \
        extra(Free("AuxMidTime", F(TimeverbMidTime), 0.1, 8)                                                 \
                  .Limits(0.1, 128)                                                                          \
                  .Def(2)                                                                                    \
                  .Extra()                                                                                   \
                  .OnChange(H::TimeverbBandsChanged)),                                                       \
        Free("Feedback", F(ReverbFeedback) + a, -1, 1).Def(0.68) fbView,                                     \
        extra(Free("AuxFeedback", F(TimeverbFeedback), 0, 0.9)                                               \
                  .Limits(-0.9, 0.9)                                                                         \
                  .Def(0.6)                                                                                  \
                  .Extra()                                                                                   \
                  .OnChange(H::TimeverbFeedbackChanged)),                                                    \
        Free("Damp", F(ReverbDamp) + a, 0, 0.9).Strong() fbView,                                             \
        extra(Free("AuxDamp", F(TimeverbDamp), 50, 21000)                                                    \
                  .Tapered(4)                                                                                \
                  .Def(6000)                                                                                 \
                  .Extra()                                                                                   \
                  .OnChange(H::TimeverbBandsChanged)),                                                       \
        Free("StereoWidth", F(ReverbStereoWidth) + a).Def(1).Strong().Main(),                                \
        Free("Pan", F(ReverbPan) + a, -1, 1).Strong().Alt()

// Builds the six level rows AuxWet, AuxThru, AuxWetIn, AuxDryIn, AuxPass and AuxOut. MV_REVERB
// names it, and Keep and Drop too, before they are declared; that works because a macro's body is
// looked up only where it is expanded, which is in kRows further down. The fields come without the
// a offset, because they are single values and not pairs. The crossover, time, feedback and damp
// rows have their own ranges and hooks, so the macro writes those out instead of calling this.
constexpr XPageRow Timeverb(const char* caption, int32_t field) {
    // Extra puts the row in view 2, where it takes the place of the Main and AltOnly rows just
    // before it in the macro: EarlyLevel is Main, EarlyDisperse is AltOnly in column 5, and AuxWet
    // is Extra. With Alt in place of AltOnly, EarlyDisperse would claim view 2 as well and the two
    // would compete for it. The six rows share one hook, so a change to any of them is reported
    // alike.
    return Unit(caption, field).Def(0.5).Extra().OnChange(H::TimeverbLevelsChanged);
}
// Column 5 holds the Timeverb rows; in column 6 they are no rows at all.
constexpr XPageRow Keep(XPageRow r) {
    // Passes the row through untouched. MV_REVERB takes the name of this function or of Drop as
    // its parameter extra and wraps each column-dependent row in it, so one macro body serves both
    // reverbs. The first row wrapped this way, InputLate, belongs to the reverb and not to the
    // Timeverb stage, so it too appears in column 5 only. This free function has nothing to do
    // with the .Keep(XFormSlot) member that rows chain elsewhere in these tables.
    return r;
}
// The row handed in is still built in full and then ignored, so its captions, fields and hooks
// must compile for Reverb #2 as well, and a renamed XPatch field breaks both columns together
// instead of only one.
constexpr XPageRow Drop(XPageRow) {
    // An initializer list cannot have an empty place between two commas, so a dropped row has to
    // leave some entry behind; the None step is that filler. Twelve rows are wrapped in the macro,
    // hence column 6 contributes twelve such steps and has as many entries in kRows as column 5.
    // Code that walks the table has to accept None entries, and the number of entries says nothing
    // about the number of controls.
    return Step(S::None);
}

// Builds the line counts DelayLines, EarlyLines and FilterLines, with defaults of 5, 1 and 6. The
// callers add no kAux, so one count serves both reverbs. The Range begins at 0, so a count of zero
// can be set and whatever uses these fields has to cope with it.
constexpr XPageRow Lines(const char* caption, int32_t field, double def) {
    // The view is left to the caller, because the rows of this column come in pairs sharing a
    // place: DelayLines is Main and EarlyLines is Alt, then FilterLines is Main and ReverbMatrix
    // is Alt. The hook is the one also bound to the density, stereo spread, dispersion and
    // reflection rows, so these changes all arrive through ReverbNetworkChanged; ReverbMatrix has
    // a hook of its own.
    return Integer(caption, field, false).Range(0, 16).Def(def).OnChange(H::ReverbNetworkChanged);
}
constexpr XPageRow Spread(const char* caption, int32_t field, double lo, double def) {
    // No hook is set here on purpose of the callers' difference: the density and stereo spread
    // rows chain ReverbNetworkChanged, while the four diffuse rows chain no hook at all. Putting
    // OnChange into this helper would make the diffuse rows report network changes too. Tapered(3)
    // is likewise added only by the density rows.
    return Free(caption, field, lo, 1).Def(def);
}

// The brightness a fresh effect engine starts from: 0.459375^0.75.
constexpr double kBrightness = 0.5579888456019579;

// The entries work in order, and some set a state for those after them. Prefix("FXDevice #1")
// holds until Prefix(""), so a row inserted between the two registers under the device. MV_PHASER
// and MV_DELAY end with their own Merge, but MV_REVERB does not, so the table adds it. Reverb #2
// leaves the macro's last argument empty, giving Feedback and Damp no view call, whereas Reverb #1
// passes .MainAlt() to free view 2 for AuxFeedback and AuxDamp. The closing Registered(true)
// matters to the next table, whose rows would otherwise go unregistered.
constexpr XPageRow kRows[] = {
    Columns(1, 2),
    MV_PHASER(1, 0, Unit("Routing 1>2", F(PhaserRouting)).MainAlt(), FX2CrossFade),
    MV_PHASER(2, kAux, Integer("Stages", F(PhaserStages), false).Range(1, 16).Def(6).MainAlt(), FX3CrossFade),
    MV_DELAY(1, 0, MatrixDelay, Unit("Routing 1>2", F(DelayRouting))),
    MV_DELAY(2, kAux, AuxMatrixDelay,
             Free("DelayLength", F(DelayLength), 0.001, 10)
                 .Tapered(5)
                 .Def(1)
                 .Fmt(kHz)
                 .OnChange(H::DelayLengthChanged)),
    MV_REVERB(1, 0, AltOnly, Keep, 0.021, 0.022, 0.395, 0.398, .MainAlt()),
    Step(S::Merge),
    MV_REVERB(2, kAux, Alt, Drop, 0.022, 0.021, 0.398, 0.395, ),
    Step(S::Merge),

    // The reverbs' shared network and the effect engine.
    Step(S::Column),
    Section("Reverb #1 & #2").OnClick(H::ReverbNetworkReset),
    Lines("DelayLines", F(ReverbCombLines), 5).Main(),
    Lines("EarlyLines", F(ReverbEarlyCombLines), 1).Alt(),
    Lines("FilterLines", F(ReverbAllPassLines), 6).Main(),
    Combo("ReverbMatrix", F(MatrixReverb), XOptionList::ReverbMatrix, 0, false)
        .Def(16)
        .Alt()
        .OnChange(H::ReverbMatrixChanged),
    Spread("Density1", F(ReverbDensity), 0.01, 0.1).Tapered(3).Main().OnChange(H::ReverbNetworkChanged),
    Spread("EarlyDensity1", F(ReverbEarlyDensity), 0.001, 0.1)
        .Tapered(3)
        .Alt()
        .OnChange(H::ReverbNetworkChanged),
    Spread("Density2", F(ReverbDensity) + kAux, 0.01, 0.1)
        .Tapered(3)
        .Main()
        .OnChange(H::ReverbNetworkChanged),
    Spread("EarlyDensity2", F(ReverbEarlyDensity) + kAux, 0.001, 0.1)
        .Tapered(3)
        .Alt()
        .OnChange(H::ReverbNetworkChanged),
    Spread("Diffuse1", F(ReverbDiffuse), 0.01, 1).Main(),
    Spread("EarlyDiffuse1", F(ReverbEarlyDiffuse), 0, 0.2).Alt(),
    Spread("Diffuse2", F(ReverbDiffuse) + kAux, 0.01, 1).Main(),
    Spread("EarlyDiffuse2", F(ReverbEarlyDiffuse) + kAux, 0, 0.2).Alt(),
    Spread("Spread1", F(ReverbStereoSpread), 0, 0.5).Main().OnChange(H::ReverbNetworkChanged),
    Spread("EarlySpread1", F(ReverbEarlyStereoSpread), 0, 0.5).Alt().OnChange(H::ReverbNetworkChanged),
    Spread("Spread2", F(ReverbStereoSpread) + kAux, 0, 0.5).Main().OnChange(H::ReverbNetworkChanged),
    Spread("EarlySpread2", F(ReverbEarlyStereoSpread) + kAux, 0, 0.5).Alt().OnChange(H::ReverbNetworkChanged),
    Unit("Input1", F(ReverbInput)),
    Unit("Input2", F(ReverbInput) + kAux),
    Unit("Mix1", F(ReverbMix)),
    Unit("Mix2", F(ReverbMix) + kAux),
    Unit("Routing 1>2", F(ReverbRouting)).MainAlt(),
    Prefix("FXEngine"),
    Free("FXBrightness", F(FXBrightness)).Def(kBrightness).Extra().OnChange(H::FxBrightnessChanged),
    Combo("FXConfig", F(FXConfig), XOptionList::FxOrder, 0, false).Main().OnChange(H::FxConfigChanged),
    Free("DCFilter", F(FXDCFilter), 0, 0.001)
        .Limits(0, 1)
        .Tapered(10)
        .Def(0.0001)
        .AltOnly()
        .OnChange(H::FxDcFilterChanged),
    Integer("FXModRate", F(FXControlRate), false)
        .Range(1, 256)
        .Limits(1, 4096)
        .Def(256)
        .Form(XStoredForm::Derater)
        .Extra()
        .OnChange(H::ControlRateChanged)
        .OnRead(H::ReadControlRate),
    Prefix(""),
    Step(S::Merge),

    // The patch selector: unbound, unregistered and invisible; the browser and the patch commands
    // use it.
    Registered(false),
    Combo("Patch Selector", -1, XOptionList::PatchList, 0, false)
        .Strong()
        .NoMarks()
        .Invisible()
        .Keep(XFormSlot::PatchSelector)
        .OnRead(H::ReadPatchSelector)
        .OnChange(H::PatchSelectorChanged),
    Registered(true),
};

// Second pass: column 8, the part's voice and control settings and the arpeggiator of view 2.
// The "Control" header names nothing, so the whole column registers under "Voice". Polyphony,
// Channel and the rows from Randomizator to Category stay out of the registry.
constexpr XPageRow kVoiceRows[] = {
    Columns(8, 2),
    Step(S::Column),
    Section("Voice").Wide(kHalf).OnClick(H::VoiceResetClick),
    AtHeader(kRightHalf),
    Button("Rotary", F(Rotary), false).OnOff(-1, 0).Main(),
    Button("MonoMode", -1, false)
        .AltOnly()
        .Keep(XFormSlot::MonoMode)
        .OnRead(H::ReadMonoMode)
        .OnChange(H::MonoModeChanged),
    Button("Oscillate", F(Oscillate), false).OnOff(-1, 0).Extra().OnChange(H::OscillateChanged),
    Step(S::AfterHeader),
    Unit("Amp/Volume", F(Volume)).Def(0.5).Strong().MainAlt(),
    Integer("Transpose", F(Transpose), false).Range(-48, 48).Limits(-120, 120).Extra(),
    Combo("VolumeSource", F(VolumeModSource), XOptionList::MatrixSource, kShared, false)
        .Def(12)
        .Form(XStoredForm::SourceId)
        .Main()
        .OnChange(H::VolumeSourceChanged),
    Slider("Velocity", F(VolumeVelocity), false).Range(-1, 1).Limits(-8, 8).AltOnly(),
    Slider("VelocityScale", F(VelocityScale), false).Range(0, 2).Limits(0, 8).Def(1).Extra(),
    Slider("VolumeMod", F(VolumeModAmount), false).Range(-1, 1).Limits(-8, 8).Main(),
    Integer("Unisono", F(UnisonoVoices), false).Range(-15, 15).AltOnly().OnChange(H::UnisonoChanged),
    Combo("ArpMode", F(ArpMode), XOptionList::ArpMode, 0, false).Extra().OnChange(H::ArpModeChanged),
    Combo("Engine", F(Oversample), XOptionList::Engine, 0, false)
        .Def(1)
        .Main()
        .OnChange(H::OversampleChanged),
    Free("Detune", F(UnisonoDetune), -1, 1).Tapered(10).Sym().AltOnly(),
    Combo("ArpClock", F(ArpClock), XOptionList::ClockDivision, kShared, false)
        .Def(2)
        .Extra()
        .OnChange(H::ArpModeChanged),
    Integer("Reductor", F(Reductor), false)
        .Range(1, 16)
        .Limits(1, 1024)
        .Tapered(1)
        .Def(1)
        .Form(XStoredForm::Derater)
        .Main()
        .OnChange(H::ReductorChanged)
        .OnRead(H::ReadReductor),
    Combo("DetuneType", F(UnisonoDetuneType), XOptionList::DetuneType, 0, false).AltOnly(),
    Free("ArpGate", F(ArpGate)).Def(0.5).Fmt("0.###").Extra().OnChange(H::ArpValueChanged),
    Free("DCFilter", F(DCFilter), 0, 0.001)
        .Limits(0, 1)
        .Tapered(10)
        .Def(0.0001)
        .Main()
        .OnChange(H::DcFilterChanged),
    Combo("ModType", F(UnisonoModType), XOptionList::ModType, 0, false).AltOnly(),
    Integer("ArpRange", F(ArpRange), false)
        .Range(1, 4)
        .Limits(-4, 4)
        .Def(1)
        .Extra()
        .OnChange(H::ArpValueChanged),
    // The Control header's row holds the output switches and the arpeggiator's reset and sort.
    Mark(0),
    ToMark(0, {.Px = 2}),
    Section("Control", 1).Wide(kHalf).Main().OnClick(H::ControlHeaderClick),
    AtHeader(kRightHalf),
    Button("MainMix", F(MainMask), false).OnOff(-1, 0).PartClean().Main().OnChange(H::PartOutputChanged),
    AtHeader({}, {.Px = -2}),
    Combo("AmpFilt", F(VolumeModFilter), XOptionList::AmpFilt, kListNoCaption, false)
        .Wide(kHalf)
        .Def(1)
        .AltOnly()
        .OnChange(H::AmpFilterChanged),
    AtHeader({}),
    Button("ArpReset", F(ArpReset), false).OnOff(1, 0).Extra().OnChange(H::ArpResetChanged),
    AtHeader(kRightHalf),
    Button("PartOut", F(SecondMask), false).OnOff(-1, 0).PartClean().AltOnly().OnChange(H::PartOutputChanged),
    Button("ArpSort", F(ArpSort), false).OnOff(1, 0).Extra().OnChange(H::ArpResetChanged),
    Step(S::AfterHeader),
    Integer("ModRate", F(ControlRate), false)
        .Range(1, 8)
        .Limits(0, 4096)
        .Def(8)
        .Main()
        .OnChange(H::ModRateChanged),
    Mark(1),
    Combo("AudioMatrix", F(AudioModMatrix), XOptionList::AudioMatrix, 0, false)
        .Wide(kHalf)
        .AltOnly()
        .OnChange(H::AudioMatrixChanged),
    ToMark(1, {}, {.Half = 1, .Px = 1}),
    Combo("FastMatrix", F(FastModMatrix), XOptionList::FastMatrix, 0, false)
        .Wide(kHalf)
        .AltOnly()
        .OnChange(H::FastMatrixChanged),
    ToMark(1, {}),
    Integer("ArpNotes", F(ArpNotes), false).Range(1, 16).Def(16).Extra().OnChange(H::ArpValueChanged),
    Unit("Chorus", F(ChorusWet))
        .Def(0.5)
        .Strong()
        .Main()
        .Keep(XFormSlot::PatchChorusWet)
        .OnChange(H::ChorusWetChanged),
    Combo("Declicker", F(Declicker), XOptionList::Declicker, 0, false).AltOnly(),
    Integer("ArpPattern", F(ArpPattern), false)
        .Range(0, 15)
        .Limits(-65535, 15)
        .Extra()
        .OnChange(H::ArpValueChanged),
    Registered(false),
    Integer("Polyphony", -1, false)
        .Range(0, 16)
        .Strong()
        .PartClean()
        .Main()
        .Keep(XFormSlot::Polyphony)
        .OnChange(H::PolyphonyChanged)
        .OnRead(H::ReadPolyphony),
    Registered(true),
    Combo("Priority", F(Priority), XOptionList::Priority, 0, false).AltOnly(),
    Integer("ArpLength", F(ArpLength), false).Range(1, 16).Def(16).Extra().OnChange(H::ArpValueChanged),
    Registered(false),
    Combo("Channel", -1, XOptionList::Channel, 0, false)
        .Strong()
        .PartClean()
        .Main()
        .OnChange(H::PartChannelChanged)
        .OnRead(H::ReadPartChannel),
    Registered(true),
    Integer("AltSign", F(AltSign), false).Range(0, 16).Limits(-16, 16).AltOnly().OnChange(H::AltSignChanged),
    Combo("HyperEngine", F(HyperOscOversample), XOptionList::HyperEngine, 0, false)
        .Extra()
        .OnChange(H::HyperEngineChanged),
    Registered(false),
    Free("Randomizator", F(Randomizator), -1, 1).Keep(XFormSlot::Randomizator),
    Integer("PlayNote", F(PlayNote), false).Range(-1, 127).Def(-1).MainAlt().OnChange(H::PlayNoteChanged),
    Combo("Category", F(Category), XOptionList::Category, 0, false).Extra().Keep(XFormSlot::CategoryCombo),
    Step(S::Merge),
    // The column's DCFilter, MainMix and ModRate follow its view-1 and view-2 names, found by name
    // so that names added to the column cannot move other entries.
    MoveBehind("Voice.HyperEngine", "Voice.DCFilter"),
    MoveBehind("Voice.DCFilter", "Voice.MainMix"),
    MoveBehind("Voice.MainMix", "Voice.ModRate"),
    // Off for the rest of the build: nothing made later is registered.
    Registered(false),
};

// Third pass, below the column: the patch name, the patch commands and the information labels.
constexpr XMeasure kCommand{.Half = 1};
// The left edge of the second button in a pair: the full column width less one half. As a button
// is itself one half wide, its right edge falls at W - half + half = W, flush with the column
// whatever a half comes to. If W were 100 and a half 49, the left button would cover 0 to 49 and
// the right one 51 to 100, with the remainder as the gap. The AudioMatrix and FastMatrix pair does
// it the other way, placing the second combo one half plus a pixel from the left.
constexpr XMeasure kNextCommand{.W = 1, .Half = -1};
// Shared by the patch name and the six buttons. The two buttons of a pair start from the same mark
// with the same vertical offset, so equal heights are what keeps their lower edges level; a button
// with a height of its own would stick out of its pair.
constexpr int32_t kCommandHeight = 18;

// Resume continues below what the voice table left in column 8, so this table must be built after
// it. A mark is saved before each pair and both buttons return to it, the second moved right by
// kNextCommand. The 2 pixel gap has to be repeated for both, as for Browser and Init; left out of
// the second, that button would stand 2 pixels higher. Clicking the patch name runs the same
// LoadPatchClick hook as the Load button. These entries are not registered, because the voice
// table ends with registration switched off.
constexpr XPageRow kCommandRows[] = {
    Columns(8, 2),
    Step(S::Column),
    Step(S::Resume),
    Mark(0),
    ToMark(0, {.Px = 2}),
    Command("", {.W = 1}, kCommandHeight, H::LoadPatchClick).Keep(XFormSlot::PatchName),
    Mark(1),
    Command("Load", kCommand, kCommandHeight, H::LoadPatchClick).Keep(XFormSlot::LoadButton),
    ToMark(1, {}, kNextCommand),
    Command("Save", kCommand, kCommandHeight, H::SavePatchClick).Keep(XFormSlot::SaveButton),
    Mark(2),
    ToMark(2, {.Px = 2}),
    Command("Browser", kCommand, kCommandHeight, H::BrowserClick).Keep(XFormSlot::BrowserCommand),
    ToMark(2, {.Px = 2}, kNextCommand),
    Command("Init", kCommand, kCommandHeight, H::InitPatchClick).Keep(XFormSlot::InitCommand),
    Mark(3),
    ToMark(3, {.Px = 2}),
    Command("Prior", kCommand, kCommandHeight, H::PriorPatchClick).Keep(XFormSlot::PatchCommand),
    ToMark(3, {.Px = 2}, kNextCommand),
    Command("Next", kCommand, kCommandHeight, H::NextPatchClick).Keep(XFormSlot::PatchCommand),
    Step(S::InfoLabels),
};

#undef MV_PHASER
#undef MV_DELAY
#undef MV_REVERB
#undef F

} // namespace

// The first of three passes, and the order counts, since registration is a state carried from
// table to table. Building the voice table first would leave it switched off, and the phaser,
// delay, reverb and FXEngine rows would stay out of the registry until the Registered(true) at the
// end of this table.
std::span<const XPageRow> PatchFxRows() {
    // The span points straight at a constexpr array with static storage, so nothing is copied and
    // the view stays valid for the life of the program. Its length follows from the initializer,
    // so added rows need no count elsewhere. It counts steps, marks and prefixes as well as
    // controls.
    return kRows;
}
// The second pass, column 8. Its closing MoveBehind entries form a chain in which each one anchors
// on the name moved before it, leaving HyperEngine, DCFilter, MainMix, ModRate in that order;
// swapping them would change the result. They find entries by section and caption, so renaming one
// of those four captions, or the Voice section, means changing the strings there too. Rows to be
// kept out of the registry must stand between Registered(false) and Registered(true), as Polyphony
// and Channel do.
std::span<const XPageRow> PatchVoiceRows() {
    return kVoiceRows;
}
// The third pass, to be taken last: it depends on the voice pass both for the position it resumes
// from and for the registration left switched off. Run earlier, its commands would be placed
// elsewhere and would be open to registration, the patch name with an empty caption among them.
std::span<const XPageRow> PatchCommandRows() {
    return kCommandRows;
}

} // namespace mv
