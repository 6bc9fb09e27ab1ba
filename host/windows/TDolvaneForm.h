#pragma once
// The host's main window: the bar of buttons and displays (Load, Save, Slot, Plugin, Audio, MIDI,
// RUN, the tempo field, the sequencer display, the CPU usage, the level meters, Exit) over the
// synthesizer's editor, and the status bar. It draws DolvaneHost's model and runs its commands; the
// model is read back into the controls after each command (Refresh). The 100 ms idle timer runs the
// host's idle tick and a short timer the commands other threads posted.
#include "host/app/DolvaneHost.h"
#include "host/windows/HostKeys.h"
#include "platform/ui/Application.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/NativeHost.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/StdControls.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dv {

class THostParametersForm;
class TMidiMonitor;
class TParameterList;
class TSlotForm;

// A speed button whose right-button press clicks it with a flag the handler can ask for.
class THostSpeedButton : public ui::SpeedButton {
public:
    using ui::SpeedButton::SpeedButton;
    bool RightClick = false;
    // The modifier keys of the mouse event that clicked the button: the window that has the
    // keyboard (a plug-in's editor) may have heard their presses instead. A click that no mouse
    // made gives held.
    ui::ShiftState ClickShift(ui::ShiftState held) const { return byMouse_ ? mouseShift_ : held; }
    void mouseDown(const ui::MouseEvent& e) override;
    void mouseUp(const ui::MouseEvent& e) override;
    void click() override;

private:
    bool byMouse_ = false;
    ui::ShiftState mouseShift_ = 0;
};

// The tempo field: digits, one '.', Backspace and Enter (which leaves the field). It is no tab
// stop: only a click puts the focus into it.
class TTempoEdit : public ui::Edit {
public:
    explicit TTempoEdit(ui::Control* parent) : ui::Edit(parent) {}
    std::function<void()> OnEnter;
    // The text was changed by typing (or pasting) since it was last shown from the model: only then
    // does leaving the field set the tempo, and only then is it not refreshed.
    bool Edited() const { return edited_; }
    // Shows the model's text; the field is no longer being edited.
    void Show(const std::string& text);
    void keyPress(char32_t& character) override;
    void mouseDown(const ui::MouseEvent& e) override;

protected:
    void changed() override;

private:
    bool showing_ = false;
    bool edited_ = false;
};

// A button of the live box: a click loads its entry; a press with Ctrl held drags it onto another
// entry's button (the drop moves the entry before that one).
class TLiveButtonControl : public THostSpeedButton {
public:
    using THostSpeedButton::THostSpeedButton;
    // Where the drag ended, in the live box's client coordinates.
    std::function<void(int32_t sourceTag, ui::Point boxPoint)> OnDrop;
    void mouseDown(const ui::MouseEvent& e) override;
    void mouseUp(const ui::MouseEvent& e) override;

private:
    bool dragging_ = false;
};

// Fills a pop-up menu item tree from a menu model; a click calls onTag with the item's tag.
void FillPopupMenu(ui::MenuItem& root, const THostMenu& model, const std::function<void(int32_t tag)>& onTag);

class TDolvaneForm final : public ui::Form {
public:
    static constexpr int32_t kButtonWidth = 48;
    static constexpr int32_t kRunWidth = 64;
    static constexpr int32_t kUsageWidth = 48;
    static constexpr int32_t kMeterWidth = 240;
    static constexpr int32_t kMinOverheadWidth = 192;
    static constexpr int32_t kFontHeight = 11, kBoldFontHeight = 13, kTempoHeight = 20;
    // The sequencer display's text and count-in figures (ems in pixels at 96 ppi).
    static constexpr int32_t kDisplayFontHeight = 12, kCountInFontHeight = 16;

    TDolvaneForm(ui::Application* app, DolvaneHost& host);
    ~TDolvaneForm() override;

    DolvaneHost& Host() { return host_; }
    // The native window a slot's editor opens in (made on demand; 0 when it cannot be).
    void* EditorParent(int32_t slot);
    // The generic editor of a slot's plug-in without its own, built in the slot's window; its size.
    std::pair<int32_t, int32_t> GenericEditor(int32_t slot);
    // Reads the model back: captions, sizes, visibility, meters, the slot windows.
    void Refresh();
    void ButtonPanelResize();
    void KeepMainWindowOnScreen();

