// The built-in defaults are part of the patch-file format (a missing key means the comparison
// patch's value), so they are checked value by value against the format's own list, through the
// field table, independently of the code that stores them. Every stored value not listed must
// be 0.
#include <gtest/gtest.h>

#include <tuple>

#include <bit>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "PatchTestSupport.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/TuningTables.h"
#include "engine/patch/XPatchFields.h"

namespace mv::test {
namespace {

// The expected value of every stored field, all 0 until set.
class Expected {
public:
    // Fields of shape Local get no entry, so they are not checked, and naming one in a setter is
    // reported as an error. Each entry keeps a pointer into the field table, which therefore has
    // to outlive this object.
    Expected() {
        for (const XPatchField& f : SoundParameterFields())
            if (f.Shape != XFieldShape::Local) values_[f.Name] = {&f, std::vector<double>(f.Count, 0.0)};
    }
    // Later calls overwrite earlier ones, so a broad value can be set here first and single
    // elements corrected afterwards.
    void All(const char* name, double v) {
        for (double& x : Get(name)) x = v;
    }
    // The index is flat over the whole field, whatever its shape. An index past the field's count
    // makes at() throw, which ends the test as a failure instead of writing beyond the vector.
    void At(const char* name, size_t i, double v) { Get(name).at(i) = v; }
    // Values go to the elements from 0 upwards. A list shorter than the field leaves the remaining
    // elements as they were.
    void Lanes(const char* name, std::initializer_list<double> v) {
        size_t i = 0;
        for (double x : v) At(name, i++, x);
    }
    // Both halves (main and aux) of an effect pair, or one of them.
    void Half(const char* name, int half, double v) {
        // Half 0 covers elements 0 and 1, the main left and right, and half 1 covers elements 2
        // and 3, the aux pair.
        At(name, 2 * half, v);
        At(name, 2 * half + 1, v);
    }
    // Stage fields are stored stage by stage with four lanes each, so stage 2 fills elements 8 to
    // 11.
    void Stage(const char* name, int stage, double v) {
        for (int l = 0; l < 4; ++l) At(name, stage * 4 + l, v);
    }
    // Operator envelopes put a group dimension in front of the stages. The same stage is set in
    // both groups, and group 1 begins kStages * 4 elements after group 0.
    void OpStage(const char* name, int stage, double v) {
        for (int g = 0; g < 2; ++g)
            for (int l = 0; l < 4; ++l) At(name, (g * kStages + stage) * 4 + l, v);
    }
    // Sets one row of four from its first element, so row 1 starts at element 4. A shorter list
    // leaves the end of the row alone.
    void Row(const char* name, int row, std::initializer_list<double> v) {
        size_t i = 0;
        for (double x : v) At(name, row * 4 + i++, x);
    }

