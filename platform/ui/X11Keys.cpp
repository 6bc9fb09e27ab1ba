/*
 * Translates X11 keysyms with range tests first and a switch for the rest, keeping no state
 * between calls. virtualKeyOf answers which key was pressed, so it folds main and keypad variants,
 * and left and right modifiers, into one code. characterOf answers what text the same keysym
 * types, so a keysym can have a code, a character, both or neither. isKeypad recovers a
 * distinction that the folding loses, for example between the two Return keys.
 */
#include "platform/ui/X11Keys.h"

#include "platform/ui/Keys.h"

namespace ui::x11 {

// Both ends are inclusive, from keypad space to keypad equals. Num Lock itself (0xff7f) lies just
// below the range and does not count.
bool isKeypad(uint32_t k) {
    return k >= 0xff80 && k <= 0xffbd;
}

int virtualKeyOf(uint32_t k) {
    // Windows uses the upper-case ASCII value for a letter key, so 'a' (0x61) becomes 0x41, the
    // same code that 'A' gives.
    if (k >= 'a' && k <= 'z') return int(k - 32);
    if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) return int(k);
    if (k >= 0xffbe && k <= 0xffd5) return vk::F1 + int(k - 0xffbe);
    // Keypad digits arrive only while Num Lock is on: 0xffb5 gives Numpad0 + 5. With it off, the
    // same keys send the navigation keysyms handled in the switch.
    if (k >= 0xffb0 && k <= 0xffb9) return vk::Numpad0 + int(k - 0xffb0);
    switch (k) {
    case ' ':
        return vk::Space;
    case 0xff08:
        return vk::Back;
    case 0xff09:
    // Shift+Tab sends this separate keysym (ISO_Left_Tab), which must still count as Tab.
    case 0xfe20:
        return vk::Tab;
    case 0xff0d:
    case 0xff8d:
        return vk::Return;
    case 0xff13:
        return vk::Pause;
    case 0xff14:
        return vk::Scroll;
    case 0xff1b:
        return vk::Escape;
    case 0xffff:
    case 0xff9f:
        return vk::Delete;
    case 0xff50:
    case 0xff95:
        return vk::Home;
    case 0xff51:
    case 0xff96:
        return vk::Left;
    case 0xff52:
    case 0xff97:
        return vk::Up;
    case 0xff53:
    case 0xff98:
        return vk::Right;
    case 0xff54:
    case 0xff99:
        return vk::Down;
    case 0xff55:
    case 0xff9a:
        return vk::Prior;
    case 0xff56:
    case 0xff9b:
        return vk::Next;
    case 0xff57:
    case 0xff9c:
        return vk::End;
    case 0xff63:
    case 0xff9e:
        return vk::Insert;
    case 0xff9d:
        return 0x0C; // keypad 5 without Num Lock
    case 0xff67:
        return vk::Apps;
    case 0xff7f:
        return vk::NumLock;
    case 0xffaa:
        return vk::Multiply;
    case 0xffab:
        return vk::Add;
    case 0xffac:
        return vk::Separator;
    case 0xffad:
        return vk::Subtract;
    case 0xffae:
        return vk::Decimal;
    case 0xffaf:
        return vk::Divide;
    case 0xffe1:
    case 0xffe2:
        return vk::Shift;
    case 0xffe3:
    case 0xffe4:
        return vk::Control;
    case 0xffe5:
        return vk::Capital;
    case 0xffe7:
    case 0xffe8:
    case 0xffe9:
    case 0xffea:
    // ISO_Level3_Shift, the usual AltGr, counts as Menu along with Alt and Meta.
    case 0xfe03:
        return vk::Menu;
    case 0xffeb:
        return vk::LWin;
    case 0xffec:
        return vk::RWin;
    case ';':
        return vk::Oem1;
    case '=':
        return vk::OemPlus;
    case ',':
        return vk::OemComma;
    case '-':
        return vk::OemMinus;
    case '.':
        return vk::OemPeriod;
    case '/':
        return vk::Oem2;
    case '`':
        return vk::Oem3;
    case '[':
        return vk::Oem4;
    case '\\':
        return vk::Oem5;
    case ']':
        return vk::Oem6;
    case '\'':
        return vk::Oem7;
    default:
        return 0;
    }
}

char32_t characterOf(uint32_t k) {
    if ((k >= 0x20 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff)) return char32_t(k);
    // Keysyms from 0x01000000 up carry a Unicode code point in their low 24 bits: 0x010020AC gives
    // U+20AC.
    if ((k & 0xff000000) == 0x01000000) return char32_t(k & 0x00ffffff);
    if (k >= 0xffb0 && k <= 0xffb9) return char32_t('0' + (k - 0xffb0));
    switch (k) {
    case 0xff08:
        return 8;
    case 0xff09:
    case 0xfe20:
        return 9;
    case 0xff0d:
    case 0xff8d:
        return 13;
    case 0xff1b:
        return 27;
    case 0xffaa:
        return '*';
    case 0xffab:
        return '+';
    case 0xffac:
        return ',';
    case 0xffad:
        return '-';
    case 0xffae:
        return '.';
    case 0xffaf:
        return '/';
    case 0xff80:
        return ' ';
    case 0xffbd:
        return '=';
    default:
        return 0;
    }
}

} // namespace ui::x11
