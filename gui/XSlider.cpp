/*
 * Turns mouse drags and wheel steps into a clamped Position and paints it as a bar and a thumb.
 * With an Owner, a new position is converted by PositionToValue() and written through
 * SetValueWrite(); without one the slider just repaints itself. AnchorPosition is the start for
 * fine drags and for fractional wheel steps, and follows each move. A press must store
 * DragStartValue before its first drag(), since mouseUp() compares with it.
 */
#include "gui/XSlider.h"

#include "common/CommonUnit.h"
#include "gui/EditorSettings.h"
#include "gui/IToolkitForm.h"
#include "gui/ValueText.h"
#include "gui/XParamSlider.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cmath>

namespace mv {

XSlider::XSlider(ui::Control* parent) : Control(parent) {
    const XEditorSettings& s = EditorSettings();
    opaque = false;
    setColor(s.WindowColor);
    setBounds(0, 0, s.ControlWidth, s.SliderHeight);
}

XSlider::XSlider(ui::Control* parent, int left, int top) : XSlider(parent) {
    setBounds(left, top, width(), height());
}

XSlider::~XSlider() {
    // The form must not keep a sticky slider that is gone.
    if (IToolkitForm* f = FindToolkitForm(this); f && f->StickySlider() == this) f->SetStickySlider(nullptr);
}

uint32_t XSlider::now() const {
    ui::Application* a = app();
    return a ? a->clock() : 0;
}

void XSlider::MakeSticky() {
    if (IToolkitForm* f = FindToolkitForm(this)) f->SetStickySlider(this);
}

void XSlider::EndDrag() {
    Dragging = false;
    ScreenDrag = false;
}

void XSlider::mouseDown(const ui::MouseEvent& e) {
    FocusParentForm(parent(), Owner);
    MakeSticky();
    if (e.button != ui::MouseButton::Left) {
        Control::mouseDown(e);
        return;
    }
    Dragging = true;
    ScreenDrag = false;
    if (Owner) Owner->DragStartValue = Owner->Value;
    // A fine drag moves from where the press was, not from where an earlier drag ended.
    LastX = e.pos.x;
    LastScreen = e.screen;
    drag(e);
}

void XSlider::mouseMove(const ui::MouseEvent& e) {
    if (Dragging) drag(e);
    Control::mouseMove(e);
}

void XSlider::mouseUp(const ui::MouseEvent& e) {
    if (e.button == ui::MouseButton::Left && Dragging) {
        EndDrag();
        // One undo entry covers the whole drag, and a press that leaves the value unchanged adds
        // none here.
        if (Owner && !(Owner->Value == Owner->DragStartValue))
            Owner->UndoLists.List(Owner->UndoIndex).push_back(Owner->DragStartValue);
        if (IToolkitForm* f = FindToolkitForm(this)) f->HideValuePopup();
    }
    Control::mouseUp(e);
}

void XSlider::drag(const ui::MouseEvent& e) {
    const XEditorSettings& s = EditorSettings();
    const bool alt = e.shift & ui::shift::Alt, fine = e.shift & ui::shift::Ctrl;
    const float lo = float(alt ? LimitMin : Min), hi = float(alt ? LimitMax : Max);
    if (AnchorPosition == kUnset) AnchorPosition = Position;
    ui::Point screen = e.screen;
    float pos = lo;
    if (hi != lo) {
        const double span = double(hi) - double(lo);
        const ui::Rect sr = app() ? app()->screenRect() : ui::Rect{0, 0, 1280, 1024};
        const double rows = std::max(1, sr.height() - 1);
        // With a height of 16, the switch comes at y below -16 or from 32 on. It then holds until
        // EndDrag(), even if the pointer returns to the slider.
        if (!ScreenDrag && (e.pos.y < -height() || e.pos.y >= 2 * height())) {
            ScreenDrag = true;
            if (!fine && !s.TouchScreen && app()) {
                // Inverts the coarse row formula below, so the switch does not make the value
                // jump. With 1025 screen rows from 0, a range of 0 to 1 and Position 0.25, the row
                // is 0.75 * 1024 = 768, and 1 - 768 / 1024 gives 0.25 again. screen.y must take
                // this row because the event still holds the old one.
                const double f = 1.0 - (double(Position) - lo) / span;
                screen.y = sr.top + SafeTrunc(rows * std::clamp(f, 0.0, 1.0));
                app()->warpPointer(screen);
            }
        }
        const double w = std::max(1, width() - 2);
        if (!ScreenDrag) {
            // With width 102 and a range of 0 to 10, x = 25 gives 2.5. In a fine drag with
            // Microscope 0.1, moving 10 pixels adds 0.1 instead of 1.
            pos = fine ? float(AnchorPosition + (e.pos.x - LastX) * s.Microscope / w * span)
                       : float(lo + e.pos.x / w * span);
        } else {
            const double y = screen.y - sr.top;
            pos = fine ? float(AnchorPosition + (LastScreen.y - screen.y) * s.Microscope / rows * span)
                       : float(lo + (1.0 - y / rows) * span);
        }
    }
    LastX = e.pos.x;
    LastScreen = screen;
    // Written as a negation so that a NaN also ends at lo.
    if (!(pos >= lo)) pos = lo;
    if (pos > hi) pos = hi;
    Position = pos;
    AnchorPosition = Position;
    std::string text;
    if (Owner) {
        Owner->SetValueWrite(true, true, Owner->PositionToValue(alt, Position), 0);
        if (Owner->Edit) text = Owner->Edit->text();
    } else {
        invalidate();
        text = FormatSingle(s.EditMask, Position);
    }
    if (ScreenDrag)
        if (IToolkitForm* f = FindToolkitForm(this)) f->ShowValuePopup(*this, screen, text);
}

void XSlider::Wheel(ui::ShiftState shift, int n) {
    const XEditorSettings& s = EditorSettings();
    MakeSticky();
    const uint32_t t = now();
    const bool alt = shift & ui::shift::Alt, fine = shift & ui::shift::Ctrl;
    const float lo = float(alt ? LimitMin : Min), hi = float(alt ? LimitMax : Max);
    if (AnchorPosition == kUnset) AnchorPosition = Position;
    const float previous = AnchorPosition;
    // A coarse fractional notch moves the range divided by r: with WheelResolution 100 and a range
    // of 0 to 1 that is 0.01, or 0.08 with Shift.
    const double r = s.WheelResolution >= 1 ? s.WheelResolution : std::max(1, width() - 2);
    if (shift & ui::shift::Shift) n *= 8;
    int32_t resolution = 0;
    if (hi == lo) {
        Position = lo;
    } else if (Owner && Owner->Kind != TParamKind::SingleSingle) {
        Position = Position + float(n);
    } else {
        const double span = double(hi) - double(lo);
        Position =
            fine ? float(AnchorPosition + n * s.Microscope / r * span) : float(AnchorPosition + n / r * span);
        if (s.WheelResolution >= 1) resolution = 100000;
    }
    if (!(Position >= lo)) Position = lo;
    if (Position > hi) Position = hi;
    AnchorPosition = Position;
    if (Owner) {
        // Notches in quick succession share one history entry. With WheelBounce 300, a notch at
        // 1000 that changes the position saves history and sets the deadline to 1300; one at 1100
        // saves nothing and moves it to 1400. The signed difference keeps the test working when
        // the clock wraps. PushHistory() must come before the new value is written.
        if (Position != previous && int32_t(t - WheelDeadline) >= 0) Owner->PushHistory();
        Owner->SetValueWrite(true, true, Owner->PositionToValue(alt, Position), resolution);
    } else {
        invalidate();
    }
    WheelDeadline = t + uint32_t(s.WheelBounce);
}

void XSlider::paint(ui::Canvas& c) {
    const XEditorSettings& s = EditorSettings();
    const int F = s.FlatSliders;
    const int style = F < 8 ? F : F - 8;
    const int inset = F < 8 ? 2 : 4;
    const int w = width(), h = height();
    // The 1e-7 margin keeps small rounding differences in the float Position from showing as
    // overflow at the ends of the range.
    const bool overflow =
        ((Flags & BelowRange) && Position < Min - 1e-7) || ((Flags & AboveRange) && Position > Max + 1e-7);
    const ui::Color thumbColor = overflow ? s.OverflowColor : s.SliderColor;
    const int span = std::max(0, style == 3 ? w - 4 : w - 2);
    const double range = Max - Min;
    int zeroX = 0, posX = 0;
    // An empty or infinite range leaves both offsets at 0 and avoids the division. With width 102,
    // style 1, a range of -1 to 1 and Position 0.5, span is 100, zeroX 50 and posX 75, so the bar
    // runs from 51 to 76.
    if (range > 0 && std::isfinite(range)) {
        zeroX = std::clamp(SafeTrunc(-Min * span / range), 0, span);
        posX = std::clamp(SafeTrunc((double(Position) - Min) * span / range), 0, span);
    }
    const int origin = style == 3 ? 2 : 1;
    const int px = origin + posX, zx = origin + zeroX;
    const bool aroundZero = Min < 0 && Max > 0;
    auto bar = [&](ui::Color color) {
        c.brush.color = color;
        const int from = aroundZero ? zx : 2;
        // At zero the bar would have no width, so a single pixel column marks it.
        if (aroundZero && from == px)
            c.fillRect({zx, inset, zx + 1, h - inset});
        else
            c.fillRect({std::min(from, px), inset, std::max(from, px), h - inset});
    };
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = s.WindowColor;
    c.fillRect(clientRect());
    if (style == 3 && ShowBar) {
        bar(s.SliderColor);
        Control::paint(c);
        return;
    }
    // Style 1 needs only ShowBar; style 2 also needs Marked, Highlighted or no external control;
    // the other styles that get here need Highlighted. The thumb is painted later, so it covers
    // the bar.
    if (ShowBar && (Highlighted || style == 1 || (style == 2 && (Marked || !s.ExternalControl))))
        bar(s.SlideColor);
    c.brush.color = Marked ? s.FocusColor : s.FrameColor;
    c.frameRect(F < 8 ? clientRect() : ui::Rect{0, inset, w, h - inset});
    const int tw = ScaleMetric(7);
    const int tx = std::clamp(px - tw / 2, 0, std::max(0, w - tw));
    c.pen.color = s.WindowColor;
    c.pen.style = ui::PenStyle::Solid;
    c.brush.color = thumbColor;
    if (style < 5)
        c.rectangle({tx, 0, tx + tw, h});
    else
        c.roundRect({tx, 0, tx + tw, h}, tw, h - 1);
    Control::paint(c);
}

} // namespace mv
