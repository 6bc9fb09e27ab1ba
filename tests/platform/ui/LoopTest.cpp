// The loop: nested modal forms, timers on the injected clock, scripted dialogs, a modal loop that
// runs out of input, exceptions, posted calls, dirty rectangles and pop-up menus.
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/StdControls.h"
#include "tests/platform/ui/UiTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ui;

TEST(Loop, NestedModalFormsReturnTheirResultsInnermostFirst) {
    uitest::OffscreenApp env;
    Form outer(env.app.get()), inner(env.app.get());
    outer.setBounds(0, 0, 200, 100);
    inner.setBounds(10, 10, 100, 50);
    auto& ok = inner.add<Button>("OK");
    ok.modalResult = modal::Ok;
    ok.setBounds(10, 10, 60, 24);
    int innerResult = -1;
    std::vector<std::string> order;
    // The loops run these steps in the order they were added. The first one enters the inner
    // form's loop and does not return until that form closes, so the second step runs two loops
    // deep.
    env.backend->script([&] {
        innerResult = inner.showModal(); // runs the rest of the script itself
        order.push_back("inner done");
    });
    env.backend->script([&] {
        EXPECT_EQ(env.app->modalDepth(), 2);
        // The point is inside the OK button. Its modalResult ends the inner loop, showModal
        // returns in the first step, and "inner done" is logged before the third step runs in the
        // outer loop.
        env.backend->click(inner, {20, 20});
    });
    env.backend->script([&] {
        order.push_back("closing outer");
        outer.setModalResult(modal::Abort);
    });
    EXPECT_EQ(outer.showModal(), modal::Abort);
    EXPECT_EQ(innerResult, modal::Ok);
    EXPECT_EQ(order, (std::vector<std::string>{"inner done", "closing outer"}));
    EXPECT_FALSE(outer.visible());
    EXPECT_EQ(env.app->modalDepth(), 0);
}

TEST(Loop, InputToOtherFormsWaitsForTheModalForm) {
    uitest::OffscreenApp env;
    Form main(env.app.get()), dialog(env.app.get());
    main.setBounds(0, 0, 200, 100);
    auto& b = main.add<Button>("main");
    b.setBounds(0, 0, 50, 20);
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    main.showForm();
    // This click arrives while the dialog is still open, since the dialog closes only in the next
    // step.
    env.backend->script([&] { env.backend->click(main, {10, 10}); });
    env.backend->script([&] { dialog.close(); });
    EXPECT_EQ(dialog.showModal(), modal::Cancel); // closing gives Cancel
    EXPECT_EQ(clicks, 0);
    env.backend->click(main, {10, 10});
    env.app->pump();
    // The count is 1 after a second click, so the one made during the dialog was dropped and not
    // delivered late.
    EXPECT_EQ(clicks, 1);
}

// Input that arrives with the close of a modal form, handled in the same pass, is meant for the
// forms below it: the box is gone when the user clicks. The loop ends first and the input follows.
TEST(Loop, InputQueuedBehindAModalFormsCloseReachesTheFormsBelow) {
    struct Case {
        const char* name;
        // Queues the input that closes the dialog and does not wait for it to be handled.
        std::function<void(uitest::OffscreenApp&, Form&)> end;
        int result;
    };
    const Case cases[] = {
        {"close request", [](uitest::OffscreenApp& env, Form& d) { env.backend->closeRequest(d); },
         modal::Cancel},
        {"OK clicked",
         [](uitest::OffscreenApp& env, Form& d) {
             env.backend->click(d, {20, 20});
         },
         modal::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::OffscreenApp env;
        Form main(env.app.get()), dialog(env.app.get());
        main.setBounds(0, 0, 200, 100);
        auto& b = main.add<Button>("main");
        b.setBounds(0, 0, 50, 20);
        auto& ok = dialog.add<Button>("OK");
        ok.modalResult = modal::Ok;
        ok.setBounds(10, 10, 60, 24);
        std::vector<int> clicks; // the modal depth each click saw
        b.onClick = [&] { clicks.push_back(env.app->modalDepth()); };
        main.showForm();
        // One step queues both the closing input and the click on the main form, so the click
        // already waits behind the close when the dialog ends. This is the difference from the
        // test above, where the click comes before the close.
        env.backend->script([&] {
            c.end(env, dialog);
            env.backend->click(main, {10, 10});
        });
        EXPECT_EQ(dialog.showModal(), c.result);
        EXPECT_TRUE(clicks.empty()); // not inside the dialog's loop
        env.app->pump();
        // The braces make a vector with one element of value 0: exactly one click, seen with no
        // modal loop running.
        EXPECT_EQ(clicks, std::vector<int>{0});
    }
}

TEST(Loop, AModalLoopOutOfInputFailsInsteadOfHanging) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    f.setCaption("Stuck");
    // There is neither input nor a script step, so nothing could ever end this loop. The exception
    // must still undo what showModal set up, as the hidden form and the depth of 0 show.
    EXPECT_THROW(f.showModal(), LoopStarved);
    EXPECT_FALSE(f.visible());
    EXPECT_EQ(env.app->modalDepth(), 0);
    // The form can be shown modally again afterwards.
    env.backend->script([&] { f.setModalResult(modal::Ok); });
    EXPECT_EQ(f.showModal(), modal::Ok);
}

