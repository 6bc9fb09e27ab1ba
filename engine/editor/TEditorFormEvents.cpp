// The editor's event timer (the shown part's control event queue, then the GUI event ring), the
// GUI events the sound editor handles, the control surface's editor commands and the keys.
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/editor/TEditorForm.h"
#include "engine/editor/XEditor.h"
#include "engine/editor/XPageButton.h"
#include "engine/gui/EditorSettings.h"
#include "engine/gui/XInterface.h"
#include "engine/gui/XParamButton.h"
#include "engine/gui/XParamCombo.h"
#include "engine/gui/XParamSlider.h"
#include "engine/gui/XSection.h"
#include "engine/gui/XSlider.h"
#include "engine/patch/XPatch.h"

#include "platform/ui/Keys.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace mv {

namespace {

// Source 313 is AutoMod[0]; lower source numbers read ControllerValues.
constexpr int32_t kFirstAutoModSource = 313;
constexpr int32_t kControllerCells = 387;

// Clears a flag when the scope ends, also when a hook throws.
struct FlagScope {
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Sets false instead of restoring the earlier value, so scopes on the same flag must not nest:
    // the inner one would clear it too early.
    ~FlagScope() { flag_ = false; }
    bool& flag_;
};

// Sources count from 1: source 1 reads ControllerValues[0], 312 reads ControllerValues[311], and
// 313 to 440 read AutoMod[0] to AutoMod[127] if that table exists. Any other number gives 0. The
// relaxed atomic loads read each float whole but put it in no order with other data.
float sourceValue(const XPatch& p, int32_t s) {
    if (s >= 1 && s < kFirstAutoModSource && s <= kControllerCells)
        return std::atomic_ref<const float>(p.ControllerValues[s - 1]).load(std::memory_order_relaxed);
    const int32_t a = s - kFirstAutoModSource;
    if (a >= 0 && a < 128 && p.Cells.AutoMod)
        return std::atomic_ref<const float>(p.Cells.AutoMod[a]).load(std::memory_order_relaxed);
    return 0.0f;
}

} // namespace

// ---- The event timer --------------------------------------------------------------------------

void TEditorForm::EventTimer() {
    XPatch* patch = CurrentPatch();
    // QueueDrainBusy keeps a timer call that arrives during a drain from starting again at the
    // first entry. The base timer runs either way.
    if (!BrowserBusy && !QueueDrainBusy && patch != nullptr) drainControlEvents(*patch);
    TInterfaceForm::EventTimer();
}

// Entries appended while the drain runs are drained too: the count is read again on every pass,
// and the count goes back to 0 only when it still holds what was drained.
void TEditorForm::drainControlEvents(XPatch& p) {
    std::atomic_ref<int32_t> count(p.ControlEventCount);
    XInterface* editor = Interface;
    FlagScope scope(QueueDrainBusy);
    int32_t i = 0;
    for (;;) {
        // The acquire pairs with the release store in XEditor::queue, so the codes and values
        // below n are complete when read here.
        int32_t n = std::clamp(count.load(std::memory_order_acquire), 0, kQueueCapacity);
        for (; i < n; ++i) {
            const int32_t code = p.ControlEventCodes[i];
            // A negative code sets a parameter directly: -1 means parameter 0, -5 parameter 4. The
            // value slot holds the raw 32 bits, which are passed on unchanged.
            if (code < 0) {
                if (editor)
                    editor->SetParameterEx(-code - 1, std::bit_cast<uint32_t>(p.ControlEventValues[i]));
                continue;
            }
            const int32_t s = code + 1;
            const float v = sourceValue(p, s);
            for (int32_t r = 0; r < kEditModRows && editor; ++r) {
                // Targets are stored one too high so that 0 can mark an unused row.
                if (p.EditModTarget[r] == 0 || p.EditModSource[r] != s) continue;
                // The shift is added before scaling: value 0.5, shift -0.25, amount 2 and offset 1
                // give 2 * 0.25 + 1 = 1.5. The second target uses the same shifted value with its
                // own amount and offset.
                const float x = v + p.EditModShift[r];
                editor->SetParameter(p.EditModTarget[r] - 1, p.EditModAmount[r] * x + p.EditModOffset[r]);
                if (p.EditModTarget2[r] != 0)
                    editor->SetParameter(p.EditModTarget2[r] - 1,
                                         p.EditModAmount2[r] * x + p.EditModOffset2[r]);
            }
        }
        // When an entry arrived meanwhile the exchange fails, and the next pass goes on from i, so
        // no entry is handled twice.
        if (count.compare_exchange_strong(n, 0, std::memory_order_acq_rel)) return;
    }
}

