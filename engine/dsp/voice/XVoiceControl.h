#pragma once
// The voice record's control blocks: LFOs, envelopes, lag, sample-and-hold and the state of the
// modulation matrices. Every group is four lanes (lane n is module n, or route n of a row group);
// "input" fields are modulation destinations, written only by the matrices and direct
// modulation, and read by the control stages beside the patch's keys. Sliced outputs carry the
// increment the render steps add between control ticks.
#include <cstdint>

namespace mv {

inline constexpr int kEnvStageCount = 11;    // stages 0..9 and the terminal stage 10
inline constexpr int kEnvModStages = 10;     // stages with rate and level inputs
inline constexpr int32_t kEnvStageUnit = 16; // XVoice::EnvStage holds stage x 16
inline constexpr int32_t kEnvReleaseStage = 8 * kEnvStageUnit;
inline constexpr int32_t kEnvEndStage = 10 * kEnvStageUnit;
// The direct-modulation targets, in the order of the direct inputs.
enum XDirectTarget : int {
    kDirectOsc,
    kDirectAuxOsc,
    kDirectFilterB,
    kDirectFilterA,
    kDirectComb,
    kDirectAmplifier,
    kDirectTargets
};

// One group of four LFOs beside its phase, increment and sync pulse (the head fields).
struct alignas(16) XLfoBlock {
    alignas(16) uint32_t FlipSign[4]; // sign bit set in lanes whose waveform is inverted this cycle
    alignas(16) float PhaseInput[4];  // added to the increment
    alignas(16) float RateInput[4];   // scales the increment
    alignas(16) float LevelInput[4];
    alignas(16) float RandomInput[4];
    alignas(16) float SkewInput[4];
    alignas(16) float StartPhaseInput[4];
    alignas(16) float ResetInput[4];
    alignas(16) float Trigger[4]; // a gate: below 1.0 the phase stands still
    alignas(16) float FadeProgress[4];
    alignas(16) float FadeIncrement[4];
    alignas(16) float SmoothState[4];
    alignas(16) float RandomValue[4]; // the random value of the current cycle
    alignas(16) float DepthInput[4];
    alignas(16) float Output[4];   // "LFO1".."LFO4"
    alignas(16) float MW[4];       // output x mod wheel
    alignas(16) float Pressure[4]; // output x channel pressure
    alignas(16) float SliceIncrement[4];
};

// One group of four multi-stage envelopes beside its stage (the head field).
struct alignas(16) XEnvBlock {
    alignas(16) float Rate[4];     // of the current stage, per second (or per whole note)
    alignas(16) float Position[4]; // 0..1 within the stage
    alignas(16) float Increment[4];
    alignas(16) float PhaseInput[4];
    alignas(16) float RateInput[4];
    alignas(16) float ResetInput[4];
    alignas(16) float Sync[4]; // 1.0 at the tick a stage ends
    alignas(16) float Trigger[4];
    alignas(16) float PositionScale[4]; // of the current stage's curve
    alignas(16) float CurveSize[4];     // its highest position
    alignas(16) float Span[4];
    alignas(16) float Start[4];
    alignas(16) float Span2[4];
    alignas(16) float Start2[4];
    alignas(16) float SmoothState[4];
    alignas(16) float DepthInput[4];
    alignas(16) float Output[4]; // "Env1".."Env4 [AmpEG]"
    alignas(16) float Half[4];   // the second output "Env1/2"..
    alignas(16) float PreDepth[4];
    alignas(16) float MW[4];
    alignas(16) float Pressure[4];
    alignas(16) float SliceIncrement[4];    // of the output
    alignas(16) float PreSliceIncrement[4]; // of the level before depth
    alignas(16) float HalfSliceIncrement[4];
    alignas(16) int32_t CurveBase[4];                    // of the current stage
    alignas(16) float StageRateInput[kEnvModStages][4];  // "Env1Rate0".."Env4Rate9"
    alignas(16) float StageLevelInput[kEnvModStages][4]; // "Env1Level0".."Env4Level9"
};

struct alignas(16) XLagBlock {
    alignas(16) float Position[4];
    alignas(16) float Increment[4];
    alignas(16) float PhaseInput[4];
    alignas(16) float RateInput[4];
    alignas(16) float ResetInput[4];
    alignas(16) float Sync[4];
    alignas(16) float Trigger[4];
    alignas(16) float SmoothState[4];
    alignas(16) float LevelInput[4];
    alignas(16) float DepthInput[4];
    alignas(16) float Output[4];     // "Lag1".."Lag4"
    alignas(16) float DeltaPitch[4]; // "~DeltaPitch": the glide ratio of the note, or 1.0
    alignas(16) float SliceIncrement[4];
};

struct alignas(16) XSampleHoldBlock {
    alignas(16) float Phase[4];
    alignas(16) float Increment[4];
    alignas(16) float PhaseInput[4];
    alignas(16) float RateInput[4];
    alignas(16) float ResetInput[4];
    alignas(16) float Sync[4];
    alignas(16) float Trigger[4];
    alignas(16) float SmoothState[4];
    alignas(16) float LevelInput[4];
    alignas(16) float Held[4];
    alignas(16) float Output[4]; // "SampleHold1".."SampleHold4"
};

// The per-route state of a matrix of N row groups that the route bindings (XRouteGroup) do not
// hold: the amount inputs ("ModMatrix1Amount" ...), smoothing and fade.
template <int N>
struct alignas(16) XRowState {
    alignas(16) float AmountInput[N][4];
    alignas(16) float SmoothState[N][4];
    alignas(16) float FadeProgress[N][4]; // "ModMatrix1Fader" ..
    alignas(16) float FadeIncrement[N][4];
};

struct alignas(16) XMatrixBlock {
    // Direct modulation: the inputs "Osc1Mod", "AuxOsc1Mod", "FilterB1Mod", "FilterA1Mod",
    // "Comb1Mod", "Amplifier1Mod" (order of XDirectTarget) and what each last added. The filter
    // control reads the two filter inputs as a cutoff term of their own.
    alignas(16) float DirectInput[kDirectTargets][4];
    alignas(16) float DirectApplied[kDirectTargets][4];
    XRowState<8> Mod;
    XRowState<4> MidiMod;
    XRowState<4> NoteMod;
    XRowState<1> OffMod;
    alignas(16) float ControlNoise[4]; // "ControlNoise1".."ControlNoise4", drawn at note-on
};

} // namespace mv
