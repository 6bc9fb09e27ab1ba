/*
 * Puts a calculator window around Core, which does the arithmetic and produces the display and
 * status texts. Mouse presses and key strokes are turned into Core calls, after which
 * UpdateDisplay copies Core's texts into two label controls. Core reaches back through callbacks
 * that light a key by its caption or close the window with a modal result. ShowCalculator runs the
 * whole round trip: read the field, seed Core, show the window modally, then write the result if
 * the field still exists.
 */
#include "gui/TCalculator.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "gui/EditorSettings.h"
#include "gui/ValueText.h"
#include "gui/XEdit.h"
#include "gui/XRandomEdit.h"
#include "gui/XText.h"
#include "platform/ui/Application.h"
#include "platform/ui/StdControls.h"

#include <cmath>

namespace mv {
namespace {

// One key of the pad. The caption is more than text: the constructor picks out "OK", "Cancel", "#"
// and "C" by it, and FindKey searches by it, so changing a caption changes behaviour. A key code
// of 0 suits OK and Cancel, whose handlers do not pass it to Core.KeyPress.
struct KeyDesign {
    const char* caption;
    int left, top, width, height;
    char32_t key;
    bool ownFont; // the two keys with their own (unscaled) font
};

// The key pad, in design pixels; "." is the decimal separator.
constexpr KeyDesign kKeys[] = {
    {"%", 6, 42, 33, 25, '%', false},      {"1/x", 46, 42, 33, 25, 'X', false},
    {"SQR", 86, 42, 33, 25, 'K', true},    {"<", 126, 42, 33, 25, 8, true},
    {"C", 166, 42, 33, 25, 'C', false},    {"CM", 6, 74, 33, 25, 'B', false},
    {"(", 46, 74, 33, 25, '(', false},     {")", 86, 74, 33, 25, ')', false},
    {"/", 126, 74, 33, 25, '/', false},    {"*", 166, 74, 33, 25, '*', false},
    {"M", 6, 106, 33, 25, 'M', false},     {"7", 46, 106, 33, 25, '7', false},
    {"8", 86, 106, 33, 25, '8', false},    {"9", 126, 106, 33, 25, '9', false},
    {"-", 166, 106, 33, 25, '-', false},   {"RM", 6, 138, 33, 25, 'R', false},
    {"4", 46, 138, 33, 25, '4', false},    {"5", 86, 138, 33, 25, '5', false},
    {"6", 126, 138, 33, 25, '6', false},   {"+", 166, 138, 33, 25, '+', false},
    {"M+", 6, 170, 33, 25, 'D', false},    {"1", 46, 170, 33, 25, '1', false},
    {"2", 86, 170, 33, 25, '2', false},    {"3", 126, 170, 33, 25, '3', false},
    {"=", 166, 170, 33, 57, '=', false},   {"M-", 6, 202, 33, 25, 'O', false},
    {"0", 46, 202, 33, 25, '0', false},    {".", 86, 202, 33, 25, '.', false},
    {"+/-", 126, 202, 33, 25, 'P', false}, {"#", 6, 234, 33, 25, '#', false},
    {"Cancel", 46, 234, 73, 25, 0, false}, {"OK", 126, 234, 73, 25, 0, false},
};

// The pixel size goes in as a negative height. When scaled it is held at 1 or more, so a small
// scale factor cannot produce a height of 0.
ui::FontSpec pixelFont(int pixels, bool scale) {
    ui::FontSpec f = SettingsFont(9, true, EditorSettings().FontColor);
    f.height = -(scale ? std::max(1, ScaleFontSize(pixels)) : pixels);
    return f;
}

} // namespace

TCalcKey::TCalcKey(ui::Control* parent, const std::string& caption, char32_t key)
    : Control(parent), Caption(caption), Key(key) {
    opaque = false;
}

// The early return means a second release costs no repaint. Mouse-up relies on that, as it may
// release the same key twice, once through releaseFlash and once directly.
void TCalcKey::SetPressed(bool pressed) {
    if (Pressed == pressed) return;
    Pressed = pressed;
    invalidate();
}

// A pressed key is drawn inverted: it is filled with EditColor and its text takes WindowColor,
// overriding the colour in its font.
void TCalcKey::paint(ui::Canvas& c) {
    const XEditorSettings& s = EditorSettings();
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = Pressed ? s.EditColor : s.WindowColor;
    c.fillRect(clientRect());
    c.font = font;
    if (Pressed) c.font.color = s.WindowColor;
    c.brush.style = ui::BrushStyle::Clear;
    ui::Rect r = clientRect();
    if (RightAligned) r.right -= 2;
    c.drawText(r, Caption,
               (RightAligned ? ui::text::Right : ui::text::Center) | ui::text::VCenter |
                   ui::text::SingleLine | ui::text::NoPrefix);
    if (Framed) {
        // The frame is drawn with the brush, which was set to Clear for the text, so it has to be
        // solid again here.
        c.brush.style = ui::BrushStyle::Solid;
        c.brush.color = s.FrameColor;
        c.frameRect(clientRect());
    }
    Control::paint(c);
}

TCalculator::TCalculator(ui::Application* app) : Form(app) {
    const XEditorSettings& s = EditorSettings();
    setCaption("Calculator");
    setBorderStyle(ui::BorderStyle::None);
    keyPreview = true;
    setColor(s.WindowColor);
    font = pixelFont(13, true);
    // The size follows from the key table plus a margin of 6: the last column ends at 166 + 33 =
    // 199 and the last row at 234 + 25 = 259, giving 205 by 265 before scaling.
    setBounds(0, 0, ScaleMetric(205), ScaleMetric(265));

    auto* panel = new ui::Panel(this);
    panel->setBounds(ScaleMetric(6), ScaleMetric(6), ScaleMetric(193), ScaleMetric(29));
    panel->opaque = false;
    panel->onPaint = [panel](ui::Canvas& c) {
        const XEditorSettings& st = EditorSettings();
        c.pen.color = st.FrameColor;
        c.brush.color = st.WindowColor;
        c.rectangle(panel->clientRect());
    };
    DisplayPanel = panel;
    // The two labels reuse TCalcKey for its painting but are not put into Keys. FindKey therefore
    // cannot return the display when it happens to read "7".
    DisplayLabel = new TCalcKey(panel, {}, 0);
    DisplayLabel->setBounds(ScaleMetric(26), ScaleMetric(6), ScaleMetric(159), ScaleMetric(17));
    StatusLabel = new TCalcKey(panel, {}, 0);
    StatusLabel->setBounds(ScaleMetric(6), ScaleMetric(6), ScaleMetric(21), ScaleMetric(17));
    for (TCalcKey* l : {DisplayLabel, StatusLabel}) {
        l->Framed = false;
        l->font = pixelFont(15, true);
        l->font.color = s.EditColor;
    }
    DisplayLabel->RightAligned = true;
    StatusLabel->Framed = false;

    for (const KeyDesign& d : kKeys) {
        auto* k = new TCalcKey(this, d.caption, d.key);
        k->setBounds(ScaleMetric(d.left), ScaleMetric(d.top), ScaleMetric(d.width), ScaleMetric(d.height));
        k->font = d.ownFont ? pixelFont(13, false) : font;
        Keys.push_back(k);
        // Held as a std::string so that the comparisons below compare text and not pointers.
        const std::string caption = d.caption;
        if (caption == "OK") {
            OKButton = k;
            k->onMouseDown = [this, k](const ui::MouseEvent& e) {
                if (e.button == ui::MouseButton::Left) k->SetPressed(true);
                Core.OkButtonDown();
            };
            k->onClick = [this] { Core.OkClick(); };
        } else if (caption == "Cancel") {
            CancelButton = k;
            k->onMouseDown = [k](const ui::MouseEvent& e) {
                if (e.button == ui::MouseButton::Left) k->SetPressed(true);
            };
            k->onClick = [this] { Core.CancelClick(); };
        } else {
            k->onMouseDown = [this, k](const ui::MouseEvent& e) { buttonClick(*k, e); };
        }
        // OK and Cancel drop their pressed look on the release of whichever button; other keys
        // react only to the left one, the only one that presses them.
        k->onMouseUp = [this, k](const ui::MouseEvent& e) {
            if (e.button == ui::MouseButton::Left || k == OKButton || k == CancelButton) {
                releaseFlash();
                k->SetPressed(false);
            }
        };
        if (caption == "#") HashButton = k;
        if (caption == "C") ClearButton = k;
    }
    // Hidden unless the opener shows it, as ShowCalculator does. Its visibility is copied to
    // Core.HashKey before input is passed on.
    HashButton->hide();

    Core.FlashKey = [this](const std::string& caption) { flashKey(caption); };
    Core.Close = [this](int result) { setModalResult(result); };
    Core.Digits = 7;
    Core.Clear();
    // The borderless window is dragged by its display strip or a spot without a key.
    isDragArea = [this](ui::Point p) {
        if ((application().shiftState() & ui::shift::Modifiers) != 0) return false;
        ui::Control* c = controlAt(p, true);
        return c == this || c == DisplayPanel || c == DisplayLabel || c == StatusLabel ||
               (ClearButton && p.y < ClearButton->top());
    };
    onShow = [this] {
        setActiveControl(nullptr);
        UpdateDisplay();
    };
    UpdateDisplay();
}

TCalcKey* TCalculator::FindKey(const std::string& caption) const {
    for (TCalcKey* k : Keys)
        if (k->Caption == caption) return k;
    return nullptr;
}

// Core's changes stay unseen until this runs, so every input path ends with it. Captions are plain
// strings, and assigning one does not repaint, hence the two invalidate calls.
void TCalculator::UpdateDisplay() {
    Core.HashKey = HashButton && HashButton->visible();
    DisplayLabel->Caption = Core.DisplayText;
    StatusLabel->Caption = Core.StatusText;
    DisplayLabel->invalidate();
    StatusLabel->invalidate();
}

void TCalculator::releaseFlash() {
    if (FlashedKey) FlashedKey->SetPressed(false);
    FlashedKey = nullptr;
}

// Runs from inside Core through its FlashKey callback. The previous flash is released first, so at
// most one key is held in FlashedKey; an unknown caption, or a closing Core, leaves none.
void TCalculator::flashKey(const std::string& caption) {
    releaseFlash();
    if (Core.Closing) return;
    if (TCalcKey* k = FindKey(caption)) {
        k->SetPressed(true);
        FlashedKey = k;
    }
}

void TCalculator::buttonClick(TCalcKey& k, const ui::MouseEvent& e) {
    if (e.button != ui::MouseButton::Left) return;
    k.SetPressed(true);
    Core.HashKey = HashButton->visible();
    Core.KeyPress(k.Key);
    // The mouse key stays pressed until its release, not until the next key.
    if (FlashedKey == &k) FlashedKey = nullptr;
    UpdateDisplay();
}

void TCalculator::paint(ui::Canvas& c) {
    const XEditorSettings& s = EditorSettings();
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = s.WindowColor;
    c.frameRect(clientRect());
    c.brush.color = s.FrameColor;
    // The frame line sits one pixel inside the edge, within an outer ring in the window colour.
    c.frameRect(clientRect().inflate(-1, -1));
    Form::paint(c);
}

void TCalculator::keyDown(int& key, ui::ShiftState shift) {
    // Modifiers are compared for equality, so Ctrl+Shift+C does not count as Ctrl+C, and a plain C
    // stays unhandled here.
    const ui::ShiftState mods = shift & ui::shift::Modifiers;
    Core.HashKey = HashButton->visible();
    bool handled = true;
    switch (key) {
    case ui::vk::Return:
        Core.OkClick();
        break;
    case ui::vk::Escape:
        if (!Core.Operators.empty() || !Core.Entry.empty())
            Core.KeyPress('C');
        else
            Core.CancelClick();
        break;
    case ui::vk::Insert:
        if (mods == ui::shift::Ctrl)
            application().setClipboardText(Core.CopyText());
        else if (mods == ui::shift::Shift)
            Core.PasteValue(application().clipboardText());
        else
            handled = false;
        break;
    case ui::vk::Delete:
        Core.KeyPress('C');
        break;
    case 'C':
        if (mods == ui::shift::Ctrl)
            application().setClipboardText(Core.CopyText());
        else
            handled = false;
        break;
    case 'V':
        if (mods == ui::shift::Ctrl)
            Core.PasteValue(application().clipboardText());
        else
            handled = false;
        break;
    case 'X':
        if (mods == ui::shift::Alt)
            Core.OkClick();
        else
            handled = false;
        break;
    case 'Y':
        if (mods == ui::shift::Ctrl)
            Core.KeyPress('C');
        else
            handled = false;
        break;
    default:
        handled = false;
        break;
    }
    if (handled) {
        // A zeroed key tells the caller it was consumed. Unhandled keys go to the base class with
        // their code intact.
        key = 0;
        UpdateDisplay();
        return;
    }
    Form::keyDown(key, shift);
}

void TCalculator::keyPress(char32_t& c) {
    Core.HashKey = HashButton->visible();
    // Copied before c is zeroed, because zeroing marks the character as taken and Core still needs
    // its value.
    const char32_t key = c;
    c = 0;
    Core.KeyPress(key);
    UpdateDisplay();
}

void TCalculator::keyUp(int& key, ui::ShiftState shift) {
    Form::keyUp(key, shift);
    // A key lit by typing stays lit until a key is released.
    releaseFlash();
}

void ShowCalculator(ui::Control& field) {
    auto* edit = dynamic_cast<XEdit*>(&field);
    auto* range = dynamic_cast<XRandomEdit*>(&field);
    auto* label = dynamic_cast<XText*>(&field);
    ui::Application* app = field.app();
    if (!app || (!edit && !range && !label)) return;
    const std::string text = Trim(label ? label->Caption : edit ? edit->text() : range->text());
    double seed = 0.0;
    // A hexadecimal field reading "FF" seeds 255. The conversion may throw, which is harmless to
    // the window because none has been created yet.
    if ((edit && edit->HexMode) || (range && range->HexMode)) {
        seed = double(HexToInt(text));
    } else if (!TryParseFloat(text, seed) || !std::isfinite(seed)) {
        // Text that does not parse, or parses to infinity or NaN, starts the calculator at zero.
        seed = 0.0;
    }
    // The field can be destroyed while the modal window runs. The typed pointers above refer to
    // the same object, so the one check after the window closes covers them all.
    auto weakField = field.weak<ui::Control>();
    auto calc = std::make_unique<TCalculator>(app);
    calc->HashButton->show();
    calc->Core.SetX(seed);
    const ui::Point anchor = field.toScreen({field.width() - 1, -1});
    FormGeometry g{anchor.x, anchor.y, calc->width(), calc->height(), true};
    g = KeepOnScreen(g);
    calc->setBounds(g.left, g.top, calc->width(), calc->height());
    // Core has to rebuild its texts from the seed first; the form's UpdateDisplay only copies
    // them.
    calc->Core.UpdateDisplay();
    calc->UpdateDisplay();
    const int result = calc->showModal();
    // Read before the reset, since Core dies with the calculator. Narrowing to float turns a
    // result such as 1e39 into infinity, and the finite test below then leaves the field as it
    // was.
    const float v = float(calc->Core.RoundedResult());
    calc.reset();
    if (!weakField.get()) return;
    if (result == ui::modal::Ok && std::isfinite(v)) {
        if (label) {
            label->SetValue(v);
            label->Commit();
        } else if (edit) {
            edit->ShowValue(v);
            edit->DoExit();
        } else {
            range->setText(range->DisplayText(v, true));
            // The new text is parsed back and shown again from the parsed value, so the field ends
            // up displaying what ParseValue makes of it.
            const float clamped = range->ParseValue(false);
            range->setText(range->DisplayText(clamped, true));
        }
    }
    // Focus returns to an edit field after Cancel as well as OK; a label gets none.
    if (edit) {
        edit->selectAll();
        edit->setFocus();
    } else if (range) {
        range->selectAll();
        range->setFocus();
    }
}

} // namespace mv
