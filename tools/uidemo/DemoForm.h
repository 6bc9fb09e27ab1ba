// The demo window: one of each control of the window layer, a row of slider-like paint boxes, a
// pop-up menu, the dialogs and a timer that moves a meter.
#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/StdControls.h"

#include <memory>

namespace uidemo {

class DemoForm : public ui::Form {
public:
    explicit DemoForm(ui::Application& app);
    int ticks() const { return ticks_; }

private:
    void buildTop();
    void buildLeft();
    void buildRight();
    ui::Application& app_;
    ui::StatusBar* status_ = nullptr;
    ui::PaintBox* meter_ = nullptr;
    ui::ListBox* list_ = nullptr;
    ui::PopupMenu menu_;
    std::unique_ptr<ui::Timer> timer_;
    int ticks_ = 0;
    float levels_[8] = {0.2f, 0.5f, 0.8f, 0.35f, 0.6f, 0.1f, 0.9f, 0.45f};
};

} // namespace uidemo
