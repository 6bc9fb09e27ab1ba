#pragma once
// Oscillator wave slots and the layout arithmetic of wave-table descriptors.
//
// Data layout of an XWaveTable: wave after wave; each wave holds its levels First..Last, each
// level Size + 1 floats (the last point repeats the first). Level c of a band-limited wave holds
// the harmonics 1..H(c); the last level is the full-band wave. A descriptor owns its data exactly
// when RawBlock is set.
#include <cstdint>

#include "engine/patch/XWaveTable.h"

namespace mv {

struct XWaveSlot {
    std::int32_t Levels = 0;
    std::int32_t Log2Size = 0;
    std::int32_t Size = 0;
    float* Data = nullptr; // first level of the frame; the others follow
};

inline int LevelCount(const XWaveTable& t) {
    return t.Last - t.First + 1;
}
// Floats of one wave: all its levels with their guard points.
inline std::int64_t WaveStride(const XWaveTable& t) {
    return std::int64_t(LevelCount(t)) * (t.Size + 1);
}
inline float* WaveData(const XWaveTable& t, int w) {
    return t.Data + std::int64_t(w) * WaveStride(t);
}
inline float* LevelData(const XWaveTable& t, int w, int level) {
    return WaveData(t, w) + std::int64_t(level - t.First) * (t.Size + 1);
}

} // namespace mv
