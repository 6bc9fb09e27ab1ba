// What the built library plays for a table of patches and one score, against renders stored when
// they were last reviewed (tests/data/render/*.f32: the first two outputs, float32, interleaved).
// The order in which the engine evaluates its voices, parts and blocks is its own business; the
// samples are not: every block size must give the stored render, notes that start and end inside
// blocks and on block edges included, and voice starts, steals and releases at the frames the MIDI
// names.
//
// To write the fixtures again after a deliberate change of the sound, run the test with
// MV_UPDATE_FIXTURES=1 and listen to the difference before committing it; MV_UPDATE_FIXTURES=missing
// writes those of new cases alone and leaves every stored render as it is.
#include "engine/patch/PatchInit.h"
#include "engine/plugin/MervalundaUnit.h"
#include "engine/plugin/MultiChunk.h"
#include "platform/os/Library.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PatchText.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

constexpr int32_t kFrames = 8192;
// Ascending: one instance renders them in turn, so its buffers must grow with the block size.
constexpr int32_t kBlocks[] = {1, 17, 64, 256, 4096};
constexpr int32_t kReferenceBlock = 256;
// Another order of the same float operations may round differently; a voice a frame early or late,
// a lost control tick or a wrong run length moves samples by far more than this.
// The stored renders come from the release build (GCC). Clang (the sanitizer builds) rounds a few
// steps of the random patches apart, and their feedback paths carry the difference on, so there
// the random patches' block sizes are held to that build's own render at the stored block size.
constexpr float kTolerance = 2e-5f;
// The 32-bit x86 build links another libm: against the 64-bit one its sin, cos, atan, exp, exp2,
// log and pow (double) differ by 1 ulp in 0.02..0.2 % of arguments, atan and tan (float) by 1 ulp
// in 4 %, tanh by up to 2 ulp in 9 % (scripts/libm-ulps measures it). The preparation's designs
// and the voices' curves take those values, and the filters' resonance and the feedback paths
// carry a difference on as they carry a reordering's: over the table of patches the 32-bit renders
// part from the stored ones by at most 2.12e-5 (xwave, frame 190), 4.5e-6 to 1.1e-5 in three other
// patches and a few ulp of the output elsewhere. There the allowance is doubled, to 1.9 times the
// worst gap measured; a note starting a frame off still moves samples by 2.5e-3 at least.
#if defined(__i386__)
constexpr float kTargetTolerance = 2 * kTolerance;
#else
constexpr float kTargetTolerance = kTolerance;
#endif
#if defined(__clang__)
constexpr bool kSameCompilerAsTheRenders = false;
#else
constexpr bool kSameCompilerAsTheRenders = true;
#endif

struct Event {
    int32_t Frame;
    uint8_t Status, Data1, Data2;
};

// Notes on and off block edges (0, 256, 4096) and inside blocks of every size, overlapping so that
// a part with few voices steals; a controller and the pitch bend between them.
const Event kScore[] = {
    {0, 0x90, 60, 100},   {37, 0x90, 64, 90},    {256, 0x90, 67, 110}, {1100, 0x90, 72, 80},
    {2000, 0x80, 67, 0},  {2500, 0xE0, 0, 80},   {3000, 0x80, 72, 0},  {3500, 0xB0, 1, 100},
    {4096, 0x80, 60, 0},  {4100, 0x90, 48, 100}, {5000, 0x80, 64, 0},  {5001, 0x90, 79, 70},
    {6000, 0x90, 60, 90}, {6143, 0x80, 79, 0},   {7000, 0x80, 48, 0},  {7700, 0x80, 60, 0},
};

// Sixteen notes, all held for most of two seconds: four full groups of four lanes. They start
// inside blocks and on block edges and end the same way.
constexpr int32_t kLongFrames = 96000;
const std::vector<Event> kSixteen = [] {
    std::vector<Event> e;
    for (int k = 0; k < 16; ++k) e.push_back({k * 61, 0x90, uint8_t(36 + 3 * k), uint8_t(60 + 4 * k)});
    e.push_back({20000, 0xB0, 1, 90});
    for (int k = 0; k < 16; ++k) e.push_back({70000 + k * 256 + (k % 3) * 17, 0x80, uint8_t(36 + 3 * k), 0});
    return e;
}();

// Chords whose voices tick together (they start a multiple of 16 frames apart, at the
// patches' control rate of 16), bent while they sound, and a voice that starts off their ticks.
const Event kTickingChords[] = {
    {0, 0x90, 48, 100},  {0, 0x90, 55, 90},   {32, 0x90, 60, 110},   {300, 0xE0, 0, 90},
    {700, 0x90, 52, 80}, {1000, 0xE0, 0, 40}, {1504, 0x90, 64, 100}, {2000, 0x80, 48, 0},
    {2600, 0xE0, 0, 64}, {3000, 0x80, 55, 0}, {3200, 0x90, 67, 90},  {3700, 0xE0, 0, 100},
    {4096, 0x80, 60, 0}, {5000, 0x80, 52, 0}, {6000, 0x80, 64, 0},   {7000, 0x80, 67, 0},
};

// The multi mode's ring (its latency), fixed in its settings.
constexpr int32_t kFixedRing = 4096;

// Four parts of four voices on channels 1-4; channel 2 gets five overlapping notes and steals.
const Event kFourParts[] = {
    {0, 0x90, 60, 100},    {0, 0x91, 48, 90},    {19, 0x92, 67, 110},  {256, 0x93, 55, 80},
    {300, 0x91, 52, 90},   {700, 0x91, 55, 90},  {1024, 0x91, 59, 90}, {1500, 0x91, 62, 90},
    {2100, 0x90, 64, 100}, {3000, 0x92, 71, 70}, {4096, 0x80, 60, 0},  {4200, 0x93, 43, 100},
    {5000, 0x81, 48, 0},   {5001, 0x81, 62, 0},  {5500, 0x82, 67, 0},  {6000, 0x80, 64, 0},
    {6143, 0x83, 55, 0},   {6800, 0x82, 71, 0},  {7000, 0x83, 43, 0},  {7400, 0x81, 59, 0},
};

std::string sourceFile(const std::string& relative) {
    return std::string(mvtest::FromProgram(MV_SOURCE_DIR)) + "/" + relative;
}

