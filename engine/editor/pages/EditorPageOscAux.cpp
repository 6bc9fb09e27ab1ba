// Page 10, Osc/Aux: the four aux oscillators, one column per lane; under them their FM inputs and
// averagers; their saw, pulse, ramp, morph and formant settings in columns 5..8.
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

#define F(name) int32_t(offsetof(XPatch, name))

constexpr uint8_t kTilde = kListHideTilde;
// The FM header row: the FM header 3 x W/5 wide, the averager's W - W/3 and 5 pixels lower; the
// buttons at the right end of the column.

constexpr XPageRow kRows[] = {
    // Group 1: the aux oscillators, columns 1..4.
    Columns(1, 2),
    Repeat(),
    Step(S::Column),
    Section("AuxOsc #{n}").Wide(kHalf),
    AtHeader(kRightHalf),
    Button("Mute", F(AuxOscMute)).OnOff(0, -1).Main(),
    Button("SampleSync", F(SampleOscSync)).OnOff(0, -1).AltOnly(),
    Button("PitchExp", F(AuxOscPitchExp)).OnOffF(0.70710677f, 1.0f).Extra().OnChange(H::PitchExpChanged),
    Step(S::AfterHeader),
    Combo("Spectrum", F(AuxOscWaveform), XOptionList::Spectrum, kShared | kTilde)
        .OnChange(H::AuxOscWaveformChanged),
    MV_OSC_TWIN_SEMITONE_ROW(Aux),
    Rounded("Transpose", F(AuxOscTranspose))
        .Range(-48, 48)
        .Limits(-120, 120)
        .Strong()
        .Alt()
        .OnChange(H::AuxOscPitchChanged),
    MV_OSC_TWIN_ROWS(Aux),
    Slider("DCFilter", F(AuxOscDCFilter))
        .Range(0, 0.001)
        .Limits(0, 1)
        .Def(0.0001)
        .Tapered(10)
        .Second(int32_t(offsetof(XPatch, Derived.AuxOscDCCoefficient))),
    Slider("Level", F(AuxOscLevel)).Range(0, 1).Limits(-8, 8).Def(0.25).Strong(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 2: FM inputs and averagers, 10 pixels below group 1. As on Mixer/FM each stack keeps
    // its own cursor (marks 2 and 3): the averager's header and rows stand 5 pixels lower, and its
    // captioned Source combo does not push the FM rows down under the captions of the others.
    Columns(1, 10, true),
    Repeat(),
    Step(S::Column),
    Mark(0),
    Section("AuxOsc #{n} FM").Wide(kFmHeader).MainAlt(),
    Mark(2, true), // the FM cursor
    ToMark(0, {.Px = 5}),
    Section("AuxAverager #{n}").Wide(kAveragerHeader).Extra(),
    Mark(3), // the averager cursor
    ToMark(0, {}, kFmButtonAt),
    Button("Locked", F(AuxOscPhaseLocked)).OnOff(0, -1).Wide(kFmButton).Main(),
    ToMark(0, {}, kFmButtonAt),
    Button("TrueFM", -1).Wide(kFmButton).AltOnly().OnChange(H::AuxTrueFMChanged).OnRead(H::ReadAuxTrueFM),
    ToMark(0, {}, kUnipolarAt),
    Button("Unipolar", F(AuxAveragerUnipolar)).OnOff(0x7FFFFFFF, -1).Wide(kUnipolar).Extra(),
    ToMark(2, {}),
    Combo("FMInput1", F(AuxOscFMInput1), XOptionList::InputSource, kShared | kListNoCaption)
        .MainAlt()
        .Stack()
        .OnChange(H::SourceIdChanged)
        .Form(XStoredForm::SourceId),
    Mark(2),
    ToMark(3, {}),
    Combo("Source", F(AuxAveragerSource), XOptionList::InputSource, kShared)
        .Extra()
        .OnChange(H::AveragerSourceChanged)
        .Form(XStoredForm::SourceId),
    Mark(3),
    ToMark(2, {}),
    Slider("FMLevel1", F(AuxOscFMLevel1)).Range(0, 1).Limits(-8, 8).Def(0.5).Strong().MainAlt().Stack(),
    Mark(2),
    ToMark(3, {}),
    Slider("Multiplier1", F(AuxAveragerMultiplier1)).Range(-1, 1).Limits(-8, 8).Def(0.5).Extra(),
    Mark(3),
    ToMark(2, {}),
    Combo("FMInput2", F(AuxOscFMInput2), XOptionList::InputSource, kShared | kListNoCaption)
        .MainAlt()
        .Stack()
        .OnChange(H::SourceIdChanged)
        .Form(XStoredForm::SourceId),
    Slider("FMLevel2", F(AuxOscFMLevel2)).Range(0, 1).Limits(-8, 8).Def(0.5).Main(),
    Slider("FMDelay2", F(AuxOscFMDelay2)).Range(0, 1).Limits(-8, 8).Def(0.5).AltOnly(),
    ToMark(3, {}),
    Slider("Multiplier2", F(AuxAveragerMultiplier2)).Range(-1, 1).Limits(-8, 8).Def(0.5).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 3: the waveforms, columns 5..8.
    Columns(5, 2),
    Repeat(),
    Step(S::Column),
    Section("AuxOsc #{n}\tWaveforms"),
    Slider("SawLevel", F(AuxOscSawLevel)).Range(0, 1).Limits(-8, 8).Def(1).Strong(),
    Slider("SawShape", F(AuxOscSawShape)).Range(0, 0.999).Limits(0, 1).Def(0.993).Tapered(30),
    Slider("SawSigma1", F(AuxOscSawSigma1)).Range(-1, 1).Limits(-8, 8).Def(1),
    Slider("SawSigma2", F(AuxOscSawSigma2)).Range(-1, 1).Limits(-8, 8),
    Slider("SawInitLevel", F(AuxOscSawStartLevel)).Range(-1, 1).Def(0),
    Slider("PulseLevel", F(AuxOscPulseLevel)).Range(0, 1).Limits(-8, 8).Strong(),
    Slider("PulseShape", F(AuxOscPulseShape)).Range(0, 0.999).Limits(0, 1).Def(0.993).Tapered(30),
    Slider("PulseSigma1", F(AuxOscPulseSigma1)).Range(-1, 1).Limits(-8, 8).Def(1),
    Slider("PulseSigma2", F(AuxOscPulseSigma2)).Range(-1, 1).Limits(-8, 8).Def(1),
    Slider("PulseInitLevel", F(AuxOscPulseStartLevel)).Range(-1, 1).Def(0),
    Slider("RampLevel", F(AuxOscRampLevel)).Range(0, 1).Limits(-8, 8).Strong(),
    Slider("RampShape", F(AuxOscRampShape)).Range(0, 0.999).Limits(0, 1).Def(0.993).Tapered(30),
    Slider("RampInitLevel", F(AuxOscRampStartLevel)).Range(-1, 1).Def(0),
    Slider("Interpolate", F(AuxOscInterpolate))
        .Range(0, 1)
        .Limits(-8, 8)
        .Def(1)
        .Main()
        .OnChange(H::AuxInterpolateChanged),
    Integer("Overtone", F(AuxOscOvertone))
        .Range(1, 1023)
        .Limits(1, 1023)
        .UpToMaxWindow()
        .Alt()
        .OnChange(H::AuxOvertoneChanged),
    Integer("Quantize", F(AuxOscQuantize)).Range(0, 8191).Form(XStoredForm::Quantize).Main(),
    Integer("Formants", F(AuxOscFormants)).Range(1, 8).Limits(0, 8).Def(1).Alt().OnChange(H::FormantsChanged),
    Slider("Morph", F(AuxOscMorph)).Range(-1, 1).Limits(-2, 2).Def(0.8).Strong().MainAlt(),
    Slider("FormantFeed", F(AuxOscFormantFeed))
        .Range(0, 1)
        .Limits(-1, 1)
        .Extra()
        .OnChange(H::FormantFeedChanged),
    Slider("MorphPW", F(AuxOscMorphPW)).Range(-1, 1).Limits(-2, 2).Main(),
    Slider("Morph>PW", F(AuxOscMorphWidth)).Range(-1, 1).Limits(-2, 2).AltOnly(),
    Slider("FormantPeak", F(AuxOscFormantPeak)).Range(-2, 2).Limits(-2, 3).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),
};

#undef F

} // namespace

std::span<const XPageRow> OscAuxRows() {
    return kRows;
}

} // namespace mv
