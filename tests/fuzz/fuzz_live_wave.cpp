// Live-set wave files from anywhere: chunks and sizes may claim anything; what is read is what the
// file holds.
#include "host/app/LiveWave.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dv::LiveWaveData wave;
    if (!dv::ReadLiveWave(std::span<const uint8_t>(data, size), wave)) return 0;
    if (wave.Frames() <= 0 || wave.Left.size() != wave.Right.size()) __builtin_trap();
    if (wave.Left.size() * 2 > size) __builtin_trap(); // at least one byte per sample
    return 0;
}
