/*
 * Splits a message into address and value, filling the result as it goes, so one that breaks off
 * early comes back partly filled with Valid still false.
 */
#include "engine/editor/form/EditorParameterMessage.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace mv {

namespace {

constexpr size_t kRecordBytes = 6;
constexpr size_t kDirectAddressBytes = 3;

} // namespace

XParameterMessage DecodeParameterMessage(int32_t length, const uint8_t* payload) {
    XParameterMessage m;
    if (payload == nullptr || length <= 0) return m;
    const auto n = size_t(length);
    size_t record = 0;
    if (payload[0] < 0x20) {
        if (n < kDirectAddressBytes + kRecordBytes) return m;
        m.Direct = true;
        // The first byte is below 32 here, so the index stays within 0 to 4095; bytes 2 and 5 give
        // 261.
        m.Index = int32_t(payload[0]) * 128 + int32_t(payload[1] & 127);
        m.Voice = payload[2];
        record = kDirectAddressBytes;
    } else {
        // The search ends at n, so a name without its closing zero is refused.
        const void* zero = std::memchr(payload, 0, n);
        if (zero == nullptr) return m;
        const auto nameLength = size_t(static_cast<const uint8_t*>(zero) - payload);
        m.Name.assign(reinterpret_cast<const char*>(payload), nameLength);
        record = nameLength + 1;
    }
    // Bytes after the record are ignored.
    if (record + kRecordBytes > n) return m;
    m.Type = payload[record];
    uint32_t raw = 0;
    // Group 5 enters first and ends highest, its top three bits shifted out; g1 = 1, g2 = 2 and
    // the rest 0 give 257.
    for (size_t g = 5; g >= 1; --g) raw = (raw << 7) | (payload[record + g] & 127u);
    m.Raw = raw;
    if (m.Type == 'I') {
        m.Integer = std::bit_cast<int32_t>(raw);
        m.Float = float(m.Integer);
    } else if (m.Type == 'S') {
        m.Float = std::bit_cast<float>(raw);
        // Trunc of the float where an int32 holds it; 0 for NaN, infinities and what lies beyond.
        m.Integer =
            std::isfinite(m.Float) && std::fabs(m.Float) < 2147483648.0f ? int32_t(std::trunc(m.Float)) : 0;
    } else {
        return m;
    }
    m.Valid = true;
    return m;
}

} // namespace mv
