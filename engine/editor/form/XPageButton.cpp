#include "engine/editor/form/XPageButton.h"

#include "engine/editor/form/TEditorForm.h"

#include "platform/ui/Application.h"

namespace mv {

XPageButton::XPageButton(TEditorForm& form, int32_t index, int left, int top, int width, int height)
    : XButton(form.PagePanel, left, top), Form(form), Page(uint8_t(index)), AltPage(uint8_t(index)),
      PairedPage(uint8_t(index)) {
    setBounds(left, top, width, height);
    Caption = EditorPageNames[size_t(index)];
    NoFocus = true;
}

void XPageButton::mouseDown(const ui::MouseEvent& e) {
    Flash(kFlashMs);
    ui::Control::mouseDown(e);
    Pressed = true;
}

void XPageButton::mouseUp(const ui::MouseEvent& e) {
    ui::Control::mouseUp(e);
    if (!Pressed) return;
    Pressed = false;
    // The click acts on the button as it stands, not on its flashed look.
    FinishFlash();
    if (Lit) {
        // A part button the load meter lit only loses its colour, unless Shift is held.
        Lit = false;
        invalidate();
        if (Page >= Part1Page && !(e.shift & ui::shift::Shift)) return;
    }
    RightButton = e.button == ui::MouseButton::Right;
    ClickShift = e.shift;
    ReleasedOutside = e.button == ui::MouseButton::Left && !clientRect().contains(e.pos);
    auto self = weak<XPageButton>();
    Form.InteractiveClick = Form.visible();
    struct Reset {
        TEditorForm& form;
        ui::WeakRef<XPageButton>& button;
        ~Reset() {
            form.InteractiveClick = false;
            if (XPageButton* b = button.get()) {
                b->RightButton = b->ReleasedOutside = false;
                b->ClickShift = 0;
            }
        }
    } reset{Form, self};
    PageClick();
}

} // namespace mv
