/*
 * Finds a short message's length from its status byte and packs its bytes lowest first, so 90 3C
 * 64 becomes 0x643C90.
 */
#include "platform/midi/MidiPorts.h"

namespace midi {

int32_t shortMessageLength(uint8_t status) {
    // The mask matches C0 to DF, whatever the channel.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3; // program change and channel pressure: 2
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

uint32_t packShortMessage(const uint8_t* data, size_t size) {
    uint32_t packed = 0;
    for (size_t i = 0; i < size && i < 3; ++i) packed |= static_cast<uint32_t>(data[i]) << (8 * i);
    return packed;
}

} // namespace midi
