#pragma once
// A part's private system-exclusive parameter message, decoded: the address (a registered name, or
// a direct voice address when the first byte is below 0x20) and a six-byte value record, a type
// byte and five 7-bit groups, least significant first. The bytes come from outside (a sequencer, a
// MIDI port): every length is checked, every group byte masked to 7 bits and the value built in 32
// unsigned bits, so no message reads past its end or overflows.
#include <cstdint>
#include <string>

namespace mv {

struct XParameterMessage {
    bool Valid = false;  // a complete message of a known type
    bool Direct = false; // a direct voice address (Index, Voice) rather than a name
    std::string Name;
    int32_t Index = 0, Voice = 0;
    uint8_t Type = 0; // 'I' or 'S'
    uint32_t Raw = 0; // g1 + g2 * 2^7 + ... + g5 * 2^28, modulo 2^32
    int32_t Integer = 0;
    float Float = 0.0f;
};

XParameterMessage DecodeParameterMessage(int32_t length, const uint8_t* payload);

} // namespace mv
