// The orders in which controls receive mouse, wheel, key and focus events, as a table of injected
// input and the calls it must produce.
#include "platform/os/Desktop.h"
#include "tests/platform/ui/UiTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ui;
using uitest::Recorder;

// A form 200 x 100 at (100, 50) on the screen: a panel P (0,0)-(100,100) holding A (10,10)-(50,50)
// and B (60,10)-(90,50) side by side; both take the focus, A first.
struct Scene {
    uitest::OffscreenApp env;
    // The log is declared before the form, so it outlives the recorders added to the form, which
    // write their events into it.
    std::vector<std::string> log;
    Form form{env.app.get()};
    Recorder* p;
    Recorder* a;
    Recorder* b;
    Scene() {
        form.setBounds(100, 50, 200, 100);
        p = &form.add<Recorder>("P", log);
        p->setBounds(0, 0, 100, 100);
        a = &p->add<Recorder>("A", log);
        a->setBounds(10, 10, 40, 40);
        // A and B are the tab stops set here, and the order in which they were added is the order
        // Tab follows.
        a->tabStop = true;
        b = &p->add<Recorder>("B", log);
        b->setBounds(60, 10, 30, 40);
        b->tabStop = true;
        form.showForm();
        env.app->pump();
        // Clearing comes last, after the pump, so that events from showing the form do not stand
        // at the head of a case's log.
        log.clear();
    }
};

struct Case {
    const char* name;
    std::function<void(Scene&)> input;
    std::vector<std::string> expected;
};

// A new Scene for each case keeps focus, mouse capture, clock and handlers from leaking into the
// next one. The pump handles whatever the case has queued; a case needs its own pump only when
// something must be handled earlier.
void run(const Case& k) {
    Scene s;
    k.input(s);
    s.env.app->pump();
    EXPECT_EQ(s.log, k.expected) << k.name;
}

TEST(Events, MouseOrders) {
    const Case cases[] = {
        {"a left click inside clicks",
         [](Scene& s) {
             // The point lies in A. No "A.enter" is expected, because A already has the focus once
             // the form is shown.
             s.env.backend->click(s.form, {20, 20});
         },
         {"A.move", "A.down", "A.up", "A.click"}},
        {"a release outside the pressed control does not click; the moves stay with it",
         [](Scene& s) {
             // The press captures the mouse for A. The later move and release at (70, 20) lie over
             // B, yet A receives them, and B logs nothing.
             s.env.backend->mouseDown(s.form, {20, 20});
             s.env.backend->mouseMove(s.form, {70, 20});
             s.env.backend->mouseUp(s.form, {70, 20});
         },
         {"A.move", "A.down", "A.move", "A.up"}},
        {"a second press within the double-click time: dblClick, then mouseDown, no click",
         [](Scene& s) {
             s.env.backend->click(s.form, {20, 20});
             // The clock stands still between the two clicks, and a pixel's difference in position
             // still makes a double click.
             s.env.backend->click(s.form, {21, 20});
         },
         {"A.move", "A.down", "A.up", "A.click", "A.move", "A.dbl", "A.down2", "A.up"}},
        {"a slow second press clicks twice",
         [](Scene& s) {
             s.env.backend->click(s.form, {20, 20});
             // The first click must be handled before the clock moves, or both presses would be
             // seen at the same time.
             s.env.app->pump();
             s.env.backend->advanceClock(600);
             s.env.backend->click(s.form, {20, 20});
         },
         {"A.move", "A.down", "A.up", "A.click", "A.move", "A.down", "A.up", "A.click"}},
        {"a second press on another control is no double click",
         [](Scene& s) {
             s.env.backend->click(s.form, {20, 20});
             // The move reaches B before the press shifts the focus, so "B.move" comes ahead of
             // "A.exit" and "B.enter".
             s.env.backend->click(s.form, {70, 20});
         },
         {"A.move", "A.down", "A.up", "A.click", "B.move", "A.exit", "B.enter", "B.down", "B.up", "B.click"}},
        {"the right button does not click",
         [](Scene& s) {
             s.env.backend->click(s.form, {20, 20}, MouseButton::Right);
         },
         {"A.move", "A.down", "A.up"}},
        {"a press beside the children goes to their parent",
         [](Scene& s) {
             // The point is inside P but below A and B, which end at y = 50. Pressing P does not
             // take the focus from A, so no exit is logged.
             s.env.backend->click(s.form, {5, 80});
         },
         {"P.move", "P.down", "P.up", "P.click"}},
    };
    for (const Case& k : cases) run(k);
}