TEST(Loop, TimersFollowTheInjectedClockAndNeverReenter) {
    uitest::OffscreenApp env;
    Timer t(env.app.get());
    int ticks = 0, nested = 0;
    bool inside = false;
    t.setInterval(100);
    // The handler moves the clock two and a half intervals on and runs the loop inside itself. The
    // timer is overdue there, but a tick must not start within a tick, so nested stays 0.
    t.onTimer = [&] {
        ++ticks;
        if (inside) ++nested;
        inside = true;
        env.backend->advanceClock(250); // a slow tick: the loop runs meanwhile
        env.app->pump();
        inside = false;
    };
    t.setEnabled(true);
    env.app->pump();
    // Enabling the timer does not make it tick; the first tick needs a full interval.
    EXPECT_EQ(ticks, 0);
    env.backend->advanceClock(99);
    env.app->pump();
    EXPECT_EQ(ticks, 0);
    // 99 ms were not enough, and the tick comes at exactly 100.
    env.backend->advanceClock(1);
    env.app->pump();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(env.app->msUntilNextTimer(), 0); // due again after the slow tick, once
    env.app->pump();
    // The 250 ms spent in the first tick cover two intervals, but missed ticks are not made up:
    // one pump gives one tick.
    EXPECT_EQ(ticks, 2);
    t.setEnabled(false);
    env.backend->advanceClock(1000);
    // The second tick also moved the clock by 250 ms, so the timer was overdue when it was
    // disabled. The count staying at 2 shows that the overdue tick is dropped as well.
    env.app->pump();
    EXPECT_EQ(ticks, 2);
}

TEST(Loop, ATimerMayDeleteItself) {
    uitest::OffscreenApp env;
    auto* t = new Timer(env.app.get());
    int ticks = 0;
    t->setInterval(10);
    t->onTimer = [&] {
        // The count goes up before the delete, since the timer owns this function object and its
        // captures may go with it. Nothing captured may be used after the delete.
        ++ticks;
        delete t;
    };
    t->setEnabled(true);
    env.backend->advanceClock(10);
    env.app->pump();
    // A second interval passes so that a loop still holding the deleted timer would try to run it
    // again.
    env.backend->advanceClock(10);
    env.app->pump();
    EXPECT_EQ(ticks, 1);
}

TEST(Loop, DialogsTakeScriptedAnswers) {
    uitest::OffscreenApp env;
    // Answers are used up in the order they were queued, one for each dialog, so the three below
    // must match the three calls further down.
    env.backend->answerDialog({modal::Yes, {}});
    env.backend->answerDialog({modal::Ok, "/tmp/song.seq"});
    env.backend->answerDialog({modal::Cancel, {}});
    EXPECT_EQ(messageDialog(*env.app, "Save changes?", MessageType::Confirmation, buttons::Yes | buttons::No),
              modal::Yes);
    FileDialogOptions o;
    o.fileName = "old.seq";
    EXPECT_TRUE(openFileDialog(*env.app, o));
    // An accepted dialog writes the chosen name over the one in the options. A cancelled one, as
    // in the save below, leaves it alone.
    EXPECT_EQ(o.fileName, "/tmp/song.seq");
    FileDialogOptions s;
    s.fileName = "keep.zq";
    EXPECT_FALSE(saveFileDialog(*env.app, s));
    EXPECT_EQ(s.fileName, "keep.zq");
}

