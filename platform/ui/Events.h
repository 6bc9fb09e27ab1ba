#pragma once
// Mouse events as controls receive them: the position in the control's own coordinates and on the
// screen, the button, and the modifier keys and buttons held.
#include "platform/ui/Geometry.h"
#include "platform/ui/Keys.h"

namespace ui {

enum class MouseButton { Left, Right, Middle };

struct MouseEvent {
    MouseButton button = MouseButton::Left; // the button that changed (moves: Left)
    ShiftState shift = 0;
    Point pos;    // control coordinates
    Point screen; // screen coordinates
};

// Results of modal forms and dialogs (the system's IDOK .. IDNO).
namespace modal {
constexpr int None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7;
} // namespace modal

} // namespace ui
