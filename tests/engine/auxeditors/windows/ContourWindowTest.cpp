// The contour window offscreen: its pictures in each view (compared pixel for pixel with
// tests/data/auxeditors; MV_UPDATE_GOLDEN=1 rewrites them) and scripted strokes, keys and menu
// commands, checked in the part record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/auxeditors/windows/TContoursForm.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchInit.h"
#include "gui/XButton.h"
#include "gui/XCombo.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/StdControls.h"
#include "tests/engine/auxeditors/AuxSessionStub.h"
#include "tests/gui/GuiTestKit.h"

namespace mv {
namespace {

struct PatchDeleter {
    void operator()(XPatch* p) const { DeletePatchRecord(p); }
};

// The offscreen application is a base class, so it outlives every member. The window is declared
// last because it refers to the session and the patch, and members are destroyed in reverse order.
class ContourWindow : public ::testing::Test, public uitest::OffscreenApp {
protected:
    ContourWindow() {
        guitest::UseSettings("Scale=100\r\n");
        SetupPatchRecord(*patch, nullptr, {});
        InitPartPatch({-1, 0}, *patch, true);
        // Contour 3: 64 points, a sine with a ramp on it.
        patch->EditedContour = 3;
        // The size is stored as a power of two: 6 bits are 2^6 = 64 points.
        patch->Contours.Bits[3] = 6;
        float* p = ContourPoints(*patch, 3);
        for (int i = 0; i < 64; ++i)
            p[i] = 0.8f * std::sin(float(2 * M_PI * i / 64)) + 0.2f * float(i) / 64.0f;
        // Starts at 1, since 1/k has no value at 0. Index 1 is the second generator, the one
        // Open(2) shows.
        for (int k = 1; k < 128; ++k) patch->GeneratorHarmonics[1][k] = 1.0f / float(k);
        // The flag is static and outlives a window, so a test that showed the calculator would
        // otherwise change the pictures of the next one.
        TContoursForm::CalculatorShown = false;
    }
    // The window goes first, while the settings it was opened with are still in force; then the
    // defaults are put back for other tests.
    ~ContourWindow() override {
        window.reset();
        guitest::UseSettings();
    }
    // Opening again destroys the previous window, so a reference from an earlier call must not be
    // used afterwards. The header is built before the form is shown, and the pump lets it paint.
    TContoursForm& Open(int generator) {
        window = std::make_unique<TContoursForm>(app.get(), nullptr, nullptr, session, *patch, generator);
        window->BuildHeader();
        window->showForm();
        pump();
        return *window;
    }
    // Runs the loop until nothing is left to handle; checks and pictures made earlier could see a
    // state before the input or the paint took effect.
    void pump() {
        while (app->pump()) {}
    }
    // The backend takes form coordinates, while the tests think in pixels of the display.
    ui::Point At(int x, int y) const { return window->Display->toForm({x, y}); }
    // Presses at the first point, moves through the others with the left button added to the shift
    // state, and releases at the last. The list must hold at least one point; a single point is a
    // plain click.
    void Stroke(std::initializer_list<ui::Point> points, ui::ShiftState s = 0) {
        auto it = points.begin();
        backend->mouseDown(*window, At(it->x, it->y), ui::MouseButton::Left, s);
        for (++it; it != points.end(); ++it)
            backend->mouseMove(*window, At(it->x, it->y), s | ui::shift::Left);
        backend->mouseUp(*window, At((points.end() - 1)->x, (points.end() - 1)->y), ui::MouseButton::Left, s);
        pump();
    }
    // Stays on contour 3 even after the window has moved to another one.
    float* Points() { return ContourPoints(*patch, 3); }

