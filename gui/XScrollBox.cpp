/*
 * Sends wheel steps to the control under the pointer while no other control is active, and
 * otherwise leaves the wheel to the inherited handling.
 */
#include "gui/XScrollBox.h"

#include "gui/XButton.h"
#include "gui/XCombo.h"
#include "gui/XEdit.h"
#include "gui/XLabel.h"
#include "gui/XSlider.h"
#include "platform/ui/Form.h"

namespace mv {

XScrollBox::XScrollBox(ui::Control* parent) : ScrollBox(parent) {
    autoScroll = false;
    tabStop = true;
}

void XScrollBox::click() {
    // Focus makes this box the active control, which lets mouseWheel() route the wheel again after
    // another control had the focus.
    setFocus();
    ScrollBox::click();
}

bool XScrollBox::mouseWheel(int delta, ui::ShiftState shift, ui::Point pos) {
    ui::Form* f = form();
    ui::Control* active = f ? f->activeControl() : nullptr;
    if (active && active != this) return ScrollBox::mouseWheel(delta, shift, pos);
    ui::Control* target = controlAt(pos);
    // The division drops partial notches: 240 gives 2 steps and 60 gives 0, yet a matched control
    // still uses up the event.
    const int steps = delta / 120;
    shift &= ui::shift::Modifiers;
    if (auto* b = dynamic_cast<XButton*>(target)) {
        b->Wheel(shift, steps);
    } else if (auto* c = dynamic_cast<XCombo*>(target)) {
        c->Wheel(shift, steps);
    } else if (auto* s = dynamic_cast<XSlider*>(target)) {
        s->Wheel(shift, steps);
    } else if (auto* l = dynamic_cast<XLabel*>(target)) {
        l->Wheel(shift, steps);
    } else if (auto* e = dynamic_cast<XEdit*>(target)) {
        e->Wheel(shift, steps);
    } else {
        return ScrollBox::mouseWheel(delta, shift, pos);
    }
    return true;
}

} // namespace mv
