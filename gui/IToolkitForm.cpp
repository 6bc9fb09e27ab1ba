/*
 * Links a control to the services of its window by casting the control's form to IToolkitForm,
 * giving null when the window offers none.
 */
#include "gui/IToolkitForm.h"

#include "gui/EditorSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

namespace mv {

IToolkitForm* FindToolkitForm(const ui::Control* control) {
    if (!control) return nullptr;
    return dynamic_cast<IToolkitForm*>(control->form());
}

IToolkitForm* FocusParentForm(ui::Control* container, IParamView* binding) {
    if (!container || !container->showing()) return nullptr;
    ui::Form* form = container->form();
    if (!form) return nullptr;
    // Focus moves only in a showing window, but the touch below is reported even when the form
    // itself is not showing.
    if (form->showing()) container->setFocus();
    IToolkitForm* toolkit = dynamic_cast<IToolkitForm*>(form);
    if (toolkit && binding && EditorSettings().ExternalAutoFocus) toolkit->ControlTouched(*binding);
    return toolkit;
}

void ProcessPendingMessages() {
    if (ui::Application* app = ui::Application::current()) app->pump();
}

} // namespace mv
