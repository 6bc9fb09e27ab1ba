/*
 * Converts an operator voice read from a patch file into the fields of an XPatch.
 * ImportOperatorsPatch sets fixed modes and reads the algorithm and operator keys, then runs
 * helpers that each add a section's values or fixed modulation routes to the same record.
 * ConvertOperatorEnvelopes works on envelope values already in the record, and AmplitudeEnvelope
 * needs the release times it moves, so their order is fixed. The reader keeps a current section
 * between calls, and ReadWheelBiases relies on the one ReadPitchEnvelope set.
 */
#include "engine/patchfiles/OperatorsImport.h"

#include <algorithm>

#include "engine/patch/OperatorAlgorithms.h"
#include "engine/patch/XPatch.h"
#include "engine/patchfiles/TReadPatchFile.h"

namespace mv {
namespace {

constexpr int kOperatorsInSixOpVoice = 6;
constexpr int kOperatorsInFourOpVoice = 4;
constexpr int kRelease = 8;

template <typename T>
void ForEachOperator(T (&rows)[2][4], T value) {
    for (auto& row : rows)
        for (T& x : row) x = value;
}

// The operator envelope points 0..3 of a classic voice become stages 0..2 plus the release.
void ConvertOperatorEnvelopes(XPatch& p) {
    // Point 3 gives both the start level and the release, so it is copied out before stage 3 is
    // overwritten. Point levels 0.9, 0.7, 0.5, 0.1 give a start of 0.1, leave stages 0 to 2 alone,
    // set stage 3 to 1, and put 0.1 in stages 8 and 9. A second run would take that 1 as the
    // release level and scale the detune again.
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            // The factor is 1/32, so a detune of 16 becomes 0.5.
            p.OPDetune[g][l] *= 0.03125f;
            p.OPEnvStart[g][l] = p.OPEnvLevel[g][3][l];
            p.OPEnvTime[g][kRelease][l] = p.OPEnvTime[g][3][l];
            p.OPEnvTime[g][3][l] = 0.0f;
            p.OPEnvLevel[g][kRelease][l] = p.OPEnvLevel[g][3][l];
            p.OPEnvLevel[g][3][l] = 1.0f;
            p.OPEnvLevel[g][9][l] = p.OPEnvLevel[g][kRelease][l];
        }
    for (int l = 0; l < 4; ++l) {
        p.FilterGain[l] = 0.5f;
        p.AuxFilterGain[l] = 0.5f;
        p.CombGain[l] = 0.5f;
    }
}

void ReadLfo(TReadPatchFile& r, XPatch& p) {
    r.SetSection("LFO");
    int32_t wave = 0;
    if (r.ReadInt("LfoWave", wave)) {
        struct Shape {
            int32_t Id;
            float Level, Random;
        };
        static constexpr Shape kShapes[] = {{3, 1.0f, 0.0f}, {1, -1.0f, 0.0f}, {1, 1.0f, 0.0f},
                                            {2, 1.0f, 0.0f}, {0, 1.0f, 0.0f},  {0, 0.0f, 1.0f}};
        // Waves 1 and 2 share shape 1 with opposite level signs, and wave 5 is shape 0 with level
        // 0 and random 1. A number outside 0 to 5 falls back to shape 0 at level 1.
        const Shape s = wave >= 0 && wave <= 5 ? kShapes[wave] : Shape{0, 1.0f, 0.0f};
        p.LfoShape[0] = s.Id;
        p.LfoLevel[0] = s.Level;
        p.LfoRandom[0] = s.Random;
    }
    r.ReadFloat("LfoRate", p.LfoRate[0]);
    int32_t keySync = 0;
    if (r.ReadInt("LfoKeySync", keySync)) p.LfoStartPhase[0] = keySync == 0 ? -1.0f : 0.0f;
    r.ReadFloat("LfoDelay", p.LfoFadeIn[0]);
    // Routes 1 and 2: LFO 1 onto the operators' amplitude and pitch.
    p.ModSource[0][0] = 1;
    p.ModDest[0][0] = 719;
    r.ReadFloat("LfoAmpMod", p.ModAmount[0][0]);
    p.ModSource[0][1] = 1;
    p.ModDest[0][1] = 720;
    r.ReadFloat("LfoPitchMod", p.ModAmount[0][1]);
    p.ModCurve[0][1] = 26;
}

void ReadPitchEnvelope(TReadPatchFile& r, XPatch& p) {
    r.SetSection("PitchEnv");
    for (int k = 0; k < 3; ++k) {
        r.ReadFloat("PitchEnvTime", p.EnvTime[k][0], k);
        r.ReadFloat("PitchEnvLevel", p.EnvLevel[k][0], k);
    }
    r.ReadFloat("PitchEnvTime", p.EnvTime[kRelease][0], 3);
    r.ReadFloat("PitchEnvLevel", p.EnvLevel[kRelease][0], 3);
    // The envelope starts at the level it releases to, so this copy must follow the read of point
    // 3.
    p.EnvStart[0] = p.EnvLevel[kRelease][0];
    // Route 3: envelope 1 onto the operators' pitch.
    p.ModSource[0][2] = 9;
    p.ModDest[0][2] = 720;
    p.ModAmount[0][2] = 1.0f;
    p.ModCurve[0][2] = 26;
}

// Envelope 4 releases as long as the longest carrier.
void AmplitudeEnvelope(XPatch& p) {
    const uint8_t carriers = CarrierMaskTable(p.OperatorAlgorithm);
    // The unsigned cast makes a negative algorithm a large number, so it counts as a four-operator
    // voice; 0 to 32 have six.
    const int operators =
        uint32_t(p.OperatorAlgorithm) <= 32 ? kOperatorsInSixOpVoice : kOperatorsInFourOpVoice;
    float longest = 0.0f;
    // Bit op - 1 marks a carrier. Operator 6 is bit 5 and lies in group 5 / 4 = 1, lane 5 % 4 = 1.
    // Without a carrier the release time is 0.
    for (int op = 1; op <= operators; ++op)
        if (carriers & (1u << (op - 1)))
            longest = std::max(longest, p.OPEnvTime[(op - 1) / 4][kRelease][(op - 1) % 4]);
    p.EnvTime[kRelease][3] = longest;
    p.EnvStart[3] = 1.0f;
    p.EnvLevel[kRelease][3] = 1.0f;
    p.EnvCurve[kRelease][3] = 0;
}

void ReadWheelBiases(TReadPatchFile& r, XPatch& p) {
    p.MidiModSource[0][0] = -2;
    p.MidiModDest[0][0] = 719;
    r.ReadFloat("MWAmpBias", p.MidiModAmount[0][0]);
    p.MidiModSource[0][1] = -130;
    p.MidiModDest[0][1] = 719;
    r.ReadFloat("CATAmpBias", p.MidiModAmount[0][1]);
    p.MidiModSource[0][2] = -2;
    p.MidiModDest[0][2] = 720;
    r.ReadFloat("MWPitchBias", p.MidiModAmount[0][2]);
    p.MidiModCurve[0][2] = 26;
}

void ReadDelay(TReadPatchFile& r, XPatch& p) {
    r.SetSection("Delay");
    struct Pair {
        const char* Key;
        float* Field;
        float Default;
    };
    float wet = 0.0f, dry = 1.0f;
    const Pair pairs[] = {
        {"DelayTimeL", &p.DelayTime[0], 0.24f},
        {"DelayTimeR", &p.DelayTime[1], 0.36f},
        {"DelayFeedbackL", &p.DelayFeedback[0], 0.5f},
        {"DelayFeedbackR", &p.DelayFeedback[1], 0.5f},
    };
    r.ReadFloat("DelayWet", wet);
    r.ReadFloat("DelayDry", dry);
    p.DelayWet[0] = p.DelayWet[1] = wet;
    p.DelayDry[0] = p.DelayDry[1] = dry;
    // The default goes in before the read, so a missing key yields it and not what the record held
    // before.
    for (const Pair& x : pairs) {
        *x.Field = x.Default;
        r.ReadFloat(x.Key, *x.Field);
    }
    p.DelayLowPass[0] = p.DelayLowPass[1] = 1.0f;
}

} // namespace

