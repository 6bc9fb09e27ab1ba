#pragma once
// The sample oscillator's per-voice state: four lanes, lane n plays sample slot n. Positions,
// increments and loop bounds are doubles so that long samples keep sub-sample precision.
#include <cstdint>

namespace mv {

inline constexpr int kSampleSections = 4;

// The record places it right after the output lanes, so that its first field completes them to a
// signal (four lanes and the copy of lane 1).
struct alignas(16) XSampleOscBlock {
    float OutputLane1;
    alignas(16) double Position[4];  // in samples of the slot's playback data
    alignas(16) double Increment[4]; // samples per playback step, negative backwards
    alignas(16) double LoopLow[4];
    alignas(16) double LoopHigh[4];
    alignas(16) double LoopLength[4]; // 0 when the lane does not loop
    alignas(16) uint32_t SyncPhase[4];
    // Low-pass states: per section, the two states of each of its two biquads, four lanes each.
    alignas(16) float Filter[kSampleSections][4][4];
    alignas(16) float LevelMod[4]; // "SampleOsc1Level" ..
    alignas(16) float FMLevelMod[4];
    alignas(16) float StartMod[4];
    alignas(16) float LoopStartMod[4];
    alignas(16) float LoopLenMod[4];
};

} // namespace mv