std::string readText(const std::string& path) {
    std::string text = mvtest::readAll(path);
    if (text.empty()) throw std::runtime_error("cannot read " + path);
    return text;
}

std::string fixturePath(const std::string& name) {
    const char* data = std::getenv("MV_TEST_DATA");
    return std::string(data ? data : (std::string(mvtest::FromProgram(MV_SOURCE_DIR)) + "/tests/data")) +
           "/render/" + name + ".f32";
}

// A mono 16-bit WAV file of a decaying two-partial tone, for the sample oscillator.
std::string sampleWave() {
    constexpr int32_t frames = 9600, rate = 48000;
    std::string w;
    auto u32 = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) w.push_back(char((x >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t x) {
        w.push_back(char(x & 0xFF));
        w.push_back(char(x >> 8));
    };
    w += "RIFF";
    u32(36 + frames * 2);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    w += "data";
    u32(frames * 2);
    for (int32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double x = std::exp(-3.0 * t) *
                         (0.6 * std::sin(2 * M_PI * 220.0 * t) + 0.3 * std::sin(2 * M_PI * 661.0 * t));
        u16(uint16_t(int16_t(std::lround(x * 32000.0))));
    }
    return w;
}

// Seeded random choices over the modules and the values that steer the render path, to lay over
// the default patch.
// mt19937 is the same sequence everywhere; the choices use its raw output only.
std::string randomChoices(uint32_t seed) {
    std::mt19937 r(seed);
    auto pick = [&](std::initializer_list<int> values) { return *(values.begin() + r() % values.size()); };
    auto real = [&](double lo, double hi) { return lo + (hi - lo) * double(r() % 10000) / 10000.0; };
    std::string t = "[Modules]\r\n";
    t += "OscMode=" + std::to_string(pick({1, 8, 33, 35, 37, 45, 47, 51})) + "\r\n";
    t += "AuxOscMode=" + std::to_string(pick({0, 2, 33, 35, 37, 45, 47})) + "\r\n";
    t += "FilterMode=" + std::to_string(pick({1, 2, 3})) + "\r\n";
    t += "CombMode=" + std::to_string(pick({0, 0, 1})) + "\r\n";
    for (int l = 1; l <= 4; ++l) {
        t += "[Osc." + std::to_string(l) + "]\r\nOscWaveform=" + std::to_string(r() % 8) +
             "\r\nOscLevel=" + std::to_string(real(0.05, 0.4)) +
             "\r\nOscMute=" + std::to_string(pick({0, -1})) + "\r\n";
        t += "[Filter." + std::to_string(l) + "]\r\nFilterCutoff=" + std::to_string(real(200, 6000)) +
             "\r\nFilterReso=" + std::to_string(real(0, 0.8)) + "\r\n";
        t += "[Comb." + std::to_string(l) + "]\r\nCombFrequency=" + std::to_string(real(100, 800)) +
             "\r\nCombFeedback=" + std::to_string(real(0.2, 0.9)) + "\r\n[Amplifier." + std::to_string(l) +
             "]\r\nCombMix=" + std::to_string(real(0, 0.5)) + "\r\n";
    }
    t += "[LFO.1]\r\nLfoRate=" + std::to_string(real(0.5, 9)) + "\r\n";
    for (int m = 1; m <= 3; ++m)
        t += "[ModMatrix." + std::to_string(m) + "]\r\nModSource=" + std::to_string(1 + r() % 12) +
             "\r\nModDest=" + std::to_string(pick({1, 621, 2, 3})) +
             "\r\nModAmount=" + std::to_string(real(-0.3, 0.3)) + "\r\n";
    t += "[Voice]\r\nControlRate=" + std::to_string(pick({0, 1, 4, 16, 32})) +
         "\r\nOversample=" + std::to_string(pick({0, 1, 2})) +
         "\r\nPolyphony=" + std::to_string(pick({2, 4, 16})) + "\r\n";
    return t;
}

using mvtest::MergedPatch;

struct Case {
    std::string Name;
    std::string Text;
    int32_t Voices = 16; // the part's voices: fewer than the score's notes make it steal
    std::span<const Event> Score = kScore;
    int32_t Frames = kFrames;
    std::vector<std::string> MoreParts = {}; // parts 2.. (on channels 2..), each of Voices voices
    // Rendered by an engine in this process whose seeds come from a fixed sequence, so that the
    // noise and drift generators can stay on.
    bool Seeded = false;
};

// The mod wheel (source -2: controller 1) onto lane 2's filter gain (destination 54).
const std::string kWheelIntoLane2Gain = "[ModMatrix.2]\r\nModSource=-2\r\nModDest=54\r\nModAmount=1\r\n";

std::vector<Case> cases(const mvtest::TempDir& dir) {
    const std::string base = readText(sourceFile("data/MervalundaPatches/Mervalunda.zq"));
    auto with = [&](const std::string& extra) { return MergedPatch(base, extra); };
    const std::string wave = dir.write("tone.wav", sampleWave());
    // Every lane sounding, each a little different.
    std::string fourLanes;
    for (int l = 1; l <= 4; ++l) {
        const std::string n = std::to_string(l);
        fourLanes += "[Osc." + n + "]\r\nOscMute=-1\r\nOscLevel=0.3\r\nOscWaveform=" + std::to_string(l % 3) +
                     "\r\n[AuxOsc." + n + "]\r\nAuxOscMute=-1\r\nAuxOscLevel=0.2\r\nAuxOscDetune=0.0" + n +
                     "\r\n[Filter." + n + "]\r\nFilterCutoff=" + std::to_string(500 + 300 * l) +
                     "\r\nFilterReso=0.3\r\nFilterGain=1\r\nFilterTracking=0.5\r\n";
    }
    std::vector<Case> c = {
        {"default", base},
        {"demo-lead", readText(sourceFile("data/Demo Lead.zq"))},
        {"demo-bass", readText(sourceFile("data/Demo Bass.zq"))},
        {"demo-pad", readText(sourceFile("data/Demo Pad.zq"))},
        {"four-lanes", with(fourLanes)},
        {"steal", with("[Voice]\r\nPolyphony=2\r\n"), 2},
        {"steal-four-lanes", with(fourLanes), 3},
        // Voices in pairs at two steps a frame.
        {"four-lanes-oversample-2", with(fourLanes + "[Voice]\r\nOversample=2\r\n")},
        // Every other note's output turned over: the voices of a pair apart in sign. The part's
        // sign runs on from one render to the next, so the score has an even count of notes.
        {"four-lanes-alt-sign-sixteen",
         with(fourLanes + "[Voice]\r\nAltSign=1\r\n"),
         16,
         kSixteen,
         kLongFrames,
         {}},
        // The voice count (474) and scale (475) change as voices start and end: the cutoff follows.
        {"voice-count", with("[ModMatrix.2]\r\nModSource=474\r\nModDest=621\r\nModAmount=0.05\r\n"
                             "[ModMatrix.3]\r\nModSource=475\r\nModDest=621\r\nModAmount=0.2\r\n")},
        {"control-every-step", with("[Voice]\r\nControlRate=0\r\n")},
        {"oversample-2", with("[Voice]\r\nOversample=2\r\n")},
        {"xwave", with("[Modules]\r\nOscMode=8\r\n")},
        {"supersaw", with("[Modules]\r\nOscMode=33\r\nAuxOscMode=33\r\n")},
        {"superwave", with("[Modules]\r\nOscMode=51\r\n[SuperOsc.1]\r\nSuperOscSaws=5\r\n")},
        {"hypersaw", with("[Modules]\r\nOscMode=35\r\nAuxOscMode=35\r\n")},
        {"hyperwave", with("[Modules]\r\nOscMode=37\r\nAuxOscMode=47\r\n")},
        {"hypersync", with("[Modules]\r\nOscMode=45\r\nAuxOscMode=45\r\n")},
        {"formant", with("[Modules]\r\nOscMode=47\r\nAuxOscMode=37\r\n")},
        {"fm", with("[Modules]\r\nOperatorMode=1\r\nOperatorAlgorithm=1\r\n")},
        // The operators in the mixer's first lane alone (the voices share vectors, one a lane), and
        // sixteen operator voices in all four lanes (their operators share vectors).
        {"fm-first-lane", with("[Modules]\r\nOperatorMode=1\r\n[Mixer.2]\r\nOperatorMix=0\r\n[Mixer.3]\r\n"
                               "OperatorMix=0\r\n[Mixer.4]\r\nOperatorMix=0\r\n")},
        {"fm-sixteen-long", with("[Modules]\r\nOperatorMode=1\r\n"), 16, kSixteen, kLongFrames},
        // Operators that feed each other (signal 54 + n: operator n's output, 73 + n: its FM sum):
        // a chain of four with feedback on the last, as full groups of four; and one modulator
        // into three carriers, a carrier's FM sum into another, true FM on one.
        {"fm-chain-sixteen-long",
         with("[Modules]\r\nOperatorMode=1\r\n"
              "[OP.1]\r\nOPFMInput1=56\r\nOPFMLevel1=1\r\n"
              "[OP.2]\r\nOPFMInput1=57\r\nOPFMLevel1=0.8\r\nOPCoarse=2\r\n"
              "[OP.3]\r\nOPFMInput1=58\r\nOPFMLevel1=0.6\r\nOPCoarse=3\r\n"
              "[OP.4]\r\nOPFMInput2=58\r\nOPFMLevel2=0.5\r\nOPCoarse=1.5\r\n"),
         16, kSixteen, kLongFrames},
        // The second operator into the heard first, the others idle: the operators that step are
        // fewer than a group's voices.
        {"fm-second-into-first-sixteen-long",
         with("[Modules]\r\nOperatorMode=1\r\n"
              "[OP.1]\r\nOPFMInput1=56\r\nOPFMLevel1=0.8\r\nOPFMInput2=74\r\nOPFMLevel2=0.3\r\n"
              "OPFMDelay2=0.5\r\n"
              "[OP.2]\r\nOPCoarse=2\r\nOPTrueFM=1\r\n"),
         16, kSixteen, kLongFrames},
        {"fm-shared-modulator",
         with("[Modules]\r\nOperatorMode=1\r\n"
              "[OP.1]\r\nOPFMInput1=58\r\nOPFMLevel1=0.7\r\nOPFMInput2=75\r\nOPFMLevel2=0.3\r\n"
              "OPCarrier=0.4\r\n"
              "[OP.2]\r\nOPFMInput1=58\r\nOPFMLevel1=0.5\r\nOPCarrier=0.3\r\nOPCoarse=2\r\nOPTrueFM=1\r\n"
              "[OP.3]\r\nOPFMInput1=58\r\nOPFMLevel1=0.9\r\nOPCarrier=0.3\r\nOPCoarse=0.5\r\n"
              "[OP.4]\r\nOPFMInput2=58\r\nOPFMLevel2=0.2\r\nOPCoarse=3\r\n")},
        // Voices whose ticks fall together: the operators' inputs hold still (the file names an
        // algorithm but wires no input: only the editor applies one), or one reads the
        // oscillator's third lane and another the aux oscillator's fourth, which the mixer mutes
        // and the bends move.
        {"fm-ticking-chords", with("[Modules]\r\nOperatorMode=1\r\nOperatorAlgorithm=1\r\n"), 16,
         kTickingChords},
        {"fm-reads-oscillators",
         with("[Modules]\r\nOperatorMode=1\r\n"
              "[OP.1]\r\nOPFMInput1=3\r\nOPFMLevel1=0.6\r\n"
              "[OP.2]\r\nOPFMInput1=8\r\nOPFMLevel1=0.5\r\nOPCarrier=0.3\r\nOPCoarse=2\r\n"),
         16, kTickingChords},
        // Operator voices whose kernel weighs the full form's terms (an amplifier drive) at two
        // render steps a frame, and operator voices without an aux oscillator.
        {"fm-drive-oversample",
         with("[Modules]\r\nOperatorMode=1\r\n[Amplifier.1]\r\nAmplifierOverdrive=0.3\r\n"
              "[Voice]\r\nOversample=1\r\n")},
        {"fm-without-aux", with("[Modules]\r\nOperatorMode=1\r\nAuxOscMode=0\r\n")},
        // Operator voices whose lanes 2-4 hear the operators alone, at two render steps a frame; and
        // with one of those lanes' filters set apart from the others.
        {"fm-oversample", with("[Modules]\r\nOperatorMode=1\r\n[Voice]\r\nOversample=1\r\n")},
        {"fm-later-lanes-apart",
         with("[Modules]\r\nOperatorMode=1\r\n[Filter.3]\r\nFilterCutoff=2500\r\nFilterReso=0.5\r\n")},
        // Lanes 2-4 whose filters pass the operators on (the default's gain there is 0).
        {"fm-later-lanes-heard", with("[Modules]\r\nOperatorMode=1\r\n[Filter.2]\r\nFilterGain=1\r\n"
                                      "[Filter.3]\r\nFilterGain=1\r\n[Filter.4]\r\nFilterGain=1\r\n")},
        // As fm-later-gain-rises, with a resonance past self-oscillation that rings lane 2's filter
        // up from a start under the noise floor (its first pole at 1e-9, not the usual 1).
        {"fm-later-gain-rises-oscillating",
         with("[Modules]\r\nOperatorMode=1\r\n[Filter.2]\r\nFilterReso=1\r\nFilterPole1Init=0.000000001\r\n" +
              kWheelIntoLane2Gain)},
        // Lanes 2 and 3 with gain 0 whose filters take the filter of the lane before (the chain):
        // lane 1 feeds lane 2 and lane 2 feeds lane 3. The later lanes' ladders start at rest (first
        // pole 0): the chain alone moves them.
        {"fm-chained-later-lanes",
         with("[Modules]\r\nOperatorMode=1\r\n[Filter.2]\r\nFilterChain=1\r\nFilterPole1Init=0\r\n"
              "[Filter.3]\r\nFilterChain=1\r\nFilterPole1Init=0\r\n[Filter.4]\r\nFilterPole1Init=0\r\n")},
        // Operators whose inputs read the constant source (65535): their FM sums hold still within
        // a run but are not 0, one a phase offset through both inputs, one a true FM carrier.
        {"fm-constant-inputs",
         with("[Modules]\r\nOperatorMode=1\r\n"
              "[OP.1]\r\nOPFMInput1=65535\r\nOPFMLevel1=0.3\r\nOPFMInput2=65535\r\nOPFMLevel2=0.2\r\n"
              "OPFMDelay2=0.5\r\n"
              "[OP.2]\r\nOPFMInput1=65535\r\nOPFMLevel1=0.05\r\nOPCarrier=0.3\r\nOPCoarse=2\r\n"
              "OPTrueFM=1\r\n")},
        {"comb", with("[Modules]\r\nCombMode=1\r\n[Comb.1]\r\nCombFrequency=220\r\nCombFeedback=0.9\r\n"
                      "CombDelay=0.03\r\nCombLevel=1\r\nCombGain=1\r\n[Amplifier.1]\r\nCombMix=0.7\r\n")},
        {"vocoder", with("[Vocoder]\r\nVocoderBands=8\r\nVocoderLowBand=200\r\nVocoderHighBand=4000\r\n")},
        {"sample",
         with("[SampleOsc.1]\r\nSampleOscFile=" + wave + "\r\nSampleOscLevel=0.5\r\nSampleOscMix=-1\r\n")},
        // Linear reads, three playback steps a generator step and two low-pass sections, looped.
        {"sample-linear-dual", with("[SampleOsc.1]\r\nSampleOscFile=" + wave +
                                    "\r\nSampleOscLevel=0.5\r\nSampleOscMix=-1\r\nSampleOscLoop=-1\r\n"
                                    "[Voice]\r\nUpsample=3\r\nSampleFilter=16\r\n")},
        // The same sample through the grain builder, looped.
        {"grain",
         with("[SampleOsc.1]\r\nSampleOscFile=" + wave +
              "\r\nSampleOscLevel=0.5\r\nSampleOscMix=-1\r\nSampleOscLoop=-1\r\n[GrainOsc.1]\r\n"
              "GrainOscMode=-1\r\nGrainOscDuration=0.02\r\nGrainOscLength=1.5\r\nGrainOscSweep=0.5\r\n"
              "GrainOscRound=0.2\r\nGrainOscDensity=0.5\r\nGrainOscWindow=0.3\r\n")},
        // Four operators wired through their inputs, 4 into 3 into 2 into 1 (the output of operator
        // s is signal 54 + s), 4 fed back into itself: a file's OperatorAlgorithm wires nothing.
        {"fm-wired", with("[Modules]\r\nOperatorMode=1\r\n"
                          "[OP.1]\r\nOPFMInput1=56\r\nOPFMLevel1=1\r\nOPCarrier=1\r\n"
                          "[OP.2]\r\nOPFMInput1=57\r\nOPFMLevel1=1\r\nOPCarrier=0\r\n"
                          "[OP.3]\r\nOPFMInput1=58\r\nOPFMLevel1=1\r\nOPCarrier=0\r\n"
                          "[OP.4]\r\nOPFMInput2=58\r\nOPFMLevel2=0.3\r\nOPCarrier=0\r\n")},
        {"effects",
         with("[Chorus]\r\nChorusWet=0.5\r\n[Delay]\r\nDelayWet=0.4\r\nDelayTimeL=0.05\r\nDelayTimeR=0.07\r\n"
              "DelayFeedbackL=0.4\r\nDelayFeedbackR=0.4\r\n[Phaser]\r\nPhaserWet=0.3\r\n")},
        // The muted lanes 2-4 have a resonance and no input.
        {"muted-lane-resonance", with("[Filter.2]\r\nFilterReso=0.5\r\n[Filter.3]\r\nFilterReso=0.5\r\n"
                                      "[Filter.4]\r\nFilterReso=0.5\r\n")},
        // Packed voices panned and their buses balanced apart, the buses through different effects:
        // each voice's first lane reaches its sides and buses by its own weights.
        {"packed-pan-balance",
         with("[Amplifier.1]\r\nAmplifierPan=-0.55\r\n[Voice]\r\nFXBalance1=0.3\r\n[Chorus]\r\n"
              "ChorusWet=0.5\r\n[Delay]\r\nDelayWet=0.4\r\nDelayTimeL=0.05\r\nDelayTimeR=0.07\r\n")},
        // Resonance past self-oscillation on the muted lanes: what their filters hold at a note's
        // start grows instead of dying away.
        {"muted-lane-oscillation",
         with("[Filter.2]\r\nFilterReso=1\r\n[Filter.3]\r\nFilterReso=1\r\n[Filter.4]\r\nFilterReso=1\r\n")},
        {"sixteen-long", base, 16, kSixteen, kLongFrames},
        // Seven saws beside the default's aux oscillator, and the demo patches' oscillator modes,
        // as full groups of four whose voices differ in key, pulse width, wave position and detune
        // (the velocity steers them).
        {"supersaw-seven", with("[Modules]\r\nOscMode=33\r\n[SuperOsc.1]\r\nSuperOscSaws=7\r\n")},
        {"supersaw-seven-sixteen",
         with("[Modules]\r\nOscMode=33\r\n[SuperOsc.1]\r\nSuperOscSaws=7\r\n"
              "[ModMatrix.2]\r\nModSource=38\r\nModDest=1\r\nModAmount=0.02\r\n"),
         16,
         kSixteen,
         kLongFrames,
         {}},
        {"demo-pad-sixteen",
         MergedPatch(
             readText(sourceFile("data/Demo Pad.zq")),
             "[ModMatrix.3]\r\nModSource=38\r\nModDest=5\r\nModAmount=0.4\r\n[Voice]\r\nPolyphony=16\r\n"),
         16,
         kSixteen,
         kLongFrames,
         {}},
        {"demo-bass-sixteen",
         MergedPatch(
             readText(sourceFile("data/Demo Bass.zq")),
             "[ModMatrix.2]\r\nModSource=38\r\nModDest=9\r\nModAmount=0.5\r\n"
             "[ModMatrix.3]\r\nModSource=38\r\nModDest=1\r\nModAmount=0.01\r\n[Voice]\r\nPolyphony=16\r\n"),
         16,
         kSixteen,
         kLongFrames,
         {}},
        // The worker threads' parts come a ring later, and so do the others: a fixed ring keeps
        // that delay the same at every block size.
        {"four-parts",
         base,
         4,
         kFourParts,
         kFrames + kFixedRing,
         {with(fourLanes), with("[Modules]\r\nOscMode=33\r\n"),
          with("[Modules]\r\nOperatorMode=1\r\nOperatorAlgorithm=1\r\n")}},
    };
    // The main oscillator's modes: wave, crosswave, their pulse/ramp and pulse-width forms, sine,
    // star, triangle, Ultrasine, SyncOsc, super saw and super wave, hyper saw, sync and wave, and
    // the bracket forms of the wave, hyper and super oscillators; the pulse/ramp, pulse-width and
    // star forms of the hyper and super-wave ones.
    const auto modeKeys = [](int mode) {
        return "[Modules]\r\nOscMode=" + std::to_string(mode) +
               "\r\n[Osc.1]\r\nOscWaveform=5\r\nOscWavePos=0.37\r\nOscPW=0.3\r\nOscCrosswave=0.6\r\n"
               "[SuperOsc.1]\r\nSuperOscSaws=3\r\n"
               "[ModMatrix.2]\r\nModSource=1\r\nModDest=5\r\nModAmount=0.3\r\n";
    };
    for (int mode : {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 33, 34,
                     35, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56})
        c.push_back({"osc-mode-" + std::to_string(mode), with(modeKeys(mode))});
    // The hyper and super-wave forms again with a shaping that weighs the pulse-width read, the
    // skew and the wave state's pole.
    for (int mode : {35, 37, 39, 41, 42, 45, 46, 47, 49, 51, 53})
        c.push_back(
            {"osc-mode-" + std::to_string(mode) + "-shaped",
             with("[Modules]\r\nOscMode=" + std::to_string(mode) +
                  "\r\n[Osc.1]\r\nOscWaveform=5\r\nOscWavePos=0.37\r\nOscPW=0.3\r\nOscCrosswave=0.6\r\n"
                  "OscWaveShape=0.5\r\nOscWaveSigma2=-0.4\r\nOscSkew=0.3\r\n"
                  "[SuperOsc.1]\r\nSuperOscSaws=3\r\n"
                  "[ModMatrix.2]\r\nModSource=1\r\nModDest=5\r\nModAmount=0.3\r\n")});
    // The hyper, super-wave and Ultrasine oscillators under FM: operator 1 (signal 55) into the
    // first input as a phase offset, the aux oscillator's first lane (5) into the second with a
    // delay; and again as true FM, which moves each step's frequency.
    for (int mode : {35, 37, 45, 47, 50, 51})
        for (bool trueFm : {false, true})
            c.push_back({std::string(trueFm ? "true-fm-" : "fm-into-") + "osc-mode-" + std::to_string(mode),
                         with(modeKeys(mode) +
                              "[Modules]\r\nOperatorMode=1\r\nOscFMMode=1\r\n[Osc.1]\r\n"
                              "OscFMInput1=55\r\nOscFMLevel1=0.35\r\nOscFMInput2=5\r\n"
                              "OscFMLevel2=0.2\r\nOscFMDelay2=0.4\r\nOscTrueFM=" +
                              (trueFm ? "-1" : "0") + "\r\n")});
    // HyperSync's second saw weighs nothing until the mod wheel (frame 3500) gives it a weight: its
    // line must hold what it would have held had it run all along.
    c.push_back({"osc-mode-45-wheel-sigma",
                 with("[Modules]\r\nOscMode=45\r\n[Osc.1]\r\nOscPW=0.3\r\n"
                      "[ModMatrix.3]\r\nModSource=-2\r\nModDest=379\r\nModAmount=0.5\r\n")});
    // The table members with every lane heard (each voice on its own), lane 2 hard-synced and lane
    // 3 shaped with a pole, skew and the pulse and ramp outputs; and with lane 1 alone, hard-synced
    // and with the pulse and ramp outputs, or with them alone (voices packed one a lane).
    const std::string pulseRamp = "OscPulseLevel=0.5\r\nOscPulseShape=0.4\r\nOscRampLevel=-0.3\r\n";
    const std::string syncedShaped = "[Osc.2]\r\nOscSync=1.3\r\n[Osc.3]\r\nOscWaveShape=0.6\r\n"
                                     "OscSkew=0.4\r\nOscWaveSigma2=0.5\r\n" +
                                     pulseRamp;
    for (int mode : {4, 6, 7, 12, 14, 15, 18, 20})
        c.push_back({"four-lanes-osc-mode-" + std::to_string(mode),
                     MergedPatch(with(fourLanes), modeKeys(mode) + syncedShaped)});
    for (int mode : {4, 6, 7, 14, 15})
        c.push_back({"synced-osc-mode-" + std::to_string(mode),
                     with(modeKeys(mode) + "[Osc.1]\r\nOscSync=1.3\r\n" + pulseRamp)});
    for (int mode : {3, 8, 14})
        c.push_back({"pulse-ramp-osc-mode-" + std::to_string(mode),
                     with(modeKeys(mode) + "[Osc.1]\r\n" + pulseRamp)});
    for (uint32_t seed : {11u, 23u, 37u, 58u})
        c.push_back({"random-" + std::to_string(seed), with(randomChoices(seed))});
    // Every instance seeds its noise and drift generators anew: without them a render repeats exactly.
    std::string still;
    for (int l = 1; l <= 4; ++l)
        still += "[Noise." + std::to_string(l) +
                 "]\r\nFilterNoise=0\r\nOscDrift=0\r\nAuxOscDrift=0\r\nFilterDrift=0\r\n";
    for (Case& k : c) {
        k.Text = MergedPatch(k.Text, still);
        for (std::string& t : k.MoreParts) t = MergedPatch(t, still);
    }
    // The shipped default as it is, its noise floor and drifts on.
    c.push_back({"default-noise", base, 16, kScore, kFrames, {}, true});
    // Lane 2's filter takes the noise floor alone (gain 0) until the mod wheel raises its gain in
    // the middle of held notes (frame 3500): from there it plays what it holds, as if it had run
    // all along.
    c.push_back({"fm-later-gain-rises",
                 with("[Modules]\r\nOperatorMode=1\r\n" + kWheelIntoLane2Gain),
                 16,
                 kScore,
                 kFrames,
                 {},
                 true});
    return c;
}

// The library, opened once: every patch plays in a fresh instance of it.
os::Library& library() {
    static os::Library lib;
    static bool opened = false;
    if (!opened) {
        std::string error;
        if (!lib.open(mvtest::FromProgram(MV_ENGINE_LIBRARY), &error)) throw std::runtime_error(error);
        opened = true;
    }
    return lib;
}

// The seeds an engine of this process draws: one sequence, started again for every render.
uint32_t drawState = 1;
uint32_t SequenceDraw(uint32_t range) {
    drawState = drawState * 1664525u + 1013904223u;
    return range ? (drawState >> 8) % range : 0;
}

// The host of an offline render (a DAW's bounce): the engine waits for its worker threads.
intptr_t VST_CALL offlineHost(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt) {
    if (opcode == vst::audioMasterGetCurrentProcessLevel) return vst::kVstProcessLevelOffline;
    return mvtest::FakeHost::callback(e, opcode, index, value, ptr, opt);
}

// The engine's settings, read when an instance is created: its multi mode (parts on worker
// threads) or the single-engine mode.
void EngineMode(bool multi) {
    const std::filesystem::path folder =
        std::filesystem::path(mvtest::PrivateFolders::dir->path("data")) / "Mervalunda";
    std::filesystem::create_directories(folder);
    std::ofstream((folder / "Mervalunda.ini").string())
        << (multi ? "[Engine]\r\nDAWThreading=1\r\nQueue=" + std::to_string(kFixedRing) + "\r\n"
                  : "[Engine]\r\n");
}

// What one render plays: the patch files of parts 1.., each with `Voices` voices on its own
// channel, and the score.
struct Play {
    std::vector<std::string> Patches;
    int32_t Voices = 16;
    std::span<const Event> Score = kScore;
    int32_t Frames = kFrames;
    bool Seeded = false;
};

// The score through one instance, once for each block size in `blocks`: between renders the host
// stops processing, sets the next block size and loads the parts again, so every render starts as
// the first did. The first two outputs, interleaved.
std::vector<std::vector<float>> renders(const Play& setup, std::span<const int32_t> blocks) {
    mvtest::FakeHost host;
    vst::AEffect* e = nullptr;
    const bool multi = setup.Patches.size() > 1;
    EngineMode(multi);
    if (setup.Seeded) {
        mv::SetPatchRandom(SequenceDraw);
        drawState = 1;
        e = static_cast<vst::AEffect*>(
            mv::CreatePluginInstance("Mervalunda", &mvtest::FakeHost::callback, nullptr, false));
    } else {
        auto entry = reinterpret_cast<vst::PluginEntryProc>(library().symbol("VSTPluginMain"));
        if (!entry) throw std::runtime_error("no VSTPluginMain");
        e = entry(multi ? &offlineHost : &mvtest::FakeHost::callback);
    }
    EngineMode(false);
    if (!e) throw std::runtime_error("no instance");
    auto dispatch = [e](int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                        float opt = 0) { return e->dispatcher(e, op, index, value, ptr, opt); };
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(vst::effSetBlockSize, 0, blocks.front());
    dispatch(vst::effOpen);
    mv::MultiChunkData chunk;
    for (size_t k = 0; k < setup.Patches.size(); ++k) {
        mv::ChunkPart part;
        part.PartId = int32_t(k);
        part.LastVoice = setup.Voices - 1;
        part.Path = setup.Patches[k];
        chunk.Parts.push_back(part);
    }
    std::vector<uint8_t> bytes;
    mv::EncodeMultiChunk(chunk, 8, true, bytes);
    const int32_t outputs = e->numOutputs;
    std::vector<std::vector<float>> results;
    for (const int32_t block : blocks) {
        drawState = 1;
        dispatch(vst::effSetBlockSize, 0, block);
        dispatch(vst::effSetChunk, 0, intptr_t(bytes.size()), bytes.data());
        dispatch(vst::effMainsChanged, 0, 1);
        std::vector<std::vector<float>> out(size_t(outputs), std::vector<float>(size_t(block), 0.0f));
        std::vector<std::vector<float>> in(size_t(e->numInputs), std::vector<float>(size_t(block), 0.0f));
        std::vector<float*> outPtr, inPtr;
        for (auto& o : out) outPtr.push_back(o.data());
        for (auto& i : in) inPtr.push_back(i.data());
        std::vector<float>& result = results.emplace_back();
        result.reserve(size_t(setup.Frames) * 2);
        size_t next = 0;
        const std::span<const Event> score = setup.Score;
        for (int32_t start = 0; start < setup.Frames; start += block) {
            const int32_t frames = std::min(block, setup.Frames - start);
            std::vector<vst::VstMidiEvent> midi;
            for (; next < score.size() && score[next].Frame < start + frames; ++next) {
                vst::VstMidiEvent m{};
                m.type = vst::kVstMidiType;
                m.byteSize = sizeof(m);
                m.deltaFrames = score[next].Frame - start;
                m.midiData[0] = char(score[next].Status);
                m.midiData[1] = char(score[next].Data1);
                m.midiData[2] = char(score[next].Data2);
                midi.push_back(m);
            }
            if (!midi.empty()) {
                std::vector<char> storage(sizeof(vst::VstEvents) + midi.size() * sizeof(vst::VstEvent*));
                auto* events = reinterpret_cast<vst::VstEvents*>(storage.data());
                events->numEvents = int32_t(midi.size());
                // The list runs past the record's two declared slots, as hosts lay it out.
                vst::VstEvent** slots = events->events;
                for (size_t k = 0; k < midi.size(); ++k)
                    slots[k] = reinterpret_cast<vst::VstEvent*>(&midi[k]);
                dispatch(vst::effProcessEvents, 0, 0, events);
            }
            e->processReplacing(e, inPtr.data(), outPtr.data(), frames);
            for (int32_t f = 0; f < frames; ++f) {
                result.push_back(out[0][size_t(f)]);
                result.push_back(out[1][size_t(f)]);
            }
        }
        dispatch(vst::effMainsChanged, 0, 0);
    }
    dispatch(vst::effClose);
    if (setup.Seeded) mv::SetPatchRandom(nullptr);
    return results;
}

std::vector<std::vector<float>> renders(const std::string& patch, int32_t voices,
                                        std::span<const int32_t> blocks) {
    return renders(Play{{patch}, voices}, blocks);
}

std::vector<float> render(const std::string& patch, int32_t voices, int32_t block) {
    return renders(patch, voices, std::span(&block, 1)).front();
}

std::vector<float> readFixture(const std::string& path, int32_t frames) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> v(size_t(frames) * 2);
    if (!in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(float)))) return {};
    return v;
}