TEST(Events, CapturedMovesCarryScreenCoordinatesOutsideTheWindow) {
    Scene s;
    s.a->logPositions = true;
    s.env.backend->mouseDown(s.form, {20, 20});
    s.env.backend->mouseMove(s.form, {-30, 150}); // outside the window
    s.env.backend->mouseUp(s.form, {-30, 150});
    s.env.app->pump();
    // Each entry holds the position in A, then on the screen. The form is at (100, 50) and A at
    // (10, 10) in it, so (20, 20) gives (10, 10) and (120, 70). The point (-30, 150) gives (-40,
    // 140) and (70, 200): captured positions are not clamped and may be negative.
    const std::vector<std::string> expected = {"A.move(10,10;120,70)", "A.down(10,10;120,70)",
                                               "A.move(-40,140;70,200)", "A.up(-40,140;70,200)"};
    EXPECT_EQ(s.log, expected);
}

TEST(Events, WheelGoesToTheFocusedControlAndBubbles) {
    const Case cases[] = {
        {"the focused control takes the wheel",
         [](Scene& s) {
             s.b->setFocus();
             s.log.clear();
             // The pointer is over A, so the event reaching B shows that the focus decides and not
             // the position.
             s.env.backend->wheel(s.form, {20, 20}, 120);
         },
         {"B.wheel120"}},
        {"a control that does not take it passes it to its parent",
         [](Scene& s) {
             s.b->setFocus();
             // B still logs the wheel before it declines, so the expected list has both B and P,
             // with the same amount.
             s.b->takesWheel = false;
             s.log.clear();
             s.env.backend->wheel(s.form, {20, 20}, -240);
         },
         {"B.wheel-240", "P.wheel-240"}},
    };
    for (const Case& k : cases) run(k);
}

