#pragma once
// Formulas of the built-in wave data: a saw-like "analog" cycle and single-cycle frame sets that
// morph through band-limited shapes (pulse widths, synced saws, formants, vowels, odd/even
// spectra, trapezoids, bells, combs and seeded additive spectra).
#include <vector>

namespace wavegen {

// One cycle of the stored analog saw: 8,815 points and 5 repeating its start.
std::vector<float> AnalogSawCycle();

// Frame `frame` of `frames` of the given family (0..9) and variant (0..1), `points` points,
// built from harmonics 1..points/2 - 1 so every frame is band-limited for its size.
std::vector<float> Frame(int family, double variant, int frame, int frames, int points);

// Every float of the stored data in the engine's layout (engine/dsp/StoredWaveLayout.h).
std::vector<float> AllStoredWaves();

} // namespace wavegen