// The first frame where two renders part by more than the tolerance, or -1.
int32_t firstDifference(const std::vector<float>& a, const std::vector<float>& b, float& by,
                        float tolerance = kTolerance) {
    for (size_t i = 0; i < a.size(); ++i) {
        const float d = std::fabs(a[i] - b[i]);
        if (!(d <= tolerance)) {
            by = d;
            return int32_t(i / 2);
        }
    }
    return -1;
}

TEST(RenderEquivalence, EveryBlockSizeGivesTheStoredRender) {
    mvtest::TempDir dir;
    const std::string updates = std::getenv("MV_UPDATE_FIXTURES") ? std::getenv("MV_UPDATE_FIXTURES") : "";
    // Under an emulator (the 32-bit suite under qemu) every patch at an odd block size and the
    // stored renders' one: that run is for the target's arithmetic, at a fifth of the cost; the
    // native runs take every block size.
    constexpr int32_t kEmulatedBlocks[] = {17, kReferenceBlock};
    const std::span<const int32_t> blocks = mvtest::UnderEmulator()
                                                ? std::span<const int32_t>(kEmulatedBlocks)
                                                : std::span<const int32_t>(kBlocks);
    std::vector<float> defaultRender;
    for (const Case& c : cases(dir)) {
        SCOPED_TRACE(c.Name);
        Play setup{{dir.write(c.Name + ".zq", c.Text)}, c.Voices, c.Score, c.Frames, c.Seeded};
        for (size_t k = 0; k < c.MoreParts.size(); ++k)
            setup.Patches.push_back(dir.write(c.Name + "-" + std::to_string(k + 2) + ".zq", c.MoreParts[k]));
        const std::string fixture = fixturePath(c.Name);
        if (updates == "1" || (updates == "missing" && !std::filesystem::exists(fixture))) {
            const std::vector<float> reference = renders(setup, std::span(&kReferenceBlock, 1)).front();
            std::ofstream(fixture, std::ios::binary)
                .write(reinterpret_cast<const char*>(reference.data()),
                       std::streamsize(reference.size() * sizeof(float)));
            std::cout << "wrote " << fixture << "\n";
        }
        const std::vector<float> stored = readFixture(fixture, c.Frames);
        ASSERT_EQ(stored.size(), size_t(c.Frames) * 2) << fixture;
        // A patch that plays nothing would compare equal whatever the voices did, and one that
        // plays what the default plays (a setting the engine ignores) adds no case.
        float peak = 0.0f;
        for (float x : stored) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 1e-3f);
        if (c.Name == "default") defaultRender = stored;
        float apart = 0.0f;
        if (c.Name != "default" && c.Frames == kFrames && !defaultRender.empty()) {
            EXPECT_NE(firstDifference(stored, defaultRender, apart), -1) << "plays what the default plays";
        }
        const std::vector<std::vector<float>> now = renders(setup, blocks);
        // Clang's random patches: its own render at the stored block size stands for the stored one.
        const bool ownReference = !kSameCompilerAsTheRenders && c.Name.rfind("random-", 0) == 0;
        const auto reference = std::find(blocks.begin(), blocks.end(), kReferenceBlock);
        const std::vector<float>& expected = ownReference ? now[size_t(reference - blocks.begin())] : stored;
        for (size_t b = 0; b < now.size(); ++b) {
            const int32_t block = blocks[b];
            float by = 0.0f;
            // Renders of one build part by a reordering only; the stored ones may come from another.
            const int32_t frame =
                firstDifference(now[b], expected, by, ownReference ? kTolerance : kTargetTolerance);
            EXPECT_EQ(frame, -1) << "block " << block << ": differs by " << by << " at frame " << frame;
        }
    }
}

} // namespace

