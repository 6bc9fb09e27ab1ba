/*
 * Creates the child window on the first nativeHandle() call and remembers which form window it was
 * made in. Later calls compare that with the form's present window, so a child of a replaced
 * window is forgotten and a new one made.
 */
#include "platform/ui/NativeHost.h"

#include "platform/ui/Application.h"

namespace ui {

NativeHost::NativeHost(Control* parent) : Control(parent) {
    setColor(colors::Black);
}

NativeHost::~NativeHost() {
    destroyNativeWindow();
}

NativeHandle NativeHost::nativeHandle() {
    Form* f = form();
    if (!f || !f->nativeHandle()) return 0;
    if (child_ && parentWindow_ != f->nativeHandle()) child_ = 0; // went with the form's old window
    if (!child_) {
        parentWindow_ = f->nativeHandle();
        child_ = f->application().backend().createChildWindow(parentWindow_, formRect());
        // Creation passes the bounds alone; this call applies the control's visibility too.
        place();
    }
    return child_;
}

void NativeHost::destroyNativeWindow() {
    if (!child_) return;
    Form* f = form();
    // If the form's window has changed since, the handle is just dropped.
    if (f && f->nativeHandle() == parentWindow_) f->application().backend().destroyChildWindow(child_);
    child_ = 0;
}

void NativeHost::place() {
    Form* f = form();
    if (!child_ || !f || f->nativeHandle() != parentWindow_) return;
    f->application().backend().setChildBounds(child_, formRect(), showing());
}

void NativeHost::boundsChanged(const Rect&) {
    place();
}

void NativeHost::visibilityChanged() {
    place();
}

} // namespace ui
