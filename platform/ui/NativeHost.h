#pragma once
// NativeHost: a plain native child window at the control's place, for code that draws into a window
// of its own (a plug-in's editor: its effEditOpen receives nativeHandle()). The window follows the
// control's bounds and visibility and goes with the control.
#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

namespace ui {

class NativeHost : public Control {
public:
    explicit NativeHost(Control* parent);
    ~NativeHost() override;
    // The child window, made on first use; 0 while the form has no window (show the form first).
    NativeHandle nativeHandle();
    void destroyNativeWindow();

protected:
    void boundsChanged(const Rect& old) override;
    void visibilityChanged() override;

private:
    void place();
    NativeHandle child_ = 0;
    NativeHandle parentWindow_ = 0;
};

} // namespace ui