namespace {

// A voice run takes its control-rate terms (level, pan, bus weights, the filters' and the drive's
// effective keys) once per control tick; a frame renders every step afresh. An LFO routed to each
// such term moves it at every tick: the runs of every block size must play what single frames do,
// and the route must be heard at all.
TEST(RenderEquivalence, RunsFollowControlRateModulationAsFramesDo) {
    mvtest::TempDir dir;
    const std::string base = readText(sourceFile("data/MervalundaPatches/Mervalunda.zq"));
    std::string still;
    for (int l = 1; l <= 4; ++l)
        still += "[Noise." + std::to_string(l) +
                 "]\r\nFilterNoise=0\r\nOscDrift=0\r\nAuxOscDrift=0\r\nFilterDrift=0\r\n";
    const std::string plain = MergedPatch(MergedPatch(base, "[LFO.1]\r\nLfoRate=7\r\n"), still);
    // With control at every step (or at every frame) the runs take no terms to hold.
    const std::string everyStep = "[Voice]\r\nControlRate=0\r\n", everyFrame = "[Voice]\r\nControlRate=1\r\n";
    const struct {
        const char* Name;
        int32_t Dest;
        double Amount;
        std::string Voice;
    } routes[] = {
        {"amplifier-level", 563, 0.4, ""},
        {"amplifier-pan", 65, 0.8, ""},
        {"filter-feedback", 153, 0.3, ""},
        {"filter-normalize", 555, 0.3, ""},
        {"filter-level", 61, 0.4, ""},
        {"filter-gain", 53, 0.4, ""},
        {"filter-pole0", 675, 0.4, ""},
        {"filter-cross", 641, 0.4, ""},
        {"filter-qompensate", 57, 0.4, ""},
        {"mixer-shape", 1158, 0.4, ""},
        {"driver-level", 85, 0.4, ""},
        {"amplifier-drive", 1242, 0.3, ""},
        {"mixer-drive", 1234, 0.3, ""},
        {"amplifier-level-every-step", 563, 0.4, everyStep},
        {"filter-feedback-every-frame", 153, 0.3, everyFrame},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.Name);
        const std::string unroutedPatch =
            dir.write(std::string(r.Name) + "-plain.zq", MergedPatch(plain, r.Voice));
        const std::string patch =
            dir.write(std::string(r.Name) + ".zq",
                      MergedPatch(MergedPatch(plain, r.Voice),
                                  "[ModMatrix.2]\r\nModSource=1\r\nModDest=" + std::to_string(r.Dest) +
                                      "\r\nModAmount=" + std::to_string(r.Amount) + "\r\n"));
        // Single frames first, then the runs of each block size.
        constexpr int32_t blocks[] = {1, 17, 64, 256};
        const std::vector<std::vector<float>> runs = renders(patch, 16, blocks);
        const std::vector<float>& frames = runs[0];
        float by = 0.0f;
        EXPECT_NE(firstDifference(frames, render(unroutedPatch, 16, 1), by), -1) << "the route is not heard";
        for (size_t b = 1; b < runs.size(); ++b) {
            const int32_t frame = firstDifference(runs[b], frames, by);
            EXPECT_EQ(frame, -1) << "block " << blocks[b] << ": differs by " << by << " at frame " << frame;
        }
    }
}

} // namespace

