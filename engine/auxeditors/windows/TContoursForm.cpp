/*
 * Builds and runs the window that draws and edits a part's contours or, when the generator number
 * is not 0, its generators. Controls, mouse and menu call Model, which holds the edited state;
 * RefreshHeader then copies that state back into the controls, and LayoutDisplay or an invalidate
 * redraws the curve. The constructor makes only the frame, the display and the menu. BuildHeader
 * must follow: it creates the controls RefreshHeader relies on and sets built_, without which
 * PaintDisplay draws nothing.
 */
#include "engine/auxeditors/windows/TContoursForm.h"

#include <algorithm>
#include <cmath>

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "engine/auxeditors/AuxEditSession.h"
#include "engine/auxeditors/ContourFiles.h"
#include "engine/dsp/samples/WavImport.h"
#include "gui/EditorSettings.h"
#include "gui/InputDialog.h"
#include "gui/MsgBoxUnit.h"
#include "gui/XButton.h"
#include "gui/XCombo.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/StdControls.h"

namespace mv {

// Shared by all windows of this class, so one opened later starts with the calculator as it was
// last set.
bool TContoursForm::CalculatorShown = false;

namespace {

constexpr const char* kContourFilter = "Ostrobelkin Contour Files (*.zqc)|*.zqc|All Files (*.*)|*.*";
constexpr const char* kGeneratorFilter = "Ostrobelkin Generator Files (*.zqg)|*.zqg|All Files (*.*)|*.*";

// Writes items in the form ParseComboItems takes: caption, "#", value and a CR. With prefix
// "Contour " and 2 digits, 7 becomes "Contour 07#7"; digits 0 leaves the number unpadded.
std::string NumberItems(int first, int last, const std::string& prefix = {}, int digits = 0) {
    std::string items;
    for (int i = first; i <= last; ++i)
        items +=
            prefix + (digits ? ZeroPadInt(i, digits) : std::to_string(i)) + "#" + std::to_string(i) + "\r";
    return items;
}

// Step 0 is shown as "None" and keeps the value 0, which ContourGridPixels answers with no grid.
std::string GridItems(int view) {
    std::string items;
    for (int32_t v : ContourGridValues(view))
        items += (v == 0 ? std::string("None") : std::to_string(v)) + "#" + std::to_string(v) + "\r";
    return items;
}

void SetItems(XCombo& combo, const std::string& items) {
    combo.Items = ParseComboItems(items, false, false);
}

} // namespace

// Turns a grid step in points into pixels on the scale PaintDisplay uses: lines have n - 1 gaps
// across W, steps and bars have n cells. With W 1000, n 101 and step 10, lines give 100 pixels and
// bars 99. Anything that rounds to less than one pixel returns 0, meaning no grid.
int32_t ContourGridPixels(int32_t step, int32_t W, int32_t n, bool lines) {
    if (step <= 0 || W <= 0 || n < 2) return 0;
    const double sx = lines ? double(W) / double(n - 1) : double(W) / double(n);
    const double px = std::round(double(step) * sx);
    return px >= 1.0 ? int32_t(px) : 0;
}

TContoursForm::TContoursForm(ui::Application* app, XInterface* editor, IToolkitEngine* engine,
                             AuxEditSession& session, XPatch& patch, int generator)
    : TInterfaceForm(app, editor, engine), Model(session, patch, generator), session_(session) {
    const XEditorSettings& s = EditorSettings();
    ChildWindow = 0;
    setToolWindow(true);
    // Lets the form's keyDown see a key before the focused control, so the calculator keys also
    // work from the expression field.
    keyPreview = true;
    setColor(0x000000);
    setCaption("Contour Generators");
    setMinSize({790, 320});
    name = "ContoursForm";
    Header = &add<ui::Panel>();
    Header->setAlign(ui::Align::Top);
    Header->setHeight(ScaleHeight(38));
    Header->setColor(s.WindowColor);
    ContourBox = &add<ui::ScrollBox>();
    ContourBox->setAlign(ui::Align::Client);
    ContourBox->autoScroll = true;
    ContourBox->setColor(0x000000);
    Display = &ContourBox->add<ui::PaintBox>();
    Display->onPaint = [this](ui::Canvas& c) { PaintDisplay(c); };
    Display->onMouseDown = [this](const ui::MouseEvent& e) { mouse(e, 0); };
    Display->onMouseMove = [this](const ui::MouseEvent& e) { mouse(e, 1); };
    Display->onMouseUp = [this](const ui::MouseEvent& e) { mouse(e, 2); };
    setBounds(0, 0, ScaleMetric(1024), ScaleMetric(512) + Header->height());
    DefaultWidth = width();
    DefaultHeight = height();
    CenteredPosition = true;
    onResize = [this] {
        // LayoutDisplay resizes the display and scrolls back to the start, which would shift the
        // curve under the pointer during a drag, so a resize is ignored then. Before BuildHeader
        // it is ignored as well.
        if (built_ && !Model.Drawing()) LayoutDisplay();
    };
    onClose = [this](ui::CloseAction&) { Model.Close(); };
    buildMenu();
}

TContoursForm::~TContoursForm() {
    SavePosition();
}

// left is the running position in the header row: each call moves it past the new control plus a
// gap of 4, so the order of calls is the order on screen. Width 0 means the half width from the
// settings.
XCombo* TContoursForm::addCombo(int& left, const std::string& items, int width) {
    const XEditorSettings& s = EditorSettings();
    auto* c = new XCombo(Header, left, 4, false);
    c->setBounds(left, 4, width ? width : s.HalfWidth, s.ComboHeight);
    SetItems(*c, items);
    left += c->width() + 4;
    return c;
}

XButton* TContoursForm::addButton(int& left, const std::string& caption, int width) {
    const XEditorSettings& s = EditorSettings();
    auto* b = new XButton(Header, left, 4);
    b->setBounds(left, 4, width ? width : s.HalfWidth, s.ButtonHeight);
    b->SetCaption(caption);
    left += b->width() + 4;
    return b;
}

// Creates the controls of one mode, contours or generators, then the view controls both share. The
// pointers of the other mode's controls are not set here, so shared code has to check them.
void TContoursForm::BuildHeader() {
    const XEditorSettings& s = EditorSettings();
    int left = 4;
    const int view = Model.View();
    if (!Model.Generator()) {
        setCaption(session_.PartLabel() + ": Contour Generators");
        SelectorCombo = addCombo(left, NumberItems(0, kContourCount - 1, "Contour ", 2), s.ControlWidth);
        // The list starts at contour 0, so the item index is the contour number.
        SelectorCombo->OnSelect = [this](XCombo*, int i) {
            Model.SelectContour(i);
            if (ExpressionEdit) ExpressionEdit->setText(Model.ExpressionText());
            RefreshHeader();
            LayoutDisplay();
        };
        SpectralButton = addButton(left, "Spectral");
        SpectralButton->onClick = [this] {
            // The click can change the view and with it the grid list, the expression and the
            // number of points, so all of them are renewed.
            Model.SpectralClick(application().shiftState() & ui::shift::Ctrl);
            if (ExpressionEdit) ExpressionEdit->setText(Model.ExpressionText());
            RefreshHeader();
            LayoutDisplay();
        };
        std::string sizes;
        // Lists sizes 2 to 8192 with values 0..12. The patch stores the bit count, which is one
        // higher, so RefreshHeader selects Bits - 1.
        for (int b = 1; b <= 13; ++b) sizes += std::to_string(1 << b) + "#" + std::to_string(b - 1) + "\r";
        SizeCombo = addCombo(left, sizes);
        SizeCombo->OnSelect = [this](XCombo*, int i) {
            Model.SetSizeIndex(i);
            RefreshHeader();
            LayoutDisplay();
        };
        BandlimitCombo = addCombo(left, "Off#0\r" + NumberItems(1, 255));
        BandlimitCombo->OnSelect = [this](XCombo* c, int i) {
            Model.SetBandlimit(c->Items[size_t(i)].Value);
            RefreshHeader();
        };
        // Both window lists start empty; RefreshHeader fills them, as their length depends on
        // Model.WindowLimit().
        MinWindowCombo = addCombo(left, {});
        MinWindowCombo->OnSelect = [this](XCombo* c, int i) {
            Model.SetMinWindow(c->Items[size_t(i)].Value);
            RefreshHeader();
        };
        MaxWindowCombo = addCombo(left, {});
        MaxWindowCombo->OnSelect = [this](XCombo* c, int i) {
            Model.SetMaxWindow(c->Items[size_t(i)].Value);
            RefreshHeader();
        };
    } else {
        setCaption(session_.PartLabel() + ": Generators");
        SelectorCombo = addCombo(left, NumberItems(1, kGeneratorCount));
        SelectorCombo->OnSelect = [this](XCombo* c, int i) {
            Model.SelectGenerator(c->Items[size_t(i)].Value);
            RefreshHeader();
            LayoutDisplay();
        };
        // The values are the bit counts held in GeneratorBits: 11 is unreduced and each one less
        // halves the size, so 1/8 is 8.
        ReductionCombo = addCombo(left, "None#11\r1/2#10\r1/4#9\r1/8#8\r");
        ReductionCombo->OnSelect = [this](XCombo* c, int i) {
            Model.SetReduction(c->Items[size_t(i)].Value);
        };
        NormalizeButton = addButton(left, "Normalize");
        NormalizeButton->onClick = [this] {
            // Toggles the flag: a stored 0 is switched on, any other value off.
            Model.SetNormalize(Model.Patch().GeneratorNormalize[Model.Generator() - 1] == 0);
            RefreshHeader();
        };
    }
    RangeCombo = addCombo(left, NumberItems(1, 8), s.QuarterWidth);
    RangeCombo->OnSelect = [this](XCombo*, int i) {
        // The view is read at the time of the choice and not captured, because the Spectral button
        // can change it after this handler is made. The two settings not chosen here are passed
        // back as they are.
        const int v = Model.View();
        // Range is kept as the item index 0..7, one below the number shown; RefreshHeader and
        // PaintDisplay add the 1 again.
        Model.SetViewSettings(v, i, Model.Grid[size_t(v)], Model.Draw[size_t(v)]);
        Display->invalidate();
    };
    GridCombo = addCombo(left, GridItems(view));
    GridCombo->OnSelect = [this](XCombo* c, int i) {
        const int v = Model.View();
        Model.SetViewSettings(v, Model.Range[size_t(v)], c->Items[size_t(i)].Value, Model.Draw[size_t(v)]);
        Display->invalidate();
    };
    DrawCombo = addCombo(left, "Lines#0\rSteps#1\rBars#2\r");
    DrawCombo->OnSelect = [this](XCombo*, int i) {
        const int v = Model.View();
        Model.SetViewSettings(v, Model.Range[size_t(v)], Model.Grid[size_t(v)], i);
        Display->invalidate();
    };
    if (!Model.Generator()) {
        UpdateButton = addButton(left, "Update");
        UpdateButton->onClick = [this] {
            Model.Update();
            Display->invalidate();
        };
    }
    CloseButton = addButton(left, "Close", s.QuarterWidth + 8);
    CloseButton->onClick = [this] { close(); };
    StatusLabel = &Header->add<ui::Label>(Model.Generator() ? "" : "Size");
    StatusLabel->setBounds(left, 6, s.ControlWidth, s.LabelHeight);
    StatusLabel->font = SettingsFont(s.FontSize);
    // built_ is still false here, so ShowCalculator leaves out its own layout and the call at the
    // end of this method does it once.
    if (CalculatorShown) ShowCalculator(true);
    built_ = true;
    RefreshHeader();
    LayoutDisplay();
}

// Copies the model's state into the controls. It uses the current mode's controls without a check,
// so it must not run before BuildHeader has created them.
void TContoursForm::RefreshHeader() {
    const XPatch& p = Model.Patch();
    const int view = Model.View();
    if (!Model.Generator()) {
        const int c = Model.Contour();
        SelectorCombo->SelectValue(c);
        SizeCombo->SelectValue(p.Contours.Bits[c] - 1);
        BandlimitCombo->SelectValue(p.Contours.Bandlimit[c]);
        // The limit can differ from one contour to the next, so both lists are refilled before a
        // value is selected in them.
        const std::string windows = NumberItems(1, Model.WindowLimit());
        SetItems(*MinWindowCombo, windows);
        SetItems(*MaxWindowCombo, windows);
        MinWindowCombo->SelectValue(p.Contours.MinWindow[c]);
        MaxWindowCombo->SelectValue(p.Contours.MaxWindow[c]);
        SpectralButton->Down = Model.Spectral();
        // Spectral component 0 gets the overflow colour here and again for the curve in
        // PaintDisplay, so button and curve match.
        SpectralButton->setColor(Model.Spectral() && Model.Component() == 0 ? EditorSettings().OverflowColor
                                                                            : EditorSettings().WindowColor);
        SpectralButton->invalidate();
    } else {
        const int g = Model.Generator();
        SelectorCombo->SelectValue(g);
        ReductionCombo->SelectValue(p.GeneratorBits[g - 1]);
        NormalizeButton->Down = p.GeneratorNormalize[g - 1] != 0;
        NormalizeButton->invalidate();
    }
    // The grid steps depend on the view, so the list is replaced before its value is selected.
    SetItems(*GridCombo, GridItems(view));
    RangeCombo->SelectValue(Model.Range[size_t(view)] + 1);
    GridCombo->SelectValue(Model.Grid[size_t(view)]);
    DrawCombo->SelectValue(Model.Draw[size_t(view)]);
    // Combos of the other mode are null and are skipped.
    for (XCombo* c : {SelectorCombo, SizeCombo, BandlimitCombo, MinWindowCombo, MaxWindowCombo,
                      ReductionCombo, RangeCombo, GridCombo, DrawCombo})
        if (c) c->invalidate();
    Display->invalidate();
}

// Sizes the display to the number of points and returns the scroll position to the start. The
// width is the largest of the point count, 512 and the box, less 4: with 8192 points in a box 1024
// wide it is 8188, so the box scrolls and each point keeps about one pixel.
void TContoursForm::LayoutDisplay() {
    const int n = Model.DisplayCount();
    const int panel = CalculatorPanel && CalculatorPanel->visible() ? CalculatorPanel->height() : 0;
    const int w = std::max({n, 512, ContourBox->width()}) - 4;
    const int h = std::max(ContourBox->height() - panel, 1);
    Display->setBounds(0, 0, w, h);
    ContourBox->setScrollPos({0, 0});
    Display->invalidate();
}

// Turns each value into one pixel position first, then joins the positions as the draw mode asks.
// The zero line is the middle row, with +R at the top and -R at the bottom.
void TContoursForm::PaintDisplay(ui::Canvas& c) {
    if (!built_ || painting_) return;
    painting_ = true;
    // Clears painting_ on every way out, including the early return for lines; a flag left set
    // would stop all later painting.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{painting_};
    const XEditorSettings& s = EditorSettings();
    const int W = Display->width() - 1, H = Display->height() - 1, mid = Display->height() / 2;
    const int view = Model.View();
    const float R = float(Model.Range[size_t(view)] + 1);
    const int draw = Model.Draw[size_t(view)];
    // At least 2, so that the division by n - 1 below is never by 0.
    const int n = std::max(Model.DisplayCount(), 2);
    c.brush.style = ui::BrushStyle::Solid;
    c.brush.color = 0x000000;
    c.fillRect({0, 0, W + 1, H + 1});
    const double sx = draw == DrawLines ? double(W) / double(n - 1) : double(W) / double(n);
    std::vector<ui::Point> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float v = Model.ValueAt(i);
        // With R 2 and mid 200, a value of 1 lands on row 100 and -1 on row 300. A non-finite
        // value is drawn on the zero line, and the clamp on the next line keeps values beyond the
        // range at the edge.
        const double y = std::isfinite(v) ? std::round((1.0 - double(v) / R) * mid) : double(mid);
        pts[size_t(i)] = {int(std::lround(i * sx)), int(std::clamp(y, 0.0, double(std::max(H, 0))))};
    }
    c.pen.color = s.FrameColor;
    c.pen.style = ui::PenStyle::Solid;
    c.line({0, mid}, {W, mid});
    const int32_t grid = ContourGridPixels(Model.Grid[size_t(view)], W, n, draw == DrawLines);
    // A distance of 0 has to be kept out of the loop, where x would never advance.
    if (grid > 0) {
        c.pen.style = ui::PenStyle::Dot;
        for (int x = 0; x <= W; x += grid) c.line({x, 0}, {x, H});
        c.pen.style = ui::PenStyle::Solid;
    }
    c.pen.color = view == SpectralView && Model.Component() == 0 ? s.OverflowColor : s.FontColor;
    if (draw == DrawLines) {
        c.polyline(pts);
        return;
    }
    // Each point holds its height up to the next point's x, where a vertical line leads to the
    // next height; the last one runs to the right edge. Bars also get a line from the zero line up
    // or down to the value.
    for (int i = 0; i < n; ++i) {
        const ui::Point a = pts[size_t(i)];
        const int nextX = i + 1 < n ? pts[size_t(i + 1)].x : W;
        if (draw == DrawBars) c.line({a.x, mid}, {a.x, a.y});
        if (i == 0 && draw == DrawBars) c.line({0, mid}, {0, a.y});
        c.line({a.x, a.y}, {nextX, a.y});
        if (i + 1 < n) c.line({nextX, a.y}, {nextX, pts[size_t(i + 1)].y});
    }
}

