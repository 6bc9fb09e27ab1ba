// Page 11, Mixer/FM: per lane the module mixer, the noise generator and the oscillator FM inputs
// with the averager in columns 1..4; the external input and overdrive, the ring modulator with the
// keyboard zone and the routers, and the two lane filters' inputs, start values and ranges in
// columns 5..8.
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

// The noise header's buttons: a pixel further left and wider than their default, caption inset 1.
constexpr XMeasure kNoiseButtonAt{.W = 1, .Half = -1, .Px = -1};
// The FM and averager stacks of group 3, as on Osc/Aux.
// The second filter button, W/4 + 1 right of the first.
constexpr XMeasure kFilterBAt{.W = 1, .Half = -1, .Quarter = 1, .Px = 1};

// An input of the mixer or the ring modulator: the source list without caption, the route slot
// re-resolved in every voice on a change.
constexpr XPageRow Input(const char* caption, int32_t field) {
    return Combo(caption, field, XOptionList::InputSource, kShared | kListNoCaption)
        .OnChange(H::SourceIdChanged)
        .Form(XStoredForm::SourceId);
}
// A filter's FM or side input, with its caption.
constexpr XPageRow FilterInput(const char* caption, int32_t field) {
    return Combo(caption, field, XOptionList::InputSource, kShared)
        .OnChange(H::FilterInputChanged)
        .Form(XStoredForm::SourceId);
}
constexpr XPageRow Amount(const char* caption, int32_t field, double def = 0) {
    return Slider(caption, field).Range(0, 1).Limits(-8, 8).Def(def);
}
constexpr XPageRow Bipolar(const char* caption, int32_t field, double def = 0) {
    return Slider(caption, field).Range(-1, 1).Limits(-8, 8).Def(def);
}
constexpr XPageRow Router(const char* caption, int32_t field) {
    return Combo(caption, field, XOptionList::Path, kShared).InitialDefault().Extra();
}
constexpr XPageRow FilterRange(const char* caption, int32_t field, XHookId changed) {
    return Slider(caption, field)
        .Range(0, 12543.854)
        .Limits(-8, 24000)
        .Def(12543.854)
        .Tapered(1, 30)
        .Fmt(kHz)
        .Notes()
        .Main()
        .OnChange(changed);
}

