// What follows the mouse on a form: the value pop-up of a dragged slider, the hover mark of the
// control under the mouse, and the knob row that follows a touched control.
#include "gui/EditorSettings.h"
#include "gui/TSliderForm.h"
#include "gui/XSlider.h"
#include "tests/gui/FormTestKit.h"

#include <gtest/gtest.h>

namespace {

using guitest::FormEnv;

ui::Point centreOf(const ui::Control& c) {
    return c.toForm({c.width() / 2, c.height() / 2});
}

TEST(ValuePopup, DraggingASliderShowsTheBarAndTheHintBesideTheMouse) {
    guitest::UseSettings();
    FormEnv env;
    env.form->setBounds(100, 50, 640, 480);
    env.pump();
    mv::XParamSlider& s = env.slider("Cutoff");
    const ui::Point down = centreOf(*s.Slider);
    env.backend->mouseDown(*env.form, down);
    // Out of the slider's rows the drag follows the screen and the pop-up shows.
    env.backend->mouseMove(*env.form, {down.x, down.y + 60});
    env.backend->mouseMove(*env.form, {down.x + 5, down.y + 90});
    env.pump();
    ASSERT_TRUE(env.form->ValuePopup);
    mv::TSliderForm& popup = *env.form->ValuePopup;
    ASSERT_TRUE(popup.visible());
    const ui::Point screen = env.form->toScreen({down.x + 5, down.y + 90});
    EXPECT_EQ(popup.width(), mv::EditorSettings().QuarterWidth);
    EXPECT_EQ(popup.height(), 1080);
    EXPECT_EQ(popup.top(), 0);
    EXPECT_EQ(popup.left(), env.form->toScreen({down.x, down.y + 60}).x); // placed where it first showed
    EXPECT_EQ(popup.Box->BarPosition, screen.y);
    EXPECT_TRUE(popup.Hint.visible());
    EXPECT_EQ(popup.Hint.left(), screen.x + 16);
    EXPECT_EQ(popup.Hint.top(), screen.y);
    EXPECT_EQ(popup.Slider(), s.Slider.get());
    env.backend->mouseUp(*env.form, {down.x + 5, down.y + 90});
    env.pump();
    EXPECT_FALSE(popup.visible());
    EXPECT_FALSE(popup.Hint.visible());
}

TEST(ValuePopup, TheHoverMarkFollowsTheMouseUnlessAButtonIsHeldOrItIsOff) {
    for (const bool autoFocus : {true, false}) {
        guitest::UseSettings(autoFocus ? "MouseAutoFocus=1\r\n" : "MouseAutoFocus=0\r\n");
        FormEnv env;
        mv::XParamSlider& a = env.slider("A");
        mv::XParamCombo& b = env.combo("B", "Off#0\rOn#1");
        const auto marked = [](const mv::IParamView& v) { return (v.GetMarks() & 2) != 0; };
        env.backend->mouseMove(*env.form, centreOf(*a.Slider));
        env.pump();
        EXPECT_EQ(marked(a), autoFocus);
        // A button held over a: moving onto b leaves the mark where it was.
        env.backend->mouseDown(*env.form, centreOf(*a.Slider));
        env.backend->mouseMove(*env.form, centreOf(*b.Combo));
        env.pump();
        EXPECT_EQ(marked(a), autoFocus);
        EXPECT_FALSE(marked(b));
        env.backend->mouseUp(*env.form, centreOf(*b.Combo));
        env.backend->mouseMove(*env.form, {centreOf(*b.Combo).x + 1, centreOf(*b.Combo).y});
        env.pump();
        EXPECT_FALSE(marked(a));
        EXPECT_EQ(marked(b), autoFocus);
        // Nothing bound under the mouse: no mark anywhere.
        env.backend->mouseMove(*env.form, {630, 470});
        env.pump();
        EXPECT_FALSE(marked(b));
        EXPECT_EQ(env.form->HoverControl(), nullptr);
    }
}

TEST(ValuePopup, ATouchedMarkedControlStartsItsKnobRow) {
    guitest::UseSettings("ExternalAutoFocus=1\r\n");
    FormEnv env;
    std::vector<mv::IParamView*> row;
    for (int i = 0; i < 6; ++i) row.push_back(&env.slider("S" + std::to_string(i)));
    env.form->RowLists[0][1] = row;
    env.form->AssignKnobRow(0, 1, 0);
    // Not on a knob: nothing moves.
    env.form->ControlTouched(*row[5]);
    EXPECT_EQ(env.form->KnobGrid[0][1][0], row[0]);
    row[5]->AddMark(0);
    env.form->ControlTouched(*row[5]);
    EXPECT_EQ(env.form->KnobGrid[0][1][0], row[5]);
    EXPECT_EQ(env.form->KnobGrid[0][1][1], row[0]);
}

} // namespace
