#pragma once
// Mapping of X11 keysyms to Windows virtual-key codes and to characters.
#include <cstdint>

namespace ui::x11 {

// 0 when the keysym has no key code.
int virtualKeyOf(uint32_t keysym);
// 0 when the keysym types no character.
char32_t characterOf(uint32_t keysym);
bool isKeypad(uint32_t keysym);

} // namespace ui::x11