TEST(Loop, AMessageDialogRunsWhenNoAnswerWaits) {
    uitest::OffscreenApp env;
    // Without a scripted answer the real dialog shows; Escape closes it.
    env.backend->script([&] { env.backend->typeKey(vk::Escape); });
    // The "\r" separates the lines of the message. Escape gives Cancel here because the dialog has
    // such a button.
    EXPECT_EQ(messageDialog(*env.app, "Line one\rLine two", MessageType::Warning,
                            buttons::Yes | buttons::No | buttons::Cancel),
              modal::Cancel);
    // Enter presses the first button.
    env.backend->script([&] { env.backend->typeKey(vk::Return); });
    EXPECT_EQ(messageDialog(*env.app, "Replace?", MessageType::Confirmation, buttons::Yes | buttons::No),
              modal::Yes);
    // Without a Cancel button, closing answers No.
    env.backend->script([&] { env.backend->closeRequest(*env.app->activeForm()); });
    EXPECT_EQ(messageDialog(*env.app, "Replace?", MessageType::Confirmation, buttons::Yes | buttons::No),
              modal::No);
}

// The message dialog with a text far wider than the screen stays on it: the line is cut with
// "...", the buttons are inside the dialog and the dialog inside the work area.
TEST(Loop, AMessageDialogWithAHugeTextFitsTheScreen) {
    uitest::OffscreenApp env;
    // The work area is 40 pixels lower than the screen, so a dialog fitted to the screen instead
    // of the work area could fail the checks below.
    env.backend->setScreen({0, 0, 1280, 800}, {0, 0, 1280, 760}, 96);
    // The text is too large both ways. The first line has 20 + 13890 = 13910 characters, and a
    // hundred more lines follow it.
    std::string text = "Invalid expression: ";
    for (int i = 0; i < 1500; ++i) text += "cos(" + std::to_string(i) + ")*";
    for (int i = 0; i < 100; ++i) text += "\rmore " + std::to_string(i);
    Rect dialog, button, work = env.app->workArea();
    std::string shown;
    // The dialog exists only while messageDialog runs, so the step copies its bounds, its button's
    // bounds and its label's text before it presses Return.
    env.backend->script([&] {
        Form* f = env.app->activeForm();
        // A failed ASSERT leaves just this step, without the Return that closes the dialog.
        ASSERT_NE(f, nullptr);
        dialog = f->bounds();
        for (Control* c : f->children()) {
            if (auto* l = dynamic_cast<Label*>(c)) shown = l->caption();
            if (dynamic_cast<Button*>(c)) button = c->bounds();
        }
        env.backend->typeKey(vk::Return);
    });
    EXPECT_EQ(messageDialog(*env.app, text, MessageType::Error, buttons::Ok), modal::Ok);
    EXPECT_GE(dialog.left, work.left);
    EXPECT_GE(dialog.top, work.top);
    EXPECT_LE(dialog.right, work.right);
    EXPECT_LE(dialog.bottom, work.bottom);
    // The button's bounds are relative to the dialog, so they are compared with its width and
    // height and not with its edges on the screen.
    EXPECT_LE(button.right, dialog.width());
    EXPECT_LE(button.bottom, dialog.height());
    // A search that may match only at position 0 tests for a prefix: the start of the first line
    // must be kept.
    EXPECT_EQ(shown.rfind("Invalid expression: cos(0)*", 0), 0u) << shown.substr(0, 40);
    // The dots directly before a line break show that the first line was cut on its own and that
    // another line still follows.
    EXPECT_NE(shown.find("...\r"), std::string::npos);
}

