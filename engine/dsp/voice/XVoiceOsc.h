#pragma once
// The oscillator and aux-oscillator blocks of the voice record. The phases, increments and the
// oscillator sum stay at the head of XVoice (the idle advance and the binding read them); these
// blocks hold the rest of each module's per-voice state.
//
// Every group is four lanes: lane n is oscillator n of the patch. Phases are unsigned 32-bit
// fractions of a cycle that wrap; increments and offsets are signed 32-bit phase steps. "Mod"
// fields are modulation inputs: the matrices write them through the destination ids and the
// oscillator routines add them to the patch key of the same name (the key's effective value).
// Table bases are floats counted from the gather origin: the main oscillator's current, latched
// and previous bases live in the voice's bindings (XVoiceBindings), which renew them whenever
// the part's waves change.
#include <cstdint>

#include "engine/dsp/voice/XVoiceKernel.h"

namespace mv {

struct alignas(16) XOscBlock {
    alignas(16) uint32_t StepPhase[4];          // the phase at the step's start (hyper members)
    alignas(16) int32_t NextFrameOffset[4];     // bracket members: the next frame of the current table
    alignas(16) int32_t PrevNextFrameOffset[4]; // and of the previous table
    alignas(16) int32_t SyncIncrement[4];       // the sync phase's step (a 31-bit counter)
    alignas(16) int32_t SyncMasterIncrement[4]; // the master's increment, copied at every control tick
    alignas(16) uint32_t SyncPhase[4];          // "Osc1SyncPhase" ..
    alignas(16) int32_t FmIncrement[4];         // frequency modulation, added to the next phase step
    alignas(16) int32_t PmOffset[4];            // phase modulation, added to the read phase
    alignas(16) float BaseFrequency[4];         // Hz at note-on, semitone, detune and fixed frequency in
    alignas(16) float TrackedFrequency[4];      // the note's frequency alone
    alignas(16) float PitchMod[4];              // "Osc1Pitch" ..
    alignas(16) float Track[4];                 // "~Osc1Track" ..: octaves from the centre note
    alignas(16) float TrackLow[4];
    alignas(16) float TrackHigh[4];
    alignas(16) float SyncMod[4];
    alignas(16) float WavePosMod[4];
    alignas(16) float WaveIndexMod[4];
    alignas(16) float CrossfadePosition[4]; // 0 just after a table change, 1 when complete
    alignas(16) float FrameWeight[4];       // bracket weights: current frame, next frame,
    alignas(16) float NextFrameWeight[4];   // previous table's frame and its next frame
    alignas(16) float PrevFrameWeight[4];
    alignas(16) float PrevNextFrameWeight[4];
    alignas(16) float XFadeMod[4];
    alignas(16) float PWMod[4];
    alignas(16) float FMLevel1Mod[4];
    alignas(16) float FMLevel2Mod[4];
    alignas(16) float PrevFMInput2[4];
    alignas(16) float StartPhaseMod[4];
    alignas(16) float SkewMod[4];
    alignas(16) float WaveState[4]; // the three leaky integrators of the shaping stage
    alignas(16) float PulseState[4];
    alignas(16) float RampState[4];
    alignas(16) float WaveLevelMod[4];
    alignas(16) float WaveShapeMod[4];
    alignas(16) float WaveSigma1Mod[4];
    alignas(16) float WaveSigma2Mod[4];
    alignas(16) float PulseLevelMod[4];
    alignas(16) float PulseShapeMod[4];
    alignas(16) float PulseSigma1Mod[4];
    alignas(16) float PulseSigma2Mod[4];
    alignas(16) float RampLevelMod[4];
    alignas(16) float RampShapeMod[4];
    alignas(16) float TrianglePrevious[4];
    alignas(16) float TriangleGain[4];
    alignas(16) float TriangleNorm[4];
    alignas(16) float Output[4];   // "Osc1Output" ..: the shaped wave before the level
    alignas(16) float Sequence[4]; // "Osc1Sequence" ..: whole cycles since the note started
    alignas(16) float LevelMod[4];
    XSignal FM; // "Osc1FM" ..
    alignas(16) float FMExtra[4];
    alignas(16) float Thermal[4]; // the drift generator's smoothed noise
    alignas(16) float Drift[4];   // "Osc1Drift" ..
    alignas(16) float SuperTuneMod[4];
    alignas(16) float SuperCrossMod[4];
    alignas(16) float SuperCross[4];   // the super members' cross amount of this control tick
    alignas(16) float HyperDcState[4]; // the hyper members' DC blocker
    alignas(16) float HyperDcCoefficient[4];
    alignas(16) float HyperSyncPeriod[4];     // HyperSync: sub-steps per sync-master cycle, or 0
    alignas(16) float HyperSyncLine[2][9][4]; // HyperSync: the half-band delay line of each saw
};

struct alignas(16) XAuxOscBlock {
    alignas(16) int32_t TableBase[4]; // the level in use, from the bound table at every control tick
    alignas(16) int32_t SyncIncrement[4];
    alignas(16) int32_t SyncMasterIncrement[4];
    alignas(16) uint32_t SyncPhase[4]; // "AuxOsc1SyncPhase" ..
    alignas(16) int32_t FmIncrement[4];
    alignas(16) int32_t PmOffset[4];
    alignas(16) float BaseFrequency[4];
    alignas(16) float TrackedFrequency[4];
    alignas(16) float PitchMod[4]; // "AuxOsc1Pitch" ..
    alignas(16) float Track[4];
    alignas(16) float TrackLow[4];
    alignas(16) float TrackHigh[4];
    alignas(16) float FMLevel1Mod[4];
    alignas(16) float FMLevel2Mod[4];
    alignas(16) float PrevFMInput2[4];
    XSignal Signal; // "AuxOsc1" ..
    alignas(16) float LevelMod[4];
    XSignal FM; // "AuxOsc1FM" ..
    alignas(16) float FMExtra[4];
    alignas(16) float PWMod[4];
    alignas(16) float SyncMod[4];
    alignas(16) float MorphMod[4];
    alignas(16) float MorphPWMod[4];
    alignas(16) float StartPhaseMod[4];
    alignas(16) float SkewMod[4];
    alignas(16) float SawState[4];
    alignas(16) float PulseState[4];
    alignas(16) float RampState[4];
    alignas(16) float SawLevelMod[4];
    alignas(16) float SawShapeMod[4];
    alignas(16) float SawSigma1Mod[4];
    alignas(16) float SawSigma2Mod[4];
    alignas(16) float PulseLevelMod[4];
    alignas(16) float PulseShapeMod[4];
    alignas(16) float PulseSigma1Mod[4];
    alignas(16) float PulseSigma2Mod[4];
    alignas(16) float RampLevelMod[4];
    alignas(16) float RampShapeMod[4];
    alignas(16) float FeedbackA[4]; // the saw's two feedback memories
    alignas(16) float FeedbackB[4];
    alignas(16) float TriangleGain[4];
    alignas(16) float DcOffset[4]; // the feedback's DC term
    alignas(16) float DcState[4];
    alignas(16) float OutputGain[4];
    alignas(16) float AmountA[4]; // feedback amounts
    alignas(16) float AmountB[4];
    alignas(16) float FormantFeedGain[4];
    alignas(16) float FormantGain[4];
    alignas(16) float FormantFeedMod[4]; // "FormantOsc1Feed" ..
    alignas(16) float FormantPeakMod[4];
    alignas(16) float Thermal[4];
    alignas(16) float Drift[4]; // "AuxOsc1Drift" ..
    alignas(16) float SuperTuneMod[4];
    alignas(16) float SuperCrossMod[4];
    alignas(16) float SuperCross[4];
    alignas(16) float HyperDcState[4];
    alignas(16) float HyperDcCoefficient[4];
    alignas(16) float HyperOutputScale[4]; // the level times the hyper saw's output scale
    alignas(16) float HyperSyncPeriod[4];
    alignas(16) float HyperSyncLine[2][9][4];
};

// The aux oscillator's morph mode: the running autocorrelation of the kernel's signal (lags
// 0..127, then 128 groups the start clears with them), the input ring and the output ring the
// grains are added into; the ring position is among the voice's globals.
inline constexpr int kMorphLags = 128;
inline constexpr int kMorphRing = 256;

struct alignas(16) XAuxMorphBlock {
    alignas(16) float Lag[2 * kMorphLags][4];
    alignas(16) float Input[kMorphRing][4];
    alignas(16) float Output[kMorphRing][4];
};

} // namespace mv
