// The auxiliary editors' windows offscreen: golden pictures (the envelope editor with curves, a
// clocked grid and its curve list; the tuning window in octave mode; the touch pad in both views)
// and scripted strokes, keys and dialogs checked against the patch cells they write.
// MV_UPDATE_GOLDEN=1 rewrites the pictures.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/auxeditors/windows/TEnvelopeForm.h"
#include "engine/auxeditors/windows/TTouchPadForm.h"
#include "engine/auxeditors/windows/TTuningForm.h"
#include "engine/patch/TuningTables.h"
#include "gui/XButton.h"
#include "gui/XLabel.h"
#include "gui/XListBox.h"
#include "gui/XParamCombo.h"
#include "gui/XParamEdit.h"
#include "platform/os/Files.h"
#include "platform/ui/Keys.h"
#include "tests/engine/auxeditors/AuxTestKit.h"
#include "tests/gui/GuiTestKit.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

// Curve 1 rises at once and curve 2 late, so the picture shows which table drew a stage.
std::vector<float> curve(bool early) {
    std::vector<float> t(65);
    for (size_t i = 0; i < t.size(); ++i) {
        const float f = float(i) / 64.0f;
        t[i] = early ? 1.0f - (1.0f - f) * (1.0f - f) : f * f * f;
    }
    return t;
}
const std::vector<float> kEarly = curve(true);
const std::vector<float> kLate = curve(false);
constexpr const char* kCurveItems = "Linear#0\rEarly#1\rLate#2";

std::span<const float> curveTable(int32_t code) {
    if (code == 1) return kEarly;
    if (code == 2) return kLate;
    return {};
}

class AuxWindows : public ::testing::Test {
protected:
    AuxWindows() { guitest::UseSettings(); }
    ~AuxWindows() override { guitest::UseSettings(); }
    void pump() {
        while (env.app->pump()) {}
    }
    ui::Point at(const ui::Control& c, int x, int y) const { return c.toForm({x, y}); }

    uitest::OffscreenApp env;
    mvtest::PatchPtr patch = mvtest::NewPart();
    mvtest::RecordingPart part;
    mvtest::TempDir dir;
};

class EnvelopeWindow : public AuxWindows {
protected:
    void SetUp() override {
        form = std::make_unique<TEnvelopeForm>(env.app.get(), nullptr, nullptr, part, kCurveItems);
        ASSERT_TRUE(BindEnvelope(*patch, 2, form->Cells));
        EnvelopeCells& c = form->Cells;
        *c.Start = 0.0f;
        const float times[] = {1.0f, 0.5f, 0.0f, 2.0f, 1.5f, 0, 0, 0, 0, 0};
        const float levels[] = {1.0f, 0.6f, -0.8f, 0.2f, 0.0f, 0, 0, 0, 0, 0};
        const int32_t curves[] = {1, 2, 0, 2, 1, 0, 0, 0, 0, 0};
        for (int k = 0; k < kEnvelopeStages; ++k) {
            *c.Time[size_t(k)] = times[k];
            *c.Level[size_t(k)] = levels[k];
            *c.Curve[size_t(k)] = curves[k];
        }
        form->CaptionText = "Env #2";
        form->CurveTable = curveTable;
        form->CurveChanged = [this](int32_t stage, int32_t lane) { changes.push_back(stage * 10 + lane); };
        TEnvelopeForm::CurvesDefault() = true;
    }
    void build() {
        form->BuildHeader();
        form->showForm();
        pump();
    }
    ui::Point display(int x, int y) const { return at(*form->Display(), x, y); }

    std::unique_ptr<TEnvelopeForm> form;
    std::vector<int32_t> changes;
};

TEST_F(EnvelopeWindow, CurvesAndTheCurveList) {
    build();
    EXPECT_EQ(form->caption(), "MV-1: Env #2");
    EXPECT_TRUE(form->CurvesShown());
    EXPECT_EQ(form->View.Width, form->Display()->width());
    // A right click on stage 3 opens the list at the stage's curve.
    const int x3 = int(EnvelopePointsOf(form->Cells, form->View)[3].X) + 20;
    env.backend->click(*form, display(x3, 100), ui::MouseButton::Right);
    pump();
    ASSERT_TRUE(form->CurveList()->visible());
    EXPECT_EQ(form->Segment, 3);
    EXPECT_EQ(form->CurveList()->itemIndex(), 2);
    uitest::expectMatchesGolden(form->picture(), "envelope_curves.png", "auxeditors");
    // Choosing "Early" stores its code and tells the opener which stage and lane changed.
    form->ChooseCurve(1);
    EXPECT_EQ(patch->EnvCurve[3][1], 1);
    EXPECT_EQ(changes, std::vector<int32_t>{3 * 10 + 2});
    // A right click past the end finds no stage and shows no list.
    form->CurveList()->hide();
    env.backend->click(*form, display(form->View.W1() - 2, 100), ui::MouseButton::Right);
    pump();
    EXPECT_FALSE(form->CurveList()->visible());
}

