/*
 * Joins a caption and a text field to callbacks. Read() lets OnRead fill the field, and the
 * field's change event runs through editChanged() to Changed(), unless reading_ shows that the
 * text came from OnRead.
 */
#include "gui/XParamEdit.h"

#include "gui/EditorSettings.h"

namespace mv {

XParamEdit::XParamEdit(ui::Control* parent, const std::string& name, int left, int top,
                       const std::string& caption) {
    Name = name;
    auto* label = new XLabel(parent, left, top);
    label->Caption = caption.empty() ? name : caption;
    label->Owner = this;
    Label = label;
    auto* edit = new XEdit(parent, left, top + label->height() + 2);
    Edit = edit;
    edit->onChange = [this] { editChanged(); };
    edit->AttachCalculator();
}

XParamEdit::~XParamEdit() {
    if (Edit) Edit->onChange = nullptr;
    if (Label) Label->Owner = nullptr;
    Edit.reset();
    Label.reset();
}

void XParamEdit::Read() {
    if (!OnRead) return;
    // Clears the flag even if OnRead throws; otherwise later typing would be ignored.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{reading_};
    reading_ = true;
    OnRead(*this);
}

void XParamEdit::Changed() {
    NotifyModified();
    if (OnChange) OnChange(*this);
}

void XParamEdit::editChanged() {
    if (!reading_) Changed();
}

void XParamEdit::SetVisible(bool v, bool randomPage) {
    // There is no randomizer row here, so a call for the random page hides both controls whatever
    // v says.
    if (randomPage) v = false;
    if (Label) Label->setVisible(v);
    if (Edit) Edit->setVisible(v);
}

void XParamEdit::Repaint() {
    if (Label) Label->invalidate();
    if (Edit) Edit->invalidate();
}

} // namespace mv
