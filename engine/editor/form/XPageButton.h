#pragma once
// XPageButton: a button of the sound editor's page bar. A click shows its page (or, for the part
// selectors 27..30, switches the part the pages edit); a click on the page already shown switches
// its view; Shift, the controller's shift mode or a release outside swaps a paired button to its
// companion page. The load meter lights the part selectors (the button's Lit state).
#include "gui/XButton.h"

#include <cstdint>

namespace mv {

class TEditorForm;

class XPageButton : public XButton {
public:
    XPageButton(TEditorForm& form, int32_t index, int left, int top, int width, int height);

    TEditorForm& Form;
    uint8_t Page;       // the page it selects now
    uint8_t AltPage;    // the page it selects while the oscillator swap is on
    uint8_t PairedPage; // the page a swap request turns it into
    bool Pressed = false;
    bool RightButton = false;      // of the click being handled
    bool ReleasedOutside = false;  // of the click being handled
    ui::ShiftState ClickShift = 0; // the modifiers of the click being handled

    // The click logic; also reached without a mouse (TEditorForm::SelectPage).
    void PageClick();
    // Shows the button's page or part.
    void ShowPage(bool lock);

    void mouseDown(const ui::MouseEvent& e) override;
    void mouseUp(const ui::MouseEvent& e) override;
    void click() override {}
};

} // namespace mv
