/*
 * Turns a virtual key code and the held modifiers into the character typed on a US keyboard
 * layout, or 0 when there is none.
 */
#include "platform/ui/Keys.h"

namespace ui {

char32_t charOfKey(int key, ShiftState s) {
    const bool sh = s & shift::Shift;
    if (key >= 'A' && key <= 'Z') {
        // Ctrl with a letter gives the control codes 1 to 26, so Ctrl+C is 3, whether or not Shift
        // or Alt is also held.
        if (s & shift::Ctrl) return char32_t(key - 'A' + 1);
        if (s & shift::Alt) return 0;
        return char32_t(sh ? key : key + 32);
    }
    if (s & (shift::Ctrl | shift::Alt)) return 0;
    // The string is indexed by the digit, so it starts with the shifted 0; Shift+2 picks '@'.
    if (key >= '0' && key <= '9') return sh ? char32_t(")!@#$%^&*("[key - '0']) : char32_t(key);
    // Shift makes no difference on the numeric pad.
    if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return char32_t('0' + key - vk::Numpad0);
    switch (key) {
    case vk::Space:
        return ' ';
    case vk::Return:
        return '\r';
    case vk::Back:
        return 8;
    case vk::Tab:
        return '\t';
    case vk::Escape:
        return 27;
    case vk::Multiply:
        return '*';
    case vk::Add:
        return '+';
    case vk::Subtract:
        return '-';
    case vk::Decimal:
        return '.';
    case vk::Divide:
        return '/';
    case vk::Oem1:
        return sh ? ':' : ';';
    case vk::OemPlus:
        return sh ? '+' : '=';
    case vk::OemComma:
        return sh ? '<' : ',';
    case vk::OemMinus:
        return sh ? '_' : '-';
    case vk::OemPeriod:
        return sh ? '>' : '.';
    case vk::Oem2:
        return sh ? '?' : '/';
    case vk::Oem3:
        return sh ? '~' : '`';
    case vk::Oem4:
        return sh ? '{' : '[';
    case vk::Oem5:
        return sh ? '|' : '\\';
    case vk::Oem6:
        return sh ? '}' : ']';
    case vk::Oem7:
        return sh ? '"' : '\'';
    default:
        return 0;
    }
}

} // namespace ui
