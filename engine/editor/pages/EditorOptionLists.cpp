/*
 * Builds the item texts of the sound editor's combos. Most lists come from a constant table or a
 * small builder that fills an XOptionText with names, and with codes where position is not enough,
 * then takes the finished string. BuildOptionLists runs the builders in dependency order: blocks
 * of module groups, signals and control sources come first, because later lists splice them in
 * with AnchorBlock at fixed codes. The results go into the caller's EditorOptionLists, except aux
 * LFO 1's shapes, which are kept once per process. Changing a table's order or a base constant
 * changes which stored value an item stands for.
 */
#include "engine/editor/pages/EditorOptionLists.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>

#include "engine/dsp/effects/PatchEffects.h"
#include "engine/editor/pages/EditorOptionIdLists.h"
#include "engine/editor/pages/EditorOptionText.h"
#include "engine/patch/IdSpaces.h"

namespace mv {
namespace {

// Pairs an item's text with the value a patch stores. Because the code is explicit, rows can be
// regrouped for display without changing what saved values mean; changing a code does change it.
struct XCodedName {
    const char* Name;
    int32_t Code;
};

// The main oscillator's modes, grouped by family; the codes are the patch model's OscMode.
constexpr XCodedName kOscModes[] = {
    {"Off", 0},
    {"Wave", 1},
    {"XWave", 2},
    {"Wave+P/R", 3},
    {"XWave+P/R", 4},
    {"Wave-PW", 17},
    {"XWave-PW", 16},
    {"*Wave", 13},
    {"*Wave+P/R", 14},
    {"*Wave-PW", 20},
    {"[Wave]", 5},
    {"[XWave]", 6},
    {"[Wave+P/R]", 7},
    {"[XWave+P/R]", 8},
    {"[Wave-PW]", 19},
    {"[XWave-PW]", 18},
    {"Sine/Wave", 10},
    {"*Sine/Wave", 12},
    {"Triangle", 15},
    {"Ultrasine", 50},
    {"SuperSaw", 33},
    {"SuperSaw+P/R", 32},
    {"SuperSaw-PW", 40},
    {"SuperWave", 51},
    {"SuperWave+P/R", 52},
    {"SuperWave-PW", 53},
    {"[SuperWave]", 55},
    {"[SuperWave+P/R]", 54},
    {"[SuperWave-PW]", 56},
    {"HyperSaw", 35},
    {"HyperSaw+P/R", 34},
    {"HyperSaw-PW", 41},
    {"HyperSync", 45},
    {"HyperSync+P/R", 44},
    {"HyperSync-PW", 46},
    {"HyperWave", 37},
    {"HyperWave+P/R", 36},
    {"HyperWave-PW", 42},
    {"*HyperWave", 39},
    {"*HyperWave+P/R", 38},
    {"*HyperWave-PW", 43},
    {"[HyperWave]", 47},
    {"[HyperWave+P/R]", 48},
    {"[HyperWave-PW]", 49},
    {"SyncOsc", 11},
    {"AuxOsc Modulation", 9},
};
// The aux oscillator's modes (AuxOscMode).
constexpr XCodedName kAuxOscModes[] = {
    {"Off", 0},
    {"Sine/Wave", 1},
    {"Saw/Wave", 2},
    {"Saw/Wave+P/R", 3},
    {"Saw/Wave-PW", 14},
    {"Triangle", 11},
    {"Ultrasine", 48},
    {"SuperSaw", 33},
    {"SuperSaw+P/R", 32},
    {"SuperSaw-PW", 38},
    {"SuperWave", 49},
    {"SuperWave+P/R", 50},
    {"SuperWave-PW", 51},
    {"HyperSaw", 35},
    {"HyperSaw+P/R", 34},
    {"HyperSaw-PW", 39},
    {"HyperSync", 45},
    {"HyperSync+P/R", 44},
    {"HyperSync-PW", 46},
    {"FormantSaw", 37},
    {"Formant+P/R", 36},
    {"FormantSaw-PW", 40},
    {"Saw/Link", 8},
    {"Saw/Link-PW", 15},
    {"Triangle/Link", 13},
    {"SyncOsc", 9},
};
// The built-in waves (OscWaveform) before the user waves, contours and shape sources.
constexpr XCodedName kWaveforms[] = {
    {"Analog Model", 0},        {"Digital Model", 1},       {"Q1 Wavetable [32]", 2},
    {"Q2 Wavetable [32]", 3},   {"Q1 Wavetable [4]", 4},    {"Q2 Wavetable [4]", 5},
    {"XT01 Resonant", 6},       {"XT02 Resonant 2", 7},     {"XT03 MalletSyn", 8},
    {"XT04 Sqr-Sweep", 9},      {"XT05 Bellish", 10},       {"XT06 Pul-Sweep", 11},
    {"XT07 Saw-Sweep", 12},     {"XT08 MellowSaw", 13},     {"XT09 Feedback", 14},
    {"XT10 Add Harm", 15},      {"XT11 Reso 3 HP", 16},     {"XT12 Wind Syn", 17},
    {"XT13 High Harm", 18},     {"XT14 Clipper", 19},       {"XT15 Organ Syn", 20},
    {"XT16 SquareSaw", 21},     {"XT17 Formant 1", 22},     {"XT18 Polated", 23},
    {"XT19 Transient", 24},     {"XT20 ElectricP", 25},     {"XT21 Robotic", 26},
    {"XT22 StrongHrm", 27},     {"XT23 PercOrgan", 28},     {"XT24 ClipSweep", 29},
    {"XT25 ResoHarms", 30},     {"XT26 2 Echoes", 31},      {"XT27 Formant 2", 32},
    {"XT28 FmntVocal", 33},     {"XT29 MicroSync", 800},    {"XT30 Micro PWM", 801},
    {"XT31 Glassy", 802},       {"XT32 Square HP", 803},    {"XT33 SawSync 1", 804},
    {"XT34 SawSync 2", 805},    {"XT35 SawSync 3", 806},    {"XT36 PulSync 1", 807},
    {"XT37 PulSync 2", 808},    {"XT38 PulSync 3", 809},    {"XT39 SinSync 1", 810},
    {"XT40 SinSync 2", 811},    {"XT41 SinSync 3", 812},    {"XT42 PWM Pulse", 813},
    {"XT43 PWM Saw", 814},      {"XT44 Fuzz Wave", 815},    {"XT45 Distorted", 816},
    {"XT46 HeavyFuzz", 817},    {"XT47 Fuzz Sync", 818},    {"XT48 K+Strong1", 819},
    {"XT49 K+Strong2", 820},    {"XT50 K+Strong3", 821},    {"XT51 1-2-3-4-5", 822},
    {"XT52 19/twenty", 823},    {"XT53 Wavetrip 1", 34},    {"XT54 Wavetrip 2", 35},
    {"XT55 Wavetrip 3", 36},    {"XT56 Wavetrip 4", 37},    {"XT57 MaleVoice", 38},
    {"XT58 LowPiano", 39},      {"XT59 ResoSweep", 40},     {"XT60 Xmass Bell", 41},
    {"XT61 FM Piano", 42},      {"XT62 Fat Organ", 43},     {"XT63 Vibes", 44},
    {"XT64 Chorus 2", 45},      {"Q1 Waves", 46},           {"Q2 Waves", 47},
    {"XT Waves", 48},           {"MW Waves", 49},           {"VS Waves", 50},
    {"TG Waves", 252},          {"Sine Wave", 251},         {"Generator1", 253},
    {"Generator2", 254},        {"Generator3", 255},        {"Generator4", 256},
    {"Patch Wavetable 1", 512}, {"Patch Wavetable 2", 513}, {"Patch Wavetable 3", 514},
    {"Patch Wavetable 4", 515},
};
// One group per four-lane module; the codes count from the group list's first line.
constexpr XCodedName kModuleGroups[] = {
    {"Osc [1,2,3,4]", 0},
    {"AuxOsc [1,2,3,4]", 1},
    {"RingMod [1,2,3,4]", 2},
    {"Mixer1 [1,2,3,4]", 3},
    {"Mixer2 [1,2,3,4]", 4},
    {"Mixer3 [1,2,3,4]", 5},
    {"Mixer4 [1,2,3,4]", 6},
    {"Mixer [1,2,3,4]", 7},
    {"Balancer [1,2,3,4]", 8},
    {"FilterA [1,2,3,4]", 9},
    {"FilterB [1,2,3,4]", 10},
    {"Comb [1,2,3,4]", 11},
    {"Amplifier [1,2,3,4]", 12},
    {"Noise [1,2,3,4]", 13},
    {"ColorNoise [1,2,3,4]", 14},
    {"ExtInput [1,2,3,4]", 15},
    {"PreFilter [1,2,3,4]", 35},
    {"SampleOsc [1,2,3,4]", 28},
    {"OscFM [1,2,3,4]", 31},
    {"AuxOscFM [1,2,3,4]", 32},
    {"Operator [1,2,3,4]", 29},
    {"Operator [5,6,7,8]", 30},
    {"OperatorFM [1,2,3,4]", 33},
    {"OperatorFM [5,6,7,8]", 34},
    {"OperatorEnv [1,2,3,4]", 36},
    {"OperatorEnv [5,6,7,8]", 37},
    {"LFO [1,2,3,4]", 16},
    {"AuxLFO [1,2,3,4]", 17},
    {"Env [1,2,3,4]", 18},
    {"AuxEnv [1,2,3,4]", 19},
    {"ModMatrix [1,2,3,4]", 20},
    {"ModMatrix [5,6,7,8]", 21},
    {"ModMatrix [9,10,11,12]", 22},
    {"ModMatrix [13,14,15,16]", 23},
    {"ModMatrix [17,18,19,20]", 24},
    {"ModMatrix [21,22,23,24]", 25},
    {"ModMatrix [25,26,27,28]", 26},
    {"ModMatrix [29,30,31,32]", 27},
    {"MidiMod [1,2,3,4]", 38},
    {"MidiMod [5,6,7,8]", 39},
    {"MidiMod [9,10,11,12]", 40},
    {"MidiMod [13,14,15,16]", 41},
    {"NoteMod [1,2,3,4]", 42},
    {"NoteMod [5,6,7,8]", 43},
    {"NoteMod [9,10,11,12]", 44},
    {"NoteMod [13,14,15,16]", 45},
    {"OffMod [1,2,3,4]", 46},
    {"Modifier [1,2,3,4]", 47},
    {"MultiMod [1,2,3,4]", 48},
    {"Lag [1,2,3,4]", 49},
    {"SampleHold [1,2,3,4]", 51},
    {"MorphBank [1,2,3,4]", 50},
    {"SyncMod [1,2,3,4]", 52},
    {"TransMod [1,2,3,4]", 53},
    {"Averager [1,2,3,4]", 54},
    {"AuxAverager [1,2,3,4]", 55},
    {"EnvMod [1,2,3,4]", 56},
    {"AuxEnvMod [1,2,3,4]", 57},
};
// The codes are composed: 1 to 4 pick the operator layout, 16 is added for FOPX and 32 for FOPY.
// So "8-FOP [OPX+FOPY]" is 2 + 32 = 34 and "8x8-FOP [FOPX+FOPY]" is 4 + 16 + 32 = 52.
constexpr XCodedName kQfmModes[] = {
    {"Off", 0},
    {"4-OP [OPX]", 1},
    {"8-OP [OPX+OPY]", 2},
    {"4x4-OP [OPX]", 3},
    {"8x8-OP [OPX+OPY]", 4},
    {"4-FOP [FOPX]", 17},
    {"8-FOP [FOPX+OPY]", 18},
    {"8-FOP [OPX+FOPY]", 34},
    {"8-FOP [FOPX+FOPY]", 50},
    {"4x4-FOP [FOPX]", 19},
    {"8x8-FOP [FOPX+OPY]", 20},
    {"8x8-FOP [OPX+FOPY]", 36},
    {"8x8-FOP [FOPX+FOPY]", 52},
};
// The codes are composed here too: 1 is added for the [+X,-Y] form, 2 for Prime over Linear and
// 256 for the second variant, so "Prime2 [+X,-Y]" is 256 + 2 + 1 = 259.
constexpr XCodedName kSuperTypes[] = {
    {"Linear1 [+X,-X]", 0},   {"Linear1 [+X,-Y]", 1},   {"Prime1 [+X,-X]", 2},   {"Prime1 [+X,-Y]", 3},
    {"Linear2 [+X,-X]", 256}, {"Linear2 [+X,-Y]", 257}, {"Prime2 [+X,-X]", 258}, {"Prime2 [+X,-Y]", 259},
};
// Filter B's types; the diode types are the first four.
constexpr XCodedName kFilterTypes[] = {
    {"LowPass4", 0},
    {"LowPass3", 1},
    {"LowPass2", 2},
    {"LowPass1", 3},
    {"HighPass4", 4},
    {"HighPass3", 5},
    {"HighPass2", 6},
    {"HighPass1", 7},
    {"BandPass2+2", 8},
    {"BandPass1+1", 9},
    {"BandStop4 [Notch4]", 15},
    {"BandStop4 [Alternate]", 10},
    {"BandStop2 [Notch2]", 11},
    {"PhaseShift3 [AllPass3]", 16},
    {"PhaseShift3 [Alternate]", 12},
    {"PhaseShift2 [AllPass2]", 13},
    {"LowPass4-1", 14},
    {"HighPass1+LowPass2", 17},
    {"HighPass1+LowPass3", 18},
    {"HighPass2+LowPass1", 19},
    {"HighPass3+LowPass1", 20},
    {"BandStop2+LowPass1", 21},
    {"BandStop2+LowPass2", 22},
    {"HighPass1+BandStop2", 23},
    {"BandPass2+BandStop2", 24},
    {"AllPass3+LowPass1", 25},
    {"HighPass1+AllPass3", 26},
    {"Bypass", 256},
    {"Calculate", 257},
    {"Decalculate", 258},
};
// A hold mode is its plain mode plus 1000: "UpDown" is 4 and "Hold UpDown" 1004. "Off" has no hold
// form, so 1000 is not used.
constexpr XCodedName kArpModes[] = {
    {"Off", 0},
    {"Up", 1},
    {"Down", 2},
    {"Random", 3},
    {"UpDown", 4},
    {"UpDown2", 5},
    {"Chord", 6},
    {"Hold Up", 1001},
    {"Hold Down", 1002},
    {"Hold Random", 1003},
    {"Hold UpDown", 1004},
    {"Hold UpDown2", 1005},
    {"Hold Chord", 1006},
};
// Codes run without a gap from 0 to 31; "Special" stands apart at 99, so a new category can take
// 32 without moving it.
constexpr XCodedName kCategories[] = {
    {"None", 0},      {"Bass", 1},        {"Pad", 2},          {"Strings", 3},   {"Brass/Reed", 4},
    {"Synth", 5},     {"Choir", 6},       {"Voice", 7},        {"Arp/Seq", 8},   {"Keys", 9},
    {"Lead", 10},     {"Organ", 11},      {"Piano/Pluck", 12}, {"Atmo", 13},     {"Bell", 14},
    {"FX", 15},       {"Noise", 16},      {"Wave", 17},        {"Poly", 18},     {"Mono", 19},
    {"Drums", 20},    {"Perc/Hit", 21},   {"Sample", 22},      {"Sweep", 23},    {"Drone", 24},
    {"Mechanic", 25}, {"Cinematic", 26},  {"FM/PM/PD", 27},    {"Physical", 28}, {"Granular", 29},
    {"Additive", 30}, {"Inharmonic", 31}, {"Special", 99},
};
// Each code from 0 to 25 occurs once, but the rows follow kinship rather than number: "Sign" (17)
// stands beside "Neg" (9), and the plain logic operations (13 to 16) come before the binary ones
// (10 to 12).
constexpr XCodedName kOperations[] = {
    {"None", 0}, {"+", 1},     {"-", 2},      {"*", 3},           {"/", 4},          {"*1/x", 5},
    {"Min", 6},  {"Max", 7},   {"Abs", 8},    {"Neg", 9},         {"Sign", 17},      {"And", 13},
    {"Or", 14},  {"Xor", 15},  {"Xor+-", 16}, {"And/Binary", 10}, {"Or/Binary", 11}, {"Xor/Binary", 12},
    {"=", 18},   {"<>", 19},   {">", 20},     {">=", 21},         {"<", 22},         {"<=", 23},
    {"Up", 24},  {"Down", 25},
};
// The operator algorithms by number: "-" modulates, "+" mixes, "!" marks the feedback operator.
constexpr const char* kAlgorithms[] = {
    "None",
    "01-6: [1-2]+[3-4-5-6!]",
    "02-6: [1-2!]+[3-4-5-6]",
    "03-6: [1-2-3]+[4-5-6!]",
    "04-6: [1-2-3]+[[4-5-6]!]",
    "05-6: [1-2]+[3-4]+[5-6!]",
    "06-6: [1-2]+[3-4]+[5-6]!",
    "07-6: [1-2]+[3-[4+5-6!]]",
    "08-6: [1-2]+[3-[4!+[5-6]]]",
    "09-6: [1-2!]+[3-[4+[5-6]]]",
    "10-6: [4-[5+6]]+[1-2-3!]",
    "11-6: [4-[5+6!]]+[1-2-3]",
    "12-6: [3-[4+5+6]]+[1-2!]",
    "13-6: [3-[4+5+6!]]+[1-2]",
    "14-6: [1-2]+[3-4-[5+6!]]",
    "15-6: [1-2!]+[3-4-[5+6]]",
    "16-6: 1-[2+[3-4]+[5-6!]]",
    "17-6: 1-[2!+[3-4]+[5-6]]",
    "18-6: 1-[2+3!+[4-5-6]]",
    "19-6: [1-2-3]+[4+5]-6!",
    "20-6: [1+2]-3!+[4-[5+6]]",
    "21-6: [1+2]-3!+[4+5]-6",
    "22-6: [1-2]+[3+4+5]-6!",
    "23-6: 1+[2-3]+[4+5]-6!",
    "24-6: 1+2+[3+4+5]-6!",
    "25-6: 1+2+3+[4+5]-6!",
    "26-6: 1+[2-3]+[4-[5+6!]]",
    "27-6: 1+[2-3!]+[4-[5+6]]",
    "28-6: [1-2]+[3-4-5!]+6",
    "29-6: 1+2+[3-4]+[5-6!]",
    "30-6: 1+2+[3-4-5!]+6",
    "31-6: 1+2+3+4+[5-6!]",
    "32-6: 1+2+3+4+5+6",
    "01-4: 1-2-3-4!",
    "02-4: 1-2-[3+4!]",
    "03-4: 1-[[2-3]+4!]",
    "04-4: 1-[[2-4!]+3]",
    "05-4: [1-2]+[3-4!]",
    "06-4: [1+2+3]-4!",
    "07-4: 1+2+[3-4!]",
    "08-4: 1+2+3+4!",
};
// This table and the other plain name tables carry no codes, so an item's value is its position,
// counted from 0: "None" is 0 and "Sine" 8. Append new names at the end; an insertion renumbers
// all that follow.
constexpr const char* kGrainWindows[] = {
    "None",    "Blackman", "Hamming", "Hann", "Nuttall", "Blackman-Nuttall", "Blackman-Harris",
    "FlatTop", "Sine",
};
// The positions are not a bit mask of the words in the names: "Start/Cont" is 1 and "Measure" 2,
// yet "Start" alone is 4 and "Cont" 5.
constexpr const char* kRealtimeSyncs[] = {
    "Off", "Start/Cont", "Measure", "Start/Cont/Measure", "Start", "Cont", "Start/Measure", "Cont/Measure",
};
constexpr const char* kFilterKinds[] = {
    "Off",     "BandPass", "LowPass",   "HighPass",  "Notch",   "Peak",    "LowShelf", "HighShelf",
    "AllPass", "Thru",     "Average/2", "Average/3", "Delay-1", "Delay-2", "Delay/2",
};

// Used alone for PitchCurveItems and also in the middle of the transform list, where these 15
// names take positions 26 to 40. Adding one here would also push the saw models and the tone
// generators there to new codes.
constexpr const char* kPitchCurves[] = {
    "ExpPitch2", "ExpPitch3", "ExpPitch4",     "ExpPitch5", "ExpPitch6",
    "ExpPitch7", "ExpPitch8", "KeyboardPitch", "Semitone2", "Semitone3",
    "Semitone4", "Semitone5", "Semitone6",     "Semitone7", "Semitone8",
};
// In both the curve and the transform lists these follow one opening item and the 20 Log/Exp
// items, so "Tanh" is 21 and "Triangle" 25.
constexpr const char* kCurveShapes[] = {"Tanh", "Sine", "Saw", "Square", "Triangle"};
// Shared by five lists at different positions: 0 and 1 in AnalogCurveItems, 26 and 27 in the
// envelope curves, 41 and 42 in the transforms, 25 and 26 in both the transfer curves and the LFO
// shapes.
constexpr const char* kSawModels[] = {"Analog Saw", "Digital Saw"};
constexpr const char* kResolutionFamilies[] = {"Floating", "Folding", "Overflow", "Overfold", "Overflip"};

// The first code of the module groups in the wave list and in the spectrum and curve lists; the
// signals and the control sources follow the groups' and the signals' lines.
constexpr int32_t kWaveShapeSources = 1024;
// With this base the groups begin at 1231, the signals at 1231 + 64 = 1295 and the control sources
// at 1295 + 128 = 1423.
constexpr int32_t kCurveShapeSources = 1231;
// Code space kept for the groups, used or not. The table fills 58 of the 64 lines, so new groups
// can be added without moving the signals and sources behind them.
constexpr int32_t kModuleGroupLines = 64;
constexpr int32_t kModuleSignalLines = 128;
constexpr int32_t kFirstContour = 151;
// One below the first signal's code, since offsets in a block count from 1: 512 + 1 gives Osc1 its
// 513.
constexpr int32_t kFirstSignalAfterSources = 512; // the matrix sources' signals, Osc1 513
constexpr int32_t kFirstFader = 8000;

// Takes a pointer and a count so that a list can be cut from the head of a longer table, as the
// diode types are; the template below passes whole arrays and lets the compiler supply the length.
std::string Coded(const XCodedName* items, size_t count) {
    XOptionText out;
    for (size_t i = 0; i < count; ++i) out.Add(items[i].Name, items[i].Code);
    return out.Take();
}

template <size_t N>
std::string Coded(const XCodedName (&items)[N]) {
    return Coded(items, N);
}

// Adds names without codes to a text already begun, so their values depend on how many lines stand
// before them.
template <size_t N>
void AddPlain(XOptionText& out, const char* const (&names)[N]) {
    for (const char* name : names) out.Add(name);
}

template <size_t N>
std::string Plain(const char* const (&names)[N]) {
    XOptionText out;
    AddPlain(out, names);
    return out.Take();
}

// Always adds 20 lines, Log1 to Log10 and then Exp1 to Exp10. Lists coded by position count on
// that number: after one opening item Log1 is 1, Exp1 is 11 and the next item 21. The sort flag
// alters only the names, not the count.
void AddLogExp(XOptionText& out, bool comboSort) {
    for (const char* family : {"Log", "Exp"})
        for (int n = 1; n <= 10; ++n) out.Add(SeriesName(family, n, comboSort));
}

// The single digits inside the brackets of the matrix groups take the sort mark.
std::string ModuleGroupName(std::string_view name, bool comboSort) {
    std::string out(name);
    if (!comboSort) return out;
    // Only these three families have groups whose numbers reach two digits; the others keep their
    // names even when sorting is on.
    if (!name.starts_with("ModMatrix") && !name.starts_with("MidiMod") && !name.starts_with("NoteMod"))
        return out;
    // Visits the number after the bracket and after each comma. An insertion shifts the rest by
    // one, but the next search starts at i + 1 and so still finds the following comma. "ModMatrix
    // [9,10,11,12]" becomes "ModMatrix [`9,10,11,12]", and "[5,6,7,8]" gets four marks.
    for (size_t i = out.find('['); i != std::string::npos && i + 1 < out.size(); i = out.find(',', i + 1)) {
        const size_t d = i + 1;
        auto isDigit = [&](size_t k) { return k < out.size() && out[k] >= '0' && out[k] <= '9'; };
        if (isDigit(d) && !isDigit(d + 1)) out.insert(d, "`");
    }
    return out;
}

// Codes are written as offsets from the block's start, so the same text serves in several lists at
// different bases; AnchorBlock or the block's place in a list settles the final values.
std::string ModuleGroupBlock(bool comboSort) {
    XOptionText out;
    bool first = true;
    for (const XCodedName& g : kModuleGroups) {
        // The offset is the table code plus 1, and only the first item carries the "@". Osc is
        // written "@+1", AuxOsc "+2", and PreFilter "+36" although it stands seventeenth.
        out.AddForm(ModuleGroupName(g.Name, comboSort), (first ? "@+" : "+") + std::to_string(g.Code + 1));
        first = false;
    }
    // Pads the block to its full 64 lines, at present with 64 - 58 = 6 fillers, so that a block
    // placed after it by line number starts where it should. The table must not outgrow
    // kModuleGroupLines, or this count turns negative.
    out.Filler(kModuleGroupLines - int32_t(std::size(kModuleGroups)));
    return out.Take();
}

// The tone-generator waves; "%s" follows the first item's number sign.
std::string GeneratorTemplate() {
    XOptionText out;
    for (int n = 2; n <= 16; ++n)
        out.Add((n < 10 ? "TG 0" : "TG ") + std::to_string(n) + (n == 2 ? "#%s" : ""));
    for (int n = 1; n <= 4; ++n) out.Add("Generator" + std::to_string(n));
    return out.Take();
}

// Replaces the first "%s" only and returns the text unchanged when there is none, which also
// covers an empty contour catalogue.
std::string Formatted(std::string_view tmpl, std::string_view code) {
    std::string out(tmpl);
    if (const size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, code);
    return out;
}

// Texts written as entries each after a carriage return, or as plain lines.
void AppendEntries(XOptionText& out, std::string_view entries) {
    // Empty input adds nothing, not even a blank line. The flag tells Append whether the text
    // already brings its own leading carriage return, so entries are neither run together nor
    // split by an extra line.
    if (!entries.empty()) out.Append(entries, !entries.starts_with('\r'));
}

// The module groups, the signals and the control sources as shapes, from code first on.
void AppendShapeSources(XOptionText& out, const EditorOptionLists& l, int32_t first) {
    // Each anchor is one less than the wanted first code because offsets inside the blocks start
    // at 1. For first = 1024 the groups begin at 1024, the signals at 1088 and the sources at
    // 1216. ModuleGroupItems, ModuleItems and ModSourceBase must already be built.
    out.Append(AnchorBlock(l.ModuleGroupItems, first - 1));
    out.Append(AnchorBlock(l.ModuleItems, first + kModuleGroupLines - 1));
    out.Append(AnchorBlock(l.ModSourceBase, first + kModuleGroupLines + kModuleSignalLines - 1));
}

// The user waves and contours vary in number, but the shape sources after them keep their codes
// because they are anchored at 1024 and not counted by line.
std::string WaveformText(const EditorOptionLists& l, const EditorOptionInputs& in) {
    XOptionText out;
    for (const XCodedName& w : kWaveforms) out.Add(w.Name, w.Code);
    AppendEntries(out, in.UserWaveItems);
    // Turns the "%s" of the first contour into "#151"; the remaining contours run on from there.
    AppendEntries(out, Formatted(in.ContourItems, "#" + std::to_string(kFirstContour)));
    AppendShapeSources(out, l, kWaveShapeSources);
    return out.Take();
}

std::string SpectrumText(const EditorOptionLists& l) {
    XOptionText out;
    for (const char* name : {"Sine", "Analog Spectrum", "Digital Spectrum"}) out.Add(name);
    // The "^+100" form ties the first tone generator to its line number, so adding a name above it
    // shifts the codes of all 19 generator items.
    out.Append(Formatted(l.GeneratorWaveTemplate, "^+100"));
    AppendShapeSources(out, l, kCurveShapeSources);
    return out.Take();
}

std::string CurveText(const EditorOptionLists& l, bool comboSort) {
    XOptionText out;
    out.Add("Linear");
    AddLogExp(out, comboSort);
    AddPlain(out, kCurveShapes);
    AddPlain(out, kSawModels);
    out.Append(Formatted(l.GeneratorWaveTemplate, "^+100"));
    AppendShapeSources(out, l, kCurveShapeSources);
    return out.Take();
}

// The opening part of the matrix curves, kept separate because the FX matrix uses it alone. It has
// 1 + 20 + 5 + 15 + 2 = 43 lines before the tone generators and 43 + 19 = 62 in all.
std::string TransformBaseText(const EditorOptionLists& l, bool comboSort) {
    XOptionText out;
    out.Add("Off");
    AddLogExp(out, comboSort);
    AddPlain(out, kCurveShapes);
    AddPlain(out, kPitchCurves);
    AddPlain(out, kSawModels);
    out.Append(Formatted(l.GeneratorWaveTemplate, "^+100"));
    return out.Take();
}

// Starts with the finished base text, so a curve has the same code in the FX matrix and in the
// modulation matrix; TransformBaseItems must be built before this.
std::string TransformText(const EditorOptionLists& l) {
    XOptionText out;
    out.Append(l.TransformBaseItems);
    AppendShapeSources(out, l, kCurveShapeSources);
    return out.Take();
}

// The text with code put after its first item.
std::string WithFirstCode(std::string_view text, int32_t code) {
    std::string out(text);
    // The code goes before the first carriage return, turning "A\rB" into "A#8000\rB". With a
    // single item find returns npos, and min brings that back to the end of the text.
    out.insert(std::min(out.find('\r'), out.size()), "#" + std::to_string(code));
    return out;
}

// Needs ModSourceBase and FaderItems ready. The base is left unanchored, so its codes settle only
// where the result is placed, while the faders and the constant carry fixed codes that hold in
// each list that includes them.
std::string ModSourceText(const EditorOptionLists& l) {
    XOptionText out;
    out.Append(l.ModSourceBase);
    out.Filler(1);
    out.Append(WithFirstCode(l.FaderItems, kFirstFader));
    out.Add(ModSourceName(kConstantId), kConstantId);
    return out.Take();
}

// Serves both the plain signal order and the operator-first order; the caller passes the block.
// The signals stand straight after "None" and take their codes from that place, so nothing may be
// put between the two.
std::string InputSourceText(std::string_view signals, const EditorOptionLists& l,
                            const EditorOptionInputs& in) {
    XOptionText out;
    out.Add("None");
    out.Append(signals);
    out.Append(l.ModSourceItems);
    AppendEntries(out, in.ControllerCodeItems);
    return out.Take();
}

std::string MatrixSourceText(const EditorOptionLists& l, const EditorOptionInputs& in) {
    XOptionText out;
    out.Add("None");
    out.Append(l.ModSourceItems);
    AppendEntries(out, in.ControllerCodeItems);
    // Here the signals come last, after a number of controllers that can vary, so they are
    // anchored to a fixed base instead of counting lines.
    out.Append(AnchorBlock(l.ModuleItems, kFirstSignalAfterSources));
    return out.Take();
}

// "%0:s" is a placeholder that BuildOptionLists later replaces with the module word. Items up to
// "Lag" are coded by position: "ModOff" 0, ModMatrix1 5, MIDIMatrix1 13, NoteMatrix1 17, "Lag" 24.
std::string DirectModText() {
    XOptionText out;
    for (const char* name : {"ModOff", "Env", "AuxEnv", "LFO", "AuxLFO"})
        out.Add(std::string("%0:s ") + name);
    for (int n = 1; n <= 8; ++n) out.Add("%0:s ModMatrix" + std::to_string(n));
    for (int n = 1; n <= 4; ++n) out.Add("%0:s MIDIMatrix" + std::to_string(n));
    for (int n = 1; n <= 4; ++n) out.Add("%0:s NoteMatrix" + std::to_string(n));
    for (const char* name : {"OffMatrix", "Modifiers", "MultiMod", "Lag"})
        out.Add(std::string("%0:s ") + name);
    // The sample-and-hold target came after the operator envelopes; it is listed with its kin.
    out.Add("%0:s SampleHold", 27);
    // Position would have given this item 25 had "SampleHold" not been listed ahead of it, so this
    // and the next code are written out to keep 25 and 26.
    out.Add("%0:s OPXEnv", 25);
    out.Add("%0:s OPYEnv", 26);
    return out.Take();
}

std::string FastMatrixText() {
    XOptionText out;
    out.Add("Off");
    for (int n = 4; n <= 32; n += 4) out.Add("[1.." + std::to_string(n) + "]");
    return out.Take();
}

// The two kinds alternate, so for T number t the serial form is at 2t and the parallel form at 2t
// + 1: "Fixed Serial T3" is 6 and "Fixed Parallel T3" 7.
std::string FormantOperatorText() {
    XOptionText out;
    out.Add("Serial");
    out.Add("Parallel");
    for (int t = 1; t <= 8; ++t)
        for (const char* kind : {"Fixed Serial T", "Fixed Parallel T"}) out.Add(kind + std::to_string(t));
    return out.Take();
}

// The position is the configuration number handed to EffectOrderName, so the loop must run upward
// from 0 without skipping any.
std::string FxOrderText() {
    XOptionText out;
    for (int32_t config = 0; config < 24; ++config) out.Add(EffectOrderName(config));
    return out.Take();
}

// The code packs two choices: the low bit picks high quality over linear, and the count index is
// multiplied by 16. "HighQuality + Triple" is 16 * 2 + 1 = 33.
std::string OversampleModeText() {
    XOptionText out;
    const char* const counts[] = {"Single", "Dual", "Triple", "Quad"};
    for (int32_t k = 0; k < 4; ++k) {
        out.Add(std::string("Linear + ") + counts[k], 16 * k);
        out.Add(std::string("HighQuality + ") + counts[k], 16 * k + 1);
    }
    return out.Take();
}

// Bits run downward from 24 in each family, so with families numbered from 0 the position is 1 +
// 24 * family + (24 - bits). "Overflow" at 16 bits is 1 + 48 + 8 = 57, and the whole list has 121
// items.
std::string ResolutionText(bool comboSort) {
    XOptionText out;
    out.Add("Full");
    for (const char* family : kResolutionFamilies)
        for (int bits = 24; bits >= 1; --bits)
            out.Add(SeriesName(std::string(family) + " ", bits, comboSort));
    return out.Take();
}

// The lowest byte is the first lane, so path 2, $07060504, reads as lanes 4, 5, 6, 7. The name
// takes its number from the lines already added plus one, evaluated before the new line goes in.
std::string PathText() {
    XOptionText out;
    // One lane index per byte: path n routes lanes 4(n-1) .. 4(n-1)+3.
    for (const char* path : {"$03020100", "$07060504", "$0B0A0908", "$0F0E0D0C"})
        out.AddForm("Path " + std::to_string(out.Lines() + 1), path);
    return out.Take();
}

// Channels are stored by position, one less than the number shown: "1" is 0 and "16" is 15. "Off"
// is set to 255, outside that range.
std::string ChannelText() {
    XOptionText out;
    for (int n = 1; n <= 16; ++n) out.Add(std::to_string(n));
    out.Add("Off", 0xFF);
    return out.Take();
}

std::string MidiCurveText(bool comboSort) {
    XOptionText out;
    out.Add("Linear");
    // Raised by 128 before each item is added, so "Linear" keeps 0, Log1 is 128, Log10 1280, Exp1
    // 1408 and Exp10 2560.
    int32_t code = 0;
    for (const char* family : {"Log", "Exp"})
        for (int n = 1; n <= 10; ++n) out.Add(SeriesName(family, n, comboSort), code += 128);
    return out.Take();
}

// Positions give "None" 0, the oscillators 1 to 4, the aux oscillators 5 to 8 and the operators 9
// to 16.
std::string SyncMasterText() {
    XOptionText out;
    out.Add("None");
    for (int n = 1; n <= 4; ++n) out.Add("Osc" + std::to_string(n));
    for (int n = 1; n <= 4; ++n) out.Add("AuxOsc" + std::to_string(n));
    for (int n = 1; n <= 8; ++n) out.Add("Operator" + std::to_string(n));
    return out.Take();
}

std::string SaturatorText() {
    XOptionText out;
    for (int n = 1; n <= 10; ++n) out.Add("TruExp" + std::to_string(n));
    // Negative codes keep the saturators apart from the TruExp positions 0 to 9: Saturator 1 is 1
    // - 127 = -126 and Saturator 8 is -119.
    for (int n = 1; n <= 8; ++n) out.Add("Saturator " + std::to_string(n), n - 127);
    return out.Take();
}

// Codes of the transfer-curve space (the engine's shaper registry and its own ranges).
constexpr int32_t kTransferSaturators = 744, kTransferContours = 752, kTransferToneGenerators = 852,
                  kTransferTruExp = 871, kTransferSignals = 2048;

// The items before the tone generators are coded by position and must keep their order:
// "Transistor" 0, Log1 3, "Triangle" 23, "Digital Saw" 26. Everything after carries explicit
// codes, so the display order there is free.
std::string TransferCurveText(const EditorOptionLists& l, const EditorOptionInputs& in, bool comboSort) {
    XOptionText out;
    for (const char* name : {"Transistor", "Linear", "Sine"}) out.Add(name);
    AddLogExp(out, comboSort);
    for (const char* name : {"Triangle", "Math Saw"}) out.Add(name);
    AddPlain(out, kSawModels);
    // TG 02..TG 16 and Generator1..4 run on from the first.
    out.Append(Formatted(l.GeneratorWaveTemplate, std::to_string(kTransferToneGenerators)));
    // The 19 generator items fill 852 to 870, so TruExp1 follows at 871. The eight saturators
    // likewise take 744 to 751, just below the contours at 752; enlarging one series would run
    // into the next.
    for (int n = 1; n <= 10; ++n) out.Add("TruExp" + std::to_string(n), kTransferTruExp - 1 + n);
    for (int n = 1; n <= 8; ++n) out.Add("Saturator " + std::to_string(n), kTransferSaturators - 1 + n);
    AppendEntries(out, Formatted(in.ContourItems, "#" + std::to_string(kTransferContours)));
    // Only the module groups are offered here, without the signals and control sources that
    // AppendShapeSources would add. The anchor 2047 puts the first group at 2048.
    out.Append(AnchorBlock(l.ModuleGroupItems, kTransferSignals - 1));
    return out.Take();
}

// The tone generators start 100 codes after the contours, so contours coded in a run must number
// no more than 100 to stay clear of them.
constexpr int32_t kLfoContours = 744, kLfoToneGenerators = 844, kLfoShapeSources = 2048, kLfoOff = 2751;

// Order matters up to the saw models, which are coded by position: "Sine" 0, Log1 4, "Tanh" 24,
// "Digital Saw" 26. With auxOne set, the list gains a filler line and the off item; all else is
// the same for every LFO.
std::string LfoShapeText(const EditorOptionLists& l, const EditorOptionInputs& in, bool comboSort,
                         bool auxOne) {
    XOptionText out;
    for (const char* name : {"Sine", "Saw", "Square", "Triangle"}) out.Add(name);
    AddLogExp(out, comboSort);
    out.Add("Tanh");
    AddPlain(out, kSawModels);
    AppendEntries(out, Formatted(in.ContourItems, "#" + std::to_string(kLfoContours)));
    out.Append(Formatted(l.GeneratorWaveTemplate, std::to_string(kLfoToneGenerators)));
    AppendShapeSources(out, l, kLfoShapeSources);
    if (auxOne) {
        out.Filler(1);
        out.Add("AuxLFO Off", kLfoOff);
    }
    return out.Take();
}

// Guards the one text shared by all editors. Callers that arrive together wait for the first to
// finish filling it, and later ones skip the work; if the fill throws, the next call tries again.
std::once_flag auxLfo1Once;
std::string auxLfo1Shapes;

} // namespace

// Returns a reference to the shared text, not a copy. Call it after a BuildOptionLists has
// returned, since before that there is nothing to read.
const std::string& AuxLfo1ShapeItems() {
    return auxLfo1Shapes;
}

// The order of the assignments is part of the logic: many builders read fields of l set further
// up, and a field read too early would be an empty string or, on a reused struct, the text of the
// previous build.
void BuildOptionLists(EditorOptionLists& l, const EditorOptionInputs& in) {
    const bool sort = in.ComboSort;
    {
        XOptionText logExp;
        AddLogExp(logExp, sort);
        l.LogExpItems = logExp.Take();
    }
    l.OscModeItems = Coded(kOscModes);
    l.AuxOscModeItems = Coded(kAuxOscModes);
    l.ModuleGroupItems = ModuleGroupBlock(sort);
    l.ModuleItems = ModuleSignalBlock();
    l.VoiceItems = VoiceBlock();
    l.ModSourceBase = ControlSourceBlock(sort);
    l.FaderItems = FaderBlock(sort);
    // Must come after ModSourceBase and FaderItems and before the input and matrix source lists,
    // which splice in its result.
    l.ModSourceItems = ModSourceText(l);
    l.GeneratorWaveTemplate = GeneratorTemplate();
    l.WaveformItems = WaveformText(l, in);
    l.SpectrumItems = SpectrumText(l);
    l.InputSourceItems = InputSourceText(l.ModuleItems, l, in);
    l.OperatorSourceItems = InputSourceText(OperatorFirstSignalBlock(), l, in);
    l.MatrixSourceItems = MatrixSourceText(l, in);
    l.FxParamTemplate = FxDestBlock(0, true);
    l.FxParamItems = FxDestBlock(0, false);
    l.FxParamCodeItems = FxDestBlock(kFxInModDest, false);
    // Takes the effect block with voice destination codes, so FxParamCodeItems has to be made
    // first.
    l.MatrixDestItems = ModDestList(sort, l.FxParamCodeItems);
    l.PhaseDestItems = SyncModDestList(sort);
    l.SyncMasterItems = SyncMasterText();
    l.FilterTypeItems = Coded(kFilterTypes);
    // Relies on the first four rows of kFilterTypes being LowPass4 to LowPass1, codes 0 to 3; a
    // row inserted above them would change the diode list.
    l.DiodeTypeItems = Coded(kFilterTypes, 4);
    l.DirectModTemplate = DirectModText();
    l.OperationItems = Coded(kOperations);
    l.FastMatrixItems = FastMatrixText();
    l.FxChainItems = MorphEntryBlock();
    l.QfmAlgorithmItems = Plain(kAlgorithms);
    l.QfmModeItems = Coded(kQfmModes);
    l.FOperatorItems = FormantOperatorText();
    l.SuperTypeItems = Coded(kSuperTypes);
    // The Log/Exp text has no codes, so putting one line in front moves each item up by one: Log1
    // becomes 1 and Exp10 becomes 20.
    l.SuperShapeItems = "Linear\r" + l.LogExpItems;
    l.FxOrderItems = FxOrderText();
    l.OversampleModeItems = OversampleModeText();
    l.WindowItems = Plain(kGrainWindows);
    l.SyncModeItems = Plain(kRealtimeSyncs);
    l.ResolutionItems = ResolutionText(sort);
    l.PathItems = PathText();
    l.MorphFilterItems = Plain(kFilterKinds);
    l.ChannelItems = ChannelText();
    l.ArpModeItems = Coded(kArpModes);
    l.CategoryItems = Coded(kCategories);
    l.MidiCurveItems = MidiCurveText(sort);
    l.AnalogCurveItems = Plain(kSawModels);
    l.CurveItems = CurveText(l, sort);
    l.PitchCurveItems = Plain(kPitchCurves);
    l.TransformBaseItems = TransformBaseText(l, sort);
    l.TransformItems = TransformText(l);
    l.SaturatorItems = SaturatorText();
    // The added line does not shift the destinations, because FxParamItems carries its own codes
    // from 1; "None" takes 0 by position.
    l.FxDestItems = "None\r" + l.FxParamItems;
    for (size_t i = 0; i < std::size(kDirectModWords); ++i) {
        std::string& items = l.DirectModItems[i];
        items = l.DirectModTemplate;
        // Repeats until no placeholder is left, as each line of the template holds one. It ends
        // because none of the module words contains "%0:s".
        for (size_t at; (at = items.find("%0:s")) != std::string::npos;)
            items.replace(at, 4, kDirectModWords[i]);
    }
    l.TransferCurveItems = TransferCurveText(l, in, sort);
    l.LfoShapeItems = LfoShapeText(l, in, sort, false);
    // Only the first build in the process fills this text, so its sort setting and contours hold
    // for every later window, even when those pass different inputs. By this point all the blocks
    // that LfoShapeText reads are in place.
    std::call_once(auxLfo1Once, [&] { auxLfo1Shapes = LfoShapeText(l, in, sort, true); });
    {
        XOptionText env;
        env.Append(l.CurveItems, false);
        env.Filler(1);
        // Reuses the LFO's off code, 2751, so changing kLfoOff also changes the stored value that
        // turns this envelope off.
        env.Add("AuxEnv Off", kLfoOff);
        l.AuxEnv1CurveItems = env.Take();
    }
}

} // namespace mv
