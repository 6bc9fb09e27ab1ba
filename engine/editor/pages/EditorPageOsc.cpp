// Page 9, Osc/Main: the four main oscillators, one column per lane; under them the part's module
// switches; and the oscillators' waveform, pulse, ramp and grain settings in columns 5..8 with the
// lanes' path channels.
#include "engine/editor/pages/EditorPageOscTwin.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// Gives the byte offset of an XPatch field, the form in which a row names its storage. Rows that
// pass -1 in its place have no field of their own: they pair OnRead with OnChange, and the hooks
// fetch and store the value. A new row without a field needs both hooks.
#define F(name) int32_t(offsetof(XPatch, name))

constexpr uint8_t kTilde = kListHideTilde;
// The module switches: two to a column, in two rows under the header row (mark 0 its top, mark 2
// its bottom): the upper row level with the mode combos. The mode combos stand under their header,
// which is their caption; the alternate and extra controls, whose views hide the header, take its
// place.
constexpr XMeasure kSwitch{.Half = 1, .Px = -1};
// The horizontal offset of the right-hand switch, passed to ToMark as its last argument. Added to
// the width in kSwitch, the half-column and pixel terms cancel, so the right switch ends flush
// with the edge of its column. The gap between the two switches is two pixels wider than the one
// between plain halves, one pixel taken from each side.
constexpr XMeasure kSwitchRight{.W = 1, .Half = -1, .Px = 1};
// Serves from two marks. Measured from mark 2 it places OscMode and AuxOscMode under their headers
// in view 0; measured from mark 0 it places Upsample, SampleFilter and the two QFM combos three
// pixels below the header's top in the views without that header.
constexpr XMeasure kComboRow{.Px = 3};
// Clears the mode combos. A combo placed by kComboRow starts 3 pixels below mark 2 and ends at its
// own height plus 3, so a start at that height plus 7 leaves 4 pixels between the combo and the
// switches. Changing the offset of kComboRow changes this gap too.
constexpr XMeasure kLowerRow{.ComboH = 1, .Px = 7};
// Taking off the button's height fixes where the switch ends, not where it starts. Its lower edge
// falls at the combo height plus 5, two pixels above the lower row at plus 7, whatever the button
// height is. The Modules header has no mode combo under it, so columns 3 and 4 have room for this
// second row of switches.
constexpr XMeasure kUpperRow{.ComboH = 1, .ButtonH = -1, .Px = 5};
// Measured from mark 2, which group 2 sets in column 1, although PathChannel stands in columns
// 5..8. This keeps the path level with the module switches. It also means that group 3 has to come
// after group 2, because marks 0 and 2 must already be set.
constexpr XMeasure kPathChannelRow{.EditH = -1, .ComboH = 1, .Px = 6};
// Measured from mark 1, which each column sets just before its Overtone row. One edit height, one
// slider height and a pixel lead to the place right below Overtone. The Path header and
// GrainStatic are placed in between and move the position away, so Undertone can't simply follow
// on.
constexpr XMeasure kUndertoneRow{.EditH = 1, .SliderH = 1, .Px = 1};
// Two flags combined for OscMode and AuxOscMode, the combos that stand under a header. The combos
// that replace them in the other views pass 0 and so keep their own captions, since no header is
// there to name them.
constexpr uint8_t kModeCombo = kListNoCaption | kListHeaderCaption;

// The stored values are 1 for on and 0 for off. The last argument of Button is false because a
// switch belongs to the part and not to a lane. The macro ends in an open expression, so a row can
// go on to chain its view and hooks. Not every button stores its state this way: Mute in group 1
// holds 0 when on and -1 when off, and PitchExp holds the floats 0.70710677 and 1.
#define SWITCH(caption, field) Button(caption, field, false).OnOff(1, 0).Wide(kSwitch)

