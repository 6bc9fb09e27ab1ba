/*
 * Lets the user type, paste or calculate one end of a range and turns the text into a bounded
 * number on commit. Leaving the field, releasing Enter and the default shortcut all go through
 * DoExit(), which checks the text with ParseValue(). The two free functions move a pair of fields
 * to and from one list entry as raw text, without parsing the numbers.
 */
#include "gui/XRandomEdit.h"

#include "common/CommonUnit.h"
#include "gui/EditorSettings.h"
#include "gui/IToolkitForm.h"
#include "gui/NameValueList.h"
#include "gui/TCalculator.h"
#include "gui/ValueEntry.h"
#include "gui/ValueText.h"
#include "gui/XEdit.h"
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

// With UpperBound 127, a text of 200 returns 127 and the field then shows the bound. An empty text
// reads 0 and is clamped as well, so a LowerBound of 1 would write 1 into an empty field; DoExit()
// therefore returns before it gets here.
float XRandomEdit::ParseValue(bool unclamped) {
    const std::string s = Trim(text());
    if (s != text()) setText(s);
    EntryGrammar g;
    g.HexMode = HexMode;
    g.Mode = EntryMode;
    float v = ParseEntryText(s, g);
    if (!unclamped) {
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
        // Emptied before the rethrow, so the bad text is not parsed again on the next exit.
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
            // DoExit() follows so that a default beyond the bounds is clamped too. The key is
            // already zeroed, so the inherited handler below sees neither Tab nor Enter. With the
            // controller's shift the focus stays in this field.
            setText(DisplayText(IsMax ? DefaultMax : DefaultMin, false));
            DoExit();
            selectAll();
            if (!controllerShift && FocusForm) FocusForm->selectNext(this, true);
        }
    }
    Edit::keyDown(key, shift);
}

void XRandomEdit::keyPress(char32_t& c) {
    if (!NumericKeyPress(*this, c, TypedKeys(EntryMode, DefaultMin < 0 || LowerBound < 0, "."), "$")) return;
    // 22 is the character that Ctrl+V sends. It is handled here so that the text goes in through
    // paste(), which filters it.
    if (c == 22) {
        c = 0;
        paste();
        selectAll();
        return;
    }
    Edit::keyPress(c);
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
    std::string t = text();
    if (FilterChars(t, PastedKeys(EntryMode, DefaultMin < 0))) setText(t);
}

void XRandomEdit::exit() {
    // Comes first because DoExit() can throw.
    invalidate();
    DoExit();
}

bool XRandomEdit::wantsKey(int key, ui::ShiftState shift) const {
    return key == ui::vk::Return || Edit::wantsKey(key, shift);
}

bool StoreRandomRow(XNameValueList* list, const std::string& name, const XRandomEdit& minimum,
                    const XRandomEdit& maximum, std::string& lo, std::string& hi) {
    // lo and hi receive the trimmed texts even when list is null or the result is false. One empty
    // end is kept: an empty minimum with a maximum of 5 is stored as /5.
    lo = Trim(minimum.text());
    hi = Trim(maximum.text());
    if (lo.empty() && hi.empty()) {
        if (list) DeleteListName(*list, name);
        return false;
    }
    if (list) SetListValue(*list, name, lo + "/" + hi);
    return true;
}

void LoadRandomRow(const XNameValueList& list, const std::string& name, XRandomEdit& minimum,
                   XRandomEdit& maximum) {
    const std::string value = Trim(ListValue(list, name));
    const size_t slash = value.find('/');
    if (slash == std::string::npos) {
        minimum.setText({});
        maximum.setText(value);
    } else {
        minimum.setText(value.substr(0, slash));
        maximum.setText(value.substr(slash + 1));
    }
}

} // namespace mv
