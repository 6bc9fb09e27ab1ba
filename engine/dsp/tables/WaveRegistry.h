#pragma once
// Index registries of the curves and shapes that envelopes, LFOs, modulation curves and shapers
// read. Bases are gather offsets (floats from the table set's origin); an entry that is not
// filled keeps Filled 0 and must not be gathered from.
#include <cstdint>

#include "engine/patch/GatherOrigin.h"

namespace mv {

constexpr int kRegistryEntries = 2048;
// The table covers 0..1: curves are applied to |x| and the sign is put back.
constexpr std::int32_t kRegistrySignFlag = INT32_MIN;

inline bool RegistryIndexValid(int index) {
    return index >= 0 && index < kRegistryEntries;
}

struct XWaveRegistry {
    GatherOffset Base[kRegistryEntries] = {};
    std::int32_t Flag[kRegistryEntries] = {};
    std::int32_t Length[kRegistryEntries] = {};
    float Offset[kRegistryEntries] = {}; // added to the input: 0 or 1
    float Scale[kRegistryEntries] = {};  // position per unit input
    std::uint8_t Filled[kRegistryEntries] = {};

    bool Has(int index) const { return RegistryIndexValid(index) && Filled[index]; }
};

// CurveWaveRegistry and LfoWaveRegistry: base and length - 1 (lengths of 1 stay 1).
struct XCurveRegistry {
    GatherOffset Base[kRegistryEntries] = {};
    float LengthMinus1[kRegistryEntries] = {};
    std::uint8_t Filled[kRegistryEntries] = {};

    bool Has(int index) const { return RegistryIndexValid(index) && Filled[index]; }
};

struct XShaperRegistry {
    GatherOffset Base[kRegistryEntries] = {};
    std::int32_t Length[kRegistryEntries] = {};
    float Scale[kRegistryEntries] = {};
    std::uint8_t Filled[kRegistryEntries] = {};

    bool Has(int index) const { return RegistryIndexValid(index) && Filled[index]; }
};

} // namespace mv
