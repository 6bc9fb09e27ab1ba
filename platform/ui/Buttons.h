#pragma once
// Button: a push button that takes the focus (Space clicks it; as the form's default or cancel
// control, Enter or Escape does) and may close a modal form with its modalResult.
// SpeedButton: a flat button that never takes the focus; with a groupIndex it stays down, one of its
// group at a time.
#include "platform/ui/Control.h"

#include <string>

namespace ui {

// What both buttons share: the caption and the pressed look while the left button is held inside.
class ButtonBase : public Control {
public:
    ButtonBase(Control* parent, const std::string& caption) : Control(parent), caption(caption) {}
    std::string caption;
    bool pressed() const { return pressed_; }
    void mouseDown(const MouseEvent& e) override;
    void mouseMove(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;

protected:
    bool sunken() const { return pressed_ && inside_; }

private:
    bool pressed_ = false, inside_ = false;
};

class Button : public ButtonBase {
public:
    explicit Button(Control* parent, const std::string& caption = {});
    int modalResult = 0;
    // Makes this the form's default (Enter) or cancel (Escape) control.
    void setDefault(bool on);
    void setCancel(bool on);

    void paint(Canvas& canvas) override;
    void keyUp(int& key, ShiftState shift) override;
    void click() override;
};

class SpeedButton : public ButtonBase {
public:
    explicit SpeedButton(Control* parent, const std::string& caption = {});
    int groupIndex = 0;
    bool allowAllUp = false;
    bool down() const { return down_; }
    void setDown(bool d);

    void paint(Canvas& canvas) override;
    void click() override;
    void mouseEnter() override;
    void mouseLeave() override;

private:
    bool down_ = false, hot_ = false;
};

} // namespace ui
