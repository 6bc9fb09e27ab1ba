// The external controller on the offscreen clock: knob gestures and steps, the list buttons on a
// combo, knob rows and their cycling, and keyboard mode typing into a focused value edit.
#include "gui/EditorSettings.h"
#include "gui/XEdit.h"
#include "gui/XListBox.h"
#include "gui/XSlider.h"
#include "tests/gui/FormTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using guitest::FormEnv;

struct ControllerEnv : FormEnv {
    ControllerEnv() { guitest::UseSettings("KnobSensitivity=500\r\nScrollSensitivity=10\r\n"); }
    // Puts the views into row 1 of page 0 and gives the row its knobs.
    void row(const std::vector<mv::IParamView*>& views) {
        form->RowLists[0][1] = views;
        form->AssignKnobRow(0, 1, 0);
    }
    void cc(int number, int value) {
        const uint8_t bytes[4] = {0xBF, uint8_t(number), uint8_t(value), 0};
        form->ControllerMessage(bytes);
        pump();
    }
    // A knob message some milliseconds after the previous one.
    void knob(int number, int value, uint32_t after = 20) {
        backend->advanceClock(after);
        cc(number, value);
    }
};

TEST(GuiController, APauseStartsAGestureAndTheNextTickMovesAndPushesUndo) {
    ControllerEnv env;
    mv::XParamSlider& s = env.slider("Cutoff", 0, 0, 0.0, 10.0);
    env.row({&s});
    s.RequestedValue = s.Value;
    const float before = s.Value;
    env.cc(64 + 1, 0); // fine step 0.1 ...
    env.cc(62, 127);   // ... needs Fine held
    env.cc(65, 0);
    env.cc(62, 0);
    ASSERT_DOUBLE_EQ(env.form->FineStep, 0.1);
    env.knob(0, 1, 1000);
    EXPECT_FLOAT_EQ(s.Value, before);
    EXPECT_TRUE(env.form->KnobTouched[0]);
    env.knob(0, 1);
    EXPECT_NEAR(s.Value, before + 0.1f, 1e-5);
    EXPECT_EQ(s.UndoLists.List(0), std::vector<float>{before});
    EXPECT_FALSE(env.form->KnobTouched[0]);
    env.knob(0, 1);
    EXPECT_EQ(s.UndoLists.List(0).size(), 1u); // one gesture, one undo step
}

TEST(GuiController, RelativeValuesStepBothWays) {
    struct Case {
        int value;
        int ticks;
    };
    const Case cases[] = {{1, 1}, {39, 39}, {127, -1}, {88, -40}, {40, -88}};
    for (const Case& c : cases) {
        ControllerEnv env;
        mv::XParamSlider& s = env.slider("Cutoff", 0, 0, -100.0, 100.0);
        env.row({&s});
        s.SetValueWrite(false, true, 0.0f, 0);
        s.RequestedValue = 0.0f;
        env.form->FineStep = 1.0;
        env.knob(0, 1, 1000); // starts the gesture
        env.knob(0, c.value);
        EXPECT_NEAR(s.Value, float(c.ticks), 1e-4) << c.value;
    }
}

TEST(GuiController, SelectHeldOpensScrollsAndCommitsAComboList) {
    ControllerEnv env;
    mv::XParamCombo& c = env.combo("Wave", "Off#0\rSaw#1\rSquare#2\rSine#3");
    env.row({&c});
    mv::XListBox& list = *c.Combo->ListBox;
    env.cc(61, 127);
    env.knob(0, 1, 1000);
    env.knob(0, 1);
    ASSERT_TRUE(list.visible());
    EXPECT_EQ(env.form->OpenListCombo(), &c);
    env.knob(0, 2);
    EXPECT_EQ(list.itemIndex(), 2);
    env.cc(61, 0);
    EXPECT_FALSE(list.visible());
    EXPECT_EQ(env.record.Mode, 2);
    EXPECT_EQ(env.form->OpenListCombo(), nullptr);
}

