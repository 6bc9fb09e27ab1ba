#pragma once
// The "Executing" box shown during long loads: a borderless window with one centred line
// ("  " + text + " ...  ") that widens to fit it and paints at once.
#include "gui/MsgBoxUnit.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <string>

namespace ui {
class Application;
class Label;
class Shape;
} // namespace ui

namespace dv {

class TProgressBox final : public mv::TMsgBox {
public:
    explicit TProgressBox(ui::Application* app);
    ui::Shape* Background = nullptr;
    ui::Label* Text = nullptr;
};

// Where the box is centred: a rectangle on the screen (the main window during a live load); empty:
// the screen.
ui::Rect& ProgressAnchor();

// One box at a time; showing again replaces the text.
TProgressBox* ShowProgressBox(ui::Application& app, const std::string& text);
void SetProgressText(TProgressBox& box, const std::string& text);
void HideProgressBox();
TProgressBox* CurrentProgressBox();

} // namespace dv
