#pragma once
// XEdit: the value field of a slider row and of an edit binding. It takes the typed-number grammar
// (ValueEntry.h), filters keystrokes by the kind of value it edits, commits on Enter and when it
// loses the focus, and opens the calculator on Alt+C and on a double click (a click with the
// "TouchScreen" setting). Between a commit and the next shown value its text is free text.
//
// Keys with a meaning: "#" and "$" (or "*") toggle their prefix, "-" toggles the sign in front of
// it, "/" takes the reciprocal and commits; Ctrl+A, Ctrl+C and Ctrl+V select, copy and paste. The
// command characters among them are ignored when they repeat within "SearchBounce" ms.
#include "gui/TParamKind.h"
#include "platform/ui/Edit.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mv {

class XParamSlider;

class XEdit : public ui::Edit {
public:
    explicit XEdit(ui::Control* parent);
    XEdit(ui::Control* parent, int left, int top);

    uint32_t KeyDeadline = 0;
    bool NoteEntry = false;
    bool HexMode = false;
    bool KeepSelection = false;
    bool NumericEntry = true;
    TParamKind EntryMode = TParamKind::SingleSingle;
    std::string DisplayFormat;
    double EntryMin = 0.0;
    double EntryMax = 0.0;
    // Converts a "#" note entry; null means the note's frequency.
    std::function<float(XEdit& sender, float note)> NoteToValue;
    // The slider binding whose value field this is, or null.
    XParamSlider* SliderOwner = nullptr;

    // The text as a value, clamped into EntryMin .. EntryMax unless unclamped; raises
    // EConvertError for text that is no number.
    float ParseValue(bool unclamped) const;
    // Shows a value: hexadecimal digits with HexMode, else in DisplayFormat.
    void ShowValue(float value);
    // The text ShowValue gives for a value (from any thread, while the field's format stays).
    std::string ValueText(float value) const;
    void AttachCalculator();
    void CalculatorClick();
    // Wheel steps routed by the page container: to the owning slider.
    virtual void Wheel(ui::ShiftState shift, int steps);
    void FilterText(std::string_view allowed);
    // Commits the text (Enter, focus loss, "/", the calculator).
    void DoExit();

    void keyDown(int& key, ui::ShiftState shift) override;
    void keyPress(char32_t& character) override;
    void keyUp(int& key, ui::ShiftState shift) override;
    void paste() override;
    void exit() override;
    bool wantsKey(int key, ui::ShiftState shift) const override;

private:
    bool debounced(char32_t character);
    void numericKey(char32_t& character);
    uint32_t now() const;
};

// The keystrokes of a numeric field: a character outside allowed is dropped; "#" and "$" (or "*")
// toggle their prefix, "-" the sign in front of prefixes, a second "." is dropped. False when the
// character was consumed (then 0); true when the field's own handling goes on with it.
bool NumericKeyPress(ui::Edit& field, char32_t& character, std::string_view allowed,
                     std::string_view prefixes);

} // namespace mv
