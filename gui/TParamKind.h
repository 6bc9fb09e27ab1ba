#pragma once
// The storage type of a bound field, and the entry mode of the value edits.
#include <cstdint>

namespace mv {

enum class TParamKind : uint8_t {
    SingleSingle = 0,   // a float
    SingleInteger = 1,  // a float that holds a whole number
    IntegerInteger = 2, // an int32
    IntegerByte = 3,    // unsigned 8 bits
    IntegerShort = 4,   // unsigned 16 bits
};

// Entry modes whose values are whole numbers.
inline bool IsIntegerEntry(TParamKind k) {
    return k == TParamKind::IntegerInteger || k == TParamKind::IntegerByte || k == TParamKind::IntegerShort;
}

} // namespace mv