void ImportOperatorsPatch(TReadPatchFile& r, XPatch& p) {
    p.OscMode = 0;
    p.AuxOscMode = 0;
    p.Oversample = 1;
    p.ControlRate = 8;

    r.SetSection("Operators");
    r.ReadInt("Algorithm", p.OperatorAlgorithm);
    // The range test matches the one in AmplitudeEnvelope, so mode 2 goes with six operators and
    // mode 1 with four; change both together.
    p.OperatorMode = uint32_t(p.OperatorAlgorithm) <= 32 ? 2 : 1;
    float feedback = 0.0f;
    r.ReadFloat("Feedback", feedback);
    ApplyOperatorAlgorithm(p, feedback);
    int32_t keySync = 0;
    r.ReadInt("KeySync", keySync);
    // Unlike LfoKeySync, a missing KeySync counts as 0 and sets the start phases to -1.
    ForEachOperator(p.OPStartPhase, keySync == 0 ? -1.0f : 0.0f);
    // Keys a file leaves out leave their fields as the operator sections set them.
    int32_t transpose = 0;
    if (r.ReadInt("Transpose", transpose)) ForEachOperator(p.OPTranspose, float(transpose));
    float sense = 0.0f;
    if (r.ReadFloat("PitchModSense", sense)) ForEachOperator(p.OPPitchModSense, sense);

    ConvertOperatorEnvelopes(p);
    ReadLfo(r, p);
    ReadPitchEnvelope(r, p);
    AmplitudeEnvelope(p);
    ReadWheelBiases(r, p); // the keys of [PitchEnv]
    ReadDelay(r, p);

    // Pan, Volume and PlayNote are read straight into the record with no default, so a missing key
    // keeps the value already there.
    r.SetSection("Voice");
    r.ReadFloat("Pan", p.AmplifierPan[0]);
    r.ReadFloat("Volume", p.Volume);
    p.FXBalance1[0] = p.FXBalance1[1] = -1.0f;
    r.ReadInt("PlayNote", p.PlayNote);
}

} // namespace mv
