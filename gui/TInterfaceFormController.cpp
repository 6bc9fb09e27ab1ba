// The external controller of TInterfaceForm: knob rows, the knobs' actions on sliders, combos and
// buttons, the mode buttons, and keyboard mode, which types keys into our focused control.
#include "gui/TInterfaceForm.h"

#include "gui/EditorSettings.h"
#include "gui/IParamView.h"
#include "gui/XBrowseButton.h"
#include "gui/XCombo.h"
#include "gui/XEdit.h"
#include "gui/XListBox.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSlider.h"

#include "platform/ui/Keys.h"

#include <algorithm>

namespace mv {

namespace {

// Turns control-change messages from an external surface into edits of the parameter controls.
// ControllerMessage sorts them by controller number: 0 to 31 are relative knobs, 32 to 39 are row
// buttons, and higher numbers reach the mode buttons or, while KeyboardMode is on,
// keyboardModeKey. The mode buttons leave flags and step sizes in the form, which the knob methods
// read to decide what a turn does. RowLists holds the candidates of a row and AssignKnobRow picks
// four of them into KnobGrid, so ClearKnobRow has to run before a reassignment, while the grid
// still names the marked controls.
constexpr int32_t kFirstRowButton = 32, kFirstButton = 40;
constexpr int32_t kPressed = 127;
constexpr double kSmoothing[4] = {0.0, 0.2, 0.5, 0.8};
constexpr double kSteps[4] = {1.0, 0.1, 0.01, 0.001};

// A minTop of 0 switches the position test off, so visibility alone decides.
bool eligible(IParamView* v, int32_t minTop) {
    return v != nullptr && v->GetVisible() && (minTop == 0 || v->GetTop() >= minTop);
}

} // namespace

// The null result is also the bounds check for RowPosition and KnobGrid, which have the same
// dimensions; callers test it before indexing either.
std::vector<IParamView*>* TInterfaceForm::rowList(int32_t page, int32_t row) {
    if (page < 0 || page >= kControllerPages || row < 0 || row >= kControllerRows) return nullptr;
    return &RowLists[size_t(page)][size_t(row)];
}

// The cast relies on openList_ holding an XCombo, which is what knobOnCombo stores. A remembered
// combo whose list is no longer visible counts as not open.
XParamCombo* TInterfaceForm::OpenListCombo() const {
    auto* combo = static_cast<XCombo*>(openList_.get());
    if (combo == nullptr || !combo->ListBox || !combo->ListBox->visible()) return nullptr;
    return combo->Owner;
}

// The combo is forgotten even when its list has already closed and no event is sent.
void TInterfaceForm::commitOpenList() {
    if (XParamCombo* open = OpenListCombo()) SendGuiEvent(TGuiEventKind::CommitList, 0, nullptr, 0, open);
    openList_ = {};
}

// Fills the row's four slots with eligible controls, wrapping round the list. With two eligible
// controls A and B the slots become A, B, A, B, so every knob column still has a target.
void TInterfaceForm::AssignKnobRow(int32_t page, int32_t row, int32_t minTop) {
    std::vector<IParamView*>* list = rowList(page, RowOffset + row);
    if (list == nullptr || list->empty()) return;
    const int32_t n = int32_t(list->size());
    int32_t count = 0;
    for (IParamView* v : *list) count += eligible(v, minTop) ? 1 : 0;
    // Without this return the search for an eligible control below would never end.
    if (count == 0) return;
    int32_t& position = RowPosition[size_t(page)][size_t(RowOffset + row)];
    // The saved position matters only when more than four controls compete; otherwise the row
    // starts at the head of the list. The clamp covers a list that has become shorter since the
    // position was saved.
    int32_t i = count > 4 ? std::clamp(position, 0, n - 1) : 0;
    KnobSlots& slots = KnobGrid[size_t(page)][size_t(RowOffset + row)];
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        while (!eligible((*list)[size_t(i)], minTop)) i = (i + 1) % n;
        // Stores the control actually found, so that the next cycle starts from the visible first
        // slot and not from a skipped entry.
        if (slot == 0) position = i;
        slots[slot] = (*list)[size_t(i)];
        slots[slot]->AddMark(kKnobMark);
        i = (i + 1) % n;
    }
}

