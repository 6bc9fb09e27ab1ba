/*
 * Implements a button whose action follows a short visual flash. Mouse release, library click and
 * wheel lead to Click, which starts a flash and leaves the action to act as its continuation; a
 * latched button calls act directly. During the flash Down holds the inverted state, and endFlash
 * restores it before the continuation runs. Handlers may delete the button, so code that goes on
 * after one checks a weak reference first.
 */
#include "gui/XButton.h"

#include "gui/EditorSettings.h"
#include "gui/IToolkitForm.h"
#include "platform/ui/Application.h"

namespace mv {

XButton::XButton(ui::Control* parent) : Control(parent) {
    const XEditorSettings& s = EditorSettings();
    opaque = false;
    setColor(s.WindowColor);
    LitColor = s.FontColor;
    font = SettingsFont(s.FontSize, true);
    setBounds(0, 0, s.HalfWidth, s.ButtonHeight);
}

XButton::XButton(ui::Control* parent, int left, int top) : XButton(parent) {
    setBounds(left, top, width(), height());
}

// Defined here because the header merely forward-declares ui::Timer, and the unique_ptr needs the
// complete type to delete it.
XButton::~XButton() = default;

void XButton::SetCaption(const std::string& caption) {
    Caption = caption;
    invalidate();
}

void XButton::Press() {
    Down = true;
    invalidate();
}

void XButton::Flash(int ms, std::function<void()> then) {
    if (flashing_) {
        auto self = weak<XButton>();
        // Finishing the earlier flash runs its continuation, so a second click within 100 ms loses
        // no action. That continuation may delete the button, hence the check after it.
        endFlash();
        if (!self.get()) return;
    }
    ui::Application* a = app();
    // Without an application there is no timer to end the flash, so the continuation runs at once
    // and the look stays as it is.
    if (!a) {
        if (then) then();
        return;
    }
    flashing_ = true;
    afterFlash_ = std::move(then);
    Down = !Down;
    invalidate();
    if (!flashTimer_) {
        flashTimer_ = std::make_unique<ui::Timer>(a);
        // Capturing this is fine for the timer's handler, as the button owns the timer.
        flashTimer_->onTimer = [this] { endFlash(); };
    }
    flashTimer_->setInterval(ms);
    flashTimer_->setEnabled(true);
}

void XButton::endFlash() {
    flashTimer_->setEnabled(false);
    // Cleared before the continuation runs, so that it can start a new flash of its own.
    flashing_ = false;
    Down = !Down;
    invalidate();
    // The continuation may delete this button: nothing of it is touched afterwards.
    std::function<void()> then = std::move(afterFlash_);
    afterFlash_ = nullptr;
    if (then) then();
}

void XButton::Click() {
    // The release that clicked is over once the flash ends: the button keeps which one it was.
    const bool right = release_.RightRelease;
    if (Latched) {
        act(right);
        return;
    }
    Flash(kFlashMs, [this, right] { act(right); });
}

void XButton::act(bool right) {
    release_.Pressed = false;
    auto self = weak<XButton>();
    rightAct_ = right;
    // Clears rightAct_ on every way out of act, and does nothing if a handler has deleted the
    // button.
    struct Reset {
        ui::WeakRef<XButton>& self;
        ~Reset() {
            if (XButton* b = self.get()) b->rightAct_ = false;
        }
    } reset{self};
    // This comes before the handler test: a lit button uses up the click, and neither onClick nor
    // Toggled runs.
    if (Lit) {
        Lit = false;
        invalidate();
        if (!NoFocus) FocusParentForm(parent(), ParamView());
        return;
    }
    if (Momentary || onClick) {
        if (onClick) onClick();
        if (self.get() && !NoFocus) FocusParentForm(parent(), ParamView());
        return;
    }
    if (!NoFocus) FocusParentForm(parent(), ParamView());
    // Down changes before Toggled, so an override reads the new state.
    Down = !Down;
    invalidate();
    Toggled();
}

void XButton::Wheel(ui::ShiftState, int notches) {
    // One wheel event gives a single click however many notches it has.
    if (!onClick && notches != 0) Click();
}

void XButton::mouseDown(const ui::MouseEvent& e) {
    Control::mouseDown(e);
    release_.Down();
}

void XButton::mouseUp(const ui::MouseEvent& e) {
    release_.Up(
        *this, e, ForceClick, [this] { Click(); }, [&] { Control::mouseUp(e); });
}

void XButton::click() {
    if (release_.TakeLibraryClick()) Click();
}

void XButton::paint(ui::Canvas& c) {
    const XEditorSettings& s = EditorSettings();
    const int w = width(), h = height();
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = color();
    c.fillRect(clientRect());
    if (Indent > 0) {
        c.brush.color = s.WindowColor;
        c.fillRect({0, 0, Indent, h});
    }
    // Mark bit 1 forces the frame on a button whose own style has none.
    const int style = (PaintStyle == 0 && (Marks & 2)) ? 1 : PaintStyle;
    if (style == 1) {
        c.brush.color = Marks ? s.FocusColor : s.FrameColor;
        c.frameRect({Indent, 0, w, h});
    }
    ui::Color text = font.color;
    if (Down || Lit) {
        ui::Color fill = font.color;
        if (Latched)
            fill = (Marks & 1) ? s.FocusColor : s.EditColor;
        else if (Lit)
            fill = LitColor;
        ui::Rect r{Indent, 0, w, h};
        // Shrinking the fill by one pixel keeps the marking frame visible around it.
        if (Marks & 2) r = r.inflate(-1, -1);
        c.brush.color = fill;
        c.fillRect(r);
        if (Latched && (Marks & 1))
            text = s.EditColor;
        else
            text = Visibility == TVisibility::Hidden      ? s.HiddenColor
                   : Visibility == TVisibility::AltHidden ? s.AltHiddenColor
                                                          : color();
    } else if (Latched) {
        text = s.EditColor;
    }
    c.font = font;
    c.font.color = text;
    c.brush.style = ui::BrushStyle::Clear;
    if (style == 1)
        c.intersectClipRect({Indent + 2, 2, w - 2, h - 2});
    else
        c.intersectClipRect({Indent, 0, w, h});
    ui::Rect r{Indent, 0, w, h};
    c.drawText(r, " " + Caption + " ", ui::text::Center | ui::text::VCenter | ui::text::SingleLine);
    Control::paint(c);
}

} // namespace mv
