/*
 * Draws a caption and its value text as one string and passes input on to the control row the
 * label belongs to. Clicks move the focus through Owner, and wheel steps go to the combo or slider
 * behind it. Size, colours and font come from the editor settings when the label is made.
 */
#include "gui/XLabel.h"

#include "gui/EditorSettings.h"
#include "gui/IToolkitForm.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"

namespace mv {

XLabel::XLabel(ui::Control* parent) : Control(parent) {
    const XEditorSettings& s = EditorSettings();
    opaque = false;
    setBounds(0, 0, s.LabelWidth, s.LabelHeight);
    setColor(s.WindowColor);
    FrameColor = s.FrameColor;
    font = SettingsFont(s.FontSize);
}

XLabel::XLabel(ui::Control* parent, int left, int top) : XLabel(parent) {
    setBounds(left, top, width(), height());
}

// An equal text returns early and saves a repaint. ValueText has no such setter, so assigning it
// does not repaint by itself.
void XLabel::SetCaption(const std::string& caption) {
    if (caption == Caption) return;
    Caption = caption;
    invalidate();
}

void XLabel::Wheel(ui::ShiftState shift, int steps) {
    if (auto* combo = dynamic_cast<XParamCombo*>(Owner)) {
        if (combo->Combo) combo->Combo->Wheel(shift, steps);
    } else if (auto* slider = dynamic_cast<XParamSlider*>(Owner)) {
        if (slider->Slider) slider->Slider->Wheel(shift, steps);
    }
}

void XLabel::paint(ui::Canvas& c) {
    std::string s = Caption + ValueText;
    std::string right;
    // The split comes after joining, so a caption "Gain" plus Tab with ValueText "12" draws "12"
    // flush right.
    if (const size_t tab = s.find('\t'); tab != std::string::npos) {
        right = s.substr(tab + 1);
        s.resize(tab);
    }
    c.brush.color = color();
    c.brush.style = ui::BrushStyle::Solid;
    if (Framed) {
        c.pen.color = FrameColor;
        c.pen.style = ui::PenStyle::Solid;
        c.rectangle(clientRect());
    } else {
        c.fillRect(clientRect());
    }
    c.font = font;
    c.brush.style = ui::BrushStyle::Clear;
    const int w = c.textWidth(s);
    // With width 100, Margin 1 and a text 30 wide, x is 68 for right, 35 for centre and 1 for
    // left.
    const int x = Alignment == 1 ? width() - Margin - w - 1 : Alignment == 2 ? (width() - w) / 2 : Margin;
    const int y = (height() - c.textHeight(s)) / 2;
    c.textOut(x, y, s);
    if (!right.empty()) c.textOut(width() - Margin - c.textWidth(right) - 1, y, right);
    Control::paint(c);
}

void XLabel::click() {
    FocusParentForm(parent(), Owner);
    Control::click();
}

} // namespace mv
