#pragma once
// The built-in multi-level saws: level c holds harmonics 1..c, c = 1..maxWindow, 8,192 points.
#include <cstdint>

#include "engine/dsp/tables/XWaveSlot.h"

namespace mv {

class XWaveMemory;

constexpr int kAnalogSawLength = 8815; // stored cycle; 5 further samples repeat its start

// "Digital Saw": the integral of a Dirichlet kernel, band-limited level by level.
void BuildBandlimitedTable(XWaveTable& table, XWaveMemory& memory, int maxWindow);
// "Analog Saw": the stored cycle resampled to 8,192 points; each level starts at its first
// upward zero crossing.
void BuildBandlimitedTableFromData(XWaveTable& table, XWaveMemory& memory, int maxWindow,
                                   const float* analogSawCycle);

// Floats a saw of maxWindow levels takes; the builders below fill a block of that many.
std::int64_t BandlimitedTableFloats(int maxWindow);
void BuildBandlimitedTable(XWaveTable& table, float* data, int maxWindow);
void BuildBandlimitedTableFromData(XWaveTable& table, float* data, int maxWindow,
                                   const float* analogSawCycle);
// The descriptor alone, its data still to be built.
void DescribeBandlimitedTable(XWaveTable& table, float* data, int maxWindow);

} // namespace mv
