#pragma once
// Colours are the settings' numbers: 0x00BBGGRR, red in the low byte. Pixels of a Bitmap are stored
// as 0x00RRGGBB, the order 24-bit true-colour displays use, so presenting needs no conversion.
#include <cstdint>

namespace ui {

using Color = uint32_t;

namespace colors {
constexpr Color Black = 0x000000;
constexpr Color White = 0xFFFFFF;
constexpr Color Red = 0x0000FF;
constexpr Color Lime = 0x00FF00;
constexpr Color Blue = 0xFF0000;
constexpr Color Yellow = 0x00FFFF;
constexpr Color Gray = 0x808080;
constexpr Color Silver = 0xC0C0C0;
constexpr Color Face = 0xF0F0F0;   // the system's button face
constexpr Color Shadow = 0xA0A0A0; // the system's button shadow
constexpr Color Highlight = 0xD77800;
constexpr Color Info = 0xE1FFFF; // hint background
} // namespace colors

constexpr uint32_t toPixel(Color c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr Color fromPixel(uint32_t p) {
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}
constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}

} // namespace ui