// Serves all three mouse events: phase 0 is the press, 1 a move and 2 the release. W and H are the
// extents PaintDisplay scales by, so drawing and painting share one scale.
void TContoursForm::mouse(const ui::MouseEvent& e, int phase) {
    const int W = Display->width() - 1, H = Display->height() - 1;
    // A right press only opens the menu and does not reach the model.
    if (phase == 0 && e.button == ui::MouseButton::Right) {
        ContourMenu.popup(application(), e.screen);
        return;
    }
    // Press and release count for the left button only. A move passes whatever button it reports,
    // because Model.Drawing() tells whether a drag is under way.
    if (e.button != ui::MouseButton::Left && phase != 1) return;
    // Shift counts when either the key state or the event reports it; a negative key state means
    // the key is down.
    const ContourModifiers mods{(e.shift & ui::shift::Alt) != 0,
                                application().keyState(ui::vk::Shift) < 0 ||
                                    (e.shift & ui::shift::Shift) != 0,
                                (e.shift & ui::shift::Ctrl) != 0};
    if (phase == 0) {
        Model.MouseDown(e.pos.x, e.pos.y, W, H, mods);
    } else if (phase == 1) {
        if (!Model.Drawing()) return;
        Model.MouseMove(e.pos.x, e.pos.y, W, H, mods);
    } else {
        if (!Model.Drawing()) return;
        Model.MouseUp();
    }
    StatusLabel->setCaption(Model.Status);
    Display->invalidate();
}