// Lines that fit are kept as they are; a cut never splits a character of several bytes.
TEST(Loop, FittedMessageTextKeepsWhatFitsAndWholeCharacters) {
    uitest::OffscreenApp env;
    FontSpec font;
    // Both "\r\n" and "\n" come back as a single "\r", so even a text that fits may differ from
    // its input in its line breaks.
    EXPECT_EQ(fitMessageText(font, 96, "One\r\nTwo\nThree", 400, 400), "One\rTwo\rThree");
    for (const std::string& text : {std::string(400, 'W'), "\u00e9\u00e9" + std::string(400, 'x')}) {
        const std::string cut = fitMessageText(font, 96, text, 300, 400);
        ASSERT_GE(cut.size(), 3u);
        EXPECT_EQ(cut.substr(cut.size() - 3), "...");
        EXPECT_LT(cut.size(), text.size());
        // Without its three dots the result must be a prefix of the text, so nothing was dropped
        // or changed before the cut.
        EXPECT_EQ(text.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
    }
    std::string utf8;
    for (int i = 0; i < 300; ++i) utf8 += "\u00e9";
    const std::string cut = fitMessageText(font, 96, utf8, 200, 400);
    // Each character takes two bytes, so what remains without the dots must have an even number of
    // bytes. An odd one would mean half a character.
    EXPECT_EQ((cut.size() - 3) % 2, 0u) << "a two-byte character split";
}

// A too wide line with a path loses the middle of its folders, so the file name and the reason
// after it stay; where even that is too wide its end stays. In a fixed-pitch font a width is a
// count of characters.
TEST(Loop, AFittedLineWithAPathKeepsItsFileAndReason) {
    uitest::OffscreenApp env;
    FontSpec font;
    font.name = "Courier New";
    Bitmap scratch(1, 1);
    Canvas canvas(scratch, 96);
    canvas.font = font;
    // Measures without drawing: CalcRect makes drawText write the needed size into the rectangle.
    // The canvas has the same font and 96 ppi that fitMessageText is given below, so the widths
    // agree.
    auto width = [&](const std::string& s) {
        Rect r{0, 0, 0, 0};
        canvas.drawText(r, s, text::CalcRect | text::NoPrefix);
        return r.width();
    };
    const int x = width("X");
    ASSERT_GT(x, 0);
    // The limits below are counts of characters multiplied by x, which holds only if every
    // character is equally wide. Stopping here is better than a row of puzzling mismatches.
    ASSERT_EQ(width(std::string(70, 'X')), 70 * x) << "not a fixed pitch";
    // This has 89 characters: 15 before the path, 36 of folders with their slashes, 13 of file
    // name and 25 of reason.
    const std::string refused =
        "Default patch: /home/ann/plugins/MervalundaPatches/Mervalunda.zq: line 1: not a text file";
    // The head, name and reason of the long text take 15 + 13 + 25 = 53 characters and the dots 3.
    // A limit of 70 therefore leaves 14 for the folders, 7 on each side of the cut; 71 leaves 15,
    // split 8 and 7. With 58 just the two outer slashes remain. At 41 the head goes too, as the
    // dots, name and reason need 3 + 13 + 25 = 41.
    const struct {
        const char* what;
        std::string text;
        int chars;
        std::string shown;
    } cases[] = {
        {"fits", refused, 89, refused},
        {"folders cut in their middle", refused, 70,
         "Default patch: /home/a...atches/Mervalunda.zq: line 1: not a text file"},
        {"an odd count keeps one more before the cut", refused, 71,
         "Default patch: /home/an...atches/Mervalunda.zq: line 1: not a text file"},
        {"every folder cut", refused, 58, "Default patch: /.../Mervalunda.zq: line 1: not a text file"},
        {"the end where the rest is too wide", refused, 41, "...Mervalunda.zq: line 1: not a text file"},
        {"backslashes", "Cannot open C:\\Users\\Ann\\Patches\\Pad.zq: access denied", 47,
         "Cannot open C:\\User...hes\\Pad.zq: access denied"},
        {"every line on its own", "Patch file:\r/a/bb/ccc/dddd/e.zq: no patch settings", 32,
         "Patch file:\r/a/...dd/e.zq: no patch settings"},
        {"characters stay whole", "/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9/f: gone", 14,
         "/\u00e9...\u00e9/f: gone"},
        {"no path keeps its head", "Invalid expression: cos(0)*cos(1)*cos(2)", 22, "Invalid expression:..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The drive letter counts as text before the path, not as a folder. With a limit of 47,
        // "Cannot open C:" takes 14, the name and reason 21 and the dots 3, so 9 characters of
        // folders stay: 5 before the cut, "\\User", and 4 after it, "hes\\".
        EXPECT_EQ(fitMessageText(font, 96, c.text, c.chars * x, 400), c.shown);
    }
}

TEST(Loop, ExceptionsInHandlersAreReportedAndTheLoopGoesOn) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    f.setBounds(0, 0, 100, 100);
    auto& b = f.add<Button>("boom");
    b.setBounds(0, 0, 50, 20);
    b.onClick = [] { throw std::runtime_error("click failed"); };
    // Painting fails as well as the click, the timer and the posted call, so one pump meets four
    // failures from four different places and has to get through them all.
    b.onPaint = [](Canvas&) { throw std::runtime_error("paint failed"); };
    Timer t(env.app.get());
    t.setInterval(5);
    t.onTimer = [] { throw std::runtime_error("tick failed"); };
    t.setEnabled(true);
    f.showForm();
    // An int is not a std::exception and has no message, so it is reported as "unknown exception".
    env.app->post([] { throw 42; });
    env.backend->click(f, {10, 10});
    env.backend->advanceClock(5);
    EXPECT_NO_THROW(env.app->pump());
    // Exactly four: no failure is lost, and the failing paint is not repeated within the pump.
    ASSERT_EQ(env.exceptions.size(), 4u);
    // Looks for a part of each report, so neither the order of the reports nor any text around the
    // message matters.
    auto has = [&](const std::string& s) {
        for (auto& e : env.exceptions)
            if (e.find(s) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("click failed"));
    EXPECT_TRUE(has("paint failed"));
    EXPECT_TRUE(has("tick failed"));
    EXPECT_TRUE(has("unknown exception"));
}

TEST(Loop, PostedCallsOfDeletedControlsAreDropped) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    auto* c = &f.add<Control>();
    int ran = 0;
    c->post([&] { ++ran; });
    f.post([&] { ++ran; });
    // The control is deleted while its call still waits. The call belongs to the control it was
    // posted through, so it goes with it, while the form's own call still runs.
    delete c;
    env.app->pump();
    EXPECT_EQ(ran, 1);
}

TEST(Loop, OneControlsInvalidatePresentsItsRectangleAlone) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    f.setBounds(0, 0, 300, 200);
    auto& a = f.add<Control>();
    a.setBounds(10, 20, 50, 30);
    auto& b = f.add<Control>();
    b.setBounds(100, 20, 50, 30);
    f.showForm();
    env.app->pump();
    // The first paint covers the whole form. It has to be over before a smaller rectangle can be
    // seen on its own.
    EXPECT_EQ(f.lastPresented(), std::vector<Rect>{f.clientRect()});
    b.setColor(colors::Red);
    env.app->pump();
    // Both controls sit directly in the form, so their bounds are already in the form's
    // coordinates and can be compared with the presented rectangles.
    EXPECT_EQ(f.lastPresented(), std::vector<Rect>{b.bounds()});
    const auto* w = env.backend->window(f.nativeHandle());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->lastPresent, std::vector<Rect>{b.bounds()});
    EXPECT_EQ(w->screen.pixel(120, 30), colors::Red);
    // Two invalidations before the loop is idle are painted together.
    const int presents = w->presents;
    a.invalidate();
    // This part is given in the control's own coordinates and lies within the full invalidation
    // before it, so the two merge into one rectangle.
    a.invalidate({0, 0, 5, 5});
    env.app->pump();
    EXPECT_EQ(w->presents, presents + 1);
    EXPECT_EQ(f.lastPresented(), std::vector<Rect>{a.bounds()});
    // Locked updates present nothing until the lock goes.
    {
        // The lock lasts as long as this object, so the inner braces decide when updates resume.
        auto lock = f.lockUpdates();
        a.invalidate();
        env.app->pump();
        EXPECT_EQ(w->presents, presents + 1);
    }
    env.app->pump();
    // The invalidation made under the lock was kept, and is presented by the first pump after the
    // lock has gone.
    EXPECT_EQ(w->presents, presents + 2);
}

