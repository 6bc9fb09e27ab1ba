/*
 * Bounds text copies to and from host buffers by their capacity.
 */
#include "platform/vst2/VstText.h"

#include <cstring>

namespace vst {

size_t copyText(char* buffer, size_t capacity, std::string_view text) {
    if (buffer == nullptr || capacity == 0) return 0;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // Capacity 4 and the four bytes of "abé" start with n = 3; byte 3 continues the "é", so n
    // drops to 2 and "ab" is written.
    if (n < text.size()) {
        // Step back over continuation bytes so a cut falls between characters.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

std::string_view readText(const char* buffer, size_t capacity) {
    if (buffer == nullptr) return {};
    const void* end = std::memchr(buffer, 0, capacity);
    return {buffer, end ? static_cast<size_t>(static_cast<const char*>(end) - buffer) : capacity};
}

} // namespace vst
