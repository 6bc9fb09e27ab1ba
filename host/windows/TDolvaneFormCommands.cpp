// The main window's commands: the buttons' clicks and their menus (load, save, slot, plug-in,
// audio and MIDI devices, song, exit), the close query, the host's key commands, the tempo box's
// exit, and the MIDI monitor and parameters windows.
#include "host/windows/TDolvaneForm.h"

#include "host/windows/THostParametersForm.h"
#include "host/windows/TMidiMonitor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace dv {

// Turns button clicks, menu picks and keys into calls of the host and refreshes the window
// afterwards. The click handlers return at once while a plug-in opens, and menus are filled from
// the host's models just before they pop up, so they show the current state. A key goes to the
// engine's editor in slot 0 first, and only what that refuses is mapped to a host command, which
// mostly runs the same handlers as the buttons. Closing goes through ExitClick or closeQuery,
// which share closing_ so that the host is asked once.
void TDolvaneForm::popupUnder(ui::PopupMenu& menu, ui::Control& button) {
    menu.popup(application(), button.toScreen({0, button.height()}));
    Refresh();
}

void TDolvaneForm::LoadClick(bool rightOrAlt, bool ctrl) {
    if (host_.Core().Waiting()) return; // no command while a plug-in opens
    command([&] { host_.LoadClick(rightOrAlt, ctrl); });
    // A load can change the output levels, so the parameters window, if it was ever opened, reads
    // them again.
    if (parameters_) parameters_->ReadLevels();
}

void TDolvaneForm::SaveClick(bool plainLeft) {
    if (host_.Core().Waiting()) return; // no command while a plug-in opens
    command([&] { host_.SaveClick(plainLeft); });
}

void TDolvaneForm::SlotClick(bool rightOrAlt) {
    if (host_.Core().Waiting()) return; // no command while a plug-in opens
    if (rightOrAlt) {
        ShowParametersWindow();
        return;
    }
    FillPopupMenu(SlotMenu.items, host_.SlotMenu,
                  [this](int32_t tag) { command([&] { host_.SlotMenuClick(tag); }); });
    popupUnder(SlotMenu, *SlotButton);
}

void TDolvaneForm::PluginClick(bool ctrl) {
    if (host_.Core().Waiting()) return; // no command while a plug-in opens
    command([&] { host_.PluginClick(ctrl); });
}

void TDolvaneForm::buildAsioMenu() {
    ui::MenuItem& root = AsioMenu.items;
    // The drivers are built in a tree of their own and then copied, so that they stand at the top
    // level of the menu beside the outputs and inputs rather than in a submenu.
    ui::MenuItem drivers;
    FillPopupMenu(drivers, host_.AsioMenu,
                  [this](int32_t tag) { command([&] { host_.AsioDriverClick(tag); }); });
    root.clear();
    // Caption, click handler, check mark and enabled state are carried over; an item's submenu
    // would not be.
    for (const auto& item : drivers.items()) {
        ui::MenuItem& copy = item->separator() ? root.addSeparator() : root.add(item->caption, item->onClick);
        copy.checked = item->checked;
        copy.enabled = item->enabled;
    }
    root.addSeparator();
    for (size_t k = 0; k < host_.OutputMenus.size(); ++k) {
        // Captured by value, since the loop is long over when the item is clicked. The caption
        // counts from 1 and the command from 0: "Output #1" calls the host with output 0.
        const auto output = static_cast<int32_t>(k);
        FillPopupMenu(root.add("Output #" + std::to_string(k + 1)), host_.OutputMenus[k],
                      [this, output](int32_t tag) { command([&] { host_.OutputMenuClick(output, tag); }); });
    }
    // Unlike the outputs, these handlers pass no index, so the tag alone has to tell the host
    // which input was meant.
    for (size_t k = 0; k < host_.InputMenus.size(); ++k)
        FillPopupMenu(root.add("Input #" + std::to_string(k + 1)), host_.InputMenus[k],
                      [this](int32_t tag) { command([&] { host_.AsioInputClick(tag); }); });
    root.addSeparator();
    ui::MenuItem& oversample =
        root.add("&Oversample", [this] { command([this] { host_.OversampleClick(); }); });
    oversample.checked = host_.OversampleChecked;
    FillPopupMenu(root.add("&Configuration"), host_.ConfigurationMenu,
                  [this](int32_t tag) { command([&] { host_.ConfigurationChange(tag); }); });
}

void TDolvaneForm::AudioClick() {
    if (host_.Core().Waiting()) return; // no command while a plug-in opens
    buildAsioMenu();
    popupUnder(AsioMenu, *AudioButton);
}