TEST(Loop, ChildrenAreClippedToTheirParent) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    f.setBounds(0, 0, 100, 100);
    f.setColor(colors::White);
    auto& parent = f.add<Control>();
    parent.setBounds(10, 10, 30, 30);
    parent.setColor(colors::Blue);
    auto& child = parent.add<Control>();
    // In the form the child covers 30 to 80 in both directions while its parent ends at 40. So
    // (35, 35) shows the child, and (45, 45), inside the child's own rectangle, shows the form's
    // white.
    child.setBounds(20, 20, 50, 50); // reaches past the parent
    child.setColor(colors::Red);
    f.showForm();
    env.app->pump();
    const Bitmap& p = f.picture();
    EXPECT_EQ(p.pixel(35, 35), colors::Red);
    EXPECT_EQ(p.pixel(45, 45), colors::White); // outside the parent
}

TEST(Loop, CloseQueryCanRefuse) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    bool allow = false;
    f.onCloseQuery = [&](bool& can) { can = allow; };
    f.showForm();
    // A refusal has two signs: close() returns false and the form stays visible.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.visible());
    allow = true;
    // The second attempt comes from the window instead of a direct call. It is queued, so the form
    // closes only in the pump.
    env.backend->closeRequest(f);
    env.app->pump();
    EXPECT_FALSE(f.visible());
}

