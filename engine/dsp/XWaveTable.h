#pragma once
// Wavetable descriptors and oscillator wave slots.
//
// Data layout: wave after wave; each wave holds its levels First..Last, each level Size + 1
// floats (the last point repeats the first). Level c of a band-limited wave holds the harmonics
// 1..H(c); the last level is the full-band wave.
#include <cstdint>

namespace mv {

struct XWaveTable {
    std::int32_t WaveCount = 0;
    std::int32_t First = 0; // first level
    std::int32_t Last = 0;  // last level
    std::int32_t Log2Size = 0;
    std::int32_t Size = 0;         // points per cycle
    std::int32_t LevelSpacing = 0; // harmonics skipped between levels
    std::int32_t Capacity = 0;     // bytes allocated for the data (part wavetables)
    std::int32_t Static = 0;       // non-zero: the data is not owned and never released
    std::int32_t SinePhase = 0;
    std::int32_t CommonNormalize = 0;
    float* Data = nullptr;
    void* RawBlock = nullptr; // block behind the data of a contour table, else null

    int LevelCount() const { return Last - First + 1; }
    // Floats of one wave (all its levels with guard points).
    std::int64_t WaveStride() const { return std::int64_t(LevelCount()) * (Size + 1); }
    float* Wave(int w) const { return Data + std::int64_t(w) * WaveStride(); }
    float* Level(int w, int level) const { return Wave(w) + std::int64_t(level - First) * (Size + 1); }
};

struct XWaveSlot {
    std::int32_t Levels = 0;
    std::int32_t Log2Size = 0;
    std::int32_t Size = 0;
    float* Data = nullptr; // first level of the frame; the others follow
};

} // namespace mv