void TInterfaceForm::ClearKnobRow(int32_t page, int32_t row) {
    if (rowList(page, RowOffset + row) == nullptr) return;
    for (IParamView* v : KnobGrid[size_t(page)][size_t(RowOffset + row)])
        if (v) v->RemoveMark(kKnobMark);
}

// Moves the row's start to the next eligible control, or to the previous one when direction is
// zero or negative, and then asks for a refresh of the row.
void TInterfaceForm::CycleKnobRow(int32_t page, int32_t row, int32_t direction) {
    std::vector<IParamView*>* list = rowList(page, RowOffset + row);
    if (list == nullptr || list->empty()) return;
    const int32_t n = int32_t(list->size());
    int32_t& position = RowPosition[size_t(page)][size_t(RowOffset + row)];
    // Adding n - 1 modulo n steps back by one without a negative index: with n = 5, index 0 goes
    // to (0 + 4) % 5 = 4.
    const int32_t step = direction > 0 ? 1 : n - 1;
    int32_t i = std::clamp(position, 0, n - 1);
    for (int32_t tries = 0; tries < n; ++tries) {
        i = (i + step) % n;
        if (eligible((*list)[size_t(i)], 0)) {
            position = i;
            SendGuiEvent(TGuiEventKind::RefreshKnobRow, row);
            return;
        }
    }
}

// Makes the control the start of the first of the eight current rows that lists it. AssignKnobRow
// honours that start only if more than four controls are eligible.
void TInterfaceForm::FindKnobRowOfControl(IParamView& control) {
    const int32_t page = CurrentPage();
    for (int32_t row = 1; row <= 8; ++row) {
        std::vector<IParamView*>* list = rowList(page, RowOffset + row);
        if (list == nullptr) continue;
        const auto at = std::find(list->begin(), list->end(), &control);
        if (at == list->end()) continue;
        RowPosition[size_t(page)][size_t(RowOffset + row)] = int32_t(at - list->begin());
        SendGuiEvent(TGuiEventKind::RefreshKnobRow, row);
        return;
    }
}

void TInterfaceForm::EmulateKey(int virtualKey, ui::ShiftState shift) {
    application().sendKey(virtualKey, shift);
}

void TInterfaceForm::ControllerMessage(const uint8_t bytes[4]) {
    // The low four bits are the MIDI channel, so control changes are accepted on all channels.
    if ((bytes[0] & 0xF0) != 0xB0) return;
    const int32_t c = bytes[1] & 127, v = bytes[2] & 127;
    const bool shift = ShiftHeld || ShiftKey;
    const XEditorSettings& s = EditorSettings();

    if (c < kFirstRowButton) {
        const uint32_t now = application().clock();
        // The subtraction is unsigned, so the interval stays right when the clock wraps round.
        const int64_t d = int64_t(now - KnobTimes[size_t(c)]);
        KnobTimes[size_t(c)] = now;
        if (d > s.KnobSensitivity) {
            KnobTouched[size_t(c)] = true; // the first message after a pause only starts a gesture
            return;
        }
        // Thins out scrolling. KnobTimes has already moved on, so the interval is measured from
        // the previous message even if that one was dropped.
        if ((NavHeld || ShiftKey) && d < s.ScrollSensitivity) return;
        // Decodes the relative movement: 1 to 39 are steps forward, and larger values count down
        // from 128, so 127 gives -1 and 120 gives -8.
        knobAction(c, v < 40 ? v : v - 128);
        return;
    }
    if (c < kFirstButton) {
        // The row cycles on release, and only if no knob was used during the hold; a button held
        // to scroll with a knob must not add a step of its own. Controller 34 cycles row 3.
        if (v == 0 && NavHeld && !NavUsed)
            CycleKnobRow(CurrentPage(), c - kFirstRowButton + 1, shift ? -1 : 1);
        NavHeld = v == kPressed;
        NavUsed = false;
        return;
    }
    // Knobs and row buttons were handled above, so they keep working in keyboard mode.
    if (KeyboardMode) {
        keyboardModeKey(c - kFirstButton, v, shift);
        return;
    }
    const bool pressed = v == kPressed;
    if (c >= 56 && c <= 59) {
        if (shift) KnobSmoothing = kSmoothing[c - 56];
    } else if (c == 60) {
        ResetHeld = pressed;
    } else if (c == 61) {
        if (shift) {
            if (pressed) ExtendedRange = !ExtendedRange;
        } else {
            SelectHeld = pressed;
            commitOpenList();
        }
    } else if (c == 62) {
        if (shift) {
            if (pressed) KeyboardMode = !KeyboardMode;
        } else {
            FineHeld = pressed;
        }
    } else if (c == 63) {
        ShiftHeld = pressed;
    } else if (c >= 64 && c <= 67) {
        const double step = kSteps[c - 64];
        if (shift) {
            // Controllers 64 to 67 give accelerations 1 to 4.
            KnobAcceleration = double(c - 63);
        } else if (FineHeld || CtrlKey) {
            // FineStep is an absolute amount per knob step and overrides StepFactor until it is
            // set back to 0 by the branch below.
            FineStep = step;
        } else {
            FineStep = 0.0;
            StepFactor = step;
        }
    }
}