    std::unique_ptr<XPatch, PatchDeleter> patch{NewPatchRecord()};
    mvtest::AuxSessionStub session{patch.get()};
    std::unique_ptr<TContoursForm> window;
};

TEST_F(ContourWindow, PointViewPictures) {
    TContoursForm& w = Open(0);
    EXPECT_EQ(w.caption(), "A1: Contour Generators");
    w.Model.SetViewSettings(PointView, 0, 8, DrawLines);
    w.RefreshHeader();
    pump();
    uitest::expectMatchesGolden(w.picture(), "contours_lines_grid.png", "auxeditors");
    // The settings go straight into the model, past the selectors, so the header is refreshed and
    // the display invalidated by hand before the next picture.
    w.Model.SetViewSettings(PointView, 1, 0, DrawSteps);
    w.RefreshHeader();
    w.Display->invalidate();
    pump();
    uitest::expectMatchesGolden(w.picture(), "contours_steps_range2.png", "auxeditors");
    w.Model.SetViewSettings(PointView, 0, 16, DrawBars);
    w.RefreshHeader();
    w.Display->invalidate();
    pump();
    uitest::expectMatchesGolden(w.picture(), "contours_bars_grid.png", "auxeditors");
}

TEST_F(ContourWindow, SpectralAndGeneratorViewsWithTheCalculator) {
    {
        TContoursForm& w = Open(0);
        w.SpectralButton->onClick();
        pump();
        ASSERT_TRUE(w.Model.Spectral());
        // 64 points give half as many partials, 32.
        EXPECT_EQ(w.Model.DisplayCount(), 32);
        uitest::expectMatchesGolden(w.picture(), "contours_partials.png", "auxeditors");
    }
    TContoursForm& g = Open(2);
    EXPECT_EQ(g.caption(), "A1: Generators");
    g.CalculatorItem->onClick();
    pump();
    ASSERT_NE(g.CalculatorPanel, nullptr);
    EXPECT_TRUE(TContoursForm::CalculatorShown);
    // A comparison counts as 1 or 0, so each term applies only where its condition holds: partial
    // 2 gets 0.5*1 + 1/2*0 = 0.5, partial 4 gets 0 + 1/4*1 = 0.25.
    g.ExpressionEdit->setText("0.5*(I=2)+1/I*(I>2)");
    g.CalcClick();
    pump();
    EXPECT_FLOAT_EQ(patch->GeneratorHarmonics[1][2], 0.5f);
    EXPECT_FLOAT_EQ(patch->GeneratorHarmonics[1][4], 0.25f);
    EXPECT_EQ(patch->GeneratorHarmonicsText[1].View(), "0.5*(I=2)+1/I*(I>2)");
    uitest::expectMatchesGolden(g.picture(), "generators_calculator.png", "auxeditors");
}

TEST_F(ContourWindow, StrokesKeysAndMenuCommandsReachThePart) {
    TContoursForm& w = Open(0);
    w.Model.SetViewSettings(PointView, 0, 0, DrawSteps);
    // The last column and row, not the width and height: y = 0 is the value +1 and y = H is -1.
    const int W = w.Display->width() - 1, H = w.Display->height() - 1;
    // A stroke from the left edge at the top to a quarter of the width: points 0..15 at +1.
    Stroke({{0, 0}, {W / 4, 0}});
    for (int i = 0; i <= 15; ++i) EXPECT_FLOAT_EQ(Points()[i], 1.0f) << i;
    EXPECT_NE(Points()[17], 1.0f);
    // The cell after the last point repeats the first one, so the stroke over point 0 has to
    // update it too.
    EXPECT_EQ(Points()[64], Points()[0]);
    EXPECT_EQ(w.StatusLabel->caption(), "Size");
    // Alt flattens; dragging past the right edge writes the last point, no further.
    Stroke({{W / 2, 0}, {W / 2 + 20, 0}}, ui::shift::Alt);
    // The pointer is at the top, which would be +1 without Alt.
    EXPECT_EQ(Points()[32], 0.0f);
    Stroke({{W - 3, H}, {W + 40, H}});
    EXPECT_FLOAT_EQ(Points()[63], -1.0f);
    // Cell 64 is the repeated first point; the cell behind it shows that the drag beyond the edge
    // wrote nothing there.
    EXPECT_EQ(Points()[65], 0.0f);
    EXPECT_EQ(patch->Contours.Built[3], 0);

    // Z held after a positive value keeps a stroke from going below zero.
    Stroke({{W / 8, 0}});
    backend->keyDown('Z');
    pump();
    // The bottom row would give -1, as in the stroke above; with Z held the value stops at 0.
    Stroke({{W / 8 + 12, H}});
    backend->keyUp('Z');
    pump();
    EXPECT_EQ(Points()[8], 0.0f);

    // The calculator through its keys: Enter calculates, Alt+U takes it back.
    w.ShowCalculator(true);
    pump();
    w.ExpressionEdit->setText("I/N");
    backend->typeKey(ui::vk::Return);
    pump();
    EXPECT_FLOAT_EQ(Points()[63], 1.0f);
    EXPECT_FLOAT_EQ(Points()[31], 0.5f);
    EXPECT_EQ(patch->Contours.Waveform[3].View(), "I/N");
    backend->typeKey('U', ui::shift::Alt);
    pump();
    // Back to the value the stroke past the right edge had left.
    EXPECT_FLOAT_EQ(Points()[63], -1.0f);

    // Menu commands: Linear+, then Copy and Paste into the next contour.
    w.ContourMenu.items.find("L&inear+")->onClick();
    // The ramp is -1 + 2*i/64: -1 at point 0, 0 at point 32 and 0.5 at point 48, which the pasted
    // copy is checked against below.
    EXPECT_FLOAT_EQ(Points()[0], -1.0f);
    EXPECT_FLOAT_EQ(Points()[32], 0.0f);
    w.CopyContourItem->onClick();
    EXPECT_EQ(w.CopyContourItem->caption, "Copy Contour: 3");
    EXPECT_TRUE(w.PasteContourItem->enabled);
    w.SelectorCombo->SelectIndex(4);
    pump();
    EXPECT_EQ(w.Model.Contour(), 4);
    w.PasteContourItem->onClick();
    // Pasting brings the size along with the points.
    EXPECT_EQ(patch->Contours.Bits[4], 6);
    EXPECT_FLOAT_EQ(ContourPoints(*patch, 4)[32], 0.0f);
    EXPECT_FLOAT_EQ(ContourPoints(*patch, 4)[48], 0.5f);

    // The header: Size and the windows.
    w.SizeCombo->SelectIndex(7); // 256 points
    pump();
    EXPECT_EQ(patch->Contours.Bits[4], 8);
    w.BandlimitCombo->SelectIndex(3);
    w.MaxWindowCombo->SelectIndex(9);
    pump();
    EXPECT_EQ(patch->Contours.Bandlimit[4], 3);
    EXPECT_EQ(patch->Contours.MaxWindow[4], 10);
    w.close();
    pump();
    window.reset();
    // Read after the window is gone: the part itself remembers which contour was shown last.
    EXPECT_EQ(patch->EditedContour, 4);
}

TEST_F(ContourWindow, TheWaveSourceMenuIsFilledOnceWithTheSourceTree) {
    TContoursForm& w = Open(0);
    const ui::MenuItem* contours = w.ContourMenu.items.find("Contours");
    ASSERT_NE(contours, nullptr);
    EXPECT_EQ(contours->items().size(), 100u);
    ASSERT_NE(w.ContourMenu.items.find("TG Waves"), nullptr);
    EXPECT_EQ(w.ContourMenu.items.find("User Waves"), nullptr);
    // Contour 30 of 2,048 points into the shown contour through its menu item.
    patch->Contours.Bits[30] = 11;
    // One square cycle. Each of the 64 target points stands for 32 source points, so point 10
    // falls in the +1 half (320) and point 40 in the -1 half (1280). The target keeps its own
    // size, and the tolerance allows for the resampling.
    for (int i = 0; i < 2048; ++i) ContourPoints(*patch, 30)[i] = i < 1024 ? 1.0f : -1.0f;
    contours->items()[30]->onClick();
    EXPECT_NEAR(Points()[10], 1.0f, 1e-3);
    EXPECT_NEAR(Points()[40], -1.0f, 1e-3);
    EXPECT_EQ(patch->Contours.Bits[3], 6);
    // This destroys the first window and its menu, so the contours pointer is dead from here on.
    TContoursForm& g = Open(1);
    EXPECT_EQ(g.ContourMenu.items.find("TG Waves"), nullptr);
    EXPECT_NE(g.ContourMenu.items.find("&Load Generator"), nullptr);
    EXPECT_EQ(g.ContourMenu.items.find("L&inear+"), nullptr);
}

} // namespace
} // namespace mv

