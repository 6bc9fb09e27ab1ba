/*
 * Splits part numbers into ranges, each with its own prefix and channel offset.
 */
#include "engine/core/PartNumbers.h"

namespace mv {

std::string PartLabel(int32_t n) {
    const char* prefix = "MV-";
    int32_t channel = n;
    if (n >= 17 && n <= 24) {
        prefix = "KV-";
        channel = n - 16;
    } else if (n >= 25 && n <= 40) {
        prefix = "DV-";
        channel = n - 24;
    } else if (n >= 41 && n <= 48) {
        prefix = "KV-";
        // KV channels continue after parts 17 to 24: 41 gives 9, 48 gives 16, written G.
        channel = n - 32;
    }
    char c = channel <= 9 ? char('0' + channel) : char('A' + channel - 10);
    return std::string(prefix) + c;
}

} // namespace mv
