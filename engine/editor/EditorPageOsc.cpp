// Page 9, Osc/Main: the four main oscillators, one column per lane, and their waveform, pulse,
// ramp and grain settings in columns 5..8.
#include "engine/editor/EditorPageTables.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// Byte offset of a field in the patch record, taken from the struct so that the rows follow when
// fields move. It is signed because -1 stands for no field, as the WaveOver button uses it. The
// row's OffsetFor makes the cell of a lane from it, and the builder checks that cell against the
// field's kind and lane before it adds the control.
#define F(name) int32_t(offsetof(XPatch, name))

// Separate bits, joined with | where a combo needs both, as Waveform and SyncMaster do. With
// kShared the combos of one list on this page are given one common slot by the builder, so the
// four Waveform columns go through the same one; SuperShape and SuperSpread also share theirs, as
// they name the same list.
constexpr uint8_t kShared = kListShared, kTilde = kListHideTilde;
// A display format handed to the slider's edit box, not a number. FixedFreq and OscRange use it;
// it changes only how the value is shown, while range, limits and taper stay with the row.
constexpr const char* kHz = "####0.###";
// Narrows the header of the first group to a half width, which leaves the rest of its row free for
// the button placed there by AtHeader.
constexpr XMeasure kHalf{.Half = 1};
// One control width less one half width, measured from the column's left edge. With widths of 100
// and 48 the button starts 52 to the right, so it ends where the full-width controls below end.
// Used as a position, not as a width.
constexpr XMeasure kRightHalf{.W = 1, .Half = -1};
// The button's own width plus one pixel. Own is multiplied by the width the button has when it was
// just added, so this widens it by one whatever the settings are; as a position it would count for
// 1 only, since steps measure with an own size of 0.
constexpr XMeasure kOwnPlusOne{.Own = 1, .Px = 1};

// The order of the rows is the layout, as each control goes where the last one left the cursor.
// Rows for different views stand together, such as Semitone for Main, Transpose for AltOnly and
// LoopLength for Extra; keep such a run whole when moving one. Both groups repeat the same four
// lanes, so column 7 again belongs to Osc #3. Only the first group's headers are kept in the
// form's slots, because the second group's would overwrite them. WaveOver has no field, so its
// state comes and goes through its read and change hooks alone.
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
    Rounded("Semitone", F(OscSemitone))
        .Range(-48, 48)
        .Limits(-120, 120)
        .Strong()
        .Main()
        .OnChange(H::OscPitchChanged),
    Rounded("Transpose", F(OscTranspose))
        .Range(-48, 48)
        .Limits(-120, 120)
        .Strong()
        .AltOnly()
        .OnChange(H::OscPitchChanged),
    Slider("LoopLength", F(SampleOscLoopLength)).Range(0, 1).Def(1).Extra(),
    Slider("Detune", F(OscDetune)).Range(-1, 1).Tapered(10).Sym().Main().OnChange(H::OscPitchChanged),
    Combo("SyncMaster", F(OscSyncMaster), XOptionList::SyncMaster, kShared | kTilde)
        .AltOnly()
        .OnChange(H::SyncMasterChanged),
    Slider("SuperFilter", F(SuperOscFilter))
        .Range(0, 2)
        .Limits(0, 128)
        .Def(1)
        .Extra()
        .OnChange(H::SuperFilterChanged),
    Slider("FixedFreq", F(OscFixedFreq))
        .Range(0, 12543.854)
        .Limits(-24000, 24000)
        .Tapered(10, 30)
        .Fmt(kHz)
        .Main()
        .OnChange(H::FixedFreqChanged),
    Integer("SuperSaws", F(SuperOscSaws))
        .Range(1, 16)
        .Limits(0, 16)
        .Def(1)
        .Alt()
        .OnChange(H::SuperOscChanged),
    Slider("StartPhase", F(OscStartPhase)).Range(-0.0000001, 1).Main().OnValueHook(H::ClampStartPhase),
    Slider("SuperTune", F(SuperOscTune)).Range(0, 1).Limits(-8, 8).Def(0.8).Alt(),
    Slider("PulseWidth", F(OscPW)).Range(-1, 1).Strong().Main(),
    Slider("SuperLevel", F(SuperOscLevel))
        .Range(0, 1)
        .Limits(-8, 8)
        .Def(0.5)
        .Alt()
        .OnChange(H::SuperOscChanged),
    Slider("SyncOsc", F(OscSync)).Range(0, 1).Limits(0, 8).Def(1).Strong().Main(),
    Combo("SuperType", F(SuperOscType), XOptionList::SuperType, kShared)
        .Def(259)
        .Alt()
        .OnChange(H::SuperShapeChanged),
    Slider("OscRange", F(OscRange))
        .Range(0, 12543.854)
        .Limits(-8, 24000)
        .Def(12543.854)
        .Tapered(1, 30)
        .Fmt(kHz)
        .Main()
        .OnChange(H::OscRangeChanged),
    Combo("SuperShape", F(SuperOscShape), XOptionList::SuperShape, kShared)
        .Alt()
        .OnChange(H::SuperShapeChanged),
    Slider("Drift", F(OscDrift)).Range(0, 0.1).Limits(0, 1).Def(0.001).Main(),
    Slider("SuperCross", F(SuperOscCross)).Range(0, 1).Limits(-8, 8).AltOnly(),
    Combo("SuperSpread", F(SuperOscSpread), XOptionList::SuperShape, kShared)
        .Extra()
        .OnChange(H::SuperShapeChanged),
    Slider("Tracking", F(OscTracking)).Range(-1, 1).Limits(-2, 2).Main().OnChange(H::OscPitchChanged),
    Slider("Skew", F(OscSkew)).Range(0, 1).Limits(-8, 8).AltOnly(),
    Slider("ThermShape", F(OscThermalShape)).Range(0, 1).Def(1).Extra(),
    Rounded("Center", F(OscCenter)).Range(0, 127).Def(60).Main().OnChange(H::OscCenterChanged),
    Slider("Ratio", F(OscRatio))
        .Range(0, 8)
        .Limits(0, 32)
        .Def(1)
        .Tapered(6)
        .AltOnly()
        .OnChange(H::OscCenterChanged),
    Slider("DriftShape", F(OscDriftShape)).Range(0, 1).Def(0.99999).Tapered(25).Extra(),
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

    // Group 3: waveform, pulse, ramp and grain settings, columns 5..8.
    Columns(5, 2),
    Repeat(),
    Step(S::Column),
    Section("Osc #{n}"),
    AtHeader(kRightHalf),
    Button("WaveOver", -1)
        .OnOff(1, 0)
        .Wide(kOwnPlusOne)
        .Main()
        .OnChange(H::WaveOverChanged)
        .OnRead(H::ReadWaveOver),
    Button("SampleOsc", F(SampleOscMix)).Wide(kOwnPlusOne).AltOnly(),
    Button("SampleMod", F(SampleOscMod)).Wide(kOwnPlusOne).Extra().OnChange(H::SampleModChanged),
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
    Step(S::Merge),
    Step(S::EndRepeat),
};

#undef F

} // namespace

// The builder's page list pairs these rows with OscPage. They are still unexpanded: the eight
// columns appear only when WalkRows runs each Repeat body once per lane, so code that looks for
// the controls of one lane has to walk the rows and not just loop over them.
std::span<const XPageRow> OscMainRows() {
    // The span points at the constant table itself, which lives as long as the program, so it may
    // be kept without a copy.
    return kRows;
}

} // namespace mv