TEST_F(EnvelopeWindow, ClockedGridWithoutCurves) {
    patch->EnvClocked[1] = 1;
    ASSERT_TRUE(BindEnvelope(*patch, 2, form->Cells));
    TEnvelopeForm::CurvesDefault() = false;
    form->View.Grid = 4;
    build();
    EXPECT_EQ(form->DurationSelector()->Label->Caption, "Duration (BPM)");
    EXPECT_EQ(form->View.GridStep(), int(std::nearbyint(form->View.XScale())));
    uitest::expectMatchesGolden(form->picture(), "envelope_clocked_grid.png", "auxeditors");
    // "/1000": under a pixel; the display draws no grid and a Ctrl-drag does not snap.
    form->GridSelector()->SetValue(1000);
    pump();
    EXPECT_EQ(form->View.GridStep(), 0);
    env.backend->mouseDown(*form, display(0, 0), ui::MouseButton::Left, ui::shift::Ctrl);
    env.backend->mouseMove(*form, display(37, 0), ui::shift::Ctrl);
    env.backend->mouseUp(*form, display(37, 0));
    pump();
    EXPECT_EQ(form->Edit.CurrentStage, 0);
}

TEST_F(EnvelopeWindow, StrokesAndKeysWriteTheCells) {
    build();
    const double perPixel = form->View.Span() / form->View.W1();
    const int h1 = form->View.H1();
    // A drag from stage 1's span moves stage 1 only, whatever it crosses.
    const int x1 = int(EnvelopePointsOf(form->Cells, form->View)[1].X) + 10;
    env.backend->mouseDown(*form, display(x1, 0));
    env.backend->mouseMove(*form, display(x1 + 200, h1 / 4));
    pump();
    EXPECT_EQ(form->Edit.CurrentStage, 2);
    EXPECT_NEAR(patch->EnvTime[1][1], (x1 + 200 - EnvelopePointsOf(form->Cells, form->View)[1].X) * perPixel,
                1e-4);
    EXPECT_NEAR(patch->EnvLevel[1][1], 1.0 - 2.0 * (h1 / 4) / h1, 1e-5);
    EXPECT_FLOAT_EQ(patch->Derived.EnvRate[1][1], 1.0f / patch->EnvTime[1][1]);
    EXPECT_EQ(form->Status()->Caption.rfind("[S:1 T:", 0), 0u) << form->Status()->Caption;
    env.backend->mouseUp(*form, display(x1 + 200, h1 / 4));
    pump();
    EXPECT_EQ(form->Status()->Caption, "");
    EXPECT_GE(part.Modified, 2);
    // Holding "S" edits the start level wherever the click lands; Alt makes it 0.
    *form->Cells.Start = 0.5f;
    env.backend->keyDown('S');
    pump();
    env.backend->click(*form, display(500, 0), ui::MouseButton::Left, ui::shift::Alt);
    pump();
    env.backend->keyUp('S');
    pump();
    EXPECT_EQ(patch->EnvStart[1], 0.0f);
    EXPECT_EQ(form->StageSelector()->Value, 1);
    // The Stage selector picks stage 5 for later clicks.
    form->StageSelector()->SetValue(7);
    env.backend->click(*form, display(50, 0));
    pump();
    EXPECT_EQ(patch->EnvLevel[5][1], 1.0f);
    // Range 8: the top stores 8.
    form->RangeSelector()->SetValue(7);
    env.backend->click(*form, display(60, 0));
    pump();
    EXPECT_EQ(patch->EnvLevel[5][1], 8.0f);
    // Duration 300: the display is 30 times as wide.
    form->DurationSelector()->SetValue(300);
    pump();
    EXPECT_EQ(form->Display()->width(), form->width() * 30 - 4);
}

TEST_F(AuxWindows, TuningWindowInOctaveMode) {
    auto form = std::make_unique<TTuningForm>(env.app.get(), nullptr, nullptr, part, *patch);
    form->BuildWindow();
    form->showForm();
    pump();
    EXPECT_EQ(form->caption(), "MV-1: Tuning Editor");
    EXPECT_EQ(form->Row(0)->Label->Caption, "0: C-2");
    EXPECT_EQ(form->Row(60)->Label->Caption, "60: C3");
    EXPECT_EQ(form->Row(136)->Label->Caption, "136: E9");
    form->OctaveSelector()->SetValue(4);
    pump();
    EXPECT_EQ(patch->Octave, 4);
    EXPECT_TRUE(form->Row(60)->Edit->readOnly);
    EXPECT_FALSE(form->Row(72)->Edit->readOnly);
    // Typing into row 72, then Retune: every other octave follows and the rows show it.
    form->Row(72)->Edit->setText("500");
    EXPECT_TRUE(form->State.Edited());
    form->Button("Retune")->Click();
    form->Button("Retune")->FinishFlash();
    pump();
    EXPECT_EQ(patch->TuningTable[60], 250.0f);
    EXPECT_EQ(form->Row(60)->Edit->text(), "250");
    uitest::expectMatchesGolden(form->picture(), "tuning_octave.png", "auxeditors");
}

