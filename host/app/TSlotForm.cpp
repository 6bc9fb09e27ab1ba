/*
 * A window around one native host panel: Apply brings its caption, bounds and visibility in line
 * with a model, and closing only hides it, so the same form can be shown again.
 */
#include "host/app/TSlotForm.h"

#include "host/app/DolvaneHost.h"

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

void TSlotForm::Apply(const SlotWindowModel& model) {
    setCaption(model.Caption);
    // A size that is not positive keeps the present bounds, so a model without one still updates
    // caption and visibility.
    if (model.ClientWidth > 0 && model.ClientHeight > 0)
        setBounds(model.Left, model.Top, model.ClientWidth, model.ClientHeight);
    if (model.ParentWidth > 0 && model.ParentHeight > 0)
        Panel->setBounds(model.ParentLeft, 0, model.ParentWidth, model.ParentHeight);
    if (model.Visible && !visible()) showForm();
    if (!model.Visible && visible()) hideForm();
}

} // namespace dv
