// The rows of synth_compare_bench --rows (SynthCompareRows.h). A shipped patch plays as the file
// holds it but for its Polyphony, which the row's voice count sets: merging it into the default
// patch would change what it plays (the default mutes lanes the patch sounds). The oscillator
// modes play the keys the render equivalence test gives them: wave 5 at position 0.37, pulse width
// 0.3, crosswave 0.6, three super saws, LFO 1 on the wave position.
#include "bench/SynthCompareRows.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "tests/support/PatchText.h"

namespace compare {
namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A mono 16-bit WAV of a steady two-partial tone that loops without a step: 65 whole cycles of
// 184 samples at 48 kHz (260.9 Hz, 5 cents under the oscillator's centre note, so that a note
// sounds at its own pitch, which the bench's check of every note listens for) and its third
// partial.
std::string LoopWave() {
    constexpr int32_t period = 184, frames = 65 * period, rate = 48000;
    std::string w;
    const auto u32 = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) w.push_back(char((x >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](uint16_t x) {
        w.push_back(char(x & 0xFF));
        w.push_back(char(x >> 8));
    };
    w += "RIFF";
    u32(36 + frames * 2);
    w += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    w += "data";
    u32(frames * 2);
    for (int32_t i = 0; i < frames; ++i) {
        const double phase = 2 * M_PI * double(i) / period;
        const double x = 0.6 * std::sin(phase) + 0.3 * std::sin(3 * phase);
        u16(uint16_t(int16_t(std::lround(x * 32000.0))));
    }
    return w;
}

// Operators 4 -> 3 -> 2 -> 1 through their first inputs (the output of operator s is signal
// 54 + s), operator 4 fed back into its second input, operator 1 the carrier: the wiring an
// algorithm writes, which a patch file's OperatorAlgorithm alone does not.
const char* const kWiredOperators = "[Modules]\r\nOperatorMode=1\r\n"
                                    "[OP.1]\r\nOPFMInput1=56\r\nOPFMLevel1=1\r\nOPCarrier=1\r\n"
                                    "[OP.2]\r\nOPFMInput1=57\r\nOPFMLevel1=1\r\nOPCarrier=0\r\n"
                                    "[OP.3]\r\nOPFMInput1=58\r\nOPFMLevel1=1\r\nOPCarrier=0\r\n"
                                    "[OP.4]\r\nOPFMInput2=58\r\nOPFMLevel2=0.3\r\nOPCarrier=0\r\n";

std::string ModeKeys(int mode) {
    return "[Modules]\r\nOscMode=" + std::to_string(mode) +
           "\r\n[Osc.1]\r\nOscWaveform=5\r\nOscWavePos=0.37\r\nOscPW=0.3\r\nOscCrosswave=0.6\r\n"
           "[SuperOsc.1]\r\nSuperOscSaws=3\r\n"
           "[ModMatrix.2]\r\nModSource=1\r\nModDest=5\r\nModAmount=0.3\r\n";
}

// The main oscillator's modes, each a render routine of its own.
constexpr int kModes[] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14,
                          15, 16, 17, 18, 19, 20, 33, 35, 37, 45, 47, 50, 51};

const char* const kAuxMuted = "[AuxOsc.1]\r\nAuxOscMute=0\r\n";

} // namespace

std::vector<PatchRow> PatchRows(const std::filesystem::path& folder, int voices) {
    const std::filesystem::path bench = MV_BENCH_PATCHES, shipped = MV_SHIPPED_PATCHES;
    const std::string base = ReadText(shipped / "MervalundaPatches" / "Mervalunda.zq");
    std::filesystem::create_directories(folder);
    std::vector<PatchRow> rows;
    const auto made = [&](const std::string& name, const std::string& title, const std::string& text) {
        const std::filesystem::path path = folder / (name + ".zq");
        WriteText(path, text);
        rows.push_back({name, title, path.string()});
    };
    const std::string polyphony = "[Voice]\r\nPolyphony=" + std::to_string(voices) + "\r\n";
    const auto asShipped = [&](const std::string& name, const char* file) {
        made(name, std::string(file) + " as shipped",
             mvtest::MergedPatch(ReadText(shipped / file), polyphony));
    };
    const auto own = [&](const std::string& name, const std::string& title) {
        rows.push_back({name, title, (bench / (name + ".zq")).string()});
    };

    rows.push_back({"default", "the shipped default", ""});
    asShipped("DemoLead", "Demo Lead.zq");
    asShipped("DemoBass", "Demo Bass.zq");
    asShipped("DemoPad", "Demo Pad.zq");
    own("FourLanes", "FourLanes.zq");
    own("MutedLaneResonance", "resonance 0.5 on the muted lanes 2-4");
    own("Supersaw", "supersaw (mode 33), 1 saw");
    own("Supersaw7", "supersaw, 7 saws");
    own("FMFirstLane", "FM, operators in mixer lane 1 alone");
    made("FM", "FM, operators wired 4>3>2>1, feedback on 4", mvtest::MergedPatch(base, kWiredOperators));
    made("DefaultAuxMuted", "the default, aux oscillator muted", mvtest::MergedPatch(base, kAuxMuted));
    for (int mode : kModes)
        made("osc-mode-" + std::to_string(mode), "oscillator mode " + std::to_string(mode),
             mvtest::MergedPatch(base, ModeKeys(mode)));
    // The stacking modes switched off: one hyper sub-step ("Hyper Zero"), one super-wave saw.
    const std::string oneSubStep = "[Voice]\r\nHyperOscOversample=5\r\n";
    for (int mode : {35, 37, 47})
        made("osc-mode-" + std::to_string(mode) + "-one",
             "oscillator mode " + std::to_string(mode) + ", one sub-step",
             mvtest::MergedPatch(mvtest::MergedPatch(base, ModeKeys(mode)), oneSubStep));
    made("osc-mode-51-one", "oscillator mode 51, one saw",
         mvtest::MergedPatch(mvtest::MergedPatch(base, ModeKeys(51)), "[SuperOsc.1]\r\nSuperOscSaws=1\r\n"));
    made("osc-mode-5-aux-muted", "oscillator mode 5, aux oscillator muted",
         mvtest::MergedPatch(mvtest::MergedPatch(base, ModeKeys(5)), kAuxMuted));
    const std::filesystem::path wave = folder / "loop.wav";
    WriteText(wave, LoopWave());
    const std::string sample = "[SampleOsc.1]\r\nSampleOscFile=" + wave.string() +
                               "\r\nSampleOscLevel=0.5\r\nSampleOscMix=-1\r\nSampleOscLoop=-1\r\n";
    made("Sample", "sample oscillator, looped WAV on lane 1", mvtest::MergedPatch(base, sample));
    made("Grain", "grain sample of it on lane 1",
         mvtest::MergedPatch(base, sample + "[GrainOsc.1]\r\nGrainOscMode=-1\r\nGrainOscDuration=0.02\r\n"
                                            "GrainOscLength=1.5\r\nGrainOscSweep=0.5\r\nGrainOscRound=0.2\r\n"
                                            "GrainOscDensity=0.5\r\nGrainOscWindow=0.3\r\n"));
    return rows;
}

} // namespace compare