TEST_F(AuxWindows, TuningSaveAfterTypingWritesWhatWasTyped) {
    auto form = std::make_unique<TTuningForm>(env.app.get(), nullptr, nullptr, part, *patch);
    form->BuildWindow();
    form->showForm();
    pump();
    form->Row(62)->Edit->setText("300.5");
    env.backend->answerDialog({ui::modal::Ok, dir.path("Typed.zqt")});
    form->SaveClick();
    std::string text;
    ASSERT_TRUE(os::readFile(dir.path("Typed.zqt"), text));
    EXPECT_EQ(text, "62=300.5\r\n");
    // A row typed and the window closed: the edit reaches the part's lookup.
    form->Row(61)->Edit->setText("280");
    const float* before = CurrentPitchLookup(*patch);
    form.reset();
    EXPECT_NE(CurrentPitchLookup(*patch), before);
    EXPECT_EQ(patch->TuningLines->back(), "62=300.5");
    EXPECT_EQ(patch->TuningLines->front(), "61=280");
}

// Each window is a window of its own: the close box in its title bar closes it (as the window
// manager asks), a modal one ending its loop.
TEST_F(AuxWindows, CloseBoxesCloseTheWindows) {
    auto tuning = std::make_unique<TTuningForm>(env.app.get(), nullptr, nullptr, part, *patch);
    auto envelope = std::make_unique<TEnvelopeForm>(env.app.get(), nullptr, nullptr, part, kCurveItems);
    TTouchPadForm& pad =
        ShowTouchPad(*env.app, nullptr, std::make_unique<mvtest::RecordingPart>(), *patch, 1, this);
    struct Cleanup {
        ~Cleanup() { FreeTouchPad(); }
    } cleanup;
    tuning->showForm();
    envelope->showForm();
    pump();
    for (ui::Form* f : std::initializer_list<ui::Form*>{tuning.get(), envelope.get(), &pad}) {
        ASSERT_TRUE(f->visible()) << f->caption();
        env.backend->closeRequest(*f);
        pump();
        EXPECT_FALSE(f->visible()) << f->caption();
    }
    env.backend->script([&] { env.backend->closeRequest(*tuning); });
    EXPECT_EQ(tuning->showModal(), ui::modal::Cancel);
}

TEST_F(AuxWindows, TouchPadViewsAndCorners) {
    auto owned = std::make_unique<mvtest::RecordingPart>();
    mvtest::RecordingPart& part = *owned;
    TTouchPadForm& pad = ShowTouchPad(*env.app, nullptr, std::move(owned), *patch, 3, this);
    struct Cleanup {
        ~Cleanup() { FreeTouchPad(); }
    } cleanup;
    pump();
    EXPECT_EQ(pad.caption(), "Touch Pad #3");
    ui::Control& d = *pad.Display();
    // Dragged beyond the top-left corner: X 0, Y 1.
    env.backend->mouseDown(pad, at(d, 5, 5));
    env.backend->mouseMove(pad, at(d, -40, -40));
    env.backend->mouseUp(pad, at(d, -40, -40));
    pump();
    EXPECT_EQ(patch->TouchPad[0], -1.0f);
    EXPECT_EQ(patch->TouchPad[1], 1.0f);
    EXPECT_EQ(patch->TouchPad[2], 0.0f);
    EXPECT_EQ(patch->TouchPad[3], 1.0f);
    EXPECT_GE(part.Modified, 2);
    // A point a third in and a quarter up, in the cross view.
    env.backend->click(pad, at(d, (d.width() - 1) / 3, (d.height() - 1) * 3 / 4));
    pump();
    uitest::expectMatchesGolden(pad.picture(), "touchpad_cross.png", "auxeditors");
    pad.LinearViewItem->onClick();
    pump();
    EXPECT_EQ(patch->TouchView, 1);
    uitest::expectMatchesGolden(pad.picture(), "touchpad_linear.png", "auxeditors");
    // In Performance mode the point moves without marking the part.
    part.Performance = true;
    const int marks = part.Modified;
    pad.CenterItem->onClick();
    EXPECT_EQ(patch->TouchPad[2], 0.5f);
    EXPECT_EQ(part.Modified, marks);
    // Another part's record: the pad follows it and a refresh for the first does nothing.
    auto other = mvtest::NewPart();
    other->TouchPad[2] = 0.25f;
    auto second = std::make_unique<mvtest::RecordingPart>();
    ShowTouchPad(*env.app, nullptr, std::move(second), *other, 5, this);
    EXPECT_EQ(CurrentTouchPad(), &pad);
    EXPECT_EQ(pad.Point.X, 0.25);
    EXPECT_EQ(pad.caption(), "Touch Pad #5");
    patch->TouchPad[2] = 0.75f;
    RefreshTouchPad(*patch);
    EXPECT_EQ(pad.Point.X, 0.25);
    // Another editor window going leaves the pad; its own takes it along.
    FreeTouchPad(&env);
    EXPECT_EQ(CurrentTouchPad(), &pad);
    FreeTouchPad(this);
    EXPECT_EQ(CurrentTouchPad(), nullptr);
}

} // namespace
} // namespace mv
