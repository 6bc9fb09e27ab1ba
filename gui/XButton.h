#pragma once
// XButton: the toolkit's owner-drawn push, toggle and selector button. A click flashes the button
// (its look inverted for 100 ms, on a timer, the GUI thread keeps running) and then acts: a lit
// button only loses its lit look, a momentary button or one with a click handler runs the
// handler, any other button toggles. A latched button (a bound toggle) acts at once.
#include "gui/XReleaseClick.h"
#include "platform/ui/Control.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {
class Timer;
}

namespace mv {

class IParamView;

enum class TVisibility : uint8_t { Primary, Hidden, AltHidden };

class XButton : public ui::Control {
public:
    static constexpr int kFlashMs = 100;

    explicit XButton(ui::Control* parent);
    XButton(ui::Control* parent, int left, int top);
    ~XButton() override;

    std::string Caption;
    bool Down = false;
    int32_t PaintStyle = 1; // 0 no frame, 1 frame
    int32_t Indent = 0;
    uint8_t Marks = 0; // bit 0 marked (colours), bit 1 marked with a frame
    TVisibility Visibility = TVisibility::Primary;
    bool Latched = false;
    bool Momentary = false;
    bool Lit = false;
    ui::Color LitColor;
    bool NoFocus = false;
    bool ForceClick = false;

    // The click (mouse, keys, wheel, the controller): flash, then act.
    void Click();
    // Inverts the look for ms, then restores it and runs then (at once when the button is in no
    // window). A flash still running is finished first.
    void Flash(int ms, std::function<void()> then = {});
    bool Flashing() const { return flashing_; }
    // Ends a running flash now (its look restored, its continuation run).
    void FinishFlash() {
        if (flashing_) endFlash();
    }
    void Press();
    // While the click acts (also after its flash): the right button released it, which asks for
    // the button's alternative action.
    bool RightClicked() const { return release_.RightRelease || rightAct_; }
    void SetCaption(const std::string& caption);
    // Wheel steps routed by the page container: one click when the button has no click handler.
    virtual void Wheel(ui::ShiftState shift, int notches);

    void paint(ui::Canvas& canvas) override;
    void mouseDown(const ui::MouseEvent& e) override;
    void mouseUp(const ui::MouseEvent& e) override;
    void click() override;

protected:
    // The binding this button is (FocusParentForm's), or null.
    virtual IParamView* ParamView() { return nullptr; }
    // A toggle switched by a click; a button binding stores its new state.
    virtual void Toggled() {}

private:
    void act(bool right);
    void endFlash();

    XReleaseClick release_;
    bool flashing_ = false;
    bool rightAct_ = false;
    std::unique_ptr<ui::Timer> flashTimer_;
    std::function<void()> afterFlash_;
};

} // namespace mv
