#pragma once
// Button: a push button that takes the focus (Space clicks it; as the form's default or cancel
// control, Enter or Escape does) and may close a modal form with its modalResult.
// SpeedButton: a flat button that never takes the focus; with a groupIndex it stays down, one of its
// group at a time.
#include "platform/ui/Control.h"

#include <string>

namespace ui {

class Button : public Control {
public:
    explicit Button(Control* parent, const std::string& caption = {});
    std::string caption;
    int modalResult = 0;
    // Makes this the form's default (Enter) or cancel (Escape) control.
    void setDefault(bool on);
    void setCancel(bool on);
    bool pressed() const { return pressed_; }

    void paint(Canvas& canvas) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseMove(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void keyUp(int& key, ShiftState shift) override;
    void click() override;

private:
    bool pressed_ = false, inside_ = false;
};

class SpeedButton : public Control {
public:
    explicit SpeedButton(Control* parent, const std::string& caption = {});
    std::string caption;
    int groupIndex = 0;
    bool allowAllUp = false;
    bool down() const { return down_; }
    void setDown(bool d);
    bool pressed() const { return pressed_; }

    void paint(Canvas& canvas) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseMove(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void click() override;
    void mouseEnter() override;
    void mouseLeave() override;

private:
    bool down_ = false, pressed_ = false, inside_ = false, hot_ = false;
};

} // namespace ui