    // The button handlers; rightOrAlt is the second function.
    void LoadClick(bool rightOrAlt, bool ctrl);
    void SaveClick(bool plainLeft);
    void SlotClick(bool rightOrAlt);
    void PluginClick(bool ctrl);
    void AudioClick();
    void MidiClick(bool ctrl, bool alt);
    void SekvoClick();
    void ExitClick(bool ctrl);
    void RunKeyCommand(HostKeyCommand command);
    void TempoEditExit();
    void ShowMidiMonitor();
    void ShowParametersWindow();
    void OverheadDisplayPaint(ui::Canvas& canvas);
    void MeterPaint(ui::Canvas& canvas);

    // From the MIDI monitor path of the host (command thread).
    void MonitorMessage(uint32_t message, uint8_t portByte);

    // Controls (tests look at them).
    ui::Panel* ButtonPanel = nullptr;
    THostSpeedButton *LoadButton = nullptr, *SaveButton = nullptr, *SlotButton = nullptr,
                     *PluginButton = nullptr, *AudioButton = nullptr, *MidiButton = nullptr,
                     *SekvoButton = nullptr, *ExitButton = nullptr;
    TTempoEdit* TempoEdit = nullptr;
    ui::PaintBox* OverheadDisplay = nullptr;
    ui::Shape* UsageShape = nullptr;
    ui::Label* UsageLabel = nullptr;
    ui::Shape* MeterShape = nullptr;
    ui::PaintBox* MeterBox = nullptr;
    ui::StatusBar* StatusBar = nullptr;
    ui::ScrollBox* LiveBox = nullptr;
    std::vector<TLiveButtonControl*> LiveButtons; // in the order of the live set's entries
    ui::NativeHost* EditorPanel = nullptr;
    TParameterList* GenericPanel = nullptr; // slot 0's generic editor, made on first use
    ui::PopupMenu SlotMenu, AsioMenu, MidiMenu;
    ui::Timer IdleTimer, CommandTimer;
    THostParametersForm* ParametersForm() const { return parameters_.get(); }
    TMidiMonitor* MidiMonitor() const { return monitor_.get(); }
    TSlotForm* SlotForm(int32_t slot) const { return slotForms_[static_cast<size_t>(slot)].get(); }

    void keyDown(int& key, ui::ShiftState shift) override;
    void keyUp(int& key, ui::ShiftState shift) override;
    void keyPress(char32_t& character) override;
    bool closeQuery() override;

private:
    THostSpeedButton* addButton(const char* caption, int32_t x, int32_t width);
    // A size designed at 96 ppi at the host's density.
    int32_t scaled(int32_t n) const;
    // Sizes, places and fonts at the host's density (built at 96, set again when it changes).
    void applyScale();
    void popupUnder(ui::PopupMenu& menu, ui::Control& button);
    void buildAsioMenu();
    void buildMidiMenu();
    void refreshLiveBox();
    bool engineInSlot0();
    bool hasOwnEditor(int32_t slot);
    // Alt or Ctrl of the click on button.
    bool altHeld(const THostSpeedButton& button) const;
    bool ctrlHeld(const THostSpeedButton& button) const;
    // Runs a command of the host and shows what it changed.
    template <class F>
    void command(F&& fn) {
        fn();
        Refresh();
    }
    // A live-set load from a click: clicks and keys made while it ran are dropped afterwards. (Not
    // after a key command: its own key releases would be lost with them.)
    template <class F>
    void liveCommand(F&& fn) {
        command(std::forward<F>(fn));
        application().discardPendingInput();
    }

    DolvaneHost& host_;
    std::unique_ptr<THostParametersForm> parameters_;
    std::unique_ptr<TMidiMonitor> monitor_;
    std::array<std::unique_ptr<TSlotForm>, DolvaneHost::kSlots> slotForms_;
    int32_t shownWidth_ = -1, shownHeight_ = -1;
    int32_t scaledPpi_ = 0;
    bool closing_ = false;
    bool leavingTempo_ = false;
};

} // namespace dv
