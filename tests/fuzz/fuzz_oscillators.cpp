// A note on the main and the aux oscillator whatever their modes, keys and modulation inputs hold
// (NaN and infinities included): the control and render slots the preparation fills, the FM
// routines and the morph mode never leave a table, and every output stays finite and within a
// fixed factor of the levels that scale it (silent at level 0).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <xmmintrin.h>

#include "FuzzVoiceSetup.h"
#include "engine/patch/XPatchFields.h"

namespace {

// How far a shaped output may exceed its level: the leaky integrators' gain, the sums of the
// super sub-voices and the skew term together stay far below this; a divergence does not.
constexpr double kHeadroom = 1e5;

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool IsOscillatorKey(std::string_view name) {
    for (std::string_view p : {"Osc", "AuxOsc", "SuperOsc", "AuxSuperOsc", "HyperOsc"})
        if (StartsWith(name, p)) return true;
    return false;
}

// Keys and inputs that scale the output (levels, weights, skew, the read slope, the frame and lane blends)
// get values in [-2, 2]: a patch may make an oscillator as loud as its gains say. Every other value is any 32
// bits.
bool IsGain(std::string_view name) {
    for (std::string_view g : {"Level", "Sigma", "Skew", "FormantFeed", "FormantPeak", "Interpolate",
                               "Crosswave", "SuperOscCross"})
        if (name.find(g) != std::string_view::npos) return true;
    return name == "AuxOscMorph"; // the saw modes' DC term grows with it
}

// A wave id: the built-in and user range or a voice signal. Every table an input names stays loaded
// in the one table set of the process, so the ids are kept to a set that fits its memory.
bool IsWaveId(std::string_view name) {
    return name.find("Waveform") != std::string_view::npos;
}

int32_t WaveId(const std::uint8_t* bytes) {
    return (bytes[1] & 1) ? 2048 + bytes[0] : int32_t(int8_t(bytes[0]));
}

enum class Kind { Any, Gain, Wave };

struct Key {
    uint32_t Offset, Count;
    Kind Of;
};

const std::vector<Key>& OscillatorKeys() {
    static const std::vector<Key> keys = [] {
        std::vector<Key> k;
        for (const mv::XPatchField& f : mv::SoundParameterFields())
            if (IsOscillatorKey(f.Name))
                k.push_back({f.Offset, f.Count,
                             IsWaveId(f.Name) ? Kind::Wave
                             : IsGain(f.Name) ? Kind::Gain
                                              : Kind::Any});
        return k;
    }();
    return keys;
}

// The voice's modulation inputs of both oscillators, the level inputs among the gains.
struct Input {
    float* Lanes;
    bool Gain;
};

std::vector<Input> OscillatorInputs(mv::XVoice& v) {
    mv::XOscBlock& o = v.Osc;
    mv::XAuxOscBlock& a = v.AuxOsc;
    return {
        {o.PitchMod, false},      {o.SyncMod, false},       {o.WavePosMod, false},   {o.WaveIndexMod, false},
        {o.XFadeMod, false},      {o.PWMod, false},         {o.FMLevel1Mod, false},  {o.FMLevel2Mod, false},
        {o.StartPhaseMod, false}, {o.SuperTuneMod, false},  {o.SuperCrossMod, true}, {o.WaveShapeMod, false},
        {o.PulseShapeMod, false}, {o.RampShapeMod, false},  {o.LevelMod, true},      {o.SkewMod, true},
        {o.WaveLevelMod, true},   {o.WaveSigma1Mod, true},  {o.PulseLevelMod, true}, {o.RampLevelMod, true},
        {a.PitchMod, false},      {a.SyncMod, false},       {a.PWMod, false},        {a.MorphMod, true},
        {a.MorphPWMod, false},    {a.StartPhaseMod, false}, {a.FMLevel1Mod, false},  {a.FMLevel2Mod, false},
        {a.SuperTuneMod, false},  {a.SuperCrossMod, true},  {a.SawShapeMod, false},  {a.FormantFeedMod, true},
        {a.FormantPeakMod, true}, {a.LevelMod, true},       {a.SkewMod, true},       {a.SawLevelMod, true},
        {a.SawSigma1Mod, true},   {a.PulseLevelMod, true},  {a.RampLevelMod, true}};
}

float Value(const std::uint8_t* bytes, bool gain) {
    if (gain) return float(int8_t(bytes[0])) / 64.0f;
    float x;
    std::memcpy(&x, bytes, 4);
    return x;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

// Every lane finite and within the headroom of its scale (exactly 0 where the scale is 0).
void CheckLanes(const float* x, const double* scale) {
    for (int l = 0; l < 4; ++l) {
        Check(std::isfinite(x[l]));
        Check(std::fabs(double(x[l])) <= kHeadroom * scale[l]);
    }
}

// Built before the first input (the tables take seconds under the sanitizers), so the run's
// time goes to inputs; released at exit.
mv::fuzz::VoiceSetup& Shared() {
    static mv::fuzz::VoiceSetup s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mv::fuzz::VoiceSetup& s = Shared();
    if (size < 4) return 0;
    mv::XPatch& p = *s.patch;
    mv::XVoice& v = *s.voice;
    mv::InitPartPatch(mv::XPartRouting{-1, 0}, p, false);
    // The first bytes pick the modes (valid and invalid), the hyper setting and the note.
    p.OscMode = int8_t(data[0]);
    p.AuxOscMode = int8_t(data[1]);
    p.HyperOscOversample = data[2];
    // Seven bytes per edit: top bit of the first clear, an oscillator key (two bytes), its lane and
    // four bytes of value; set, a modulation input written after the note starts.
    const std::vector<Key>& keys = OscillatorKeys();
    auto* record = reinterpret_cast<std::uint8_t*>(&p);
    for (std::size_t i = 4; i + 7 <= size; i += 7) {
        if (data[i] & 0x80) continue;
        const Key& k = keys[(std::size_t(data[i]) << 8 | data[i + 1]) % keys.size()];
        std::uint8_t* at = record + k.Offset + 4 * (data[i + 2] % k.Count);
        const float gain = Value(data + i + 3, true);
        const int32_t wave = WaveId(data + i + 3);
        std::memcpy(at,
                    k.Of == Kind::Gain   ? static_cast<const void*>(&gain)
                    : k.Of == Kind::Wave ? static_cast<const void*>(&wave)
                                         : data + i + 3,
                    4);
    }
    mv::PreparePatch(p);
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::InitVoice(v, &p);
    mv::VoiceNoteOn(v, data[3] & 127, 100);
    mv::SetVoiceState(v, 0);
    const std::vector<Input> inputs = OscillatorInputs(v);
    for (std::size_t i = 4; i + 7 <= size; i += 7) {
        if (!(data[i] & 0x80)) continue;
        const Input& in = inputs[(std::size_t(data[i] & 0x7F) << 8 | data[i + 1]) % inputs.size()];
        in.Lanes[data[i + 2] & 3] = Value(data + i + 3, in.Gain);
    }

    // The scales: each oscillator's level with its input; the main sum also carries the link
    // modes (main level times aux level) and the super level.
    double mainScale[4], auxScale[4];
    for (int l = 0; l < 4; ++l) {
        const double aux = std::fabs(double(p.AuxOscLevel[l]) + v.AuxOsc.LevelMod[l]);
        const double main = std::fabs(double(p.OscLevel[l]) + v.Osc.LevelMod[l]);
        mainScale[l] = main * (1.0 + aux) * (1.0 + std::fabs(double(p.SuperOscLevel[l])));
        auxScale[l] = aux * (1.0 + std::fabs(double(p.AuxSuperOscLevel[l])));
    }

    const unsigned mxcsr = _mm_getcsr();
    _mm_setcsr(0x9FC0); // the render threads' flush-to-zero, every exception masked
    for (int step = 0; step < 1024; ++step) {
        if (step % 16 == 0) {
            _mm_store_ps(v.PitchOffset, _mm_set1_ps(v.Pitch));
            p.DspSlots.OscControl(&v, &p, nullptr);
            p.DspSlots.AuxOscControl(&v, &p, nullptr);
        }
        p.DspSlots.OscFm(&v, &p, nullptr);
        p.DspSlots.AuxOscFm(&v, &p, nullptr);
        _mm_store_ps(v.OscSum, _mm_setzero_ps());
        p.DspSlots.OscRender(&v, &p, nullptr);
        p.DspSlots.AuxOscRender(&v, &p, nullptr);
        CheckLanes(v.OscSum, mainScale);
        CheckLanes(v.AuxOsc.Signal.Lanes, auxScale);
        // The morph mode re-synthesises the kernel's signal: a full-scale square at 1/64.
        const float in = (step & 32) ? 1.0f : -1.0f;
        _mm_store_ps(v.KernelSignal, _mm_set1_ps(in));
        p.DspSlots.AuxOscExtra(&v, &p, nullptr);
        for (float x : v.KernelSignal) Check(std::isfinite(x));
    }
    _mm_setcsr(mxcsr);
    return 0;
}