// Creates the panel when it is first shown and afterwards only shows or hides it. The window grows
// or shrinks by the panel's height, so the display keeps its room.
void TContoursForm::ShowCalculator(bool show) {
    const XEditorSettings& s = EditorSettings();
    if (show && !CalculatorPanel) {
        CalculatorPanel = &add<ui::Panel>();
        CalculatorPanel->setAlign(ui::Align::Bottom);
        CalculatorPanel->setHeight(s.ButtonHeight + 8);
        CalculatorPanel->setColor(s.WindowColor);
        ExpressionEdit = &CalculatorPanel->add<ui::Edit>();
        ExpressionEdit->font = SettingsFont(s.FontSize);
        ExpressionEdit->setColor(s.EditColor);
        CalcButton = new XButton(CalculatorPanel, 0, 4);
        CalcButton->SetCaption("Calc");
        CalcButton->onClick = [this] { CalcClick(); };
        UncalcButton = new XButton(CalculatorPanel, 0, 4);
        UncalcButton->SetCaption("Uncalc");
        UncalcButton->onClick = [this] { UncalcClick(); };
        CalculatorPanel->onResize = [this, &s] {
            // Placed from the right edge: Uncalc, then Calc, and the field takes the rest but at
            // least 8 pixels.
            const int w = CalculatorPanel->width();
            UncalcButton->setBounds(w - 4 - s.HalfWidth, 4, s.HalfWidth, s.ButtonHeight);
            CalcButton->setBounds(w - 8 - 2 * s.HalfWidth, 4, s.HalfWidth, s.ButtonHeight);
            ExpressionEdit->setBounds(4, 4, std::max(w - 16 - 2 * s.HalfWidth, 8), s.ButtonHeight);
        };
        // The new panel starts hidden so that the comparison below sees a change and goes on to
        // enlarge the window and fill the field.
        CalculatorPanel->setVisible(false);
    }
    // The shared flag and the menu tick are set before the early return, so they also follow when
    // the panel needs no change.
    CalculatorShown = show;
    if (CalculatorItem) CalculatorItem->checked = show;
    if (!CalculatorPanel || CalculatorPanel->visible() == show) return;
    CalculatorPanel->setVisible(show);
    setHeight(height() + (show ? 1 : -1) * CalculatorPanel->height());
    if (show) {
        // Called directly, so the buttons and the field have their bounds even if showing the
        // panel raised no resize.
        if (CalculatorPanel->onResize) CalculatorPanel->onResize();
        ExpressionEdit->setText(Model.ExpressionText());
        setActiveControl(ExpressionEdit);
    }
    if (built_) LayoutDisplay();
}