// Rows are read in order, and each is placed by the steps before it. Neighbouring rows with
// different views share one place: WavePos, SampleStart and LoopStart are views 0, 1 and 2 of the
// same line, so a row put between them would break the set. The switches work likewise, but each
// repeats its ToMark first to return to the same spot: Comb, Morph and Slicer share the lower
// right of column 3. RandomRows 0 must be matched by RandomRows 1, or the rows after it lose their
// randomizer companions as well.
constexpr XPageRow kRows[] = {
    // Group 1: the oscillators, columns 1..4.
    Columns(1, 2),
    Repeat(),
    Step(S::Column),
    Section("Osc #{n}").Wide(kHalf).OnClick(H::OscSectionClick).Keep(XFormSlot::OscHeader),
    AtHeader(kRightHalf),
    Button("Mute", F(OscMute)).OnOff(0, -1).Main(),
    Button("SampleLoop", F(SampleOscLoop)).AltOnly().OnChange(H::SampleLoopChanged),
    Button("PitchExp", F(OscPitchExp)).OnOffF(0.70710677f, 1.0f).Extra().OnChange(H::PitchExpChanged),
    Step(S::AfterHeader),
    Combo("Waveform", F(OscWaveform), XOptionList::Waveform, kShared | kTilde)
        .OnChange(H::OscWaveformChanged),
    Rounded("WaveIndex", F(OscWaveIndex)).Range(0, 1023).OnChange(H::WaveIndexChanged),
    Slider("WavePos", F(OscWavePos)).Range(0, 1).Def(0.5).Main(),
    Slider("SampleStart", F(SampleOscStart)).Range(-1, 1).AltOnly(),
    Slider("LoopStart", F(SampleOscLoopStart)).Range(-1, 1).Extra(),
    MV_OSC_TWIN_SEMITONE_ROW(),
    Rounded("Transpose", F(OscTranspose))
        .Range(-48, 48)
        .Limits(-120, 120)
        .Strong()
        .AltOnly()
        .OnChange(H::OscPitchChanged),
    Slider("LoopLength", F(SampleOscLoopLength)).Range(0, 1).Def(1).Extra(),
    MV_OSC_TWIN_ROWS(),
    Slider("XFade", F(OscCrossfade))
        .Range(1, 100)
        .Limits(0, 1000)
        .Def(20)
        .Main()
        .OnChange(H::CrossfadeChanged),
    Slider("Crosswave", F(OscCrosswave)).Range(0, 1).Def(1).AltOnly(),
    Rounded("Bandlimit", F(OscBandlimit))
        .Range(0, 24000)
        .Limits(0, 96000)
        .Tapered(1)
        .Extra()
        .OnChange(H::BandlimitChanged),
    Slider("Level", F(OscLevel)).Range(0, 1).Limits(-8, 8).Def(0.25).Strong().Main(),
    Slider("SampleLevel", F(SampleOscLevel)).Range(0, 1).Limits(-8, 8).Def(0.25).AltOnly(),
    Slider("SampleFM", F(SampleOscFMLevel)).Range(0, 1).Limits(-8, 8).Def(0.5).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 2: the module switches under group 1, columns 1..4.
    Columns(1, 10, true),
    Step(S::Column),
    Mark(0),
    Section("Osc").Main().OnClick(H::ToggleWavetableSelectors),
    Mark(2, true),
    ToMark(0, kComboRow),
    Integer("Upsample", F(Upsample), false).Range(1, 32).Def(8).AltOnly().OnChange(H::UpsampleChanged),
    ToMark(0, kComboRow),
    Combo("QFM/Mode", F(OperatorMode), XOptionList::QfmMode, 0, false)
        .Extra()
        .OnChange(H::OperatorModeChanged),
    ToMark(2, kComboRow),
    Combo("OscMode", F(OscMode), XOptionList::OscMode, kModeCombo, false).Main().OnChange(H::OscModeChanged),
    ToMark(2, kLowerRow),
    SWITCH("OscFM", F(OscFMMode)).OnChange(H::OscFMModeChanged),
    ToMark(2, kLowerRow, kSwitchRight),
    SWITCH("RingMod", F(RingModMode)).OnChange(H::RingModModeChanged),
    Step(S::Column),
    Section("AuxOsc").Main().Wide(kHalf),
    AtHeader(kRightHalf),
    Command("Contours", kHalf, 0, H::ContoursClick).Main(),
    Current(0, 1, 1), // SampleFilter registers under "Osc"
    ToMark(0, kComboRow),
    Combo("SampleFilter", F(SampleFilter), XOptionList::OversampleMode, 0, false)
        .AltOnly()
        .OnChange(H::SampleFilterChanged),
    Current(0, 2), // QFM/Algorithm under "AuxOsc"
    ToMark(0, kComboRow),
    Combo("QFM/Algorithm", F(OperatorAlgorithm), XOptionList::QfmAlgorithm, 0, false)
        .Extra()
        .OnChange(H::OperatorAlgorithmChanged),
    ToMark(2, kComboRow),
    Combo("AuxOscMode", F(AuxOscMode), XOptionList::AuxOscMode, kModeCombo, false)
        .Def(1)
        .Main()
        .OnChange(H::AuxOscModeChanged),
    ToMark(2, kLowerRow),
    SWITCH("AuxOscFM", F(AuxOscFMMode)).OnChange(H::AuxOscFMModeChanged),
    ToMark(2, kLowerRow, kSwitchRight),
    SWITCH("Noise", F(NoiseMode)).OnChange(H::NoiseModeChanged),
    Step(S::Column),
    Section("Modules")
        .Wide({.W = 2, .Px = 4})
        .OnClick(H::ClearPartButtonAlerts)
        .Keep(XFormSlot::ModulesHeader),
    ToMark(2, kUpperRow),
    SWITCH("Mixer", F(MixerMode)).OnChange(H::MixerModeChanged),
    ToMark(2, kUpperRow, kSwitchRight),
    SWITCH("Vector", -1).OnChange(H::VectorModeChanged).OnRead(H::ReadVectorMode),
    ToMark(2, kLowerRow),
    SWITCH("Balancer", F(BalancerMode)).OnChange(H::BalancerModeChanged),
    ToMark(2, kLowerRow, kSwitchRight),
    SWITCH("Comb", -1).Main().OnChange(H::CombModeChanged).OnRead(H::ReadCombMode),
    ToMark(2, kLowerRow, kSwitchRight),
    SWITCH("Morph", -1).AltOnly().OnChange(H::MorphModeChanged).OnRead(H::ReadMorphMode),
    ToMark(2, kLowerRow, kSwitchRight),
    SWITCH("Slicer", F(ControlSlice)).Extra().OnChange(H::SlicerChanged),
    Step(S::Column),
    ToMark(2, kUpperRow),
    SWITCH("FilterA", F(AuxFilterMode)).Main().OnChange(H::FilterAModeChanged),
    ToMark(2, kUpperRow),
    SWITCH("FilterH", -1).Alt().OnChange(H::FilterHModeChanged).OnRead(H::ReadFilterHMode),
    ToMark(2, kUpperRow, kSwitchRight),
    SWITCH("FilterB", F(FilterMode)).Main().OnChange(H::FilterModeChanged),
    // The transistor and diode switches are bits of FilterMode: their hooks read and write it.
    ToMark(2, kUpperRow, kSwitchRight),
    SWITCH("Transistor", -1).Alt().OnChange(H::TransistorChanged).OnRead(H::ReadTransistor),
    ToMark(2, kLowerRow),
    SWITCH("Driver", F(DriverMode)).Main(),
    ToMark(2, kLowerRow),
    SWITCH("Comp", -1).Alt().OnChange(H::CompModeChanged).OnRead(H::ReadCompMode),
    ToMark(2, kLowerRow, kSwitchRight),
    SWITCH("Shaper", -1).Main().OnChange(H::ShaperModeChanged).OnRead(H::ReadShaperMode),
    ToMark(2, kLowerRow, kSwitchRight),
    SWITCH("Diode LPF", -1).Alt().OnChange(H::DiodeChanged).OnRead(H::ReadDiode),
    Step(S::Merge),

    // Group 3: waveform, pulse, ramp and grain settings, columns 5..8.
    Columns(5, 2),
    Repeat(),
    Step(S::Column),
    Section("Osc #{n}"),
    AtHeader(kRightHalf),
    Button("WaveOver", -1)
        .OnOff(1, 0)
        .Wide(kOwnPlusOne)
        .Indented(1)
        .Main()
        .OnChange(H::WaveOverChanged)
        .OnRead(H::ReadWaveOver),
    Button("SampleOsc", F(SampleOscMix)).Wide(kOwnPlusOne).Indented(1).AltOnly(),
    Button("SampleMod", F(SampleOscMod)).Wide(kOwnPlusOne).Indented(1).Extra().OnChange(H::SampleModChanged),
    Step(S::AfterHeader),
    Slider("WaveLevel", F(OscWaveLevel)).Range(0, 1).Limits(-8, 8).Def(1).Strong(),
    Slider("WaveShape", F(OscWaveShape)).Range(0, 0.999).Limits(0, 1).Def(0.993).Tapered(30),
    Slider("WaveSigma1", F(OscWaveSigma1)).Range(-1, 1).Limits(-8, 8).Def(1),
    Slider("WaveSigma2", F(OscWaveSigma2)).Range(-1, 1).Limits(-8, 8),
    Slider("WaveInitLevel", F(OscWaveStartLevel)).Range(-1, 1).Def(-0.5),
    Slider("PulseLevel", F(OscPulseLevel)).Range(0, 1).Limits(-8, 8).Strong(),
    Slider("PulseShape", F(OscPulseShape)).Range(0, 0.999).Limits(0, 1).Def(0.993).Tapered(30).MainAlt(),
    Slider("GrainStart", F(GrainOscStart)).Range(0, 1).Limits(-1000, 1).Extra().OnChange(H::GrainChanged),
    Slider("PulseSigma1", F(OscPulseSigma1)).Range(-1, 1).Limits(-8, 8).Def(1).MainAlt(),
    Slider("GrainEnd", F(GrainOscEnd)).Range(0, 1).Limits(-1000, 1).Def(1).Extra().OnChange(H::GrainChanged),
    Slider("PulseSigma2", F(OscPulseSigma2)).Range(-1, 1).Limits(-8, 8).Def(1).MainAlt(),
    Slider("GrainDuration", F(GrainOscDuration))
        .Range(0, 1)
        .Limits(0, 1000)
        .Def(0.01)
        .Tapered(5)
        .Extra()
        .OnChange(H::GrainChanged),
    Slider("PulseInitLevel", F(OscPulseStartLevel)).Range(-1, 1).Def(-0.5).MainAlt(),
    Slider("GrainLength", F(GrainOscLength))
        .Range(0, 8)
        .Limits(0, 1024)
        .Def(1)
        .Tapered(1)
        .Extra()
        .OnChange(H::GrainChanged),
    Slider("RampLevel", F(OscRampLevel)).Range(0, 1).Limits(-8, 8).Strong().MainAlt(),
    Slider("GrainSweep", F(GrainOscSweep))
        .Range(-1, 1)
        .Limits(-8, 8)
        .Tapered(10)
        .Sym()
        .Extra()
        .OnChange(H::GrainChanged),
    Slider("RampShape", F(OscRampShape)).Range(0, 0.999).Limits(0, 1).Def(0.993).Tapered(30).MainAlt(),
    Slider("GrainRound", F(GrainOscRound))
        .Range(0, 0.5)
        .Limits(0, 1)
        .Def(0.01)
        .Tapered(5)
        .Extra()
        .OnChange(H::GrainChanged),
    Slider("RampInitLevel", F(OscRampStartLevel)).Range(-1, 1).Def(-0.5).MainAlt(),
    Slider("GrainDensity", F(GrainOscDensity))
        .Range(0, 0.95)
        .Def(0.1)
        .Tapered(1)
        .Extra()
        .OnChange(H::GrainChanged),
    Slider("Interpolate", F(OscInterpolate))
        .Range(0, 1)
        .Limits(-8, 8)
        .Def(1)
        .MainAlt()
        .OnChange(H::InterpolateChanged),
    Slider("GrainWindow", F(GrainOscWindow))
        .Range(0, 0.5)
        .Limits(0, 1)
        .Def(0.01)
        .Tapered(5)
        .Extra()
        .OnChange(H::GrainChanged),
    Integer("Quantize", F(OscQuantize)).Range(0, 8191).Form(XStoredForm::Quantize).MainAlt(),
    Combo("GrainFunction", F(GrainOscFunction), XOptionList::Window, kShared)
        .Def(1)
        .Extra()
        .OnChange(H::GrainFunctionChanged),
    Mark(1),
    Rounded("Overtone", F(OscOvertone))
        .Range(1, 1023)
        .Limits(1, 1023)
        .UpToMaxWindow()
        .Main()
        .OnChange(H::OvertoneChanged),
    // The lane's path stands level with the module switches, without randomizer companions.
    Step(S::RandomRows, 0),
    ToMark(0, {}),
    Section("Path #{n}").Alt(),
    Current(0, 2), // GrainStatic registers under "Osc #n"
    ToMark(0, {}, kRightHalf),
    Button("GrainStatic", F(GrainOscMode))
        .Wide(kOwnPlusOne)
        .Indented(1)
        .Extra()
        .OnChange(H::GrainModeChanged),
    Step(S::RandomRows, 1),
    ToMark(1, kUndertoneRow),
    Rounded("Undertone", F(OscUndertone))
        .Range(1, 1023)
        .Limits(1, 1023)
        .UpToMaxWindow()
        .Main()
        .OnChange(H::OvertoneChanged),
    Step(S::RandomRows, 0),
    Current(1, 1), // PathChannel under "Path #n"
    ToMark(2, kPathChannelRow),
    Combo("PathChannel", F(Channel), XOptionList::PathChannel).Alt().OnChange(H::PathChannelChanged),
    Step(S::RandomRows, 1),
    Step(S::Merge),
    Step(S::EndRepeat),
};

#undef SWITCH
#undef F

} // namespace

// The span points into the constant table above, which lives as long as the program, so a caller
// may keep it without copying.
std::span<const XPageRow> OscMainRows() {
    // The array converts to a span that takes its length from the array's bound, so rows can be
    // added or removed without a count to update. The modifier page, built by a function, has to
    // state a capacity instead.
    return kRows;
}

} // namespace mv
