#pragma once
// IToolkitForm: what the controls ask of the editor window they sit in. The form base implements
// it; a control finds it through its ui::Form (FindToolkitForm), and a window that does not
// implement it simply has none of these services.
#include "platform/ui/Geometry.h"

#include <string>

namespace ui {
class Control;
}

namespace mv {

class IParamView;
class XSlider;

class IToolkitForm {
public:
    virtual ~IToolkitForm() = default;
    // Makes the slider the form's sticky slider (null: none); no repaint of the new one. A sticky
    // slider that is deleted sets null first.
    virtual void SetStickySlider(XSlider* slider) = 0;
    virtual XSlider* StickySlider() const = 0;
    // The value pop-up of a slider dragged in screen mode, and its end.
    virtual void ShowValuePopup(XSlider& slider, ui::Point screen, const std::string& text) = 0;
    virtual void HideValuePopup() = 0;
    // A bound control was pressed while "ExternalAutoFocus" is on (its knob row may follow it).
    virtual void ControlTouched(IParamView& binding) = 0;
    // The external controller's shift flag (the range edits' Ctrl+Enter reads it).
    virtual bool ControllerShift() const = 0;
};

// The toolkit form of a control's window, or null.
IToolkitForm* FindToolkitForm(const ui::Control* control);

// What every control does when it is pressed: gives its container the focus when the window
// shows, tells the form which binding was touched (with "ExternalAutoFocus"), and returns the
// form when it is a toolkit form.
IToolkitForm* FocusParentForm(ui::Control* container, IParamView* binding);

// Lets the window layer handle what is pending (long builds stay responsive).
void ProcessPendingMessages();

} // namespace mv
