/*
 * An edit field for one end of a range, whose empty text stands for the default. Key presses are
 * filtered by character and paste filters the resulting text; neither checks the number. That
 * happens in DoExit, reached by leaving the field, by Return or by filling in the default, which
 * parses the text and clamps it to the bounds.
 */
#include "engine/gui/XRandomEdit.h"

#include "common/CommonUnit.h"
#include "engine/gui/EditorSettings.h"
#include "engine/gui/IToolkitForm.h"
#include "engine/gui/TCalculator.h"
#include "engine/gui/ValueEntry.h"
#include "engine/gui/ValueText.h"
#include "platform/ui/Form.h"

namespace mv {

XRandomEdit::XRandomEdit(ui::Control* parent) : Edit(parent) {
    const XEditorSettings& s = EditorSettings();
    autoSelect = true;
    border = false;
    setColor(s.WindowColor);
    font = SettingsEditFont();
    setText({});
}

XRandomEdit::XRandomEdit(ui::Control* parent, int left, int top) : XRandomEdit(parent) {
    setBounds(left, top, width(), height());
}

std::string XRandomEdit::DisplayText(double value, bool single) const {
    if (HexMode) return HexText(SafeTrunc(value));
    return single ? GeneralText(float(value)) : GeneralText(value);
}

float XRandomEdit::ParseValue(bool unclamped) {
    const std::string s = Trim(text());
    if (s != text()) setText(s);
    EntryGrammar g;
    g.HexMode = HexMode;
    g.Mode = EntryMode;
    float v = ParseEntryText(s, g);
    if (!unclamped) {
        // The text is rewritten along with the value, so both agree: with an upper bound of 100, a
        // typed decimal 250 returns 100 and the field shows the bound.
        if (double(v) < LowerBound) {
            v = float(LowerBound);
            setText(DisplayText(LowerBound, true));
        } else if (double(v) > UpperBound) {
            v = float(UpperBound);
            setText(DisplayText(UpperBound, true));
        }
    }
    return v;
}

void XRandomEdit::DoExit() {
    // An empty end means the row's default; it stays empty.
    if (Trim(text()).empty()) {
        if (!text().empty()) setText({});
        return;
    }
    try {
        ParseValue(false);
    } catch (const EConvertError&) {
        // Unreadable text is cleared, which leaves the end at its default; the error still goes on
        // to the caller, so nothing after DoExit runs there.
        setText({});
        throw;
    }
}

void XRandomEdit::dblClick() {
    Edit::dblClick();
    ShowCalculator(*this);
}

void XRandomEdit::keyDown(int& key, ui::ShiftState shift) {
    const ui::ShiftState mods = shift & ui::shift::Modifiers;
    if (key == 'C' && mods == ui::shift::Alt) {
        key = 0;
        ShowCalculator(*this);
        return;
    }
    const bool controllerShift = OwnerForm && OwnerForm->ControllerShift();
    if ((mods & ui::shift::Ctrl) || controllerShift) {
        if (key == ui::vk::Tab || key == ui::vk::Return) {
            key = 0;
            // Ctrl or the controller's shift with Tab or Return enters the default of this end;
            // DoExit then clamps it like typed text. Only the keyboard's Ctrl moves the focus on.
            setText(DisplayText(IsMax ? DefaultMax : DefaultMin, false));
            DoExit();
            selectAll();
            if (!controllerShift && FocusForm) FocusForm->selectNext(this, true);
        }
    }
    Edit::keyDown(key, shift);
}

void XRandomEdit::keyPress(char32_t& c) {
    std::string allowed(entrykeys::Base);
    if (DefaultMin < 0 || LowerBound < 0) allowed += '-';
    if (EntryMode == TParamKind::SingleSingle || EntryMode == TParamKind::SingleInteger) allowed += '.';
    if (EntryMode != TParamKind::SingleSingle) allowed += entrykeys::Hex;
    if (c > 127 || allowed.find(char(c)) == std::string::npos) {
        c = 0;
        return;
    }
    std::string s = text();
    // The text as it would be without the selection: a sign or "$" typed over selected text
    // replaces it, and a selected point does not block a new one.
    s.erase(selStart(), selLength());
    switch (c) {
    case '-':
        c = 0;
        if (!s.empty() && s.front() == '-') {
            setText(s.substr(1));
            setCaret(0);
        } else {
            // The caret goes behind the whole prefix: "$1F" becomes "-$1F" with the caret at 2,
            // "5" becomes "-5" with it at 1.
            const bool prefixed = !s.empty() && s.front() == '$';
            setText("-" + s);
            setCaret(prefixed ? 2 : 1);
        }
        return;
    case '$':
    case '*':
        c = 0;
        if (!s.empty() && s.front() == '$') {
            setText(s.substr(1));
            setCaret(0);
        } else {
            setText("$" + s);
            setCaret(1);
        }
        return;
    case '.':
        if (s.find('.') != std::string::npos) c = 0;
        break;
    case 22:
        c = 0;
        paste();
        selectAll();
        return;
    default:
        break;
    }
    if (c) Edit::keyPress(c);
}

void XRandomEdit::keyUp(int& key, ui::ShiftState shift) {
    if (key == ui::vk::Return) {
        key = 0;
        DoExit();
        selectAll();
    }
    Edit::keyUp(key, shift);
}

void XRandomEdit::paste() {
    Edit::paste();
    std::string allowed(entrykeys::PasteDigits);
    if (DefaultMin < 0) allowed += '-';
    if (EntryMode == TParamKind::SingleSingle || EntryMode == TParamKind::SingleInteger) allowed += '.';
    if (EntryMode != TParamKind::SingleSingle) allowed += entrykeys::PasteHex;
    std::string t = text();
    // The filter covers the whole text, not just the pasted piece; the text is set again only when
    // something was removed.
    if (FilterChars(t, allowed)) setText(t);
}

void XRandomEdit::exit() {
    invalidate();
    DoExit();
}

bool XRandomEdit::wantsKey(int key, ui::ShiftState shift) const {
    return key == ui::vk::Return || Edit::wantsKey(key, shift);
}

} // namespace mv