void TContoursForm::showError(const std::string& text) {
    ShowErrorBox(text);
}

void TContoursForm::CalcClick() {
    if (!ExpressionEdit) return;
    const std::string error = Model.Calc(ExpressionEdit->text());
    Display->invalidate();
    // An empty string means success. The repaint is requested first, so it does not wait behind
    // the error box.
    if (!error.empty()) showError(error);
}

void TContoursForm::UncalcClick() {
    Model.Uncalc();
    Display->invalidate();
}

// Called from the constructor, before BuildHeader, so nothing here may touch the header controls
// directly; the handlers do so only when an item is clicked. The mode and the list of wave sources
// are fixed at this point: user waves added to the folders later do not appear in this window's
// menu.
void TContoursForm::buildMenu() {
    ui::MenuItem& m = ContourMenu.items;
    const bool gen = Model.Generator() != 0;
    // Captured by value in the handlers, because this local is gone when an item is clicked; it
    // holds nothing but the window pointer.
    auto refresh = [this] {
        RefreshHeader();
        LayoutDisplay();
    };
    CalculatorItem = &m.add("&Calculator", [this] { ShowCalculator(!CalculatorShown); });
    CalculatorItem->checked = CalculatorShown;
    if (!gen) {
        m.add("L&inear+", [this, refresh] { Model.Linear(1), refresh(); });
        m.add("&Linear-", [this, refresh] { Model.Linear(-1), refresh(); });
        m.add("&Stretch+", [this, refresh] { Model.Stretch(), refresh(); });
        m.add("&Expand-", [this, refresh] { Model.Expand(), refresh(); });
    }
    m.add("Import &Wave", [this] { ImportWaveClick(false); });
    if (!gen) {
        m.add("Import &Array", [this] { ImportWavesClick(false); });
        m.add("S&ynthetize Wave", [this] { ImportWaveClick(true); });
        m.add("Synthetize A&rray", [this] { ImportWavesClick(true); });
        m.add("&Normalize Contour", [this, refresh] { Model.NormalizeContours(1), refresh(); });
        m.add("Nor&malize Contours", [this] { NormalizeContoursClick(); });
    }
    m.add(gen ? "&Load Generator" : "L&oad Contour", [this] { LoadContourClick(); });
    m.add(gen ? "&Save Generator" : "Sa&ve Contour", [this] { SaveContourClick(); });
    m.addSeparator();
    if (!gen) {
        CopyContourItem = &m.add("Copy Contour", [this] {
            Model.CopyContour();
            CopyContourItem->caption = "Copy Contour: " + std::to_string(Model.CopySource());
            PasteContourItem->enabled = PasteContoursItem->enabled = true;
        });
        PasteContourItem = &m.add("Paste Contour", [this] { PasteContourClick(false); });
        PasteContoursItem = &m.add("Paste Contours", [this] { PasteContourClick(true); });
        // There is no source to paste until the first Copy Contour, whose handler enables both
        // items and shows the source number in its caption.
        PasteContourItem->enabled = PasteContoursItem->enabled = false;
        m.addSeparator();
    }
    std::vector<UserWaveSet> userSets;
    // Without wave tables the list stays empty, and the tree then has no User Waves submenu.
    if (XDspTables* tables = session_.WaveTables())
        userSets = ListUserWaveSets(*tables, session_.ModuleFolder());
    addSources(m, BuildWaveSourceTree(Model.Patch(), gen, userSets));
}

