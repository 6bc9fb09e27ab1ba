// The editor's event timer (the shown part's control event queue, then the GUI event ring), the
// GUI events the sound editor handles, the control surface's editor commands and the keys.
#include "engine/auxeditors/MultiEditorModel.h"
#include "engine/auxeditors/windows/TMultiEditorForm.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/editor/form/EditorParameterMessage.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/XInterface.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "gui/XSlider.h"

#include "platform/ui/Keys.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace mv {

namespace {

// Clears a flag when the scope ends, also when a hook throws.
struct FlagScope {
    // The end of the scope writes false and not the earlier value, so the flag is expected to be
    // false on entry.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    bool& flag_;
};

} // namespace

// ---- The event timer --------------------------------------------------------------------------

void TEditorForm::EventTimer() {
    // Edits put off earlier run before this tick takes new events from the queue.
    RunDeferredEdits();
    // A control without a hook may have named a table nobody built yet: built here, off the audio
    // thread, and the voices that took its silent stand-in bind again.
    if (XPatch* p = CurrentPatch(); p && PrepareSharedTables(*p) && LockPart(ShownPart)) {
        // The rebind is marked under the part's lock, which is requested only when
        // PrepareSharedTables reports true; an ordinary tick does not take it here.
        MarkPartVoicesForRebind(*p);
        UnlockPart(ShownPart);
    }
    // While the browser is busy the control queue is left undrained, but the base timer still
    // runs.
    if (!BrowserBusy) Editor.DrainQueue(true);
    TInterfaceForm::EventTimer();
}

void TEditorForm::DrainGuiEvents() {
    // Events stay undrained while the browser is busy or the window is closing.
    if (BrowserBusy || Closing) return;
    FlagScope scope(DrainBusy);
    TInterfaceForm::DrainGuiEvents();
}

// ---- GUI events -------------------------------------------------------------------------------

bool TEditorForm::clickIfThere(XButton* button) {
    // The result tells whether a button existed, so that remoteCommand can call the load or save
    // method directly when there is none.
    if (button == nullptr) return false;
    button->Click();
    return true;
}

void TEditorForm::remoteCommand(int32_t v) {
    // Negative commands open an oscillator header by its positive number: -3 clicks OscHeaders[3],
    // and slot 0 is not reached.
    if (v >= -4 && v <= -1) {
        if (XSection* header = OscHeaders[size_t(-v)]) header->Click();
    } else if (v >= 0 && v <= 12) {
        SelectPage(v + OscPage);
    } else if (v >= 13 && v <= 16) {
        // The values 13 to 16 become the page slots 27 to 30. SelectPage ignores a slot that has
        // no button.
        SelectPage(v + 14);
    } else if (v == 17) {
        if (!clickIfThere(LoadButton)) LoadPatchDialog();
    } else if (v == 18) {
        if (!clickIfThere(SaveButton)) SaveClick();
    } else if (v == 19) {
        InitClick();
    }
}

void TEditorForm::DispatchGuiEvent(const TGuiEvent& e) {
    // In Performance mode the multi editor in our window takes the controller, its part buttons
    // and the parameter messages.
    const bool multiKind = e.Kind == TGuiEventKind::SelectPage || e.Kind == TGuiEventKind::MultiTable ||
                           e.Kind == TGuiEventKind::ParameterMessage ||
                           e.Kind == TGuiEventKind::ControllerMessage;
    // Without a multi editor for this window the event goes on to the switch below, even in
    // Performance mode.
    if (multiKind && Synth.Values.PerformanceMode)
        if (TMultiEditorForm* multi = Hooks.MultiEditorOf(*this)) {
            multi->DispatchGuiEvent(e);
            return;
        }
    switch (e.Kind) {
    case TGuiEventKind::SelectPage:
        remoteCommand(e.Value);
        break;
    case TGuiEventKind::ClickControl:
        // Sender carries no type of its own; the event kind decides what it points to: a
        // ui::Control here, an XMulti for ProgramChange. A sender has to store exactly that type.
        if (auto* control = static_cast<ui::Control*>(e.Sender)) {
            if (auto* button = dynamic_cast<XButton*>(control))
                button->Click();
            else
                control->click();
        }
        break;
    case TGuiEventKind::ProgramChange:
        LoadBrowserEntry(static_cast<XMulti*>(e.Sender), e.Value);
        break;
    case TGuiEventKind::ParameterMessage:
        ParameterMessage(e.Value, e.Length, e.Payload);
        break;
    default:
        break;
    }
    // The base class also sees the events handled above; only those passed to the multi editor are
    // kept from it.
    TInterfaceForm::DispatchGuiEvent(e);
}

// ---- The control surface ----------------------------------------------------------------------