namespace mv {
namespace {

// Grid lines: a step narrower than a pixel is no grid (a zero step would never leave the loop).
TEST(ContourGrid, StepsInPixelsAndNoneBelowOnePixel) {
    // Lines span n - 1 intervals, other drawings n columns, rounded to the nearest pixel: 8 * 1019
    // / 63 = 129.4 gives 129, 16 * 1019 / 64 = 254.75 gives 255. At 8192 points a step of 4 is
    // 0.498 pixels and gives no grid, while 8 is 0.995 and gives 1. Zero or negative steps, no
    // width and a single point give 0 as well.
    struct Case {
        int32_t step, W, n;
        bool lines;
        int32_t pixels;
    } cases[] = {
        {8, 1019, 64, true, 129},    {16, 1019, 64, false, 255}, {1, 1019, 8192, false, 0},
        {4, 1019, 8192, true, 0},    {8, 1019, 8192, false, 1},  {0, 1019, 64, false, 0},
        {-4, 1019, 64, false, 0},    {4, 0, 64, false, 0},       {4, 1019, 1, false, 0},
        {64, 1019, 128, false, 510},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContourGridPixels(c.step, c.W, c.n, c.lines), c.pixels)
            << c.step << " " << c.W << " " << c.n;
}

// Settings read from the store are brought to the selectors' items.
TEST(ContourGrid, StoredViewSettingsAreClampedToTheirItems) {
    // The editor model works without a window. The patch is declared first so that it outlives the
    // session and the editor that use it.
    std::unique_ptr<XPatch, PatchDeleter> patch{NewPatchRecord()};
    SetupPatchRecord(*patch, nullptr, {});
    InitPartPatch({-1, 0}, *patch, true);
    mvtest::AuxSessionStub session{patch.get()};
    ContourEditor e(session, *patch, 0);
    // Range and drawing mode are clamped to the nearest end, 99 to 7 and 7 to 2, but a grid that
    // is no item, such as 3, becomes 0 and not its neighbour.
    e.SetViewSettings(PointView, 99, 3, 7);
    EXPECT_EQ(e.Range[PointView], 7);
    EXPECT_EQ(e.Grid[PointView], 0);
    EXPECT_EQ(e.Draw[PointView], 2);
    e.SetViewSettings(GeneratorView, -5, 128, -1);
    EXPECT_EQ(e.Range[GeneratorView], 0);
    EXPECT_EQ(e.Grid[GeneratorView], 0) << "the generator view's grid ends at 64";
    EXPECT_EQ(e.Draw[GeneratorView], 0);
    // The permitted grids depend on the view: 4096 stays here, while 128 was already too large for
    // the generator view.
    e.SetViewSettings(SpectralView, 3, 4096, 1);
    EXPECT_EQ(e.Grid[SpectralView], 4096);
}

} // namespace
} // namespace mv
