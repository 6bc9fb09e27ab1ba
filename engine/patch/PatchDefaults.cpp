#include "engine/patch/PatchDefaults.h"

#include <algorithm>

#include <bit>

namespace mv {

const float kChorusTimeDefaults[2][4] = {{0.011111f, 0.017111f, 0.011333f, 0.017333f},
                                         {0.024111f, 0.029111f, 0.024333f, 0.029333f}};
const float kChorusRate1Defaults[2][4] = {{1.11777f, 0.92777f, 1.10577f, 0.91577f},
                                          {0.73777f, 0.54777f, 0.72577f, 0.53577f}};
const float kChorusRate2Defaults[2][4] = {{5.50999f, 5.80999f, 5.55999f, 5.85999f},
                                          {6.10999f, 6.40999f, 6.15999f, 6.45999f}};
const float kChorusStartPhase1Defaults[2][4] = {{0.0f, 0.25f, 0.1f, 0.35f}, {0.5f, 0.75f, 0.6f, 0.85f}};
const float kChorusStartPhase2Defaults[2][4] = {{0.0f, 0.2f, 0.05f, 0.25f}, {0.4f, 0.6f, 0.45f, 0.65f}};

namespace {

constexpr float kNote127 = 12543.853515625f; // the frequency of note 127
constexpr float kBig = 9999999.0f;
constexpr int32_t kAll = -1; // lane mask with all bits set
constexpr int32_t kNoShape = 2751;

template <class T>
void Lanes(T (&a)[4], T v) {
    for (T& x : a) x = v;
}
template <class T>
void Lanes(T (&a)[4], T v1, T v2, T v3, T v4) {
    a[0] = v1;
    a[1] = v2;
    a[2] = v3;
    a[3] = v4;
}
template <class T, size_t R>
void Rows(T (&a)[R][4], T v) {
    for (auto& row : a) Lanes(row, v);
}
// The half of an effect pair block that a key without L/R writes: 0 = main, 1 = aux.
template <class T>
void Half(T (&a)[4], int half, T v) {
    a[2 * half] = v;
    a[2 * half + 1] = v;
}
template <class T, size_t N>
void All(T (&a)[N], T v) {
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

void OscDefaults(XPatch& p) {
    Lanes(p.OscPhaseLocked, kAll);
    Lanes(p.OscQuantize, 8191);
    Lanes(p.OscMute, kAll);
    Lanes(p.OscPitchExp, 1);
    Lanes(p.OscCenter, 60.0f);
    Lanes(p.OscTracking, 1.0f);
    Lanes(p.OscRatio, 1.0f);
    Lanes(p.OscUndertone, 1.0f);
    Lanes(p.OscOvertone, 1023.0f);
    Lanes(p.OscCrossfade, 1.0f);
    Lanes(p.OscCrosswave, 1.0f);
    Lanes(p.OscInterpolate, 1.0f);
    Lanes(p.OscPW, 1.0f);
    Lanes(p.OscLevel, 0.25f);
    Lanes(p.OscWaveLevel, 1.0f);
    Lanes(p.OscWaveSigma1, 1.0f);
    Lanes(p.OscWaveStartLevel, -0.5f);
    Lanes(p.OscPulseSigma1, 1.0f);
    Lanes(p.OscPulseSigma2, 1.0f);
    Lanes(p.OscPulseStartLevel, -0.5f);
    Lanes(p.OscRampShape, 0.993f);
    Lanes(p.OscRampStartLevel, -0.5f);
    Lanes(p.OscWaveOver, 1);

    Lanes(p.AuxOscPhaseLocked, kAll);
    Lanes(p.AuxOscQuantize, 8191);
    Lanes(p.AuxOscMute, kAll);
    Lanes(p.AuxOscPitchExp, 1);
    Lanes(p.AuxOscCenter, 60.0f);
    Lanes(p.AuxOscTracking, 1.0f);
    Lanes(p.AuxOscRatio, 1.0f);
    Lanes(p.AuxOscLevel, 0.25f);
    Lanes(p.AuxOscDCFilter, 0.0001f);
    Lanes(p.AuxOscInterpolate, 1.0f);
    Lanes(p.AuxOscPW, 1.0f);
    Lanes(p.AuxOscMorph, 0.8f);
    Lanes(p.AuxOscMorphWidth, 1.0f);
    Lanes(p.AuxOscSawLevel, 1.0f);
    Lanes(p.AuxOscSawSigma1, 1.0f);
    Lanes(p.AuxOscPulseSigma1, 1.0f);
    Lanes(p.AuxOscPulseSigma2, 1.0f);
    Lanes(p.AuxOscRampShape, 0.993f);
    Lanes(p.AuxOscFormants, 1);
    Lanes(p.AuxOscFormantPeak, 2.0f);

    Lanes(p.SuperOscSaws, 1);
    Lanes(p.AuxSuperOscSaws, 1);
    Lanes(p.SuperOscLevel, 1.0f);
    Lanes(p.AuxSuperOscLevel, 1.0f);
    Lanes(p.SuperOscFilter, 1.0f);
    Lanes(p.AuxSuperOscFilter, 1.0f);
    Lanes(p.SuperOscTune, 0.8f, 0.82f, 0.85f, 0.87f);
    Lanes(p.AuxSuperOscTune, 0.8f, 0.82f, 0.85f, 0.87f);
}

void OperatorDefaults(XPatch& p) {
    Rows(p.OPOvertone, 1023);
    Rows(p.OPQuantize, 8191);
    Rows(p.OPMute, kAll);
    Rows(p.OPEnvQuantize, 8191);
    Rows(p.OPPhaseLocked, kAll);
    Rows(p.OPPitchExp, 1);
    Rows(p.OPCenter, 60.0f);
    Rows(p.OPTracking, 1.0f);
    Rows(p.OPLevel, 1.0f);
    Rows(p.OPLeveler, 1.0f);
    Rows(p.OPGain, 1.0f);
    Rows(p.OPInterpolate, 1.0f);
    Rows(p.FOPStrength, 0.25f);
    Rows(p.FOPWidth, 0.25f);
    Rows(p.FOPBandwidth, 1.0f);
    Rows(p.OPCoarse, 1.0f);
    Rows(p.OPBreakpoint, 60.0f);
    Rows(p.OPXCurve, 13);
    Rows(p.OPXCurveLimit, 1.0f);
    p.OPCarrier[0][0] = 1.0f; // operator 1 only
    for (int g = 0; g < 2; ++g) {
        for (int s = 0; s < kStages; ++s) {
            float time = s == 0 ? 0.001f : s == 2 ? -1.0f : s == 8 ? 1.0f : 0.0f;
            int32_t step = s == 2 ? 0 : s == 8 ? 2 : 1;
            Lanes(p.OPEnvTime[g][s], time);
            Lanes(p.OPEnvLevel[g][s], s <= 7 ? 1.0f : 0.0f);
            Lanes(p.OPEnvCurveLimit[g][s], 1.0f);
            Lanes(p.OPEnvStep[g][s], step);
        }
    }
}

void MixerDefaults(XPatch& p, uint32_t (*random)(uint32_t)) {
    Lanes(p.RingModUnipolar, kAll);
    Lanes(p.MixerInput1, 1);
    Lanes(p.MixerInput2, 2);
    Lanes(p.MixerInput3, 3);
    Lanes(p.MixerInput4, 4);
    p.MixerLevel1[0] = 0.25f;
    Lanes(p.MixerLevel, 1.0f);
    Lanes(p.MixerBalance, -1.0f, 1.0f, -1.0f, 1.0f);
    Lanes(p.MixerDistortion, 0.7f);
    Lanes(p.MixerMute, kAll);
    Lanes(p.OperatorMix, kAll);

    Lanes(p.NoiseColor, 1.0f);
    Lanes(p.NoiseLevel, 1.0f);
    Lanes(p.OscDrift, 0.001f);
    Lanes(p.AuxOscDrift, 0.001f);
    Lanes(p.FilterDrift, 0.001f);
    Lanes(p.OscThermalShape, 1.0f);
    Lanes(p.AuxOscThermalShape, 1.0f);
    Lanes(p.FilterThermalShape, 0.00001f);
    Lanes(p.OscDriftShape, 0.99999f);
    Lanes(p.AuxOscDriftShape, 0.99999f);
    Lanes(p.FilterDriftShape, 0.9999999f);
    Lanes(p.FilterNoise, 2e-10f);
    Lanes(p.NoiseSyncSeed, kAll);
    for (int l = 0; l < kLanes; ++l) {
        uint32_t seed1 = NoiseSeed(random);
        uint32_t seed2 = NoiseSeed(random);
        p.NoiseSeed1[l] = int32_t(seed1);
        p.NoiseSeed2[l] = int32_t(seed2);
        // The seed's top bits as a float in [1, 2), centred and scaled.
        p.DriftOffset[l] = (std::bit_cast<float>(0x3F800000u | (seed1 >> 8)) - 1.5f) * 2e-10f;
    }

    // Identity routers: lane n picks bytes 4(n-1) .. 4(n-1)+3.
    Lanes(p.MixerRouter, 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);
    Lanes(p.PreFilterRouter, 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);
    Lanes(p.PostFilterRouter, 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);
    Lanes(p.AmplifierRouter, 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);
    p.DigitizerOn[0] = kAll;
}

void FilterDefaults(XPatch& p) {
    Rows(p.BankFilterInput, 1.0f);
    Rows(p.BankFilterOutput, 1.0f);
    Rows(p.BankFilterQ, 1.0f);
    Rows(p.BankFilterGain, 1.0f);
    Rows(p.BankFilterQMorph, 1.0f);
    Rows(p.BankFilterGainMorph, 1.0f);
    Lanes(p.FilterLimiter, 8.0f);

    Lanes(p.AuxFilterCutoff, kNote127);
    Lanes(p.AuxFilterRange, kNote127);
    Lanes(p.AuxFilterCenter, 60.0f);
    Lanes(p.AuxFilterReso12, 1.0f);
    Lanes(p.AuxFilterReso24, 1.0f);
    Lanes(p.AuxFilterGain, 1.0f);
    Lanes(p.AuxFilterFeedback12, 1.001f);
    Lanes(p.AuxFilterFeedback24, 1.001f);
    Lanes(p.AuxFilterFeedback12CurveLimit, 1.0f);
    Lanes(p.AuxFilterFeedback24CurveLimit, 1.0f);
    Lanes(p.AuxFilterFeedback12Symmetry, -1.0f);
    Lanes(p.AuxFilterFeedback24Symmetry, -1.0f);
    Lanes(p.AuxFilterLimiter12, 1.0f);
    Lanes(p.AuxFilterLimiter24, 1.0f);
    Lanes(p.AuxFilterLow, 1.0f);
    Lanes(p.AuxFilter12Level, 1.0f);
    Lanes(p.AuxFilterBand12Init, 1.0f);
    Lanes(p.AuxFilterBand24Init, 1.0f);
    Lanes(p.AuxFilterDistance, 1.0f);
    Lanes(p.AuxFilterRouting, 1.0f);
    Lanes(p.AuxFilterBypass, kAll);
    Lanes(p.AuxFilterNegative, kAll);
    Lanes(p.AuxFilterTune, 1.0f);

    Lanes(p.FilterCutoff, kNote127);
    Lanes(p.FilterRange, kNote127);
    Lanes(p.FilterCenter, 60.0f);
    Lanes(p.FilterFeedback, 1.2f);
    Lanes(p.FilterFeedbackCurveLimit, 1.0f);
    Lanes(p.FilterFeedbackSymmetry, -1.0f);
    Lanes(p.FilterPole4, 1.0f);
    Lanes(p.FilterLevel, 1.0f);
    Lanes(p.FilterPole1Init, 1.0f);
    Lanes(p.FilterNegative, kAll);
    Lanes(p.FilterTune, 1.0f);
    Lanes(p.DiodeRouting, 1.0f);
    Lanes(p.DiodeDistance, 1.0f);

    Lanes(p.CombFrequency, 1.0f);
    Lanes(p.CombRange, kNote127);
    Lanes(p.CombCenter, 60.0f);
    Lanes(p.CombFeedbackCurveLimit, 1.0f);
    Lanes(p.CombDelay, 0.03f, 0.0f, 0.0f, 0.0f);
    Lanes(p.CombGain, 1.0f);
    Lanes(p.CombShape, 1.0f);
    Lanes(p.CombInterpolate, 1.0f);
    Lanes(p.CombLevel, 1.0f);

    Lanes(p.DriverLevel, 1.0f);
    Lanes(p.DriverCurveLimit, 1.0f);
    Lanes(p.ShaperLevel, 1.0f);
    Lanes(p.ShaperCurveLimit, 1.0f);
    Lanes(p.CompressorCurveLimit, 1.0f);
    Lanes(p.CompressorThreshold, 1.0f);
    Lanes(p.CompressorThru, 1.0f);
    Lanes(p.FilterMix, 1.0f);
    Lanes(p.AmplifierLevel, 1.0f);
    Lanes(p.AmplifierMute, kAll);
}

void ControlDefaults(XPatch& p) {
    Lanes(p.LfoRate, 0.1f);
    Lanes(p.LfoShapeLimit, 1.0f);
    Lanes(p.LfoLevel, 1.0f);
    Lanes(p.LfoSkew, 1.0f);
    Lanes(p.LfoMin, -kBig);
    Lanes(p.LfoMax, kBig);
    Lanes(p.LfoDepth, 1.0f);
    Lanes(p.LfoQuantize, 8191);
    Lanes(p.LfoOneShot, kAll);
    Lanes(p.VoiceLfo, kAll);
    Lanes(p.AuxLfoRate, 0.1f);
    Lanes(p.AuxLfoShapeLimit, 1.0f);
    Lanes(p.AuxLfoLevel, 1.0f);
    Lanes(p.AuxLfoSkew, 1.0f);
    Lanes(p.AuxLfoMin, -kBig);
    Lanes(p.AuxLfoMax, kBig);
    Lanes(p.AuxLfoDepth, 1.0f);
    Lanes(p.AuxLfoQuantize, 8191);
    Lanes(p.AuxLfoOneShot, kAll);
    Lanes(p.VoiceAuxLfo, kAll);
    p.AuxLfoShape[0] = kNoShape;

    Lanes(p.EnvDepth, 1.0f);
    Lanes(p.AuxEnvDepth, 1.0f);
    for (int s = 0; s < kStages; ++s) {
        float time = s == 0 ? 0.001f : s == 2 ? -1.0f : 0.0f;
        int32_t step = s == 2 ? 0 : s == 8 ? 2 : 1;
        float level = s <= 2 ? 1.0f : 0.0f;
        Lanes(p.EnvTime[s], time);
        Lanes(p.AuxEnvTime[s], time);
        Lanes(p.EnvLevel[s], level);
        Lanes(p.AuxEnvLevel[s], level);
        Lanes(p.EnvCurve[s], 5);
        Lanes(p.AuxEnvCurve[s], 5);
        Lanes(p.EnvCurveLimit[s], 1.0f);
        Lanes(p.AuxEnvCurveLimit[s], 1.0f);
        Lanes(p.EnvStep[s], step);
        Lanes(p.AuxEnvStep[s], step);
    }
    p.AuxEnvCurve[0][0] = kNoShape;
    Lanes(p.EnvQuantize, 8191);
    Lanes(p.AuxEnvQuantize, 8191);
    Lanes(p.EnvRelease, kAll);
    Lanes(p.AuxEnvRelease, kAll);
    Lanes(p.EnvSequence, kAll);
    Lanes(p.AuxEnvSequence, kAll);

    Lanes(p.LagCurveLimit, 1.0f);
    Lanes(p.LagLevel, 1.0f);
    Lanes(p.LagDepth, 1.0f);
    Lanes(p.LagQuantize, 8191);
    Lanes(p.SampleHoldTime, 0.25f);
    Lanes(p.SampleHoldLevel, 1.0f);
}

// Every route of every modulation matrix.
template <size_t R>
void RouteDefaults(float (&scale)[R][4], float (&mn)[R][4], float (&mx)[R][4], float (&curveLimit)[R][4],
                   float (&positive)[R][4], float (&negative)[R][4], float (&amount2)[R][4],
                   float (&shapeScale)[R][4], int32_t (&unipolar)[R][4]) {
    Rows(scale, 1.0f);
    Rows(mn, -kBig);
    Rows(mx, kBig);
    Rows(curveLimit, 1.0f);
    Rows(positive, 1.0f);
    Rows(negative, 1.0f);
    Rows(amount2, 1.0f);
    Rows(shapeScale, 1.0f);
    Rows(unipolar, kAll);
}

void MatrixDefaults(XPatch& p) {
    RouteDefaults(p.ModScale, p.ModMin, p.ModMax, p.ModCurveLimit, p.ModCurvePositive, p.ModCurveNegative,
                  p.ModAmount2, p.ModShapeScale, p.ModUnipolar);
    RouteDefaults(p.MidiModScale, p.MidiModMin, p.MidiModMax, p.MidiModCurveLimit, p.MidiModCurvePositive,
                  p.MidiModCurveNegative, p.MidiModAmount2, p.MidiModShapeScale, p.MidiModUnipolar);
    RouteDefaults(p.NoteModScale, p.NoteModMin, p.NoteModMax, p.NoteModCurveLimit, p.NoteModCurvePositive,
                  p.NoteModCurveNegative, p.NoteModAmount2, p.NoteModShapeScale, p.NoteModUnipolar);
    Lanes(p.OffModScale, 1.0f);
    Lanes(p.OffModMin, -kBig);
    Lanes(p.OffModMax, kBig);
    Lanes(p.OffModCurveLimit, 1.0f);
    Lanes(p.OffModCurvePositive, 1.0f);
    Lanes(p.OffModCurveNegative, 1.0f);
    Lanes(p.OffModAmount2, 1.0f);
    Lanes(p.OffModShapeScale, 1.0f);
    Lanes(p.OffModUnipolar, kAll);
    Lanes(p.FXModScale, 1.0f);
    Lanes(p.FXModMin, -kBig);
    Lanes(p.FXModMax, kBig);
    Lanes(p.FXModCurveLimit, 1.0f);
    Lanes(p.FXModCurvePositive, 1.0f);
    Lanes(p.FXModCurveNegative, 1.0f);
    Lanes(p.FXModAmount2, 1.0f);
    Lanes(p.FXModShapeScale, 1.0f);
    Lanes(p.FXModUnipolar, kAll);
    p.MidiModSource[0][0] = -2;   // route 1: the modulation wheel
    p.MidiModSource[0][1] = -130; // route 2: channel aftertouch

    Lanes(p.ModifierConstant1, 1.0f);
    Lanes(p.ModifierConstant2, 1.0f);
    Lanes(p.TransModFilter, 1.0f);
    Lanes(p.AveragerMultiplier1, 0.5f);
    Lanes(p.AveragerMultiplier2, 0.5f);
    Lanes(p.AveragerUnipolar, kAll);
    Lanes(p.AuxAveragerMultiplier1, 0.5f);
    Lanes(p.AuxAveragerMultiplier2, 0.5f);
    Lanes(p.AuxAveragerUnipolar, kAll);
    Lanes(p.ControlModFactor, 1.0f);
    Lanes(p.ControlModSlicer, kAll);
    Lanes(p.NoteHigh, 127);
    Lanes(p.VelocityHigh, 127);
}

void ChorusDefaults(XPatch& p) {
    Half(p.ChorusDry, 0, 1.0f);
    Half(p.ChorusStereoWidth, 0, 1.0f);
    Half(p.ChorusMix1, 0, 1.0f);
    Half(p.ChorusMix2, 0, 1.0f);
    for (int r = 0; r < 2; ++r) {
        for (int l = 0; l < kLanes; ++l) {
            p.ChorusTime[r][l] = kChorusTimeDefaults[r][l];
            p.ChorusRate1[r][l] = kChorusRate1Defaults[r][l];
            p.ChorusRate2[r][l] = kChorusRate2Defaults[r][l];
            p.ChorusStartPhase1[r][l] = kChorusStartPhase1Defaults[r][l];
            p.ChorusStartPhase2[r][l] = kChorusStartPhase2Defaults[r][l];
        }
        Lanes(p.ChorusDepth1[r], 0.01f);
        Lanes(p.ChorusDepth2[r], 0.005f);
        Lanes(p.ChorusShapeLimit1[r], 1.0f);
        Lanes(p.ChorusShapeLimit2[r], 1.0f);
        Lanes(p.ChorusInterpolate[r], 1.0f);
        Lanes(p.ChorusLevel[r], 1.0f);
        p.Chorusize[r] = 1.0f;
        p.Choruspeed[r] = 1.0f;
    }
}

void EffectDefaults(XPatch& p) {
    Lanes(p.Threshold, 1.0f);
    ChorusDefaults(p);

    Lanes(p.DelayLevel, 1.0f);
    Lanes(p.DelayInterpolate, 1.0f);
    Lanes(p.DelayTime, 0.36f, 0.24f, 0.25f, 0.25f);
    Half(p.DelayFeedback, 0, 0.5f);
    Half(p.DelayDry, 0, 1.0f);
    Half(p.DelayLowPass, 0, 1.0f);
    Half(p.DelayLowPass, 1, 0.3f);
    Lanes(p.DelayLowPass2, 1.0f);
    Lanes(p.DelayStereoWidth, 1.0f);
    Lanes(p.DelayInput, 1.0f);
    Lanes(p.DelayMix, 1.0f);
    p.DelayLength = 1.0f;

    Lanes(p.PhaserRate, 0.1f);
    Lanes(p.PhaserShapeLimit, 1.0f);
    Lanes(p.PhaserFeedback, 0.5f);
    Half(p.PhaserDry, 0, 1.0f);
    Lanes(p.PhaserCenter, 1000.0f);
    Lanes(p.PhaserSpacing, 0.5f);
    Half(p.PhaserLowPass, 0, 1.0f);
    Half(p.PhaserLowPass, 1, 0.3f);
    Lanes(p.PhaserLowPass2, 1.0f);
    Lanes(p.PhaserStereoWidth, 1.0f);
    Lanes(p.PhaserInput, 1.0f);
    Lanes(p.PhaserMix, 1.0f);
    p.PhaserStages = 6;

    Lanes(p.ReverbDistance, 0.395f, 0.398f, 0.398f, 0.395f);
    Lanes(p.ReverbMod, 0.5f);
    Lanes(p.ReverbRate, 0.05f);
    Lanes(p.ReverbRandom, 0.5f);
    Lanes(p.ReverbSmooth, 0.999f);
    Half(p.ReverbInterpolate, 0, 1.0f);
    for (float* taps :
         {p.ReverbEarlyCombOut, p.AuxReverbEarlyCombOut, p.ReverbEarlyCombTapL, p.AuxReverbEarlyCombTapL,
          p.ReverbEarlyCombTapR, p.AuxReverbEarlyCombTapR, p.ReverbCombOut, p.AuxReverbCombOut,
          p.ReverbCombTapL, p.AuxReverbCombTapL, p.ReverbCombTapR, p.AuxReverbCombTapR, p.ReverbAllPassOut,
          p.AuxReverbAllPassOut, p.ReverbAllPassTapOut, p.AuxReverbAllPassTapOut})
        for (int i = 0; i < 16; ++i) taps[i] = 1.0f;
    Half(p.ReverbDry, 0, 1.0f);
    Lanes(p.ReverbRoomSize, 0.5f);
    Lanes(p.ReverbEarlyDelay, 0.25f);
    Lanes(p.ReverbEarlyDamp, 0.5f);
    Lanes(p.ReverbEarlyLate, 1.0f);
    Lanes(p.ReverbInputLate, 1.0f);
    Lanes(p.ReverbLowPass, 0.3f);
    Lanes(p.ReverbLowPass2, 1.0f);
    Lanes(p.ReverbReflections, 0.021f, 0.022f, 0.022f, 0.021f);
    Lanes(p.ReverbFeedback, 0.68f);
    Lanes(p.ReverbStereoWidth, 1.0f);
    Lanes(p.ReverbInput, 1.0f);
    Lanes(p.ReverbGain, 0.2f);
    Lanes(p.ReverbMix, 1.0f);
    Lanes(p.ReverbDensity, 0.1f);
    Lanes(p.ReverbStereoSpread, 0.5f);
    Lanes(p.ReverbEarlyDensity, 1.0f);
    Lanes(p.ReverbEarlyDiffuse, 1.0f);
    Lanes(p.ReverbEarlyStereoSpread, 0.5f);
    p.ReverbEarlyCombLines = 1;
    p.ReverbCombLines = 5;
    p.ReverbAllPassLines = 6;
    p.MatrixReverb = 16;
    All(p.TimeverbDryInput, 1.0f);
    All(p.TimeverbOutput, 1.0f);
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
    p.TimeverbCrossover = 200.0f;
    p.TimeverbDamp = 6000.0f;
    p.TimeverbFeedback = 0.6f;
    p.TimeverbLowTime = 3.0f;
    p.TimeverbMidTime = 2.0f;

    Lanes(p.SampleOscLoopLength, 1.0f);
    Lanes(p.SampleOscMix, kAll);
    Lanes(p.SampleOscSync, kAll);
    Lanes(p.GrainOscEnd, 1.0f);
    Lanes(p.GrainOscDuration, 0.01f);
    Lanes(p.GrainOscLength, 1.0f);
    Lanes(p.GrainOscFunction, 1);

    Lanes(p.VocoderMix, 1.0f);
    p.VocoderBandistrib = 15;
    p.VocoderMorphDistrib = 15;
    p.VocoderLowBand = 220.0f;
    p.VocoderHighBand = 8000.0f;
    p.VocoderMorphLowBand = 220.0f;
    p.VocoderMorphHighBand = 8000.0f;
    p.VocoderBandFilter = 0.1f;
    p.VocoderBandLink = 1.0f;
    p.VocoderMorphLink = 1.0f;
}

void PartWideDefaults(XPatch& p) {
    p.FXControlRate = 255;
    p.Oversample = 1;
    p.Upsample = 2;
    p.SampleFilter = 1;
    p.VolumeModFilter = 1;
    p.VolumeModSource = 12; // Env4, the amplifier envelope
    p.PlayNote = -1;
    p.AuxOscMode = 2;
    p.Volume = 1.0f;
    p.VolumeModAmount = 1.0f;
    p.VelocityScale = 1.0f;
    p.DCFilter = 0.0001f;
    p.FXBrightness = 1.0f;
    p.FXDCFilter = 0.0001f;
    p.Randomizator = 1.0f;
    p.Center = 60;
    p.Octave = -3;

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

    p.ArpClock = 2;
    p.ArpNotes = 16;
    p.ArpLength = 16;
    p.ArpRange = 1;
    p.ArpSort = 1;
    p.ArpNoteHigh = 127;
    p.ChordMemNoteHigh = 127;
    // The chord memory plays the key alone: entry 1 adds nothing and entry 2 ends the chord.
    for (int k = 1; k < 8; ++k) p.ChordMemNote[k] = 127;
    p.StepSeqLength = 8;
    p.StepSeqNoteHigh = 127;
    for (int s = 0; s < 32; ++s) {
        p.StepSeqClock[s] = 2;
        p.StepSeqGate[s] = 1.0f;
        p.StepSeqVelocity[s] = 100;
        for (int k = (s < 8 ? 1 : 0); k < 8; ++k) p.StepSeqNote[s][k] = 127;
    }
    for (auto& harmonics : p.GeneratorHarmonics) harmonics[1] = 1.0f;
}

} // namespace

void SetSoundDefaults(XPatch& p, int32_t mainMask, int32_t secondMask, uint32_t (*random)(uint32_t)) {
    OscDefaults(p);
    OperatorDefaults(p);
    MixerDefaults(p, random);
    FilterDefaults(p);
    ControlDefaults(p);
    MatrixDefaults(p);
    Lanes(p.MainMask, mainMask);
    Lanes(p.SecondMask, secondMask);
    EffectDefaults(p);
    PartWideDefaults(p);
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