void TEditorForm::DrainGuiEvents() {
    if (BrowserBusy || Closing) return;
    FlagScope scope(DrainBusy);
    TInterfaceForm::DrainGuiEvents();
}

// ---- GUI events -------------------------------------------------------------------------------

bool TEditorForm::clickIfThere(XButton* button) {
    if (button == nullptr) return false;
    button->Click();
    return true;
}

// Carries out a command number, mostly from ControllerMessage: -1 to -4 click OscHeaders[1] to
// [4], 0 to 12 select pages counted from OscPage, 13 to 16 select pages 27 to 30, 17 loads and 18
// saves.
void TEditorForm::remoteCommand(int32_t v) {
    if (v >= -4 && v <= -1) {
        if (XSection* header = OscHeaders[size_t(-v)]) header->Click();
    } else if (v >= 0 && v <= 12) {
        SelectPage(v + OscPage);
    } else if (v >= 13 && v <= 16) {
        SelectPage(v + 14);
    } else if (v == 17) {
        clickIfThere(LoadButton);
    } else if (v == 18) {
        clickIfThere(SaveButton);
    }
}

void TEditorForm::DispatchGuiEvent(const TGuiEvent& e) {
    switch (e.Kind) {
    case TGuiEventKind::SelectPage:
        remoteCommand(e.Value);
        break;
    case TGuiEventKind::ClickControl:
        // Sender is untyped, so it must have been stored as a ui::Control pointer to a control
        // that still exists.
        if (auto* control = static_cast<ui::Control*>(e.Sender)) {
            if (auto* button = dynamic_cast<XButton*>(control))
                button->Click();
            else
                control->click();
        }
        break;
    case TGuiEventKind::ParameterMessage:
        ParameterMessage(e.Value, e.Length, e.Payload);
        break;
    default:
        break;
    }
    // The base form gets every event as well, including those handled above.
    TInterfaceForm::DispatchGuiEvent(e);
}

// ---- The control surface ----------------------------------------------------------------------

void TEditorForm::ControllerMessage(const uint8_t bytes[4]) {
    const ui::ShiftState keys = application().shiftState();
    AltKey = (keys & ui::shift::Alt) != 0;
    CtrlKey = (keys & ui::shift::Ctrl) != 0;
    ShiftKey = (keys & ui::shift::Shift) != 0;
    // Resets the key flags on every way out, so they hold only while this message is handled, the
    // base handler included.
    struct Clear {
        TEditorForm& f;
        ~Clear() { f.AltKey = f.CtrlKey = f.ShiftKey = false; }
    } clear{*this};
    const int32_t c = bytes[1] & 127;
    // Status 0xB0 is a MIDI control change; the mask drops the channel, so any channel will do. A
    // value of 0 is the button's release.
    const bool pressed = (bytes[0] & 0xF0) == 0xB0 && (bytes[2] & 127) != 0;
    if (KeyboardMode || (bytes[0] & 0xF0) != 0xB0 || c < 40 || c > 59) {
        TInterfaceForm::ControllerMessage(bytes);
        return;
    }
    const bool shifted = ShiftHeld || ShiftKey;
    if (c >= 56 && shifted) {
        TInterfaceForm::ControllerMessage(bytes);
        return;
    }
    // Commands act when their button goes down.
    if (!pressed) return;
    // Stands for no command, since -1 and below are in use.
    int32_t command = -100;
    if (c <= 52) {
        const int32_t n = c - 40;
        // Controller 42 gives command 2, or -3 with shift, which clicks OscHeaders[3]. FineHeld
        // has that effect on the first four buttons only.
        command = (shifted || (n < 4 && FineHeld)) ? -1 - n : n;
    } else if (c == 53) {
        command = 17;
    } else if (c == 54) {
        command = 18;
    } else if (c == 55) {
        if ((ShiftHeld && ResetHeld) || EditorSettings().Randomizer) command = 19;
    } else {
        // Controllers 56 to 59 become commands 13 to 16.
        command = c - 43;
    }
    if (command != -100) SendGuiEvent(TGuiEventKind::SelectPage, command);
}

