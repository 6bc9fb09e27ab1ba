/*
 * Translates key presses for the main window and for plug-in editors. The shortcut lookup is a
 * pure function of key and modifiers that returns a command for the caller to carry out, and the
 * modifier mask is computed independently of it.
 */
#include "host/windows/HostKeys.h"

namespace dv {

HostKeyCommand MapHostKey(int key, ui::ShiftState shift) {
    // Other state bits are dropped first because the tests below compare for equality. Exactly one
    // modifier, or none, has to be down: Ctrl+Shift+L gives None.
    const ui::ShiftState mods = shift & ui::shift::Modifiers;
    const bool alt = mods == ui::shift::Alt, ctrl = mods == ui::shift::Ctrl, plain = mods == 0;
    if (alt) {
        switch (key) {
        case 'A':
            return HostKeyCommand::ClickAudio;
        case 'L':
            return HostKeyCommand::ClickLoad;
        case 'M':
            return HostKeyCommand::ClickMidi;
        case 'P':
            return HostKeyCommand::ClickPlugin;
        case 'S':
            return HostKeyCommand::ClickSave;
        case 'T':
            return HostKeyCommand::ClickSlot;
        case 'X':
            return HostKeyCommand::ClickExit;
        case ui::vk::Right:
            return HostKeyCommand::FastForward;
        default:
            return HostKeyCommand::None;
        }
    }
    // F7 gives 7; keys outside the function key range fall outside 1..24 and match no test on f.
    const int f = key - ui::vk::F1 + 1; // 1..24 for F1..F24
    if (ctrl) {
        if (key == ui::vk::Left) return HostKeyCommand::MeasureBack;
        if (key == ui::vk::Right) return HostKeyCommand::MeasureForward;
        if (key == 'L' || f == 8) return HostKeyCommand::NextLive;
        if (key == 'P' || f == 7) return HostKeyCommand::PreviousLive;
        if (key == 'Q' || f == 2) return HostKeyCommand::PauseRun;
        if (key == 'R' || f == 5 || f == 9) return HostKeyCommand::ContinueRun;
        return HostKeyCommand::None;
    }
    if (plain) {
        if (f == 7) return HostKeyCommand::PreviousLive;
        if (f == 8) return HostKeyCommand::NextLiveAndRun;
        if (f == 5 || f == 9) return HostKeyCommand::StartRun;
    }
    return HostKeyCommand::None;
}

float VstKeyModifiers(ui::ShiftState shift) {
    // Each modifier adds its own bit, so combinations survive: Shift with Ctrl gives 1 + 8 = 9.
    int mask = 0;
    if (shift & ui::shift::Shift) mask |= 1;
    if (shift & ui::shift::Alt) mask |= 2;
    if (shift & ui::shift::Ctrl) mask |= 8;
    return static_cast<float>(mask);
}

} // namespace dv