void TDolvaneForm::buildMidiMenu() {
    ui::MenuItem& root = MidiMenu.items;
    root.clear();
    // Indexed by the position in MidiInputMenus without a check, so there must be a name here for
    // each of the host's menus.
    static const char* const kInputs[] = {"Input #1", "Input #2", "Input #3", "Control Input"};
    for (size_t k = 0; k < host_.MidiInputMenus.size(); ++k)
        FillPopupMenu(root.add(kInputs[k]), host_.MidiInputMenus[k],
                      [this](int32_t tag) { command([&] { host_.MidiInputClick(tag); }); });
    root.addSeparator();
    FillPopupMenu(root.add("Control &Routing"), host_.ControlRoutingMenu,
                  [this](int32_t tag) { command([&] { host_.ControlRoutingClick(tag); }); });
}

void TDolvaneForm::MidiClick(bool ctrl, bool alt) {
    if (host_.Core().Waiting()) return; // no command while a plug-in opens
    // Ctrl is tested before Alt, so a click with both opens the song dialog and not the monitor.
    if (ctrl) {
        FileDialogRequest request;
        request.Title = "Load Song";
        request.DefaultExt = "seq";
        request.Filter = "SekvoLab Sequence (*.seq)|*.seq";
        request.MustExist = true;
        const std::string& project = host_.ProjectFileName();
        const size_t dot = project.find_last_of('.');
        // Proposes the current song, or else the project's name with its extension replaced: a
        // project "Set1.abc" gives "Set1.seq". For a name without a dot, substr takes all of it
        // and ".seq" is appended.
        request.FileName = !host_.SongFileName.empty() ? host_.SongFileName
                           : project.empty()           ? std::string()
                                                       : project.substr(0, dot) + ".seq";
        std::string chosen;
        // A cancelled dialog still reaches the host, as an empty name; whatever the dialog left in
        // the string is dropped.
        if (!host_.Dialogs().ChooseFile(request, chosen)) chosen.clear();
        command([&] { host_.LoadSongCommand(chosen); });
        return;
    }
    if (alt) {
        ShowMidiMonitor();
        return;
    }
    buildMidiMenu();
    popupUnder(MidiMenu, *MidiButton);
}

void TDolvaneForm::SekvoClick() {
    if (host_.Core().Waiting()) return; // no command while a plug-in opens
    command([this] { host_.SekvoClick(true); });
}

void TDolvaneForm::ExitClick(bool ctrl) {
    if (host_.Core().Waiting()) return; // no command while a plug-in opens
    // The host may refuse to exit. The window then stays open and shows what the attempt changed.
    if (!host_.ExitClick(ctrl)) {
        Refresh();
        return;
    }
    // Set before close(), so that closeQuery lets the window go without asking the host a second
    // time.
    closing_ = true;
    close();
}

bool TDolvaneForm::closeQuery() {
    if (closing_ || host_.Closed()) return true;
    // Closed while a plug-in opens: the wait is given up and the program ends (as on a stop request).
    if (host_.Core().Waiting()) {
        application().quit();
        return false;
    }
    // The Ctrl key is read from the keyboard here, because no button click stands behind this way
    // of closing.
    if (!host_.FormCloseQuery((application().shiftState() & ui::shift::Ctrl) != 0)) {
        Refresh();
        return false;
    }
    host_.FormClose();
    closing_ = true;
    return true;
}

void TDolvaneForm::RunKeyCommand(HostKeyCommand c) {
    const int32_t state = host_.Sequencer().SongState();
    // The three run commands below work only while the RUN button is visible, as if it had been
    // clicked.
    const bool run = host_.Main.RunVisible;
    switch (c) {
    case HostKeyCommand::None:
        break;
    case HostKeyCommand::ClickAudio:
        AudioClick();
        break;
    case HostKeyCommand::ClickLoad:
        LoadClick(false, false);
        break;
    case HostKeyCommand::ClickMidi:
        MidiClick(false, false);
        break;
    case HostKeyCommand::ClickPlugin:
        PluginClick(false);
        break;
    case HostKeyCommand::ClickSave:
        SaveClick(true);
        break;
    case HostKeyCommand::ClickSlot:
        SlotClick(false);
        break;
    case HostKeyCommand::ClickExit:
        ExitClick(false);
        break;
    case HostKeyCommand::FastForward:
        // The factor doubles with each step of the oversampling shift: 12, 24, 48 for 0, 1, 2. It
        // stays in force until keyUp sets it back to 1.
        host_.SetFastForwardFactor(12 << host_.Core().Path.OversampleShift());
        break;
    case HostKeyCommand::MeasureBack:
        // Not run through command(); the next idle tick refreshes the window and repaints the
        // display.
        if (host_.Sequencer().SongLoaded()) host_.Sequencer().MeasureJumpBack();
        break;
    case HostKeyCommand::MeasureForward:
        if (host_.Sequencer().SongLoaded()) host_.Sequencer().MeasureJumpForward();
        break;
    case HostKeyCommand::NextLive:
        command([this] { host_.NextLiveEntry(false); });
        break;
    case HostKeyCommand::PreviousLive:
        command([this] { host_.PreviousLiveEntry(); });
        break;
    case HostKeyCommand::NextLiveAndRun:
        command([this] { host_.NextLiveEntry(true); });
        break;
    case HostKeyCommand::PauseRun:
        // All three run keys end in the same click, so the song's state decides which of them
        // acts: pausing needs a running song, continuing one that is not running, and starting one
        // in the loaded state.
        if (run && state == kSongRunning) SekvoClick();
        break;
    case HostKeyCommand::ContinueRun:
        if (run && state != kSongRunning) SekvoClick();
        break;
    case HostKeyCommand::StartRun:
        if (run && state == kSongLoaded) SekvoClick();
        break;
    }
}

