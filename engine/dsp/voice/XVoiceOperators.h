#pragma once
// The FM operator block of the voice record: two groups of four operators (operators 1..4, then
// 5..8), each operator one lane, followed by the operator sums. "Mod" inputs are written by the
// modulation matrices; the routines add them to the patch key of the same name. The wave bases,
// FM input pointers and curve bindings live in the voice's bindings (XVoiceBindings).
#include <cstdint>

#include "engine/dsp/voice/XVoiceKernel.h"

namespace mv {

struct alignas(16) XOpGroup {
    alignas(16) int32_t FrameBase[4]; // gather base of the band-limited frame in use
    alignas(16) uint32_t Phase[4];
    alignas(16) int32_t Increment[4];
    alignas(16) uint32_t FopModPhase[4];
    alignas(16) int32_t FopModIncrement[4];
    alignas(16) uint32_t FopSyncPhase[4];
    alignas(16) int32_t FopSyncIncrement[4];
    alignas(16) float BaseFreq[4]; // Hz from note-on
    alignas(16) float PitchMod[4];
    alignas(16) float FMLevel1Mod[4];
    alignas(16) float FMLevel2Mod[4];
    alignas(16) float PrevInput2[4];
    alignas(16) float FMRouteMod[4][4]; // [destination][source]
    alignas(16) float StartPhaseMod[4];
    XSignal Output; // "Operator1" ..
    alignas(16) float Amp[4];
    alignas(16) float LevelMod[4];
    alignas(16) float GainMod[4];
    alignas(16) float CarrierMix[4];
    alignas(16) float CarrierMod[4];
    XSignal Env; // "Operator1Env" ..
    XSignal FM;  // "Operator1FM" ..
    alignas(16) float FMExtra[4];
    alignas(16) float StrengthMod[4];
    alignas(16) float WidthMod[4];
    alignas(16) float CenterMod[4];
    alignas(16) float BandwidthMod[4];
    // Envelope state.
    alignas(16) float EnvStageRate[4];
    alignas(16) float EnvPhase[4]; // "Operator1EnvPhase" ..
    alignas(16) float EnvRateMod[4];
    alignas(16) float EnvStageScale[4];
    alignas(16) float EnvStageSize[4];
    alignas(16) float EnvDelta[4];
    alignas(16) float EnvFrom[4];
    alignas(16) float EnvSliceIncrement[4];
    // Note-on values.
    alignas(16) float RateFactor[4];
    alignas(16) float KeyLeft[4];
    alignas(16) float KeyRight[4];
    alignas(16) float VelocityFactor[4];
    alignas(16) int32_t EnvStage[4]; // 16 x stage
    alignas(16) int32_t EnvCurve[4]; // gather base of the current stage's curve
};

struct alignas(16) XOperatorBlock {
    XOpGroup Group[2];
    alignas(16) float Operators[4]; // "Operators": the total, all lanes equal
    alignas(16) float SumLow[4];    // "Operators[1..4]"
    alignas(16) float SumHigh[4];   // "Operators[5..8]"
};

} // namespace mv