TEST(Loop, PopupMenusChooseByMouseAndKeys) {
    uitest::OffscreenApp env;
    PopupMenu menu;
    std::vector<std::string> clicked;
    menu.items.add("&Load", [&] { clicked.push_back("load"); });
    menu.items.addSeparator();
    auto& more = menu.items.add("&More");
    more.add("&First", [&] { clicked.push_back("first"); });
    more.add("&Second", [&] { clicked.push_back("second"); }).checked = true;
    menu.items.add("&Disabled", [&] { clicked.push_back("disabled"); }).enabled = false;

    // A click on the first item.
    env.backend->script([&] {
        // The menu's window exists only while popup() runs, so it is fetched inside the step and
        // not before.
        MenuWindow* w = menu.window();
        const Rect r = w->itemRect(0);
        env.backend->click(*w, {r.left + 5, r.top + 3});
    });
    // popup() returns the very item that was chosen, so addresses are compared. Its handler has
    // run too, as the list of clicks shows.
    EXPECT_EQ(menu.popup(*env.app, {300, 200}), menu.items.items()[0].get());
    // Keys: Down twice skips the separator to "More", Right opens it, Down, Enter picks "Second".
    env.backend->script([&] {
        for (int k : {vk::Down, vk::Down, vk::Right, vk::Down, vk::Return}) env.backend->typeKey(k);
    });
    menu.popup(*env.app, {300, 200});
    // An access letter; a disabled item's letter does nothing and Escape dismisses.
    env.backend->script([&] { env.backend->typeText("l"); });
    menu.popup(*env.app, {300, 200});
    env.backend->script([&] {
        env.backend->typeText("d");
        env.backend->typeKey(vk::Escape);
    });
    // The null result shows that the letter of the disabled item chose nothing and left the menu
    // open for Escape to dismiss.
    EXPECT_EQ(menu.popup(*env.app, {300, 200}), nullptr);
    // One entry each for the mouse, the keys and the access letter; the last popup adds none.
    EXPECT_EQ(clicked, (std::vector<std::string>{"load", "second", "load"}));
    EXPECT_EQ(env.app->forms().size(), 0u); // the menu's windows are gone
}

TEST(Loop, APressBesideAMenuDismissesIt) {
    uitest::OffscreenApp env;
    Form main(env.app.get());
    main.setBounds(0, 0, 400, 300);
    main.showForm();
    PopupMenu menu;
    int clicks = 0;
    menu.items.add("Item", [&] { ++clicks; });
    // The point is in the main form, far from the menu at (300, 200). The press must end the
    // menu's loop, or popup() would run out of input and fail.
    env.backend->script([&] { env.backend->click(main, {5, 5}); });
    EXPECT_EQ(menu.popup(*env.app, {300, 200}), nullptr);
    EXPECT_EQ(clicks, 0);
}

} // namespace