void TInterfaceForm::keyboardModeKey(int32_t code, int32_t value, bool shift) {
    namespace vk = ui::vk;
    const bool pressed = value == kPressed;
    if (code >= 0 && code <= 5) {
        // Shift turns the digits 1 to 6 into the letters A to F, which allows hexadecimal entry.
        EmulateKey(shift ? 'A' + code : '1' + code);
    } else if (code >= 6 && code <= 8) {
        EmulateKey('1' + code);
    } else if (code == 9) {
        EmulateKey('0');
    } else if (code == 10) {
        EmulateKey(shift ? vk::Multiply : vk::Decimal);
    } else if (code == 11) {
        EmulateKey(shift ? vk::Divide : vk::Subtract);
    } else if (code == 12) {
        EmulateKey(shift ? vk::Delete : vk::Back);
    } else if (code == 13) {
        EmulateKey(shift ? vk::Home : vk::Left);
    } else if (code == 14) {
        EmulateKey(shift ? vk::End : vk::Right);
    } else if (code == 15 || code == 19 || code == 27) {
        EmulateKey(vk::Return);
        // Return ends a keyboard mode that was toggled on by its button, since the toggle leaves
        // SavedKeyboardMode alone. After EnterKeyboardMode both flags are set and the mode stays
        // on.
        if (!shift) KeyboardMode = SavedKeyboardMode;
    } else if (code == 16 || code == 24) {
        EmulateKey(shift ? vk::Prior : vk::Up);
    } else if (code == 17 || code == 25) {
        EmulateKey(vk::Tab, shift ? ui::shift::Shift : 0);
    } else if (code == 18 || code == 26) {
        EmulateKey(shift ? vk::Next : vk::Down);
    } else if (code == 20) {
        // Codes 20 to 23 are controllers 60 to 63, so the held buttons are still tracked here and
        // a release in keyboard mode is not lost.
        ResetHeld = pressed;
    } else if (code == 21) {
        SelectHeld = pressed;
    } else if (code == 22) {
        if (shift && pressed) KeyboardMode = !KeyboardMode;
    } else if (code == 23) {
        ShiftHeld = pressed;
    }
}

// The low three bits of the knob number choose the row and the rest the slot: knob 19 acts on row
// 4, slot 2.
void TInterfaceForm::knobAction(int32_t knob, int32_t delta) {
    KnobRow = (knob & 7) + 1;
    NavUsed = true;
    const int32_t page = CurrentPage();
    if (NavHeld || ShiftKey) {
        CycleKnobRow(page, KnobRow, delta);
        return;
    }
    if (rowList(page, KnobRow + RowOffset) == nullptr) return;
    IParamView* target = KnobGrid[size_t(page)][size_t(KnobRow + RowOffset)][size_t(knob / 8)];
    if (target == nullptr) return;
    const bool touched = KnobTouched[size_t(knob)];
    if (auto* button = dynamic_cast<XParamButton*>(target)) {
        if (!KeyboardMode) button->SetState(delta >= 0);
    } else if (auto* browse = dynamic_cast<XBrowseButton*>(target)) {
        if (!KeyboardMode) SendGuiEvent(TGuiEventKind::ClickControl, KnobRow, nullptr, 0, browse);
    } else if (auto* combo = dynamic_cast<XParamCombo*>(target)) {
        if (!KeyboardMode) knobOnCombo(*combo, delta, touched);
    } else if (auto* slider = dynamic_cast<XParamSlider*>(target)) {
        knobOnSlider(*slider, delta, touched);
    }
    // Reached only after a target was found. A gesture that began while scrolling or on an empty
    // slot stays marked as new until a control receives it.
    KnobTouched[size_t(knob)] = false;
}

