/*
 * Keeps a single XY pad window for the process and writes its point and view into the patch record
 * it was last shown for. ShowTouchPad creates or retargets the window, and mouse drags run from
 * the display through PointToXY to SetXY, which stores the point, repaints and reports the change.
 * The patch is held by plain pointer, so whoever showed the pad has to call FreeTouchPad before
 * that record goes. All of it belongs to the GUI thread.
 */
#include "engine/auxeditors/windows/TTouchPadForm.h"

#include <algorithm>
#include <memory>

#include "gui/EditorSettings.h"
#include "platform/ui/Canvas.h"

namespace mv {
namespace {

// Passes painting and mouse events to the form and keeps no state of its own.
class TouchDisplay : public ui::Control {
public:
    TouchDisplay(ui::Control* parent, TTouchPadForm& form) : ui::Control(parent), form_(form) {}
    void paint(ui::Canvas& canvas) override { form_.PaintDisplay(canvas); }
    void mouseDown(const ui::MouseEvent& e) override { form_.DisplayMouseDown(e); }
    void mouseMove(const ui::MouseEvent& e) override { form_.DisplayMouseMove(e); }
    void mouseUp(const ui::MouseEvent& e) override { form_.DisplayMouseUp(e); }

private:
    TTouchPadForm& form_;
};

// One pad for the process, on the GUI thread.
std::unique_ptr<TTouchPadForm>& thePad() {
    static std::unique_ptr<TTouchPadForm> pad;
    return pad;
}

} // namespace

TTouchPadForm::TTouchPadForm(ui::Application* app, IToolkitEngine* synthesizer)
    : TInterfaceForm(app, nullptr, synthesizer) {
    name = "TouchPadForm";
    setCaption("Touch Pad");
    ChildWindow = 0; // a window of its own: its close box closes it
    setBorderStyle(ui::BorderStyle::Sizeable);
    setToolWindow(true);
    setMinSize({100, 100});
    KeepSize = 1;
    PagePanel->hide();
    display_ = new TouchDisplay(PagesPanel, *this);
    display_->setAlign(ui::Align::Client);
    CenterItem = &Menu.items.add("&Center", [this] { SetXY({0.5, 0.5}); });
    DefaultSizeItem = &Menu.items.add("&Default Size", [this] { DefaultSize(); });
    LinearViewItem = &Menu.items.add("&Linear View", [this] { ToggleLinearView(); });
    AlwaysOnTopItem = &Menu.items.add("Always On &Top", [this] {
        AlwaysOnTopItem->checked = !AlwaysOnTopItem->checked;
        setStayOnTop(AlwaysOnTopItem->checked);
    });
    setBounds(0, 0, 400, 400);
    DefaultWidth = DefaultHeight = 400;
}

TTouchPadForm::~TTouchPadForm() {
    SavePosition();
}

// Without a patch the current point and view stay. A TouchView of 1 means linear; other values
// give the crosshair view.
void TTouchPadForm::Refresh() {
    setCaption("Touch Pad #" + std::to_string(PartNumber));
    if (Patch) {
        Point = StoredTouchPoint(*Patch);
        LinearView = Patch->TouchView == 1;
    }
    LinearViewItem->checked = LinearView;
    display_->invalidate();
}

// In Performance mode an edit neither marks the part as modified nor refreshes the owner's names.
void TTouchPadForm::changed() {
    if (!Part || Part->PerformanceMode()) return;
    Part->MarkModified();
    if (RefreshOwner) RefreshOwner(PartNumber);
}

void TTouchPadForm::SetXY(TouchPoint point) {
    Point = point;
    if (Patch) StoreTouchPoint(*Patch, point);
    // The point is read back from the patch after storing, so the display shows what the cells
    // really hold.
    Point = Patch ? StoredTouchPoint(*Patch) : point;
    display_->invalidate();
    changed();
}

// A pixel that gives no point is ignored, and the last point stays.
void TTouchPadForm::PointToXY(int x, int y) {
    if (const auto p = TouchPointFromPixel(x, y, display_->width(), display_->height())) SetXY(*p);
}

void TTouchPadForm::ToggleLinearView() {
    LinearView = !LinearView;
    LinearViewItem->checked = LinearView;
    if (Patch) StoreTouchView(*Patch, LinearView);
    display_->invalidate();
    changed();
}

void TTouchPadForm::DefaultSize() {
    setBounds(left(), top(), 400, 400);
    DefaultWidth = DefaultHeight = 400;
    display_->invalidate();
}

void TTouchPadForm::DisplayMouseDown(const ui::MouseEvent& e) {
    if (e.button == ui::MouseButton::Left) {
        Dragging = true;
        PointToXY(e.pos.x, e.pos.y);
    }
}

void TTouchPadForm::DisplayMouseMove(const ui::MouseEvent& e) {
    if (Dragging) PointToXY(e.pos.x, e.pos.y);
}

void TTouchPadForm::DisplayMouseUp(const ui::MouseEvent& e) {
    // Releasing a button ends the drag, whichever button it is. The old state is kept so that a
    // right button released during a left drag does not open the menu as well.
    const bool wasDragging = Dragging;
    Dragging = false;
    if (e.button != ui::MouseButton::Left && !wasDragging)
        Menu.popup(application(), display_->toScreen(e.pos));
}

// The window flag and the menu tick are set together because SaveSettings writes the tick;
// changing only one would store the wrong state.
void TTouchPadForm::LoadSettings() {
    const bool onTop = ReadSetting("AlwaysOnTop", 0) != 0;
    setStayOnTop(onTop);
    AlwaysOnTopItem->checked = onTop;
}

void TTouchPadForm::SaveSettings() {
    WriteSetting("AlwaysOnTop", AlwaysOnTopItem->checked ? 1 : 0);
}

void TTouchPadForm::PaintDisplay(ui::Canvas& c) {
    // A paint that arrives while one is running returns at once.
    if (drawing_) return;
    drawing_ = true;
    const XEditorSettings& s = EditorSettings();
    const int w = display_->width(), h = display_->height(), w1 = w - 1, h1 = h - 1;
    const int midX = w1 / 2, midY = h1 / 2;
    c.brush = {s.WindowColor, ui::BrushStyle::Solid};
    c.fillRect({0, 0, w, h});
    c.brush.style = ui::BrushStyle::Clear;
    c.pen = {s.FrameColor, ui::PenStyle::Dot, 1};
    if (!LinearView) {
        c.ellipse({0, 0, w1, h1});
        // The inner ellipse spans the middle half: at a width of 400 it runs from 100 to 300.
        c.ellipse({w / 4, h / 4, 3 * (w / 4), 3 * (h / 4)});
        c.line({midX, 1}, {midX, h1 - 1});
        c.line({1, 1}, {w1 - 1, h1 - 1});
    }
    c.line({1, midY}, {w1 - 1, midY});
    c.line({1, h1 - 1}, {w1 - 1, 1});
    c.pen = {s.FontColor, ui::PenStyle::Solid, 1};
    int px = 0, py = 0;
    TouchPixelOfPoint(Point, w, h, px, py);
    // The linear view draws a bent line from the lower left corner through the point to the upper
    // right one; the other view draws a crosshair through the point.
    if (LinearView) {
        c.line({1, h1 - 1}, {px, py});
        c.line({px, py}, {w1 - 1, 1});
    } else {
        c.line({px, 0}, {px, h1});
        c.line({0, py}, {w1, py});
    }
    drawing_ = false;
}

// The target fields are set before Refresh, which reads the patch and part number, and the window
// is shown last, so it appears with the new part's point. The previous part access is released
// when the new one is moved in.
TTouchPadForm& ShowTouchPad(ui::Application& app, IToolkitEngine* synthesizer,
                            std::unique_ptr<IAuxPartAccess> part, XPatch& patch, int32_t partNumber,
                            const void* owner, std::function<void(int32_t)> refreshOwner) {
    auto& pad = thePad();
    if (!pad) pad = std::make_unique<TTouchPadForm>(&app, synthesizer);
    pad->Synthesizer = synthesizer;
    pad->Part = std::move(part);
    pad->Owner = owner;
    pad->Patch = &patch;
    pad->PartNumber = partNumber;
    pad->RefreshOwner = std::move(refreshOwner);
    pad->Refresh();
    pad->ShowPlaced();
    return *pad;
}

// Compares addresses, not contents: only the very record on show counts.
void RefreshTouchPad(const XPatch& patch) {
    if (auto& pad = thePad(); pad && pad->Patch == &patch) pad->Refresh();
}

// A window passes itself as owner and so cannot close a pad that another window has since taken
// over. References from ShowTouchPad are dead afterwards.
void FreeTouchPad(const void* owner) {
    if (auto& pad = thePad(); pad && (owner == nullptr || pad->Owner == owner)) pad.reset();
}

// Null before the first showing and after FreeTouchPad.
TTouchPadForm* CurrentTouchPad() {
    return thePad().get();
}

} // namespace mv
