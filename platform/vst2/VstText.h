// Copies texts into buffers that the other side of the interface provides.
#pragma once

#include <cstddef>
#include <string_view>

namespace vst {

// Writes at most capacity - 1 bytes of text and a terminating zero; nothing for a null buffer or
// a capacity of 0. Never cuts a UTF-8 sequence in half. Returns the number of text bytes written.
size_t copyText(char* buffer, size_t capacity, std::string_view text);

// The text in a buffer that the other side filled, read up to the first zero or capacity bytes.
std::string_view readText(const char* buffer, size_t capacity);

} // namespace vst
