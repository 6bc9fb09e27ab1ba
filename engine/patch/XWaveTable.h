#pragma once
// Record-level layout of the wave-table descriptor and the contour point table. The builders
// that fill them belong to the voice DSP; the patch record only holds and releases them.
#include <cstdint>

namespace mv {

class XWaveMemory;

// One multi-level wave table: wave after wave, each wave its levels First..Last, each level
// Size + 1 floats (the last point repeats the first).
struct XWaveTable {
    int32_t Count;        // waves
    int32_t First;        // first level
    int32_t Last;         // last level (the full-band one)
    int32_t Log2Size;     // log2 of the wave size
    int32_t Size;         // points per wave
    int32_t LevelSpacing; // harmonics skipped between levels
    int32_t Capacity;     // bytes allocated for Data
    int32_t Static;       // non-zero: Data is never freed
    int32_t SinePhase;
    int32_t CommonNormalize;
    float* Data;
    // The descriptor owns its data exactly when RawBlock is set: a block of Owner's, taken with
    // TakeWaveBlock and given back to Owner by FreeWaveTableData, never to the heap.
    void* RawBlock;
    XWaveMemory* Owner;
};

// Gives the data the descriptor owns back to the memory that made it and leaves it empty;
// borrowed data (a contour read in place, a static table) is only let go.
void FreeWaveTableData(XWaveTable& table);

// A contour's points: room for 8,192 points and the repeated first point, plus one spare.
inline constexpr int kContourTableFloats = 8194;
struct alignas(16) XTable {
    float Points[kContourTableFloats];
};
using PXTable = XTable*;
static_assert(sizeof(XTable) >= kContourTableFloats * sizeof(float));

} // namespace mv
