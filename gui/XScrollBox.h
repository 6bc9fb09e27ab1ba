#pragma once
// XScrollBox: the container of one editor page (and of its randomizer companion page). It routes
// the mouse wheel to the control under the pointer, so a slider, combo or button changes its value
// while the page itself does not scroll; while another control of the window has the focus, the
// wheel is that control's.
#include "platform/ui/ScrollBox.h"

namespace mv {

class XScrollBox : public ui::ScrollBox {
public:
    explicit XScrollBox(ui::Control* parent);

    XScrollBox* CompanionPage = nullptr;

    void click() override;
    bool mouseWheel(int delta, ui::ShiftState shift, ui::Point pos) override;
};

} // namespace mv