constexpr XPageRow kRows[] = {
    // Group 1: the mixers, columns 1..4.
    Columns(1, 2),
    Repeat(),
    Step(S::Column),
    Section("Mixer #{n}").Wide(kHalf),
    AtHeader(kRightHalf),
    Button("Mute", F(MixerMute)).OnOff(0, -1).Main(),
    Button("PreMixer", F(MixerOscMix)).AltOnly(),
    Button("Osc+QFM", F(OperatorMix)).Extra(),
    Step(S::AfterHeader),
    Input("Input1", F(MixerInput1)),
    Amount("Level1", F(MixerLevel1), 0.25).Strong(),
    Input("Input2", F(MixerInput2)),
    Amount("Level2", F(MixerLevel2), 0.25),
    Input("Input3", F(MixerInput3)),
    Amount("Level3", F(MixerLevel3), 0.25),
    Input("Input4", F(MixerInput4)),
    Amount("Level4", F(MixerLevel4), 0.25),
    Slider("VectorX", F(MixerVectorX)).Range(-1, 1).Main(),
    Slider("CrossMix{x}", F(MixerCrossMix)).Range(0, 1).Alt(),
    Slider("VectorY", F(MixerVectorY)).Range(-1, 1).Main(),
    Slider("Shape", F(MixerShape)).Range(0, 0.999).Limits(0, 1).Tapered(30).Alt(),
    Slider("DCFilter", F(MixerDCFilter))
        .Range(0, 0.001)
        .Limits(0, 1)
        .Def(0.0001)
        .Tapered(10)
        .Second(int32_t(offsetof(XPatch, Derived.MixerDCCoefficient)))
        .Main(),
    Slider("Filter", F(MixerCutoff))
        .Range(0, 20000)
        .Limits(0, 24000)
        .Def(12000)
        .AltOnly()
        .OnChange(H::MixerFilterChanged),
    // Kept as the shown value minus 1: a fresh patch's 0 shows 1.
    Integer("Derater", F(Derater))
        .Range(1, 16)
        .Limits(1, 1024)
        .Def(1)
        .Tapered(1)
        .Form(XStoredForm::Derater)
        .Extra()
        .OnChange(H::DeraterChanged)
        .OnRead(H::ReadDerater),
    Slider("Balance{g}", F(MixerBalance)).Range(-1, 1).Strong().Main(),
    Amount("Level", F(MixerLevel), 0.25).Strong().AltOnly(),
    Combo("Resolution", F(Resolution), XOptionList::Resolution).Extra().OnChange(H::ResolutionChanged),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 2: the noise generators, 5 pixels below group 1.
    Columns(1, 5, true),
    Repeat(),
    Step(S::Column),
    Section("Noise #{n}"),
    AtHeader(kNoiseButtonAt),
    Button("OscSync", F(NoiseOscSync)).Wide(kOwnPlusOne).Indented(1).AltOnly(),
    AtHeader(kNoiseButtonAt),
    Button("AuxOscSync", F(NoiseAuxOscSync)).Wide(kOwnPlusOne).Indented(1).Extra(),
    Step(S::AfterHeader),
    Amount("NoiseMix", F(NoiseMix)).Strong().MainAlt(),
    Integer("SyncSeed", F(NoiseSyncSeed)).Range(-8388607, 8388607).Def(-1).Extra(),
    Slider("NoiseColor", F(NoiseColor)).Range(0, 1).Def(1).Tapered(3).Main(),
    Amount("NoiseLevel", F(NoiseLevel), 1).AltOnly(),
    // Shown ten million times the stored value; the reset restores the stored 2e-10.
    Slider("FilterNoise", F(FilterNoise))
        .Range(0, 0.1)
        .Limits(0, 1)
        .Def(2e-10)
        .Tapered(10)
        .Scaled(10000000.0f)
        .Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 3: the oscillators' FM inputs beside the averagers, 10 pixels below group 2. Each
    // stack keeps its own cursor (marks 2 and 3): the averager's header and rows stand 5 pixels
    // lower, and its captioned Source combo does not push the FM rows down.
    Columns(1, 10, true),
    Repeat(),
    Step(S::Column),
    Mark(0),
    Section("Osc #{n} FM").Wide(kFmHeader).MainAlt(),
    Mark(2, true), // the FM cursor
    ToMark(0, {.Px = 5}),
    Section("Averager #{n}").Wide(kAveragerHeader).Extra(),
    Mark(3), // the averager cursor
    ToMark(0, {}, kFmButtonAt),
    Button("Locked", F(OscPhaseLocked)).OnOff(0, -1).Wide(kFmButton).Main(),
    ToMark(0, {}, kFmButtonAt),
    Button("TrueFM", -1).Wide(kFmButton).AltOnly().OnChange(H::TrueFMChanged).OnRead(H::ReadTrueFM),
    ToMark(0, {.Px = 5}, kUnipolarAt),
    Button("Unipolar", F(AveragerUnipolar)).OnOff(0x7FFFFFFF, -1).Wide(kUnipolar).Extra(),
    ToMark(2, {}),
    Input("FMInput1", F(OscFMInput1)).MainAlt().Stack(),
    Mark(2),
    ToMark(3, {}),
    Combo("Source", F(AveragerSource), XOptionList::InputSource, kShared)
        .Strong()
        .Extra()
        .OnChange(H::AveragerSourceChanged)
        .Form(XStoredForm::SourceId),
    Mark(3),
    ToMark(2, {}),
    Amount("FMLevel1", F(OscFMLevel1), 0.5).Strong().MainAlt().Stack(),
    Mark(2),
    ToMark(3, {}),
    Bipolar("Multiplier1", F(AveragerMultiplier1), 0.5).Extra(),
    Mark(3),
    ToMark(2, {}),
    Input("FMInput2", F(OscFMInput2)).MainAlt().Stack(),
    Amount("FMLevel2", F(OscFMLevel2), 0.5).Main(),
    Amount("FMDelay2", F(OscFMDelay2), 0.5).AltOnly(),
    ToMark(3, {}),
    Bipolar("Multiplier2", F(AveragerMultiplier2), 0.5).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 4: external input and overdrive, columns 5..8.
    Columns(5, 2),
    Repeat(),
    Step(S::Column),
    Section("ExtInput #{n}").Main(),
    Section("Overdrive #{n}").Alt(),
    Amount("Mixer", F(ExternalMixer)).Main(),
    Bipolar("MixerDrive", F(MixerOverdrive), 0.2).AltOnly(),
    Slider("AmpDrive", F(AmplifierOverdrive)).Range(-2, 2).Limits(-8, 8).Extra(),
    Amount("FX", F(ExternalFX)).Main(),
    Bipolar("MixerDistort", F(MixerDistortion), 0.7).AltOnly(),
    Slider("AmpDistort", F(AmplifierDistortion)).Range(-2, 2).Limits(-8, 8).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 5: ring modulator, keyboard zone and routers, three headers at one top. The ring
    // modulator's rows stack in view 0; the zone and the routers share rows in views 1 and 2,
    // VelocityLow level with Level2.
    Columns(5, 3, true),
    Repeat(),
    Step(S::Column),
    Section("RingMod #{n}").Wide(kHalf).Main(),
    Section("Keyboard #{n}").AltOnly(),
    Section("Router #{n}").Extra(),
    AtHeader(kRightHalf),
    Button("Unipolar", F(RingModUnipolar)).OnOff(0x7FFFFFFF, -1).Main(),
    Step(S::AfterHeader),
    Mark(0),
    Input("Input1", F(RingModInput1)).Main().Stack(),
    Amount("Level1", F(RingModLevel1)).Main().Stack(),
    Input("Input2", F(RingModInput2)).Main().Stack(),
    Mark(1),
    Amount("Level2", F(RingModLevel2)).Main().Stack(),
    Bipolar("Offset", F(RingModOffset)).Main().Stack(),
    ToMark(0, {}),
    Integer("NoteLow", F(NoteLow)).Range(0, 127).AltOnly(),
    Router("Mixer", F(MixerRouter)),
    Integer("NoteHigh", F(NoteHigh)).Range(0, 127).Def(127).AltOnly(),
    Router("PreFilter", F(PreFilterRouter)),
    ToMark(1, {}),
    Integer("VelocityLow", F(VelocityLow)).Range(0, 127).AltOnly(),
    Router("PostFilter", F(PostFilterRouter)),
    Integer("VelocityHigh", F(VelocityHigh)).Range(0, 127).Def(127).AltOnly(),
    Router("Amplifier", F(AmplifierRouter)),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 6: the filters' FM inputs, start values and side inputs, a control of each view a row.
    Columns(5, 3, true),
    Repeat(),
    Step(S::Column),
    Section("Filter #{n} FM").Main(),
    Section("Filter #{n} Init").AltOnly(),
    Section("Filter #{n} Inputs").Extra(),
    FilterInput("FMInputA", F(AuxFilterFMInput)).Main(),
    Bipolar("FilterA12Init1", F(AuxFilterBand12Init)).AltOnly(),
    FilterInput("SideInputA", F(AuxFilterSideInput)).Extra(),
    Amount("FMLevelA", F(AuxFilterFMLevel), 0.1).Tapered(5).Main(),
    Bipolar("FilterA12Init2", F(AuxFilterLow12Init)).AltOnly(),
    Amount("SideLevelA", F(AuxFilterSideLevel)).Extra(),
    FilterInput("FMInputB", F(FilterFMInput)).Main(),
    Bipolar("FilterA24Init1", F(AuxFilterBand24Init)).AltOnly(),
    FilterInput("SideInputB", F(FilterSideInput)).Extra(),
    Amount("FMLevelB", F(FilterFMLevel), 0.1).Tapered(5).Main(),
    Bipolar("FilterA24Init2", F(AuxFilterLow24Init)).AltOnly(),
    Amount("SideLevelB", F(FilterSideLevel)).Extra(),
    Step(S::Merge),
    Step(S::EndRepeat),

    // Group 7: the filters' sign, range, centre and tuning.
    Columns(5, 3, true),
    Repeat(),
    Step(S::Column),
    Section("Filter #{n}").Wide(kHalf),
    AtHeader(kRightHalf),
    Button("FiltA-", F(AuxFilterNegative))
        .OnOff(0x7FFFFFFF, -1)
        .Wide(kQuarter)
        .OnChange(H::AuxFilterNegativeChanged),
    AtHeader(kFilterBAt),
    Button("FiltB-", F(FilterNegative))
        .OnOff(0x7FFFFFFF, -1)
        .Wide(kQuarter)
        .OnChange(H::FilterNegativeChanged),
    Step(S::AfterHeader),
    FilterRange("FilterARange", F(AuxFilterRange), H::AuxFilterRangeChanged),
    Rounded("FilterACenter", F(AuxFilterCenter))
        .Range(0, 127)
        .Def(60)
        .AltOnly()
        .OnChange(H::FilterTrackingChanged),
    Slider("FilterALimit12", F(AuxFilterLimiter12))
        .Range(0, 2)
        .Limits(0, 1000)
        .Def(1)
        .Extra()
        .OnChange(H::AuxFilterLimiterChanged),
    FilterRange("FilterBRange", F(FilterRange), H::FilterRangeChanged),
    Rounded("FilterBCenter", F(FilterCenter))
        .Range(0, 127)
        .Def(60)
        .AltOnly()
        .OnChange(H::FilterTrackingChanged),
    Slider("FilterALimit24", F(AuxFilterLimiter24))
        .Range(0, 2)
        .Limits(0, 1000)
        .Def(1)
        .Extra()
        .OnChange(H::AuxFilterLimiterChanged),
    Slider("Drift", F(FilterDrift)).Range(0, 0.1).Limits(0, 1).Def(0.001),
    Slider("FilterATracking", F(AuxFilterTracking))
        .Range(-1, 1)
        .Limits(-2, 2)
        .Main()
        .OnChange(H::FilterTrackingChanged),
    Slider("ThermShape", F(FilterThermalShape)).Range(0, 1).Def(0.00001).AltOnly(),
    Slider("FilterATune", F(AuxFilterTune))
        .Range(0, 2)
        .Limits(0, 8)
        .Def(1)
        .Extra()
        .OnChange(H::FilterTuneChanged),
    Slider("FilterBTracking", F(FilterTracking))
        .Range(-1, 1)
        .Limits(-2, 2)
        .Main()
        .OnChange(H::FilterTrackingChanged),
    Slider("DriftShape", F(FilterDriftShape)).Range(0, 1).Def(0.99999988).Tapered(25).AltOnly(),
    Slider("FilterBTune", F(FilterTune))
        .Range(0, 2)
        .Limits(0, 8)
        .Def(1)
        .Extra()
        .OnChange(H::FilterTuneChanged),
    Step(S::Merge),
    Step(S::EndRepeat),
};

#undef F

} // namespace

std::span<const XPageRow> MixerRows() {
    return kRows;
}

} // namespace mv
