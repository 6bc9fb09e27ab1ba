#pragma once
// The press and release rules that buttons and section headers share. The left button's click
// comes from the window layer after the release; the right button, or a forced click, clicks on
// the release itself, and the window layer's click that may follow is then skipped.
#include "platform/ui/Control.h"

#include <functional>

namespace mv {

class XReleaseClick {
public:
    bool Pressed = false;
    bool RightRelease = false;

    void Down() {
        skipLibraryClick_ = false;
        Pressed = true;
    }
    // The release: click (through click) or the inherited handling; forced is cleared afterwards
    // unless the control went in its click.
    void Up(ui::Control& control, const ui::MouseEvent& e, bool& forced, const std::function<void()>& click,
            const std::function<void()>& inherited) {
        if (!Pressed) {
            inherited();
            return;
        }
        Pressed = false;
        RightRelease = e.button == ui::MouseButton::Right;
        auto alive = control.weak<ui::Control>();
        if (RightRelease || forced) {
            skipLibraryClick_ = e.button == ui::MouseButton::Left;
            click();
        } else {
            inherited();
        }
        if (!alive.get()) return;
        RightRelease = false;
        forced = false;
    }
    // Whether the window layer's click is one to run (not the one after a click on release).
    bool TakeLibraryClick() {
        const bool run = !skipLibraryClick_;
        skipLibraryClick_ = false;
        return run;
    }

private:
    bool skipLibraryClick_ = false;
};

} // namespace mv
