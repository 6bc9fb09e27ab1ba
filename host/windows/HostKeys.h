#pragma once
// The main window's keyboard shortcuts as a table: which command a key with its modifiers gives,
// and the modifier mask a plug-in's editor receives with a key.
#include "platform/ui/Keys.h"

#include <cstdint>

namespace dv {

enum class HostKeyCommand {
    None,
    ClickAudio,
    ClickLoad,
    ClickMidi,
    ClickPlugin,
    ClickSave,
    ClickSlot,
    ClickExit,
    FastForward, // while the key is held
    MeasureBack, // needs a loaded song
    MeasureForward,
    NextLive,
    PreviousLive,
    NextLiveAndRun,
    PauseRun,    // RUN when it shows and the song runs
    ContinueRun, // RUN when it shows and the song does not run
    StartRun,    // RUN when it shows and the song is loaded, not yet started
};

HostKeyCommand MapHostKey(int virtualKey, ui::ShiftState shift);

// The modifier mask of the VST editor key calls: Shift 1, Alt 2, Ctrl 8.
float VstKeyModifiers(ui::ShiftState shift);

} // namespace dv