void TInterfaceForm::knobOnCombo(XParamCombo& combo, int32_t delta, bool touched) {
    if (!combo.Combo) return;
    XCombo& control = *combo.Combo;
    if (SelectHeld || AltKey) {
        XParamCombo* open = OpenListCombo();
        if (open != nullptr && open != &combo) {
            // While another combo's list is open, this message only commits that list; a later one
            // can open the list of this combo.
            commitOpenList();
            return;
        }
        if (touched) combo.PushHistory();
        if (open != nullptr) {
            SendGuiEvent(TGuiEventKind::ScrollList, delta, nullptr, 0, &combo);
        } else {
            // Set before the event, so that OpenListCombo can find the combo once its list is
            // visible.
            openList_ = control.weak<ui::Control>();
            if (control.ListBox) control.ListBox->AltSelects = AltKey;
            SendGuiEvent(TGuiEventKind::OpenList, 0, nullptr, 0, &combo);
        }
    } else if (ResetHeld) {
        if (touched) combo.ResetMouseDown({ui::MouseButton::Right, 0, {}, {}});
    } else if (FineHeld || CtrlKey) {
        if (touched) combo.Undo();
    } else {
        // History is pushed once per gesture, not for each message, so a whole turn forms one
        // entry.
        if (touched) combo.PushHistory();
        // The reserved tail of the items stays out of the knob's reach.
        const int32_t last = int32_t(control.Items.size()) - combo.ControllerExcluded - 1;
        // With no selectable item the upper bound would be -1, and std::clamp requires the bounds
        // to be in order.
        if (last < 0) return;
        combo.SetIndex(std::clamp(control.ItemIndex + delta, 0, last));
    }
}

void TInterfaceForm::knobOnSlider(XParamSlider& slider, int32_t delta, bool touched) {
    if (!slider.Slider) return;
    if (KeyboardMode) {
        // Typed entry: the value field takes the keys that follow.
        if (slider.Edit) {
            slider.Edit->setFocus();
            slider.Edit->selectAll();
        }
        return;
    }
    if (StickySlider() == slider.Slider.get()) SetStickySlider(nullptr);
    if (SelectHeld) {
        // The reset and undo branches act on the first message of a gesture only, so turning
        // further does not repeat them.
        if (touched) slider.ResetMouseDown({ui::MouseButton::Right, ui::shift::Alt, {}, {}});
    } else if (ResetHeld || AltKey) {
        if (touched) slider.ResetMouseDown({ui::MouseButton::Right, 0, {}, {}});
    } else if (FineHeld || CtrlKey) {
        if (touched) slider.Undo();
    } else {
        if (touched) slider.PushHistory();
        const XSlider& control = *slider.Slider;
        const bool extended = ExtendedRange && slider.Edit;
        const double lo = extended ? slider.Edit->EntryMin : control.Min;
        const double hi = extended ? slider.Edit->EntryMax : control.Max;
        const double target = slider.RequestedValue;
        // A fine step ignores the range: delta 3 at 0.1 adds 0.3. Otherwise the step is a share of
        // the normal range, even when the extended limits apply: with scale, acceleration and
        // factor all 1, delta 8 on a range of 128 adds 8 / 1024 * 128 = 1.
        const double step = FineStep != 0.0
                                ? delta * FineStep
                                : double(slider.StepScale(ExtendedRange, float(target))) * KnobAcceleration *
                                      delta / 1024.0 * StepFactor * (control.Max - control.Min);
        // This equals target + (1 - KnobSmoothing) * step, so smoothing 0.8 lets through a fifth
        // of each step. The remainder is not carried over to later messages.
        double value = (1.0 - KnobSmoothing) * (target + step) + KnobSmoothing * target;
        // The bounds are sorted because a range may run downwards, with its minimum above its
        // maximum.
        value = std::clamp(value, std::min(lo, hi), std::max(lo, hi));
        slider.RequestedValue = float(value);
        slider.SetValueWrite(true, true, float(value), 0);
    }
}

} // namespace mv
