#pragma once
// The built-in cycles and frame sets the wave tables are built from. They are substitutes made
// by tools/wavegen from documented formulas and embedded in the library at build time.
#include "engine/dsp/tables/StoredWaveLayout.h"

namespace mv {

struct XStoredWaveData {
    const float* AnalogSawCycle = nullptr; // 8,815 points + 5 repeating the start
    const float* FrameSet46 = nullptr;     // 33 frames x 128
    const float* FrameSet47 = nullptr;     // 33 frames x 128
    const float* FrameSet300 = nullptr;    // 300 frames x 128
    const float* FrameSet256 = nullptr;    // 256 frames x 256
    const float* FrameSet95 = nullptr;     // 95 frames x 128
    const float* Banks = nullptr;          // 128 sets of 61 frames x 128

    // The 61 frames of a bank id (6..45, 800..887), or null.
    const float* BankSet(int id) const {
        const int set = stored_waves::BankSetOfId(id);
        return set < 0 ? nullptr : Banks + set * stored_waves::kBankSetFloats;
    }
};

// Throws std::runtime_error when the embedded data does not match the layout.
const XStoredWaveData& StoredWaveData();

} // namespace mv
