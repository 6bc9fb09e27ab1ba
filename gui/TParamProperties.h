#pragma once
// TParamProperties: the record whose address the embedding interface hands out for a registered
// parameter (44 bytes in 32-bit builds). It is filled on the first request and then kept.
#include <cstddef>
#include <cstdint>

namespace mv {

struct TParamProperties {
    int32_t PropertiesKind; // 1 button, 2 list, 3 continuous; 0 = not filled yet
    float Minimum;
    float Maximum;
    float LimitMinimum;
    float LimitMaximum;
    int32_t IntMinimum;
    int32_t IntMaximum;
    int32_t IntLimitMinimum;
    int32_t IntLimitMaximum;
    const char* Items;     // item captions, one per line; never null for lists and buttons
    const void* ItemOwner; // the owner of the text Items points at (opaque to readers)
};
static_assert(offsetof(TParamProperties, Items) == 36 || sizeof(void*) == 8);
static_assert(sizeof(void*) != 4 || sizeof(TParamProperties) == 44);

// The one record every button binding shares: kind 1, 0..1, items "Off" and "On".
const TParamProperties& ButtonProperties();

} // namespace mv