void TDolvaneForm::keyDown(int& key, ui::ShiftState shift) {
    // No command starts while a plug-in opens.
    if (host_.Core().Waiting()) {
        key = 0;
        return;
    }
    // The synthesizer's editor hears the keys first, but not what is typed into the tempo field.
    if (engineInSlot0() && !TempoEdit->focused() &&
        host_.Core().Vst.VstPlugins(0).EditKeyDown(0, key, VstKeyModifiers(shift))) {
        // Zero marks the key as used up, so nothing after this handler acts on it.
        key = 0;
        return;
    }
    const HostKeyCommand c = MapHostKey(key, shift);
    if (c != HostKeyCommand::None) {
        key = 0;
        RunKeyCommand(c);
        return;
    }
    ui::Form::keyDown(key, shift);
}

void TDolvaneForm::keyUp(int& key, ui::ShiftState shift) {
    // Any key release ends fast forward. This stands before the waiting check, so the factor is
    // reset even if a plug-in began to open while the key was down.
    host_.SetFastForwardFactor(1);
    if (host_.Core().Waiting()) {
        key = 0;
        return;
    }
    if (engineInSlot0() && !TempoEdit->focused() &&
        host_.Core().Vst.VstPlugins(0).EditKeyUp(0, key, VstKeyModifiers(shift))) {
        key = 0;
        return;
    }
    ui::Form::keyUp(key, shift);
}

void TDolvaneForm::keyPress(char32_t& character) {
    if (host_.Core().Waiting()) {
        character = 0;
        return;
    }
    // keyDown has offered the key by its code; here the typed character is offered, with code and
    // modifiers 0. Only ASCII is passed on, and a character the editor takes goes no further.
    if (character < 0x80 && engineInSlot0() && !TempoEdit->focused() &&
        host_.Core().Vst.VstPlugins(0).EditKeyDown(static_cast<int32_t>(character), 0, 0.0f)) {
        character = 0;
        return;
    }
    ui::Form::keyPress(character);
}

void TDolvaneForm::TempoEditExit() {
    // Enter or leaving the field without a typed change sets nothing: the text may be stale.
    if (TempoEdit->Edited()) command([this] { host_.TempoEditExit(TempoEdit->text()); });
    // Read after the command, so the field shows the tempo as the host holds it now, which also
    // discards the typed text. Show ends the edited state, too.
    TempoEdit->Show(host_.Main.TempoText);
    // Leaving the field must not read the formatted text back (it has fewer digits).
    leavingTempo_ = true;
    if (TempoEdit->focused()) setActiveControl(nullptr);
    leavingTempo_ = false;
}

void TDolvaneForm::ShowMidiMonitor() {
    if (!monitor_)
        monitor_ = std::make_unique<TMidiMonitor>(&application());
    else
        monitor_->Clear();
    std::atomic<bool>& active = host_.Core().Midi.MonitorActive;
    // Switched on before the window opens, because showModal returns only when it is closed.
    active.store(true);
    // The destructor switches monitoring off on each way out of the function, an exception
    // included.
    struct Off {
        std::atomic<bool>& flag;
        ~Off() { flag.store(false); }
    } off{active};
    monitor_->showModal();
}

void TDolvaneForm::MonitorMessage(uint32_t message, uint8_t portByte) {
    // Without a visible monitor window the message is dropped, so one that arrives after closing
    // does no harm.
    if (monitor_ && monitor_->visible()) monitor_->AddMessage(message, portByte);
}

void TDolvaneForm::ShowParametersWindow() {
    if (!parameters_) {
        parameters_ = std::make_unique<THostParametersForm>(
            &application(), host_.Core().Path.OutputLevels.data(),
            [this] { command([this] { host_.MarkProjectModified(); }); });
        // The host works out a place from the window's size and writes it into this model. That
        // happens only when the window is first made, so later openings keep the position the user
        // gave it.
        SlotWindowModel place;
        place.ClientWidth = parameters_->width();
        place.ClientHeight = parameters_->height();
        host_.PlaceSlotWindow(place);
        parameters_->setBounds(place.Left, place.Top, parameters_->width(), parameters_->height());
    }
    // Read at each opening, since the levels may have changed while the window was hidden.
    parameters_->ReadLevels();
    parameters_->showForm();
}

} // namespace dv