void TEditorForm::ControllerMessage(const uint8_t bytes[4]) {
    const ui::ShiftState keys = application().shiftState();
    // The keyboard modifiers are held in members for the length of this call, where the base
    // handler can read them too; Clear resets them on each return.
    AltKey = (keys & ui::shift::Alt) != 0;
    CtrlKey = (keys & ui::shift::Ctrl) != 0;
    ShiftKey = (keys & ui::shift::Shift) != 0;
    struct Clear {
        TEditorForm& f;
        ~Clear() { f.AltKey = f.CtrlKey = f.ShiftKey = false; }
    } clear{*this};
    const int32_t c = bytes[1] & 127;
    // The high nibble 0xB0 is a MIDI control change and the low nibble, the channel, is ignored. A
    // value of 0 counts as a release.
    const bool pressed = (bytes[0] & 0xF0) == 0xB0 && (bytes[2] & 127) != 0;
    if (KeyboardMode || (bytes[0] & 0xF0) != 0xB0 || c < 40 || c > 59) {
        TInterfaceForm::ControllerMessage(bytes);
        return;
    }
    const bool shifted = ShiftHeld || ShiftKey;
    // Checked before the release test, so the base class receives both the press and the release
    // of a shifted 56 to 59.
    if (c >= 56 && shifted) {
        TInterfaceForm::ControllerMessage(bytes);
        return;
    }
    // Commands act when their button goes down.
    if (!pressed) return;
    // Stands for no command; it lies outside the values computed below, which run from -13 to 19.
    int32_t command = -100;
    if (c <= 52) {
        const int32_t n = c - 40;
        // Controller 42 gives n = 2: command 2 plain, -3 when shifted. FineHeld has the same
        // effect, but only on the first four buttons.
        command = (shifted || (n < 4 && FineHeld)) ? -1 - n : n;
    } else if (c == 53) {
        command = 17;
    } else if (c == 54) {
        command = 18;
    } else if (c == 55) {
        if ((ShiftHeld && ResetHeld) || EditorSettings().Randomizer) command = 19;
    } else {
        // Controllers 56 to 59 become the commands 13 to 16.
        command = c - 43;
    }
    // Sent as an event and not run here, so DispatchGuiEvent can still pass it to the multi editor
    // in Performance mode.
    if (command != -100) SendGuiEvent(TGuiEventKind::SelectPage, command);
}

// ---- Keys -------------------------------------------------------------------------------------

// The browser page's navigation keys; false for any other key.
bool TEditorForm::browserKey(int32_t key) {
    switch (key) {
    case ui::vk::Back:
        // Reset before the parent folder is listed, so its list starts at the first entry.
        Browser.FirstIndex = 0;
        FillBrowser(Browser.ParentPath(), true);
        return true;
    case ui::vk::Prior:
        // The comma keeps both steps under the condition. With an empty list nothing moves, yet
        // the key still counts as handled.
        if (!Browser.Entries.empty()) Browser.PriorPage(), RefreshBrowserPage(false);
        return true;
    case ui::vk::Next:
        if (!Browser.Entries.empty()) Browser.NextPage(), RefreshBrowserPage(false);
        return true;
    case ui::vk::End:
        Browser.LastPage();
        RefreshBrowserPage(false);
        return true;
    case ui::vk::Home:
        if (!Browser.Entries.empty()) Browser.FirstPage(), RefreshBrowserPage(false);
        return true;
    case ui::vk::Left:
    case ui::vk::Up:
        // The second argument separates Left from Up, and Right from Down below.
        StepPatch(false, key == ui::vk::Left);
        return true;
    case ui::vk::Right:
    case ui::vk::Down:
        StepPatch(true, key == ui::vk::Right);
        return true;
    default:
        return false;
    }
}

void TEditorForm::keyDown(int& key, ui::ShiftState shift) {
    const XEditorSettings& s = EditorSettings();
    // A held key repeats with the same code and fails this test, so a shortcut acts once per
    // press; keyUp clears LastKey. The repeats go to the base class.
    if (key != LastKey && s.Shortcuts && !Synth.Values.PerformanceMode) {
        LastKey = key;
        if (key == ui::vk::F1 + 1) {
            // The key is a reference, and zero tells the caller that it has been used up.
            key = 0;
            clickIfThere(SaveButton);
            return;
        }
        if (key == ui::vk::F1 + 2) {
            key = 0;
            clickIfThere(LoadButton);
            return;
        }
        if (BrowserShown() && browserKey(key)) {
            key = 0;
            return;
        }
    }
    TInterfaceForm::keyDown(key, shift);
}

void TEditorForm::keyUp(int& key, ui::ShiftState shift) {
    if (!Synth.Values.PerformanceMode) LastKey = 0;
    TInterfaceForm::keyUp(key, shift);
}

bool TEditorForm::HandleKeyDown(int32_t key) {
    const XEditorSettings& s = EditorSettings();
    if (!Synth.OwnHost() || !s.Shortcuts || Synth.Values.PerformanceMode) return false;
    // The comma discards the result of clickIfThere: the key is reported as handled even when the
    // button does not exist.
    if (key == ui::vk::F1 + 1) return clickIfThere(SaveButton), true;
    if (key == ui::vk::F1 + 2) return clickIfThere(LoadButton), true;
    return false;
}

bool TEditorForm::HandleKeyUp(int32_t) {
    return false;
}

// ---- Parameter messages -----------------------------------------------------------------------

void TEditorForm::ParameterMessage(int32_t part, int32_t length, const uint8_t* payload) {
    if (part < 1 || part > Synth.PartCount) return; // a part this engine does not have: ignored whole
    // Comes before the decoding because the steps below work on the current patch, which follows
    // the shown part.
    SwitchPart(part);
    // Two overloads share this name and differ in argument order: length first gives the general
    // message, payload first gives the voice parameters used for a direct address. Swapping the
    // arguments would still compile and pick the other one.
    const XParameterMessage m = DecodeParameterMessage(length, payload);
    if (m.Valid && m.Direct) {
        // A direct address writes the shown part's voices through the voice-parameter table.
        if (const auto voices = DecodeParameterMessage(payload, length); voices && CurrentPatch())
            ApplyVoiceParameter(*CurrentPatch(), *voices);
        // A direct message ends here even if its voice parameters could not be decoded.
        return;
    }
    Editor.ApplyParameterMessage(m, true);
}

} // namespace mv