// Mirrors the source tree by recursion: an item with entries becomes a submenu, any other a click
// that carries its tag and wave number.
void TContoursForm::addSources(ui::MenuItem& parent, const std::vector<WaveSourceItem>& items) {
    for (const WaveSourceItem& item : items) {
        if (item.IsMenu()) {
            addSources(parent.add(item.Caption), item.Items);
            continue;
        }
        // Copied out of the item, because the tree is a temporary of buildMenu and is gone before
        // a click arrives.
        const int32_t tag = item.Tag, wave = item.Wave;
        ui::MenuItem& added = parent.add(item.Caption, [this, tag, wave] { WaveSourceClick(tag, wave); });
        added.tag = tag;
    }
}

void TContoursForm::WaveSourceClick(int32_t tag, int32_t wave) {
    // Ctrl is read from the key state at the click, as the menu handler is given no shift state.
    Model.TakeWaveSource(tag, wave, application().keyState(ui::vk::Control) < 0);
    RefreshHeader();
    LayoutDisplay();
}

void TContoursForm::NormalizeContoursClick() {
    int32_t count = ContourEditor::LastCount();
    // The dialog writes the number into count; false leaves the contours as they are.
    if (!InputNumber("Normalize", {"Contours:"}, count, 0)) return;
    Model.NormalizeContours(count);
    Display->invalidate();
}

