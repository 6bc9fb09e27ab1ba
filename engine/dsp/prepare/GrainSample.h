#pragma once
// Granular re-synthesis of a slot's sample into a buffer the sample oscillator plays: grains of a
// step cut from a span of the sample, read with a swept speed and a tapered fade, stretched by
// repetition and overlap-added into a circular buffer. Built once when the slot is prepared, on
// the loading or editor thread; nothing here runs on the audio path.
#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int kWindowTables = 9;
inline constexpr int kWindowPoints = 8193;
// The most samples a grain buffer, and a single grain, may hold (beyond it the build fails).
inline constexpr std::int64_t kMaxGrainSamples = std::int64_t(1) << 26;

// The nine window shapes ("None", "Blackman", "Hamming", "Hann", "Nuttall", "Blackman-Nuttall",
// "Blackman-Harris", "FlatTop", "Sine") over 0..pi/2, built once per process.
const float* WindowTable(int index);
// The taper gain of table a (0..8; others read table 0) with width b at position c in 0..1.
float GrainWindowGain(int a, float b, float c);
// Builds slot 1..4's grain buffer and publishes it; a failed build empties the slot. False then.
bool BuildGrainSample(XPatch& patch, int slot);

} // namespace mv
