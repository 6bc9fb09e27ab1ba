#pragma once
// Numbering of parts, records and engines, part labels and the unison spread tables.
#include <cstdint>
#include <string>

#include "engine/patch/UnisonTable.h"

namespace mv {

// Engine e (1..4) holds parts e, e + 4, ...
inline int32_t EngineOfPart(int32_t n) {
    return ((n - 1) % 4) + 1;
}
inline int32_t EditorEngineButton(int32_t n) {
    return EngineOfPart(n > 16 ? n - 16 : n);
}
// 1-based record of part n; records are laid engine by engine.
inline int32_t PartRecordIndex(int32_t n, int32_t partsPerEngine) {
    return partsPerEngine * ((n - 1) % 4) + (n - 1) / 4 + 1;
}

// "MV-1" .. "MV-G", "KV-1" ..: port prefix and channel character.
std::string PartLabel(int32_t n);

} // namespace mv