// A single paste goes ahead without a question, while several contours need a count first.
void TContoursForm::PasteContourClick(bool many) {
    int32_t count = 1;
    if (many) {
        count = ContourEditor::LastCount();
        // Pasting several contours onto their own source does nothing; this is tested first, so no
        // dialog opens for it.
        if (Model.CopySource() == Model.Contour() || !InputNumber("Paste", {"Contours:"}, count, 0)) return;
    }
    Model.PasteContours(count);
    RefreshHeader();
    LayoutDisplay();
}

// A generator is read straight into the patch and the wavetable pages are passed to ApplyEdit
// afterwards; a contour is read inside the ApplyEdit callback. In both cases the current number is
// selected again after a successful read, and the part is marked modified only then.
void TContoursForm::LoadContourClick() {
    const bool gen = Model.Generator() != 0;
    ui::FileDialogOptions o;
    o.title = gen ? "Load Generator" : "Load Contour";
    o.defaultExt = gen ? "zqg" : "zqc";
    o.filter = gen ? kGeneratorFilter : kContourFilter;
    o.mustExist = true;
    if (!ui::openFileDialog(application(), o)) return;
    XPatch& p = Model.Patch();
    // The contour callback sets this by reference, so it must have run before ApplyEdit returns;
    // the lines after it rely on the result.
    bool loaded = false;
    if (gen) {
        loaded = LoadGeneratorFile(p, Model.Generator(), o.fileName);
        if (loaded) {
            Model.SelectGenerator(Model.Generator());
            session_.SetModified();
            session_.ApplyEdit(true, nullptr, ContourEditor::kFirstWavetablePage,
                               ContourEditor::kLastWavetablePage);
        }
    } else {
        session_.ApplyEdit(
            false,
            [&] {
                loaded = LoadContourFile(p, Model.Contour(), o.fileName, Model.MaxWindowSetting());
                if (loaded) Model.SelectContour(Model.Contour());
            },
            ContourEditor::kAllPages, ContourEditor::kAllPages);
        if (loaded) session_.SetModified();
    }
    // A cancelled dialog has returned above, so this message appears only for a file that could
    // not be loaded.
    if (!loaded) showError("Cannot read file:\r\r" + o.fileName);
    RefreshHeader();
    LayoutDisplay();
}

