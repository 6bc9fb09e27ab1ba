/*
 * Turns typed text into a number and hands it to the slider row that owns the field, or just
 * tidies the text when there is no owner. A character passes the debounce first, then the numeric
 * filter, and reaches the base edit only if neither has set it to 0. Enter, focus loss and the
 * reciprocal key all end in DoExit, which parses, clamps, shows the value again and writes it to
 * the owner if it changed. ParseValue throws on text that is no number, so its callers decide what
 * the field shows then.
 */
#include "gui/XEdit.h"

#include "common/CommonUnit.h"
#include "gui/EditorSettings.h"
#include "gui/IToolkitForm.h"
#include "gui/TCalculator.h"
#include "gui/ValueEntry.h"
#include "gui/ValueText.h"
#include "gui/XParamSlider.h"
#include "platform/ui/Application.h"

namespace mv {
namespace {

bool isCommandChar(char32_t c) {
    return c == 1 || c == 3 || c == 22 || c == '#' || c == '$' || c == '*' || c == '-' || c == '/';
}

} // namespace

bool NumericKeyPress(ui::Edit& field, char32_t& c, std::string_view allowed, std::string_view prefixes) {
    // The range test comes first because the cast to char keeps only the low byte: U+0131 would
    // otherwise pass as the digit "1".
    if (c > 127 || allowed.find(char(c)) == std::string_view::npos) {
        c = 0;
        return false;
    }
    std::string s = field.text();
    // Works on the text as it will be once the key replaces the selection: in "1.5" with ".5"
    // selected, a new "." is accepted.
    s.erase(field.selStart(), field.selLength());
    auto apply = [&](const EditedText& edited) {
        c = 0;
        field.setText(edited.Text);
        field.setCaret(edited.Caret);
        return false;
    };
    switch (c) {
    case '#':
        return apply(TogglePrefix(s, '#'));
    case '$':
    case '*':
        return apply(TogglePrefix(s, '$'));
    case '-':
        return apply(ToggleSign(s, prefixes));
    case '.':
        if (s.find('.') != std::string::npos) c = 0;
        return c != 0;
    default:
        return true;
    }
}

XEdit::XEdit(ui::Control* parent) : Edit(parent) {
    const XEditorSettings& s = EditorSettings();
    autoSelect = true;
    border = false;
    setColor(s.WindowColor);
    font = SettingsEditFont();
    setBounds(0, 0, s.EditWidth, s.EditHeight);
    DisplayFormat = s.EditMask;
}

XEdit::XEdit(ui::Control* parent, int left, int top) : XEdit(parent) {
    setBounds(left, top, width(), height());
}

uint32_t XEdit::now() const {
    ui::Application* a = app();
    return a ? a->clock() : 0;
}

float XEdit::ParseValue(bool unclamped) const {
    EntryGrammar g;
    g.HexMode = HexMode;
    g.Mode = EntryMode;
    g.NoteForm = true;
    if (NoteToValue)
        g.NoteValue = [this](float note) { return NoteToValue(const_cast<XEdit&>(*this), note); };
    const float v = ParseEntryText(text(), g);
    return unclamped ? v : ClampEntry(v, EntryMin, EntryMax);
}

std::string XEdit::ValueText(float value) const {
    return ValueDisplayText(value, HexMode, DisplayFormat);
}

void XEdit::ShowValue(float value) {
    setText(ValueText(value));
}

void XEdit::AttachCalculator() {
    auto open = [this] { CalculatorClick(); };
    if (EditorSettings().TouchScreen)
        onClick = open;
    else
        onDblClick = open;
}

void XEdit::CalculatorClick() {
    if (NumericEntry) ShowCalculator(*this);
}

void XEdit::Wheel(ui::ShiftState shift, int steps) {
    if (SliderOwner && SliderOwner->Slider) SliderOwner->Slider->Wheel(shift, steps);
}

void XEdit::FilterText(std::string_view allowed) {
    std::string t = text();
    if (FilterChars(t, allowed)) setText(t);
}

void XEdit::DoExit() {
    if (XParamSlider* owner = SliderOwner) {
        if (IToolkitForm* f = FindToolkitForm(this); f && owner->Slider)
            f->SetStickySlider(owner->Slider.get());
        float v = 0.0f;
        try {
            v = ParseValue(false);
        } catch (const EConvertError&) {
            // The owner's value returns to the field before the error goes on to the caller, and
            // the owner is not written.
            ShowValue(owner->Value);
            throw;
        }
        ShowValue(v);
        if (!(v == owner->Value)) {
            // History is pushed while the owner still holds the old value.
            owner->PushHistory();
            owner->SetValueWrite(false, true, v, 0);
        }
    } else if (NumericEntry) {
        try {
            ShowValue(ParseValue(false));
        } catch (const EConvertError&) {
            // Without an owner there is no earlier value to restore, so bad text is cleared and
            // the error stops here.
            setText({});
        }
    }
}

bool XEdit::debounced(char32_t c) {
    const uint32_t t = now();
    // The signed difference keeps the order right when the 32-bit clock wraps. A dropped key
    // leaves the deadline alone, so a held key gets through again once the interval has passed.
    if (isCommandChar(c) && int32_t(t - KeyDeadline) < 0) return true;
    KeyDeadline = t + uint32_t(EditorSettings().SearchBounce);
    return false;
}

void XEdit::keyDown(int& key, ui::ShiftState shift) {
    if (NumericEntry && key == 'C' && (shift & ui::shift::Modifiers) == ui::shift::Alt) {
        key = 0;
        ShowCalculator(*this);
        return;
    }
    Edit::keyDown(key, shift);
}

void XEdit::keyPress(char32_t& c) {
    // Must precede the toggles: a bouncing "-" would flip the sign twice and undo itself.
    if (debounced(c)) {
        c = 0;
        return;
    }
    if (NumericEntry) {
        numericKey(c);
        if (!c) return;
    }
    switch (c) {
    case 1:
        c = 0;
        selectAll();
        return;
    case 3:
        c = 0;
        copy();
        return;
    case 22:
        c = 0;
        paste();
        selectAll();
        return;
    default:
        Edit::keyPress(c);
    }
}

void XEdit::numericKey(char32_t& c) {
    std::string allowed = TypedKeys(EntryMode, EntryMin < 0, "./");
    if (NoteEntry || NoteToValue) allowed += '#';
    if (!NumericKeyPress(*this, c, allowed, "$#")) return;
    switch (c) {
    case '/': {
        c = 0;
        // Unclamped, because the limits apply to the result: in a 0 to 1 field, "4" gives 0.25,
        // while clamping first would give 1. DoExit clamps afterwards. Zero leaves the text as it
        // is.
        const float v = ParseValue(true);
        if (v != 0.0f) {
            ShowValue(1.0f / v);
            selectAll();
            DoExit();
        }
        return;
    }
    default:
        return;
    }
}

void XEdit::keyUp(int& key, ui::ShiftState shift) {
    if (key == ui::vk::Return) {
        key = 0;
        DoExit();
        if (!KeepSelection) selectAll();
    }
    Edit::keyUp(key, shift);
}

void XEdit::paste() {
    Edit::paste();
    if (!NumericEntry) return;
    // Filters the whole text after the insertion, not just the pasted part.
    FilterText(PastedKeys(EntryMode, EntryMin < 0));
}

void XEdit::exit() {
    // Comes first because DoExit can throw.
    invalidate();
    DoExit();
}

bool XEdit::wantsKey(int key, ui::ShiftState shift) const {
    return key == ui::vk::Return || Edit::wantsKey(key, shift);
}

} // namespace mv