    // Reads the patch through the offsets in the field table and not through the member names, so
    // a wrong offset, count or kind in the table shows up here as well as a wrong default.
    void Check(const XPatch& p) const {
        for (const auto& [name, entry] : values_) {
            const XPatchField& f = *entry.first;
            const std::byte* base = Bytes(p) + f.Offset;
            // Both kinds of element are four bytes wide, so one stride serves floats and integers.
            for (size_t i = 0; i < entry.second.size(); ++i) {
                double want = entry.second[i];
                if (f.Kind == XFieldKind::Float) {
                    float got;
                    // Copying the bytes out avoids reading the record through a pointer of another
                    // type, which the language does not allow.
                    std::memcpy(&got, base + 4 * i, 4);
                    // The bit patterns are compared, so there is no tolerance and -0.0 does not
                    // pass for 0.0. A literal such as 0.7f survives the trip through double
                    // unchanged, because every float is exactly representable there and narrows
                    // back to the same bits.
                    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(float(want)))
                        << name << "[" << i << "] = " << got << ", expected " << float(want);
                } else {
                    int32_t got;
                    std::memcpy(&got, base + 4 * i, 4);
                    // Every kind other than Float is read as a signed 32-bit integer, so an
                    // expected -1 means that all bits are set.
                    EXPECT_EQ(got, int32_t(want)) << name << "[" << i << "]";
                }
            }
        }
    }

private:
    // An unknown name is recorded as a failure without stopping the test. The caller then writes
    // into a throwaway vector, so the rest of the list is still applied and all misspelt names are
    // reported in one run.
    std::vector<double>& Get(const char* name) {
        auto it = values_.find(name);
        if (it == values_.end()) {
            ADD_FAILURE() << "no stored field " << name;
            // The vector is static because a reference to it is returned. Its 1024 elements leave
            // room for the flat indices that At receives in this file, so a misspelt name does not
            // also cause a range error.
            static std::vector<double> sink(1024);
            return sink;
        }
        return it->second.second;
    }
    // The map is keyed by field name. Each value holds the field's description and its expected
    // elements, with one vector element per stored element.
    std::map<std::string, std::pair<const XPatchField*, std::vector<double>>> values_;
};

// This is 440 * 2^(58/12), the frequency of note 127 with note 69 at 440 Hz, already rounded to
// the nearest float. Narrowing it in Check therefore changes nothing.
constexpr double kNote127 = 12543.853515625;

Expected FormatDefaults() {
    // The table comes first and gives every element of a field the same value. The calls after it
    // set fields whose elements differ and correct some of the table's entries: EnvStep is 1
    // throughout here, for example, and then gets 0 at stage 2 and 2 at stage 8. Moving such a
    // correction above the table would lose it.
    Expected e;
    // Osc
    for (auto [n, v] : std::initializer_list<std::pair<const char*, double>>{
             {"OscPhaseLocked", -1},
             {"OscQuantize", 8191},
             {"OscMute", -1},
             {"OscPitchExp", 1},
             {"OscCenter", 60},
             {"OscTracking", 1},
             {"OscRatio", 1},
             {"OscUndertone", 1},
             {"OscOvertone", 1023},
             {"OscCrossfade", 1},
             {"OscCrosswave", 1},
             {"OscInterpolate", 1},
             {"OscPW", 1},
             {"OscLevel", 0.25},
             {"OscWaveLevel", 1},
             {"OscWaveSigma1", 1},
             {"OscWaveStartLevel", -0.5},
             {"OscPulseSigma1", 1},
             {"OscPulseSigma2", 1},
             {"OscPulseStartLevel", -0.5},
             {"OscRampShape", 0.993f},
             {"OscRampStartLevel", -0.5},
             {"OscWaveOver", 1},
             // AuxOsc
             {"AuxOscPhaseLocked", -1},
             {"AuxOscQuantize", 8191},
             {"AuxOscMute", -1},
             {"AuxOscPitchExp", 1},
             {"AuxOscCenter", 60},
             {"AuxOscTracking", 1},
             {"AuxOscRatio", 1},
             {"AuxOscLevel", 0.25},
             {"AuxOscDCFilter", 0.0001f},
             {"AuxOscInterpolate", 1},
             {"AuxOscPW", 1},
             {"AuxOscMorph", 0.8f},
             {"AuxOscMorphWidth", 1},
             {"AuxOscSawLevel", 1},
             {"AuxOscSawSigma1", 1},
             {"AuxOscPulseSigma1", 1},
             {"AuxOscPulseSigma2", 1},
             {"AuxOscRampShape", 0.993f},
             {"AuxOscFormants", 1},
             {"AuxOscFormantPeak", 2},
             // Super oscillators
             {"SuperOscSaws", 1},
             {"AuxSuperOscSaws", 1},
             {"SuperOscLevel", 1},
             {"AuxSuperOscLevel", 1},
             {"SuperOscFilter", 1},
             {"AuxSuperOscFilter", 1},
             // Operators, both groups
             {"OPOvertone", 1023},
             {"OPQuantize", 8191},
             {"OPMute", -1},
             {"OPEnvQuantize", 8191},
             {"OPPhaseLocked", -1},
             {"OPPitchExp", 1},
             {"OPCenter", 60},
             {"OPTracking", 1},
             {"OPLevel", 1},
             {"OPLeveler", 1},
             {"OPGain", 1},
             {"OPInterpolate", 1},
             {"FOPStrength", 0.25},
             {"FOPWidth", 0.25},
             {"FOPBandwidth", 1},
             {"OPCoarse", 1},
             {"OPBreakpoint", 60},
             {"OPXCurve", 13},
             {"OPXCurveLimit", 1},
             // RingMod, Mixer
             {"RingModUnipolar", -1},
             {"MixerInput1", 1},
             {"MixerInput2", 2},
             {"MixerInput3", 3},
             {"MixerInput4", 4},
             {"MixerLevel", 1},
             {"MixerDistortion", 0.7f},
             {"MixerMute", -1},
             {"OperatorMix", -1},
             // Noise and drift
             {"NoiseColor", 1},
             {"NoiseLevel", 1},
             {"OscDrift", 0.001f},
             {"AuxOscDrift", 0.001f},
             {"FilterDrift", 0.001f},
             {"OscThermalShape", 1},
             {"AuxOscThermalShape", 1},
             {"FilterThermalShape", 0.00001f},
             {"OscDriftShape", 0.99999f},
             {"AuxOscDriftShape", 0.99999f},
             {"FilterDriftShape", 0.9999999f},
             {"FilterNoise", 2e-10f},
             {"NoiseSyncSeed", -1},
             // Morph banks
             {"BankFilterInput", 1},
             {"BankFilterOutput", 1},
             {"BankFilterQ", 1},
             {"BankFilterGain", 1},
             {"BankFilterQMorph", 1},
             {"BankFilterGainMorph", 1},
             {"FilterLimiter", 8},
             // AuxFilter
             {"AuxFilterCutoff", kNote127},
             {"AuxFilterRange", kNote127},
             {"AuxFilterCenter", 60},
             {"AuxFilterReso12", 1},
             {"AuxFilterReso24", 1},
             {"AuxFilterGain", 1},
             {"AuxFilterFeedback12", 1.001f},
             {"AuxFilterFeedback24", 1.001f},
             {"AuxFilterFeedback12CurveLimit", 1},
             {"AuxFilterFeedback24CurveLimit", 1},
             {"AuxFilterFeedback12Symmetry", -1},
             {"AuxFilterFeedback24Symmetry", -1},
             {"AuxFilterLimiter12", 1},
             {"AuxFilterLimiter24", 1},
             {"AuxFilterLow", 1},
             {"AuxFilter12Level", 1},
             {"AuxFilterBand12Init", 1},
             {"AuxFilterBand24Init", 1},
             {"AuxFilterDistance", 1},
             {"AuxFilterRouting", 1},
             {"AuxFilterBypass", -1},
             {"AuxFilterNegative", -1},
             {"AuxFilterTune", 1},
             // Filter
             {"FilterCutoff", kNote127},
             {"FilterRange", kNote127},
             {"FilterCenter", 60},
             {"FilterFeedback", 1.2f},
             {"FilterFeedbackCurveLimit", 1},
             {"FilterFeedbackSymmetry", -1},
             {"FilterPole4", 1},
             {"FilterLevel", 1},
             {"FilterPole1Init", 1},
             {"FilterNegative", -1},
             {"FilterTune", 1},
             {"DiodeRouting", 1},
             {"DiodeDistance", 1},
             // Comb
             {"CombFrequency", 1},
             {"CombRange", kNote127},
             {"CombCenter", 60},
             {"CombFeedbackCurveLimit", 1},
             {"CombGain", 1},
             {"CombShape", 1},
             {"CombInterpolate", 1},
             {"CombLevel", 1},
             // Driver, shaper, compressor, amplifier
             {"DriverLevel", 1},
             {"DriverCurveLimit", 1},
             {"ShaperLevel", 1},
             {"ShaperCurveLimit", 1},
             {"CompressorCurveLimit", 1},
             {"CompressorThreshold", 1},
             {"CompressorThru", 1},
             {"FilterMix", 1},
             {"AmplifierLevel", 1},
             {"AmplifierMute", -1},
             // LFO and AuxLFO
             {"LfoRate", 0.1f},
             {"LfoShapeLimit", 1},
             {"LfoLevel", 1},
             {"LfoSkew", 1},
             {"LfoMin", -9999999},
             {"LfoMax", 9999999},
             {"LfoDepth", 1},
             {"LfoQuantize", 8191},
             {"LfoOneShot", -1},
             {"VoiceLfo", -1},
             {"AuxLfoRate", 0.1f},
             {"AuxLfoShapeLimit", 1},
             {"AuxLfoLevel", 1},
             {"AuxLfoSkew", 1},
             {"AuxLfoMin", -9999999},
             {"AuxLfoMax", 9999999},
             {"AuxLfoDepth", 1},
             {"AuxLfoQuantize", 8191},
             {"AuxLfoOneShot", -1},
             {"VoiceAuxLfo", -1},
             // Env and AuxEnv
             {"EnvDepth", 1},
             {"AuxEnvDepth", 1},
             {"EnvCurve", 5},
             {"AuxEnvCurve", 5},
             {"EnvCurveLimit", 1},
             {"AuxEnvCurveLimit", 1},
             {"EnvStep", 1},
             {"AuxEnvStep", 1},
             {"EnvQuantize", 8191},
             {"AuxEnvQuantize", 8191},
             {"EnvRelease", -1},
             {"AuxEnvRelease", -1},
             {"EnvSequence", -1},
             {"AuxEnvSequence", -1},
             // Lag, sample and hold
             {"LagCurveLimit", 1},
             {"LagLevel", 1},
             {"LagDepth", 1},
             {"LagQuantize", 8191},
             {"SampleHoldTime", 0.25},
             {"SampleHoldLevel", 1},
             // Modifier, transition, averagers, control modulation, keyboard
             {"ModifierConstant1", 1},
             {"ModifierConstant2", 1},
             {"TransModFilter", 1},
             {"AveragerMultiplier1", 0.5},
             {"AveragerMultiplier2", 0.5},
             {"AveragerUnipolar", -1},
             {"AuxAveragerMultiplier1", 0.5},
             {"AuxAveragerMultiplier2", 0.5},
             {"AuxAveragerUnipolar", -1},
             {"ControlModFactor", 1},
             {"ControlModSlicer", -1},
             {"NoteHigh", 127},
             {"VelocityHigh", 127},
             // Effects
             {"Threshold", 1},
             {"DelayLevel", 1},
             {"DelayInterpolate", 1},
             {"DelayLowPass2", 1},
             {"DelayStereoWidth", 1},
             {"DelayInput", 1},
             {"DelayMix", 1},
             {"DelayLength", 1},
             {"PhaserRate", 0.1f},
             {"PhaserShapeLimit", 1},
             {"PhaserFeedback", 0.5},
             {"PhaserCenter", 1000},
             {"PhaserSpacing", 0.5},
             {"PhaserLowPass2", 1},
             {"PhaserStereoWidth", 1},
             {"PhaserInput", 1},
             {"PhaserMix", 1},
             {"PhaserStages", 6},
             {"ReverbMod", 0.5},
             {"ReverbRate", 0.05f},
             {"ReverbRandom", 0.5},
             {"ReverbSmooth", 0.999f},
             {"ReverbRoomSize", 0.5},
             {"ReverbEarlyDelay", 0.25},
             {"ReverbEarlyDamp", 0.5},
             {"ReverbEarlyLate", 1},
             {"ReverbInputLate", 1},
             {"ReverbLowPass", 0.3f},
             {"ReverbLowPass2", 1},
             {"ReverbFeedback", 0.68f},
             {"ReverbStereoWidth", 1},
             {"ReverbInput", 1},
             {"ReverbGain", 0.2f},
             {"ReverbMix", 1},
             {"ReverbDensity", 0.1f},
             {"ReverbStereoSpread", 0.5},
             {"ReverbEarlyDensity", 1},
             {"ReverbEarlyDiffuse", 1},
             {"ReverbEarlyStereoSpread", 0.5},
             {"ReverbEarlyCombLines", 1},
             {"ReverbCombLines", 5},
             {"ReverbAllPassLines", 6},
             {"MatrixReverb", 16},
             {"TimeverbDryInput", 1},
             {"TimeverbOutput", 1},
             {"TimeverbCrossover", 200},
             {"TimeverbDamp", 6000},
             {"TimeverbFeedback", 0.6f},
             {"TimeverbLowTime", 3},
             {"TimeverbMidTime", 2},
             // Sample and grain oscillators
             {"SampleOscLoopLength", 1},
             {"SampleOscMix", -1},
             {"SampleOscSync", -1},
             {"GrainOscEnd", 1},
             {"GrainOscDuration", 0.01f},
             {"GrainOscLength", 1},
             {"GrainOscFunction", 1},
             // Vocoder
             {"VocoderMix", 1},
             {"VocoderBandistrib", 15},
             {"VocoderMorphDistrib", 15},
             {"VocoderLowBand", 220},
             {"VocoderHighBand", 8000},
             {"VocoderMorphLowBand", 220},
             {"VocoderMorphHighBand", 8000},
             {"VocoderBandFilter", 0.1f},
             {"VocoderBandLink", 1},
             {"VocoderMorphLink", 1},
             // Voice settings
             {"FXControlRate", 255},
             {"Oversample", 1},
             {"Upsample", 2},
             {"SampleFilter", 1},
             {"VolumeModFilter", 1},
             {"VolumeModSource", 12},
             {"PlayNote", -1},
             {"AuxOscMode", 2},
             {"Volume", 1},
             {"VolumeModAmount", 1},
             {"VelocityScale", 1},
             {"DCFilter", 0.0001f},
             {"FXBrightness", 1},
             {"FXDCFilter", 0.0001f},
             {"Randomizator", 1},
             // Tuning
             {"Center", 60},
             {"Octave", -3},
             // Arpeggiator and sequencer
             {"ArpClock", 2},
             {"ArpNotes", 16},
             {"ArpLength", 16},
             {"ArpRange", 1},
             {"ArpSort", 1},
             {"ArpNoteHigh", 127},
             {"ChordMemNoteHigh", 127},
             {"StepSeqLength", 8},
             {"StepSeqNoteHigh", 127},
             {"StepSeqClock", 2},
             {"StepSeqGate", 1},
             {"StepSeqVelocity", 100},
             {"StepSeqNote", 127}})
        e.All(n, v);

    // The four lanes hold different values, so the field cannot go into the table, which repeats
    // one value. The aux oscillator has the same four.
    e.Lanes("SuperOscTune", {0.8f, 0.82f, 0.85f, 0.87f});
    e.Lanes("AuxSuperOscTune", {0.8f, 0.82f, 0.85f, 0.87f});
    e.At("OPCarrier", 0, 1); // operator 1 only
    // The Timeverb: the aux reverb's comb output passes the tank; output taps; the fixed lengths.
    e.At("TimeverbThru", 2, 1);
    e.At("TimeverbThru", 3, 1);
    // Each tuple is an element index followed by its left and right value. The two elements mirror
    // each other in size, with 0.5 left and 1 right at element 1 and the reverse at element 2, and
    // element 1 is negative on both sides. The other elements stay 0.
    for (auto [i, l, r] : {std::tuple{1, -0.5f, -1.0f}, {2, 1.0f, 0.5f}}) {
        e.At("TimeverbOutputL", size_t(i), l);
        e.At("TimeverbOutputR", size_t(i), r);
    }
    // The arrays are of type float so that each literal is rounded once, to the value a float
    // field can hold, before At widens it to double.
    const float delays[8] = {0.153129f, 0.210389f, 0.127837f, 0.256891f,
                             0.174713f, 0.192303f, 0.125f,    0.219991f};
    const float diffusors[8] = {0.020346f, 0.024421f, 0.031604f, 0.027333f,
                                0.022904f, 0.029291f, 0.013458f, 0.019123f};
    for (size_t i = 0; i < 8; ++i) {
        e.At("TimeverbDelayTap", i, delays[i]);
        e.At("TimeverbDiffusorTap", i, diffusors[i]);
    }
    // Values are given for stages 0 to 10. Stages beyond that, if the field has them, are expected
    // to be 0.
    for (int s = 0; s <= 10; ++s) {
        // Time is 0.001 at stage 0, -1 at stage 2, 1 at stage 8 and 0 elsewhere. The 1 at stage 8
        // sets the operators apart from EnvTime and AuxEnvTime, which expect 0 there.
        e.OpStage("OPEnvTime", s, s == 0 ? 0.001f : s == 2 ? -1 : s == 8 ? 1 : 0);
        // The level holds at 1 through stage 7 and is 0 from stage 8, whereas EnvLevel and
        // AuxEnvLevel below are already 0 from stage 3.
        e.OpStage("OPEnvLevel", s, s <= 7 ? 1 : 0);
        e.OpStage("OPEnvCurveLimit", s, 1);
        // This is the same pattern that EnvStep and AuxEnvStep reach in two moves: 1 by default, 0
        // at stage 2 and 2 at stage 8.
        e.OpStage("OPEnvStep", s, s == 2 ? 0 : s == 8 ? 2 : 1);
    }
    // The value belongs to element 0 alone, and the other elements stay 0.
    e.At("MixerLevel1", 0, 0.25);
    e.Lanes("MixerBalance", {-1, 1, -1, 1});
    // Read from the low byte up, the first word holds 0, 1, 2, 3 and the last one 12, 13, 14, 15.
    // Together the four words list the byte positions 0 to 15 in order, so as a byte shuffle they
    // leave everything in place. The top bytes are small enough for each word to fit a signed
    // 32-bit integer.
    for (const char* router : {"MixerRouter", "PreFilterRouter", "PostFilterRouter", "AmplifierRouter"})
        e.Lanes(router, {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C});
    e.At("DigitizerOn", 0, -1);
    e.Lanes("CombDelay", {0.03f, 0, 0, 0});
    e.At("AuxLfoShape", 0, 2751);
    // Only stages 0 and 2 have a time that is not 0.
    for (const char* env : {"EnvTime", "AuxEnvTime"}) {
        e.Stage(env, 0, 0.001f);
        e.Stage(env, 2, -1);
    }
    for (const char* level : {"EnvLevel", "AuxEnvLevel"})
        for (int s = 0; s <= 2; ++s) e.Stage(level, s, 1);
    // This replaces the 5 that the table gave to all of AuxEnvCurve. EnvCurve keeps its 5 in every
    // element.
    e.At("AuxEnvCurve", 0, 2751); // stage 0 of lane 1: no curve
    // The table has set every step to 1, and these two stages depart from it.
    for (const char* step : {"EnvStep", "AuxEnvStep"}) {
        e.Stage(step, 2, 0);
        e.Stage(step, 8, 2);
    }
    // The five modulation sections share the same field names behind different prefixes, so
    // "FXMod" and "Min" make "FXModMin". A section that lacks one of these fields is reported by
    // Get.
    for (const char* m : {"Mod", "MidiMod", "NoteMod", "OffMod", "FXMod"}) {
        // The joined string is a temporary that lives until the end of the full expression, which
        // is long enough for the name passed to All.
        auto set = [&](const char* suffix, double v) { e.All((std::string(m) + suffix).c_str(), v); };
        set("Scale", 1);
        set("Min", -9999999);
        set("Max", 9999999);
        set("CurveLimit", 1);
        set("CurvePositive", 1);
        set("CurveNegative", 1);
        set("Amount2", 1);
        set("ShapeScale", 1);
        set("Unipolar", -1);
    }
    e.At("MidiModSource", 0, -2);   // the modulation wheel
    e.At("MidiModSource", 1, -130); // channel aftertouch

    // Effect pairs: main left, main right, aux left, aux right.
    e.Half("ChorusDry", 0, 1);
    // Half 0 sets the main pair and leaves the aux pair at 0, so these chorus values are expected
    // for the main effect only.
    e.Half("ChorusStereoWidth", 0, 1);
    e.Half("ChorusMix1", 0, 1);
    e.Half("ChorusMix2", 0, 1);
    // The main delay has a different time on each side, 0.36 left and 0.24 right, while the aux
    // delay uses 0.25 for both.
    e.Lanes("DelayTime", {0.36f, 0.24f, 0.25f, 0.25f});
    e.Half("DelayFeedback", 0, 0.5);
    e.Half("DelayDry", 0, 1);
    e.Lanes("DelayLowPass", {1, 1, 0.3f, 0.3f});
    e.Half("PhaserDry", 0, 1);
    e.Lanes("PhaserLowPass", {1, 1, 0.3f, 0.3f});
    // The aux pair is the main pair with left and right exchanged, as it is for ReverbReflections
    // below.
    e.Lanes("ReverbDistance", {0.395f, 0.398f, 0.398f, 0.395f});
    e.Half("ReverbInterpolate", 0, 1);
    e.Half("ReverbDry", 0, 1);
    e.Lanes("ReverbReflections", {0.021f, 0.022f, 0.022f, 0.021f});
    // Both reverbs use the same eight suffixes, so the loop covers sixteen fields and expects 1 in
    // every element of each.
    for (const char* tap : {"EarlyCombOut", "EarlyCombTapL", "EarlyCombTapR", "CombOut", "CombTapL",
                            "CombTapR", "AllPassOut", "AllPassTapOut"}) {
        e.All((std::string("Reverb") + tap).c_str(), 1);
        e.All((std::string("AuxReverb") + tap).c_str(), 1);
    }
    // The chorus lines take the engine's chorus table (instance 0: L1 L2 R1 R2, 1: L3 L4 R3 R4).
    e.Row("ChorusTime", 0, {0.011111f, 0.017111f, 0.011333f, 0.017333f});
    e.Row("ChorusTime", 1, {0.024111f, 0.029111f, 0.024333f, 0.029333f});
    // The right lines are the left lines with a constant offset. R1 is L1 - 0.012 here, as in
    // 1.11777 and 1.10577. The second rate lies 0.05 higher on the right, the time 0.000222 later,
    // and the two start phases are 0.1 and 0.05 ahead. A changed left value therefore needs its
    // right partner changed too.
    e.Row("ChorusRate1", 0, {1.11777f, 0.92777f, 1.10577f, 0.91577f});
    e.Row("ChorusRate1", 1, {0.73777f, 0.54777f, 0.72577f, 0.53577f});
    e.Row("ChorusRate2", 0, {5.50999f, 5.80999f, 5.55999f, 5.85999f});
    e.Row("ChorusRate2", 1, {6.10999f, 6.40999f, 6.15999f, 6.45999f});
    e.Row("ChorusStartPhase1", 0, {0, 0.25, 0.1f, 0.35f});
    e.Row("ChorusStartPhase1", 1, {0.5, 0.75, 0.6f, 0.85f});
    e.Row("ChorusStartPhase2", 0, {0, 0.2f, 0.05f, 0.25});
    e.Row("ChorusStartPhase2", 1, {0.4f, 0.6f, 0.45f, 0.65f});
    e.All("ChorusDepth1", 0.01f);
    e.All("ChorusDepth2", 0.005f);
    e.All("ChorusShapeLimit1", 1);
    e.All("ChorusShapeLimit2", 1);
    e.All("ChorusInterpolate", 1);
    e.All("ChorusLevel", 1);
    e.All("Chorusize", 1);
    e.All("Choruspeed", 1);

    // Controller response rows Scale, Offset, Min, Max over inputs 0..127 CC, 128 PB, 129 CAT,
    // 130 PAT, 131 NRPN.
    for (int k = 0; k <= 130; ++k) {
        // Each row is 132 inputs long, so input k has its scale at k, its offset at 132 + k, its
        // minimum at 264 + k and its maximum at 396 + k. A scale of 1/127 takes the controller
        // value 127 to 1. Offset and minimum are not set here and stay 0.
        e.At("ControllerResponse", k, 1.0f / 127.0f);
        e.At("ControllerResponse", 3 * 132 + k, 1);
    }
    // Pitch bend replaces the scale from the loop and keeps the maximum of 1. With 1/8192 and an
    // offset of -1, the input 0 gives -1, the middle position 8192 gives 0 and 16383 ends just
    // below 1.
    e.At("ControllerResponse", 128, 1.0f / 8192.0f);
    e.At("ControllerResponse", 132 + 128, -1);
    e.At("ControllerResponse", 2 * 132 + 128, -1);
    // Controller 10 also works in both directions: 64 gives 64/64 - 1 = 0, 0 gives -1 and 127
    // gives 0.984375.
    e.At("ControllerResponse", 10, 1.0f / 64.0f);
    e.At("ControllerResponse", 132 + 10, -1);
    e.At("ControllerResponse", 2 * 132 + 10, -1);
    // The bits stand for 2^-14 * (1 + 2^-14), which is the float nearest to 1/16383, so the
    // largest 14-bit value maps to 1. Input 131 lies past the end of the loop, so its maximum has
    // to be set separately.
    e.At("ControllerResponse", 131, std::bit_cast<float>(0x38800200u));
    e.At("ControllerResponse", 3 * 132 + 131, 1);

    // Elements 0 and 1 stay 0.
    e.At("TouchPad", 2, 0.5);
    e.At("TouchPad", 3, 0.5);
    // A step has eight slots in a row, so the elements 0, 8, 16 and so on up to 56 go back to 0,
    // and slots 2 to 8 of these steps keep the 127 from the table.
    for (int step = 0; step < 8; ++step) e.At("StepSeqNote", step * 8, 0); // slot 1 of steps 1..8 stays 0
    // The chord memory sounds the key alone: entry 1 adds 0, entry 2 ends the chord.
    for (int k = 1; k < 8; ++k) e.At("ChordMemNote", k, 127);
    // Each of the four generators has 128 entries, and the 1 goes to entry 1, which means elements
    // 1, 129, 257 and 385. Entry 0 stays 0.
    for (int g = 0; g < 4; ++g) e.At("GeneratorHarmonics", g * 128 + 1, 1);
    // The expected values come from NoteFrequency and not from literals, so this checks that the
    // table agrees with that function for every note.
    for (int n = 0; n < kTuningNotes; ++n) e.At("TuningTable", n, NoteFrequency(n));
    return e;
}

TEST(PatchDefaults, EveryStoredValueMatchesTheFormatDefaults) {
    PatchTestScope scope;
    PatchPtr p = MakePatch();
    XPartRouting part{-1, 0};
    // The record is set up before the fill. The fill covers only the first kSoundParametersSize
    // bytes, so whatever setup stores behind them survives.
    SetupPatchRecord(*p, nullptr, {});
    // Start from garbage so that "not listed is 0" is really checked.
    std::memset(static_cast<void*>(p.get()), 0x5A, kSoundParametersSize);
    // After the fill, each stored integer is 0x5A5A5A5A and no stored float is 0, so a field that
    // InitPatch skips fails in Check even when its default is 0.
    InitPatch(&part, *p, true);
    FormatDefaults().Check(*p);
}

TEST(PatchDefaults, StateOutsideTheStoredValues) {
    PatchTestScope scope;
    PatchPtr p = MakePatch();
    // The two routing values differ, so the mask checks below would notice if they were exchanged:
    // 0 has to arrive in MainMask and -1 in SecondMask.
    XPartRouting part{0, -1};
    SetupPatchRecord(*p, nullptr, {});
    InitPatch(&part, *p, true);

    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(p->MainMask[l], 0);
        EXPECT_EQ(p->SecondMask[l], -1);
        EXPECT_NE(p->NoiseSeed1[l], 0);
        EXPECT_NE(p->NoiseSeed2[l], 0);
        // The limit is slightly above 1e-10, which leaves room for float rounding at the edge of
        // the range.
        EXPECT_LT(std::abs(p->DriftOffset[l]), 1.01e-10f);
    }
    EXPECT_EQ(p->ControllerValues[7], 1.0f);
    // The pointers are compared, not the contents: a freshly initialised patch uses the shared
    // lookup and has no copy of its own.
    EXPECT_EQ(p->PitchLookup, DefaultPitchLookup());
    EXPECT_EQ(p->Author.View(), "Ostrobelkin");
    for (int g = 0; g < kGeneratorCount; ++g) {
        EXPECT_EQ(p->GeneratorBits[g], 11);
        EXPECT_EQ(p->GeneratorNormalize[g], 1);
    }
    const XPartWavetables& w = p->PartWavetables;
    // The numbers belong together: 7 bits give a size of 2^7 = 128, and the largest window, 63, is
    // 128 / 2 - 1.
    for (int t = 0; t < kPartWavetableCount; ++t) {
        EXPECT_EQ(w.Count[t], 1);
        EXPECT_EQ(w.Bits[t], 7);
        EXPECT_EQ(w.Size[t], 128);
        EXPECT_EQ(w.MinWindow[t], 1);
        EXPECT_EQ(w.MaxWindow[t], 63);
        EXPECT_EQ(w.Normalize[t], 1);
        EXPECT_EQ(w.Rebuild[t], 0);
    }
    // A slot without a real routine holds an empty one instead of a null pointer, so it can be
    // called without a check.
    EXPECT_EQ(p->DspSlots.OscRender, EmptyVoiceRoutine);
    EXPECT_EQ(p->DspSlots.FxChain.Process[3], EmptyFxRoutine);
    EXPECT_EQ(p->StepValues, FallbackCell()); // no engine cells: a zero vector all the same
}

TEST(PatchDefaults, NoiseSeedsNeverStartAtZero) {
    PatchTestScope scope;
    // The lambda captures nothing and returns 0 for every range, so each random draw made during
    // InitPatch comes out as its lowest value.
    SetPatchRandom([](uint32_t) { return 0u; }); // the worst draw: a start of 0 and 1024 rounds
    PatchPtr p = MakePatch();
    // This call has neither a part nor a preceding SetupPatchRecord, and the seeds must still be
    // filled in.
    InitPatch(nullptr, *p, false);
    for (int l = 0; l < 4; ++l) {
        EXPECT_NE(p->NoiseSeed1[l], 0);
        EXPECT_NE(p->NoiseSeed2[l], 0);
    }
}

} // namespace
} // namespace mv::test