void TContoursForm::SaveContourClick() {
    const bool gen = Model.Generator() != 0;
    ui::FileDialogOptions o;
    o.title = gen ? "Save Generator" : "Save Contour";
    o.defaultExt = gen ? "zqg" : "zqc";
    o.filter = gen ? kGeneratorFilter : kContourFilter;
    o.overwritePrompt = true;
    // Proposes a name such as "Contour 07"; the dialog puts the chosen path in the same field.
    o.fileName =
        gen ? "Generator " + std::to_string(Model.Generator()) : "Contour " + ZeroPadInt(Model.Contour(), 2);
    if (!ui::saveFileDialog(application(), o)) return;
    const bool saved = gen ? SaveGeneratorFile(Model.Patch(), Model.Generator(), o.fileName)
                           : SaveContourFile(Model.Patch(), Model.Contour(), o.fileName);
    if (!saved) showError("Cannot write file:\r\r" + o.fileName);
}

void TContoursForm::ImportWaveClick(bool synthetize) {
    std::string file;
    if (!SelectWavFile(file, "Wave")) return;
    std::vector<float> samples;
    if (!ReadWaveForBuild(file, samples, 2, 3)) return;
    // The samples are moved into the call and must not be used after it.
    Model.ImportWave(std::move(samples), synthetize);
    RefreshHeader();
    LayoutDisplay();
}