// ---- Keys -------------------------------------------------------------------------------------

void TEditorForm::keyDown(int& key, ui::ShiftState shift) {
    const XEditorSettings& s = EditorSettings();
    // LastKey stops a held key from clicking again on auto-repeat; the repeats go on to the base
    // form. keyUp clears it, whichever key was released.
    if (key != LastKey && s.Shortcuts && !Synth.Values.PerformanceMode) {
        LastKey = key;
        if (key == ui::vk::F1 + 1) {
            // Zeroing the key marks it as used up.
            key = 0;
            clickIfThere(SaveButton);
            return;
        }
        if (key == ui::vk::F1 + 2) {
            key = 0;
            clickIfThere(LoadButton);
            return;
        }
    }
    TInterfaceForm::keyDown(key, shift);
}

void TEditorForm::keyUp(int& key, ui::ShiftState shift) {
    if (!Synth.Values.PerformanceMode) LastKey = 0;
    TInterfaceForm::keyUp(key, shift);
}

// Returns true when the key was one of the two shortcuts, even if its button does not exist.
bool TEditorForm::HandleKeyDown(int32_t key) {
    const XEditorSettings& s = EditorSettings();
    if (!Synth.OwnHost() || !s.Shortcuts || Synth.Values.PerformanceMode) return false;
    if (key == ui::vk::F1 + 1) return clickIfThere(SaveButton), true;
    if (key == ui::vk::F1 + 2) return clickIfThere(LoadButton), true;
    return false;
}

bool TEditorForm::HandleKeyUp(int32_t) {
    return false;
}

// ---- Parameter messages -----------------------------------------------------------------------

void TEditorForm::ParameterMessage(int32_t part, int32_t length, const uint8_t* payload) {
    // The part is switched before the payload is checked, so a message without one still changes
    // the shown part.
    SwitchPart(part);
    if (payload == nullptr || length <= 0) return;
    // A name up to its zero byte, then the value record (direct voice addresses, first byte
    // below 0x20, reach no field of ours and change nothing).
    if (payload[0] < 0x20) return;
    const void* zero = std::memchr(payload, 0, size_t(length));
    if (zero == nullptr) return;
    const auto nameLength = size_t(static_cast<const uint8_t*>(zero) - payload);
    const std::string name(reinterpret_cast<const char*>(payload), nameLength);
    const size_t record = nameLength + 1;
    // The record takes six bytes, a type and five 7-bit groups: a three-character name needs a
    // length of at least 10.
    if (Interface == nullptr || record + 6 > size_t(length)) return;
    const ParamList& entries = Interface->Registry.Entries();
    int32_t index = -1;
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].Name == name) {
            index = int32_t(k);
            break;
        }
    if (index < 0) return;
    const uint8_t type = payload[record];
    uint32_t raw = 0;
    // The lowest group comes first: 1, 2, 0, 0, 0 gives 2 * 128 + 1 = 257. Five groups hold 35
    // bits, and the top three fall off the 32-bit value.
    for (int g = 4; g >= 0; --g) raw = (raw << 7) | (payload[record + 1 + size_t(g)] & 127u);
    int32_t integer = 0;
    float value = 0.0f;
    if (type == 'I') {
        integer = int32_t(raw);
        value = float(integer);
    } else if (type == 'S') {
        value = std::bit_cast<float>(raw);
        // Converting a float outside the int32 range is undefined in C++, so infinities, NaN and
        // magnitudes from 2.1e9 up give 0. Otherwise the fraction is dropped: -2.7 becomes -2.
        integer = std::isfinite(value) && std::fabs(value) < 2.1e9f ? int32_t(std::trunc(value)) : 0;
    } else {
        return;
    }
    // The first registry entry stands for the Extended flag and is stored there without looking at
    // its binding.
    if (index == 0) {
        Interface->Extended.store(integer != 0 ? 1 : 0);
        return;
    }
    const ParamBinding& b = entries[size_t(index)].Binding;
    // The first control set in the binding takes the value, and a binding with none of the three
    // changes nothing.
    if (b.Slider) {
        b.Slider->SetValueWrite(false, true, value, 0);
        if (b.Slider->Slider) b.Slider->Slider->AnchorPosition = b.Slider->Slider->Position;
    } else if (b.Combo) {
        b.Combo->SetValue(integer);
    } else if (b.Button) {
        b.Button->SetState(integer != 0);
    }
}

} // namespace mv