namespace {

// Blocks shorter than the control rate: a packed group of voices goes on from one block to the
// next without being packed anew, and must play what the 256-frame blocks play through notes that
// start and end inside blocks, a stolen voice, a pitch bend, a controller and the ticks between.
// Six voices, so one group of four and one of two, and a seventh note steals.
const Event kShortBlocks[] = {
    {0, 0x90, 60, 100},  {5, 0x90, 64, 90},    {40, 0x90, 67, 110},   {301, 0x90, 72, 80},
    {302, 0x90, 48, 70}, {999, 0x90, 55, 95},  {1500, 0x90, 76, 85},  {2003, 0x80, 64, 0},
    {2500, 0xE0, 0, 90}, {2701, 0xB0, 7, 90},  {3001, 0x90, 62, 100}, {3400, 0x80, 48, 0},
    {3917, 0x80, 60, 0}, {4096, 0x90, 69, 60}, {4500, 0x80, 67, 0},   {5001, 0x80, 72, 0},
};

TEST(RenderEquivalence, PackedGroupsGoOnAcrossShortBlocks) {
    mvtest::TempDir dir;
    const std::string base = readText(sourceFile("data/MervalundaPatches/Mervalunda.zq"));
    std::string still;
    for (int l = 1; l <= 4; ++l)
        still += "[Noise." + std::to_string(l) +
                 "]\r\nFilterNoise=0\r\nOscDrift=0\r\nAuxOscDrift=0\r\nFilterDrift=0\r\n";
    const struct {
        const char* Name;
        std::string Text;
        bool Seeded = false;
    } patches[] = {
        {"default", MergedPatch(base, still)},
        // Control every 5 frames: ticks fall inside blocks of 3, 16 and 17, and on odd frames.
        {"control-5", MergedPatch(MergedPatch(base, still), "[Voice]\r\nControlRate=5\r\n")},
        {"oversample-2", MergedPatch(MergedPatch(base, still), "[Voice]\r\nOversample=1\r\n")},
        // The noise floor in the first lane alone, which the packs hear: every frame takes the
        // part's next noise.
        {"first-lane-noise", MergedPatch(MergedPatch(base, still), "[Noise.1]\r\nFilterNoise=0.3\r\n"), true},
    };
    constexpr int32_t blocks[] = {kReferenceBlock, 1, 3, 16, 17};
    for (const auto& patch : patches) {
        SCOPED_TRACE(patch.Name);
        const Play setup{
            {dir.write(std::string(patch.Name) + ".zq", patch.Text)}, 6, kShortBlocks, 6000, patch.Seeded};
        // A seeded render takes its seeds from the sequence's start: one instance a block size.
        std::vector<std::vector<float>> now;
        if (patch.Seeded)
            for (const int32_t& block : blocks) now.push_back(renders(setup, std::span(&block, 1)).front());
        else
            now = renders(setup, blocks);
        float peak = 0.0f;
        for (float x : now[0]) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 1e-3f);
        for (size_t b = 1; b < now.size(); ++b) {
            float by = 0.0f;
            const int32_t frame = firstDifference(now[b], now[0], by);
            EXPECT_EQ(frame, -1) << "block " << blocks[b] << ": differs by " << by << " at frame " << frame;
        }
    }
}

} // namespace
