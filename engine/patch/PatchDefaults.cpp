#include "engine/patch/PatchDefaults.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/patch/XPatchFieldList.h"

namespace mv {

#define MV_FX_ROW_DEFAULT(field, ...) const float k##field##Defaults[2][4] = __VA_ARGS__;
#define MV_FX_ROW_DEFAULTS
#include "engine/patch/EffectFields.inc"
#undef MV_FX_ROW_DEFAULT

namespace {

constexpr int32_t kNoShape = 2751;

template <class T>
void Lanes(T (&a)[4], T v) {
    for (T& x : a) x = v;
}

uint32_t XorShift(uint32_t x, uint32_t rounds) {
    for (uint32_t i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    return x;
}

uint32_t NoiseSeed(uint32_t (*random)(uint32_t)) {
    uint32_t start = 2u * random(0x7FFFFFFFu);
    // xorshift never leaves 0: a zero start would silence the lane's noise for good.
    if (start == 0) start = 0x2545F491u;
    return XorShift(start, 1024 + random(3072));
}

// The built-in values the record's lines give (XPatchSound.inc).
void DescribedDefaults(XPatch& p) {
    auto* bytes = reinterpret_cast<std::byte*>(&p);
    for (const XFieldDefault& d : SoundFieldDefaults()) {
        const XPatchField& f = SoundField(d.Field);
        const bool isFloat = f.Kind == XFieldKind::Float;
        for (uint32_t c = 0; c < f.Count; ++c)
            std::memcpy(bytes + f.Offset + 4 * c,
                        isFloat ? static_cast<const void*>(&d.Float[c % 4]) : &d.Int[c % 4], 4);
    }
}

// The defaults that follow a rule of their own rather than one value per lane.
void OperatorDefaults(XPatch& p) {
    p.OPCarrier[0][0] = 1.0f; // operator 1 only
    for (int g = 0; g < 2; ++g) {
        for (int s = 0; s < kStages; ++s) {
            float time = s == 0 ? 0.001f : s == 2 ? -1.0f : s == 8 ? 1.0f : 0.0f;
            int32_t step = s == 2 ? 0 : s == 8 ? 2 : 1;
            Lanes(p.OPEnvTime[g][s], time);
            Lanes(p.OPEnvLevel[g][s], s <= 7 ? 1.0f : 0.0f);
            Lanes(p.OPEnvStep[g][s], step);
        }
    }
}

void NoiseDefaults(XPatch& p, uint32_t (*random)(uint32_t)) {
    for (int l = 0; l < kLanes; ++l) {
        uint32_t seed1 = NoiseSeed(random);
        uint32_t seed2 = NoiseSeed(random);
        p.NoiseSeed1[l] = int32_t(seed1);
        p.NoiseSeed2[l] = int32_t(seed2);
        // The seed's top bits as a float in [1, 2), centred and scaled.
        p.DriftOffset[l] = (std::bit_cast<float>(0x3F800000u | (seed1 >> 8)) - 1.5f) * 2e-10f;
    }
}

void EnvelopeDefaults(XPatch& p) {
    for (int s = 0; s < kStages; ++s) {
        float time = s == 0 ? 0.001f : s == 2 ? -1.0f : 0.0f;
        int32_t step = s == 2 ? 0 : s == 8 ? 2 : 1;
        float level = s <= 2 ? 1.0f : 0.0f;
        Lanes(p.EnvTime[s], time);
        Lanes(p.AuxEnvTime[s], time);
        Lanes(p.EnvLevel[s], level);
        Lanes(p.AuxEnvLevel[s], level);
        Lanes(p.AuxEnvCurve[s], 5);
        Lanes(p.EnvStep[s], step);
        Lanes(p.AuxEnvStep[s], step);
    }
    p.AuxEnvCurve[0][0] = kNoShape;
    p.MidiModSource[0][0] = -2;   // route 1: the modulation wheel
    p.MidiModSource[0][1] = -130; // route 2: channel aftertouch
}

void EffectDefaults(XPatch& p) {
    for (int r = 0; r < 2; ++r) {
        for (int l = 0; l < kLanes; ++l) {
#define MV_FX_ROW_DEFAULT(field, ...) p.field[r][l] = k##field##Defaults[r][l];
#define MV_FX_ROW_DEFAULTS
#include "engine/patch/EffectFields.inc"
#undef MV_FX_ROW_DEFAULT
        }
    }
    p.TimeverbThru[2] = p.TimeverbThru[3] = 1.0f; // the aux reverb's comb output passes the tank
    const float outputL[8] = {0.0f, -0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float outputR[8] = {0.0f, -1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The tank's fixed line lengths in seconds: four delay lines of each tank, then its diffusors.
    const float delayTaps[8] = {0.153129f, 0.210389f, 0.127837f, 0.256891f,
                                0.174713f, 0.192303f, 0.125f,    0.219991f};
    const float diffusorTaps[8] = {0.020346f, 0.024421f, 0.031604f, 0.027333f,
                                   0.022904f, 0.029291f, 0.013458f, 0.019123f};
    std::copy(outputL, outputL + 8, p.TimeverbOutputL);
    std::copy(outputR, outputR + 8, p.TimeverbOutputR);
    std::copy(delayTaps, delayTaps + 8, p.TimeverbDelayTap);
    std::copy(diffusorTaps, diffusorTaps + 8, p.TimeverbDiffusorTap);
}

void PartWideDefaults(XPatch& p) {
    // Controller response, inputs 0..127 CC, 128 pitch bend, 129 channel and 130 poly
    // pressure, 131 NRPN; rows Scale, Offset, Min, Max.
    float(&scale)[132] = p.ControllerResponse[0];
    float(&offset)[132] = p.ControllerResponse[1];
    float(&mn)[132] = p.ControllerResponse[2];
    float(&mx)[132] = p.ControllerResponse[3];
    for (int k = 0; k <= 130; ++k) {
        scale[k] = 1.0f / 127.0f;
        mx[k] = 1.0f;
    }
    scale[128] = 1.0f / 8192.0f;
    offset[128] = -1.0f;
    mn[128] = -1.0f;
    scale[10] = 1.0f / 64.0f;
    offset[10] = -1.0f;
    mn[10] = -1.0f;
    scale[131] = std::bit_cast<float>(0x38800200u); // 1/16383 in single precision
    mx[131] = 1.0f;
    p.ControllerValues[7] = 1.0f;

    p.TouchPad[2] = 0.5f; // X and Y unipolar; the bipolar cells stay 0
    p.TouchPad[3] = 0.5f;

    // The chord memory plays the key alone: entry 1 adds nothing and entry 2 ends the chord.
    for (int k = 1; k < 8; ++k) p.ChordMemNote[k] = 127;
    for (int s = 0; s < 32; ++s)
        for (int k = (s < 8 ? 1 : 0); k < 8; ++k) p.StepSeqNote[s][k] = 127;
    for (auto& harmonics : p.GeneratorHarmonics) harmonics[1] = 1.0f;
}

} // namespace

void SetSoundDefaults(XPatch& p, int32_t mainMask, int32_t secondMask, uint32_t (*random)(uint32_t)) {
    DescribedDefaults(p);
    OperatorDefaults(p);
    NoiseDefaults(p, random);
    EnvelopeDefaults(p);
    EffectDefaults(p);
    PartWideDefaults(p);
    Lanes(p.MainMask, mainMask);
    Lanes(p.SecondMask, secondMask);
}

void SetGeneratorAndWavetableDefaults(XPatch& p) {
    for (int g = 0; g < kGeneratorCount; ++g) {
        p.GeneratorBits[g] = 11;
        p.GeneratorNormalize[g] = 1;
    }
    XPartWavetables& w = p.PartWavetables;
    for (int t = 0; t < kPartWavetableCount; ++t) {
        w.Count[t] = 1;
        w.Bits[t] = 7;
        w.Size[t] = 128;
        w.MinWindow[t] = 1;
        w.MaxWindow[t] = 63;
        w.Bandlimit[t] = 0;
        w.Normalize[t] = 1;
        w.Synthetize[t] = 0;
        w.Source[t] = 0;
        for (int32_t& ref : w.WaveRefs[t]) ref = 0;
        w.Rebuild[t] = 0;
    }
}

} // namespace mv