// Takes one file for several contours. The count is asked for before the file is read, so
// cancelling costs no reading, and each early return leaves the contours untouched.
void TContoursForm::ImportWavesClick(bool synthetize) {
    std::string file;
    if (!SelectWavFile(file, "Wave")) return;
    int32_t count = ContourEditor::LastCount();
    if (!InputNumber("Import", {"Contours:"}, count, 0)) return;
    std::vector<float> samples;
    if (!ReadWaveForBuild(file, samples, 0, 0)) return;
    Model.ImportArray(samples, count, synthetize);
    RefreshHeader();
    LayoutDisplay();
}

// The index v is the view number, so the order of the names has to match the views, and
// SaveSettings has to use the same names. Missing settings give range 0, no grid, and lines for
// contours but bars for the other two views.
void TContoursForm::LoadSettings() {
    static const char* names[3] = {"Contours", "Spectral", "Generators"};
    static const int32_t draws[3] = {0, 2, 2};
    for (int v = 0; v < 3; ++v)
        Model.SetViewSettings(v, ReadSetting(std::string(names[v]) + "Range", 0),
                              ReadSetting(std::string(names[v]) + "Grid", 0),
                              ReadSetting(std::string(names[v]) + "DrawMode", draws[v]));
    // May run before BuildHeader, when there are no controls to refresh yet.
    if (built_) {
        RefreshHeader();
        Display->invalidate();
    }
}

// Builds the same keys LoadSettings reads, for example "SpectralGrid" for view 1.
void TContoursForm::SaveSettings() {
    static const char* names[3] = {"Contours", "Spectral", "Generators"};
    for (int v = 0; v < 3; ++v) {
        WriteSetting(std::string(names[v]) + "Range", Model.Range[size_t(v)]);
        WriteSetting(std::string(names[v]) + "Grid", Model.Grid[size_t(v)]);
        WriteSetting(std::string(names[v]) + "DrawMode", Model.Draw[size_t(v)]);
    }
}

// Handles the calculator keys first: Return, F9 (F1 + 8) and Alt+C calculate, Alt+U takes it back.
// Setting key to 0 marks the key as used, and the base class does not get it.
void TContoursForm::keyDown(int& key, ui::ShiftState shift) {
    const bool calc = CalculatorPanel != nullptr;
    if (calc &&
        (key == ui::vk::Return || key == ui::vk::F1 + 8 || (key == 'C' && (shift & ui::shift::Alt)))) {
        CalcClick();
        key = 0;
        return;
    }
    if (calc && key == 'U' && (shift & ui::shift::Alt)) {
        UncalcClick();
        key = 0;
        return;
    }
    // A Z typed into the expression is text and must not reach the model. The key still goes on to
    // the base class either way.
    if (key == 'Z' && !(calc && activeControl() == ExpressionEdit)) Model.ZDown();
    TInterfaceForm::keyDown(key, shift);
}

void TContoursForm::keyUp(int& key, ui::ShiftState shift) {
    // Passed on without a focus check, so a Z pressed on the display is released even if the focus
    // has moved into the expression field since.
    if (key == 'Z') Model.ZUp();
    TInterfaceForm::keyUp(key, shift);
}

bool TContoursForm::closeQuery() {
    return TInterfaceForm::closeQuery();
}

} // namespace mv