TEST(GuiController, KnobStepsOnCombosAndButtons) {
    ControllerEnv env;
    mv::XParamCombo& c = env.combo("Wave", "Off#0\rSaw#1\rSquare#2\rSine#3");
    mv::XParamButton& b = env.button("Sync");
    env.row({&c, &b});
    // Two controls: the four knobs repeat them.
    EXPECT_EQ(env.form->KnobGrid[0][1][0], &c);
    EXPECT_EQ(env.form->KnobGrid[0][1][1], &b);
    EXPECT_EQ(env.form->KnobGrid[0][1][2], &c);
    EXPECT_TRUE(c.GetMarks() & 1);
    env.knob(0, 1, 1000);
    env.knob(0, 5);
    EXPECT_EQ(env.record.Mode, 3); // clamped to the last item
    c.ControllerExcluded = 4;      // no item left in reach: a step does nothing
    env.knob(0, 127);
    EXPECT_EQ(env.record.Mode, 3);
    env.knob(8, 1, 1000);
    env.knob(8, 1);
    EXPECT_NE(env.record.Switch, 0);
    env.knob(8, 127);
    EXPECT_EQ(env.record.Switch, 0);
}

TEST(GuiController, RowsCycleThroughTheirVisibleControls) {
    ControllerEnv env;
    std::vector<mv::IParamView*> views;
    for (int i = 0; i < 6; ++i) views.push_back(&env.slider("S" + std::to_string(i)));
    env.row(views);
    // Row button 1 pressed and released without a knob: one control forward.
    env.cc(32, 127);
    env.cc(32, 0);
    for (size_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(env.form->KnobGrid[0][1][slot], views[slot + 1]) << slot;
    EXPECT_FALSE(views[0]->GetMarks() & 1);
    // With Shift backward again; a hidden control is passed over.
    views[5]->SetVisible(false, false);
    env.cc(63, 127);
    env.cc(32, 127);
    env.cc(32, 0);
    env.cc(63, 0);
    EXPECT_EQ(env.form->KnobGrid[0][1][0], views[0]);
    env.cc(63, 127);
    env.cc(32, 127);
    env.cc(32, 0);
    env.cc(63, 0);
    EXPECT_EQ(env.form->KnobGrid[0][1][0], views[4]);
    // The row of a touched control starts at it.
    env.form->FindKnobRowOfControl(*views[2]);
    EXPECT_EQ(env.form->KnobGrid[0][1][0], views[2]);
}

TEST(GuiController, KeyboardModeTypesIntoTheFocusedValueEdit) {
    ControllerEnv env;
    mv::XParamSlider& s = env.slider("Cutoff", 0, 0, 0.0, 100.0);
    env.row({&s});
    env.cc(63, 127);
    env.cc(62, 127); // Shift + Fine: keyboard mode on
    env.cc(62, 0);
    env.cc(63, 0);
    ASSERT_TRUE(env.form->KeyboardMode);
    env.knob(0, 1, 1000);
    env.knob(0, 1);
    ASSERT_TRUE(s.Edit->focused());
    const struct {
        int number;
        bool shift;
        const char* text; // after the key
    } keys[] = {
        {45, false, "6"},    {50, false, "6."},  {41, false, "6.2"},
        {52, false, "6."},   {44, false, "6.5"}, {53, true, "6.5"}, // Shift: Home
        {40, false, "16.5"},
    };
    for (const auto& k : keys) {
        if (k.shift) env.cc(63, 127);
        env.cc(k.number, 127);
        if (k.shift) env.cc(63, 0);
        EXPECT_EQ(s.Edit->text(), k.text) << "CC " << k.number;
    }
    env.cc(67, 127); // Enter: the value is taken and the saved mode returns
    EXPECT_FALSE(env.form->KeyboardMode);
    EXPECT_NEAR(s.Value, 16.5f, 1e-3);
}

} // namespace
