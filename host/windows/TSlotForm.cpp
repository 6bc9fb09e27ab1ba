/*
 * Keeps one slot's window in step with a model. Apply sets the caption, the bounds, the choice
 * between native panel and generic list, and last the visibility, so that a window is laid out
 * before it is shown.
 */
#include "host/windows/TSlotForm.h"

#include "host/app/DolvaneHost.h"
#include "host/windows/TParameterList.h"

namespace dv {

TSlotForm::TSlotForm(ui::Application* app, int32_t slot) : ui::Form(app), slot_(slot) {
    name = "SlotForm" + std::to_string(slot);
    setCaption("Slot");
    setBorderStyle(ui::BorderStyle::Single);
    keyPreview = true;
    setBounds(0, 0, DolvaneHost::kSlotFormWidth, DolvaneHost::kSlotFormHeight);
    Panel = &add<ui::NativeHost>();
    Panel->setBounds(0, 0, DolvaneHost::kSlotFormWidth, DolvaneHost::kSlotFormHeight);
    onClose = [](ui::CloseAction& action) { action = ui::CloseAction::Hide; };
}

TParameterList& TSlotForm::MakeGeneric(TVstPlugin& plugin) {
    // Only the first call uses plugin; later ones return the same control.
    if (!Generic) Generic = &add<TParameterList>(plugin);
    return *Generic;
}

void TSlotForm::Apply(const SlotWindowModel& model, bool generic) {
    setCaption(model.Caption);
    // A visible window of the right size keeps its place, so one the user has moved does not jump
    // back to Left and Top.
    if (model.ClientWidth > 0 && model.ClientHeight > 0 &&
        (model.ClientWidth != width() || model.ClientHeight != height() || !visible()))
        setBounds(model.Left, model.Top, model.ClientWidth, model.ClientHeight);
    const ui::Rect editor = ui::Rect::ofSize(model.ParentLeft, 0, model.ParentWidth, model.ParentHeight);
    if (model.ParentWidth > 0 && model.ParentHeight > 0) {
        if (Panel->bounds() != editor) Panel->setBounds(editor);
        if (Generic && Generic->bounds() != editor) Generic->setBounds(editor);
    }
    Panel->setVisible(!generic);
    if (Generic) Generic->setVisible(generic);
    if (model.Visible && !visible()) showForm();
    if (!model.Visible && visible()) hideForm();
}

} // namespace dv