TEST(Events, KeyOrders) {
    const Case cases[] = {
        {"keyDown, keyPress, keyUp to the focused control",
         [](Scene& s) {
             s.a->setFocus();
             // setFocus may log an exit and an enter at once, so the log is cleared after it and
             // before the input under test.
             s.log.clear();
             // The key code is that of the capital letter, 75, while the character without Shift
             // is a small "k".
             s.env.backend->typeKey('K');
         },
         {"A.keyDown:75", "A.press:k", "A.keyUp:75"}},
        {"with key preview the form sees each first",
         [](Scene& s) {
             s.a->setFocus();
             s.form.keyPreview = true;
             s.form.onKeyDown = [&s](int& k, ShiftState) {
                 s.log.push_back("F.keyDown:" + std::to_string(k));
             };
             s.form.onKeyPress = [&s](char32_t& c) { s.log.push_back(std::string("F.press:") + char(c)); };
             s.form.onKeyUp = [&s](int& k, ShiftState) { s.log.push_back("F.keyUp:" + std::to_string(k)); };
             s.log.clear();
             s.env.backend->typeKey('K', shift::Shift);
         },
         {"F.keyDown:75", "A.keyDown:75", "F.press:K", "A.press:K", "F.keyUp:75", "A.keyUp:75"}},
        {"a key the form consumes reaches neither keyDown nor keyPress of the control",
         [](Scene& s) {
             s.a->setFocus();
             s.form.keyPreview = true;
             // Setting the key to 0 consumes it and also suppresses its character. The release is
             // a separate event which this handler does not touch, so "A.keyUp" still arrives.
             s.form.onKeyDown = [](int& k, ShiftState) { k = 0; };
             s.log.clear();
             s.env.backend->typeKey('K');
         },
         {"A.keyUp:75"}},
        {"auto-repeat repeats keyDown (with its character), never keyUp",
         [](Scene& s) {
             s.a->setFocus();
             s.log.clear();
             s.env.backend->keyDown('K');
             s.env.backend->keyDown('K', 0, true);
             s.env.backend->keyDown('K', 0, true);
             s.env.backend->keyUp('K');
         },
         {"A.keyDown:75", "A.press:k", "A.keyDown:75", "A.press:k", "A.keyDown:75", "A.press:k",
          "A.keyUp:75"}},
        {"Tab moves the focus: exit of the old control before enter of the new",
         [](Scene& s) {
             s.a->setFocus();
             s.log.clear();
             // The key goes down in A and comes up in B, because the focus has moved in between.
             // Tab used for moving gives no character.
             s.env.backend->typeKey(vk::Tab);
         },
         {"A.keyDown:9", "A.exit", "B.enter", "B.keyUp:9"}},
        {"Shift+Tab moves back and wraps",
         [](Scene& s) {
             s.a->setFocus();
             s.log.clear();
             // A is the first stop, so going back wraps to the last, B. With two stops the log
             // equals that of a plain Tab.
             s.env.backend->typeKey(vk::Tab, shift::Shift);
         },
         {"A.keyDown:9", "A.exit", "B.enter", "B.keyUp:9"}},
        {"a control that takes Tab keeps the focus and gets the character",
         [](Scene& s) {
             s.a->setFocus();
             s.a->wantKey = vk::Tab;
             s.log.clear();
             s.env.backend->typeKey(vk::Tab);
         },
         {"A.keyDown:9", "A.press:\t", "A.keyUp:9"}},
        {"a click moves the focus to a control that takes it",
         [](Scene& s) {
             s.a->setFocus();
             s.log.clear();
             s.env.backend->click(s.form, {70, 20});
         },
         {"B.move", "A.exit", "B.enter", "B.down", "B.up", "B.click"}},
        {"sendKey types into the focused control only",
         [](Scene& s) {
             s.b->setFocus();
             s.log.clear();
             s.env.app->sendKey('6', 0);
         },
         {"B.keyDown:54", "B.press:6", "B.keyUp:54"}},
    };
    for (const Case& k : cases) run(k);
}

TEST(Events, HidingTheFocusedControlRunsItsExit) {
    Scene s;
    s.a->setFocus();
    s.log.clear();
    // The parent is hidden, not A itself, and no pump follows, so the exit must run inside hide().
    // B is in the same panel, so nothing there can take the focus and the form is left without an
    // active control.
    s.p->hide();
    EXPECT_EQ(s.log, std::vector<std::string>{"A.exit"});
    EXPECT_EQ(s.form.activeControl(), nullptr);
}

TEST(Events, KeyStateFollowsInput) {
    Scene s;
    s.env.backend->keyDown(vk::Shift);
    s.env.app->pump();
    // A negative state means the key is down. The state changes when the loop handles the event,
    // hence the pump before this check.
    EXPECT_LT(s.env.app->keyState(vk::Shift), 0);
    EXPECT_LT(os::desktop().keyState(vk::Shift), 0); // the application is the desktop provider
    s.env.backend->keyUp(vk::Shift);
    // This sets the immediate state alone, with no key event, and is read back through
    // asyncKeyState.
    s.env.backend->setAsyncKey(vk::Control, true);
    s.env.app->pump();
    EXPECT_GE(s.env.app->keyState(vk::Shift), 0);
    EXPECT_LT(s.env.app->asyncKeyState(vk::Control), 0);
}

} // namespace
