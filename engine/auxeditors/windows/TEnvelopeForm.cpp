/*
 * Shows the envelope held in `Cells` as a scrollable curve and lets the user reshape it with the
 * mouse. Header controls write to `View` and `Edit`; `ResizeDisplay` turns the duration into a
 * pixel width, and `PaintDisplay` draws the strokes computed from `Cells` and `View`. Left drags
 * go through `EditAt`, which changes the cells, while a right click remembers a segment for
 * `ChooseCurve`. `Cells` and `CaptionText` have to be set before `BuildHeader`, and until that has
 * run nothing is painted and resizing leaves the display alone.
 */
#include "engine/auxeditors/windows/TEnvelopeForm.h"

#include <algorithm>

#include "common/RelaxedCells.h"
#include "gui/ComboItems.h"
#include "gui/EditorSettings.h"
#include "gui/XButton.h"
#include "gui/XLabel.h"
#include "gui/XListBox.h"
#include "gui/XParamCombo.h"
#include "gui/XScrollBox.h"
#include "platform/ui/Canvas.h"

namespace mv {
namespace {

// Forwards painting and mouse events to the form, so the editing state stays in one place. It
// keeps a plain reference, so the form has to outlive it.
class EnvDisplay : public ui::Control {
public:
    EnvDisplay(ui::Control* parent, TEnvelopeForm& form) : ui::Control(parent), form_(form) {}
    void paint(ui::Canvas& canvas) override { form_.PaintDisplay(canvas); }
    void mouseDown(const ui::MouseEvent& e) override { form_.DisplayMouseDown(e); }
    void mouseMove(const ui::MouseEvent& e) override { form_.DisplayMouseMove(e); }
    void mouseUp(const ui::MouseEvent& e) override { form_.DisplayMouseUp(e); }

private:
    TEnvelopeForm& form_;
};

// Builds a combo list in which items are parted by '\r' and '#' precedes the value. With prefix
// "/" and zero text "None", the values 0 and 4 give "None#0\r/4#4". With a null zero text, 0 is
// printed as a number like the rest.
std::string itemsOf(std::span<const int32_t> values, const char* prefix, const char* zero) {
    std::string text;
    for (int32_t v : values) {
        if (!text.empty()) text += '\r';
        text += (v == 0 && zero ? std::string(zero) : prefix + std::to_string(v)) + "#" + std::to_string(v);
    }
    return text;
}

uint32_t envelopeKeys(ui::ShiftState s) {
    return ((s & ui::shift::Shift) ? envkeys::Shift : 0u) | ((s & ui::shift::Alt) ? envkeys::Alt : 0u) |
           ((s & ui::shift::Ctrl) ? envkeys::Ctrl : 0u);
}

} // namespace

// One value for the whole process, false at first. It carries the Curves choice from a closed
// window to the next one.
bool& TEnvelopeForm::CurvesDefault() {
    static bool shown = false;
    return shown;
}

TEnvelopeForm::TEnvelopeForm(ui::Application* app, XInterface* editor, IToolkitEngine* synthesizer,
                             IAuxPartAccess& part, const std::string& curveItems)
    : TInterfaceForm(app, editor, synthesizer), part_(part) {
    name = "EnvelopeForm";
    setCaption("Envelope Editor");
    ChildWindow = 0; // a window of its own: its close box closes it
    setBorderStyle(ui::BorderStyle::Sizeable);
    setToolWindow(true);
    setMinSize({790, 320});
    KeepSize = 1;
    CenteredPosition = true;
    PagePanel->hide();
    header_ = &PagesPanel->add<ui::Panel>();
    header_->setAlign(ui::Align::Top);
    header_->setHeight(ScaleHeight(38));
    header_->setColor(color());
    box_ = new XScrollBox(PagesPanel);
    box_->setAlign(ui::Align::Client);
    box_->autoScroll = true;
    box_->setColor(color());
    display_ = new EnvDisplay(box_, *this);
    curveList_ = new XListBox(box_);
    curveList_->hide();
    // The list is filled once here; its rows later translate between a row index and the curve
    // code stored in the cells.
    for (const XComboItem& item : ParseComboItems(curveItems, false, false))
        curveList_->addItem(item.Caption, item.Value);
    // Tall enough for the rows it has, but at least one and at most 16, plus 2 pixels.
    curveList_->setBounds(0, 0, EditorSettings().ControlWidth,
                          curveList_->itemHeight() * std::clamp(curveList_->count(), 1, 16) + 2);
    curveList_->OnSelect = [this](XCombo*, int index) { ChooseCurve(index); };
    setBounds(left(), top(), ScaleMetric(1024), ScaleMetric(512) + header_->height());
}

TEnvelopeForm::~TEnvelopeForm() {
    // The button's state has to be read while the window still exists; a window whose header was
    // never built hands back the default unchanged.
    CurvesDefault() = CurvesShown();
    SavePosition();
}

bool TEnvelopeForm::CurvesShown() const {
    // Before `BuildHeader` there is no button, so the process-wide choice answers.
    return curves_ ? curves_->Down : CurvesDefault();
}

void TEnvelopeForm::BuildHeader() {
    setCaption(part_.PartLabel() + ": " + CaptionText);
    View.Clocked = Cells.Clocked;
    const XEditorSettings& s = EditorSettings();
    const int w = s.ControlWidth, half = s.ControlWidth / 2;
    int x = ScaleMetric(4);
    const int y = ScaleMetric(4);
    // Places a control at `x` and then moves `x` past it, so the order of the calls is the order
    // on screen. Only a width other than the standard one needs setting.
    auto combo = [&](const std::string& caption, const std::string& items, int width) {
        auto c = std::make_unique<XParamCombo>(header_, caption, x, y, items);
        if (width != w) {
            c->Combo->setWidth(width);
            if (c->Label) c->Label->setWidth(width);
        }
        x += width + ScaleMetric(4);
        return c;
    };
    duration_ = combo(std::string("Duration (") + (Cells.Clocked ? "BPM" : "s") + ")",
                      itemsOf(EnvelopeDurations(), "", nullptr), w);
    duration_->OnRead = [this](XParamCombo& c) { c.Value = View.Duration; };
    duration_->OnChange = [this](XParamCombo&, int32_t& v) {
        View.Duration = ClampedDuration(v);
        box_->setScrollPos({0, 0});
        ResizeDisplay(true);
    };
    stage_ = combo("Stage", "Auto#0\rStart#1\r0#2\r1#3\r2#4\r3#5\r4#6\r5#7\r6#8\r7#9\r8#10\r9#11", w);
    // Item values lie one above `Edit.Stage`: Auto is 0 for stage -1, Start is 1 for stage 0.
    stage_->OnRead = [this](XParamCombo& c) { c.Value = Edit.Stage + 1; };
    stage_->OnChange = [this](XParamCombo&, int32_t& v) {
        Edit.Stage = std::clamp(v - 1, -1, kEnvelopeStages);
    };
    curves_ = new XButton(header_, ScaleMetric(2), x);
    curves_->setBounds(x, ScaleMetric(2), half, s.ButtonHeight);
    curves_->Caption = "Curves";
    curves_->Down = CurvesDefault();
    curves_->onClick = [this] {
        curves_->Down = !curves_->Down;
        curves_->invalidate();
        display_->invalidate();
    };
    x += half + ScaleMetric(4);
    range_ = combo("Range", "1#0\r2#1\r3#2\r4#3\r5#4\r6#5\r7#6\r8#7", half);
    range_->OnRead = [this](XParamCombo& c) { c.Value = View.Range; };
    // Range and grid leave the display's width alone, so a repaint is enough; a new duration has
    // to go through `ResizeDisplay`.
    range_->OnChange = [this](XParamCombo&, int32_t& v) {
        View.Range = ClampedRange(v);
        display_->invalidate();
    };
    grid_ = combo("Grid", itemsOf(EnvelopeGrids(), "/", "None"), half);
    grid_->OnRead = [this](XParamCombo& c) { c.Value = View.Grid; };
    grid_->OnChange = [this](XParamCombo&, int32_t& v) {
        View.Grid = ClampedGrid(v);
        display_->invalidate();
    };
    close_ = new XButton(header_, 0, 0);
    close_->setBounds(x, duration_->Combo->top(), half, s.ButtonHeight);
    close_->Caption = "Close";
    close_->onClick = [this] { close(); };
    x += half + ScaleMetric(4);
    status_ = new XLabel(header_, x, duration_->Combo->top());
    status_->setWidth(2 * w);
    // Settings may have been loaded before the controls existed, so each one now takes its value
    // from the model.
    for (XParamCombo* c : {duration_.get(), stage_.get(), range_.get(), grid_.get()}) c->ReadFromData();
    ResizeDisplay(false);
    // Set only after the display has its size, since painting and `resized` both wait for this
    // flag.
    Built = true;
    display_->invalidate();
}

// Ten duration units fill the window's width, and longer durations widen the display in
// proportion: a 1024 pixel window at duration 25 gives 2560, less 4. Shorter ones never go below
// the window's width or 1000. The product is taken in 64 bits so that it can't overflow. `View`
// receives the resulting size, which painting and hit testing depend on.
void TEnvelopeForm::ResizeDisplay(bool repaint) {
    const int32_t d = View.Duration > 0 ? View.Duration : 10;
    const int32_t cw = std::max(width(), 1);
    const int32_t width = std::max({int32_t(int64_t(cw) * d / 10), 1000, cw});
    display_->setBounds(0, 0, width - 4, std::max(box_->height(), 1));
    View.Width = display_->width();
    View.Height = display_->height();
    if (repaint) display_->invalidate();
}

void TEnvelopeForm::resized() {
    TInterfaceForm::resized();
    // Resizing during a drag would change the scale under the pointer between two mouse events.
    if (Built && !Dragging) ResizeDisplay(true);
}

void TEnvelopeForm::LoadSettings() {
    View.Duration = ClampedDuration(ReadSetting("EnvDuration", View.Duration));
    View.Range = ClampedRange(ReadSetting("EnvRange", View.Range));
    View.Grid = ClampedGrid(ReadSetting("EnvGrid", View.Grid));
    // Can run before `BuildHeader`, when the combos are still null; the values then wait in
    // `View`.
    for (XParamCombo* c : {duration_.get(), range_.get(), grid_.get()})
        if (c) c->ReadFromData();
    if (Built) ResizeDisplay(true);
}

// The stage and the Curves choice aren't written; the latter lasts only as long as the process.
void TEnvelopeForm::SaveSettings() {
    WriteSetting("EnvDuration", View.Duration);
    WriteSetting("EnvRange", View.Range);
    WriteSetting("EnvGrid", View.Grid);
}

void TEnvelopeForm::DisplayMouseDown(const ui::MouseEvent& e) {
    curveList_->hide();
    if (e.button != ui::MouseButton::Left) return;
    // Set even if this first point changes nothing, so that later moves can still edit.
    Dragging = true;
    // The starting point has to be recorded before the first `EditAt` of the drag.
    Edit.Begin(e.pos.x, e.pos.y);
    if (EditAt(Edit, Cells, View, e.pos.x, e.pos.y, envelopeKeys(e.shift))) {
        part_.MarkModified();
        status_->SetCaption(Edit.Status);
        // The edit may have left another stage selected, which the combo has to show.
        if (stage_) stage_->ReadFromData();
        display_->invalidate();
    }
}

void TEnvelopeForm::DisplayMouseMove(const ui::MouseEvent& e) {
    if (!Dragging) return;
    // The modifiers are taken from each event, so pressing or releasing one takes effect in
    // mid-drag.
    if (EditAt(Edit, Cells, View, e.pos.x, e.pos.y, envelopeKeys(e.shift))) {
        part_.MarkModified();
        status_->SetCaption(Edit.Status);
        display_->invalidate();
    }
}

void TEnvelopeForm::DisplayMouseUp(const ui::MouseEvent& e) {
    if (e.button == ui::MouseButton::Left) {
        Dragging = false;
        status_->SetCaption("");
        return;
    }
    if (e.button != ui::MouseButton::Right) return;
    // Kept in the member because the choice arrives later, through `ChooseCurve`.
    Segment = EnvelopeSegmentAt(Cells, View, e.pos.x);
    if (Segment < 0 || curveList_->count() == 0) return;
    const int32_t code = LoadRelaxed(*Cells.Curve[size_t(Segment)]);
    // A code that isn't in the list opens it at the first row.
    int index = 0;
    for (int i = 0; i < curveList_->count(); ++i)
        if (curveList_->items()[size_t(i)].value == code) {
            index = i;
            break;
        }
    // The list lives in the scroll box, so the scrolled distance comes off: a click at 1500 with
    // the box scrolled by 600 opens it at 900.
    curveList_->Drop(e.pos.x - box_->scrollOffset().x, e.pos.y, index);
}

void TEnvelopeForm::ChooseCurve(int index) {
    if (Segment < 0 || Segment >= kEnvelopeStages || index < 0 || index >= curveList_->count()) return;
    StoreRelaxed(*Cells.Curve[size_t(Segment)], int32_t(curveList_->items()[size_t(index)].value));
    part_.MarkModified();
    // Called after the store, so a listener that reads the cell finds the new code.
    if (CurveChanged) CurveChanged(Segment, Cells.Lane);
    display_->invalidate();
}

void TEnvelopeForm::PaintDisplay(ui::Canvas& c) {
    // `drawing_` turns away a paint request that arrives while one is still running.
    if (!Built || drawing_) return;
    drawing_ = true;
    const XEditorSettings& s = EditorSettings();
    const int w1 = View.W1(), h1 = View.H1(), mid = View.Height / 2;
    c.brush.color = s.WindowColor;
    c.brush.style = ui::BrushStyle::Solid;
    c.fillRect({0, 0, w1 + 1, h1 + 1});
    c.pen = {s.FrameColor, ui::PenStyle::Solid, 1};
    c.line({0, mid}, {w1 + 1, mid});
    // A step of 0 means no grid, and the test also keeps the loop below from running forever.
    if (const int step = View.GridStep(); step > 0) {
        c.pen.style = ui::PenStyle::Dot;
        for (int x = step; x <= w1; x += step) c.line({x, 0}, {x, h1 + 1});
        c.pen.style = ui::PenStyle::Solid;
    }
    c.pen.color = s.FontColor;
    c.brush.style = ui::BrushStyle::Clear;
    c.font = SettingsFont(s.FontSize);
    for (const EnvelopeStroke& st : EnvelopeStrokes(Cells, View, CurvesShown(), CurveTable)) {
        // A move starts a new line at this point, and from stage 1 on it also carries the stage
        // number. The number sits above the point but is held at the top edge: at Y 5 with an
        // unscaled offset of 14 it is drawn at 0.
        if (st.Move) {
            if (st.Stage >= 1)
                c.textOut(st.X + 2, std::max(st.Y - ScaleMetric(14), 0), std::to_string(st.Stage));
            c.moveTo(st.X, st.Y);
        } else {
            c.lineTo(st.X, st.Y);
        }
    }
    drawing_ = false;
}

void TEnvelopeForm::keyDown(int& key, ui::ShiftState shift) {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
        Edit.KeyDown(char(key));
    } else if (key != 0x10 && key != 0x11 && key != 0x12) {
        Edit.KeyDown(0);
    }
    TInterfaceForm::keyDown(key, shift);
}

void TEnvelopeForm::keyUp(int& key, ui::ShiftState shift) {
    // Releasing any key ends the held one, modifiers included, because the key code isn't looked
    // at.
    Edit.KeyUp();
    TInterfaceForm::keyUp(key, shift);
}

} // namespace mv