namespace {

TEST(Loop, HintsShowAfterThePointerRests) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    f.setBounds(100, 100, 200, 100);
    auto& c = f.add<Control>();
    c.setBounds(10, 10, 50, 20);
    c.hint = "Cutoff frequency";
    c.showHint = true;
    f.showForm();
    // The point is inside the control. The pump handles the move before the clock goes on, so the
    // rest is counted from here.
    env.backend->mouseMove(f, {20, 15});
    env.app->pump();
    // A hint is a form of its own, so a visible form other than f means that one is showing.
    auto hintShown = [&] {
        for (Form* g : env.app->forms())
            if (g != &f && g->visible()) return true;
        return false;
    };
    EXPECT_FALSE(hintShown());
    env.backend->advanceClock(uint32_t(env.app->hintPause));
    env.app->pump();
    EXPECT_TRUE(hintShown());
    // A press takes the hint away at once, with the pointer and the clock unchanged.
    env.backend->mouseDown(f, {20, 15});
    env.app->pump();
    EXPECT_FALSE(hintShown());
}

TEST(Loop, DragAreasMoveTheWindowInsteadOfPressingControls) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    f.setBounds(100, 100, 200, 100);
    f.setBorderStyle(BorderStyle::None);
    auto& b = f.add<Button>("x");
    b.setBounds(0, 0, 200, 30);
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    // The button covers the window's top 30 rows and the drag area the first 10 of them, so the
    // same button can be tried inside and outside it.
    f.isDragArea = [](Point p) { return p.y < 10; };
    f.showForm();
    env.backend->click(f, {50, 5});
    env.app->pump();
    // The move starts at the screen position of the press: (100 + 50, 100 + 5).
    EXPECT_EQ(env.backend->movedFrom(), (Point{150, 105}));
    EXPECT_EQ(clicks, 0);
    env.backend->click(f, {50, 20});
    env.app->pump();
    EXPECT_EQ(clicks, 1);
}

TEST(Loop, BusyCursorsNest) {
    uitest::OffscreenApp env;
    {
        Application::BusyCursor outer(*env.app);
        {
            Application::BusyCursor inner(*env.app);
            EXPECT_TRUE(env.backend->busy());
        }
        // The end of the inner cursor must not clear the busy state while the outer one still
        // lives.
        EXPECT_TRUE(env.backend->busy());
    }
    EXPECT_FALSE(env.backend->busy());
}

} // namespace

namespace {

TEST(Loop, DiscardedInputIsNeverHandled) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    f.setBounds(0, 0, 100, 100);
    auto& b = f.add<Button>("x");
    b.setBounds(0, 0, 50, 20);
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    f.showForm();
    env.backend->click(f, {10, 10});
    // The click is only queued at this point. Discarding has to come before the pump, which would
    // deliver it.
    env.app->discardPendingInput();
    env.app->pump();
    EXPECT_EQ(clicks, 0);
}

TEST(Loop, HidingTheActiveFormActivatesThePreviousOne) {
    uitest::OffscreenApp env;
    Form main(env.app.get()), tool(env.app.get());
    main.showForm();
    tool.showForm();
    EXPECT_EQ(env.app->activeForm(), &tool);
    // Hiding the form hands the activation back at once, with no pump between.
    tool.hideForm();
    EXPECT_EQ(env.app->activeForm(), &main);
}

TEST(Loop, WindowStateReachesTheWindow) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    // The state is set before the form is shown and must be there when its window appears. The
    // later change has to reach the window that already exists.
    f.setWindowState(WindowState::Maximized);
    f.showForm();
    EXPECT_EQ(env.backend->window(f.nativeHandle())->params.state, WindowState::Maximized);
    f.setWindowState(WindowState::Normal);
    EXPECT_EQ(env.backend->window(f.nativeHandle())->params.state, WindowState::Normal);
}

} // namespace

namespace {

TEST(Loop, AModalFormDeletedByItsOwnHandlerEndsItsLoop) {
    uitest::OffscreenApp env;
    auto* f = new Form(env.app.get());
    auto& b = f->add<Button>("Free");
    b.setBounds(0, 0, 50, 20);
    // The handler runs inside the form's own button, so the deletion is put off until it has
    // returned. The loop then ends with Cancel.
    b.onClick = [f] { f->deleteLater(); };
    env.backend->script([&] { env.backend->click(*f, {10, 10}); });
    EXPECT_EQ(f->showModal(), modal::Cancel);
    EXPECT_EQ(env.app->modalDepth(), 0);
    // The form has deleted itself by now, so the test neither deletes f nor uses it after
    // showModal returns.
    EXPECT_TRUE(env.app->forms().empty());
}

} // namespace
