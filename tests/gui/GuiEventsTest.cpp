// An editor window's GUI events: a control surface's message posted through the editor object
// waits in the ring until the event timer drains it; the list events act on the sender combo's
// drop-down list.
#include "gui/XListBox.h"
#include "tests/gui/FormTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using guitest::FormEnv;
using mv::TGuiEventKind;

class ControllerForm : public mv::TInterfaceForm {
public:
    using TInterfaceForm::TInterfaceForm;
    void ControllerMessage(const uint8_t bytes[4]) override {
        seen.push_back({bytes[0], bytes[1], bytes[2], bytes[3]});
    }
    std::vector<std::array<uint8_t, 4>> seen;
};

struct EventsControllerEnv : uitest::OffscreenApp {
    EventsControllerEnv()
        : editor(nullptr, [this](ui::Application& a, mv::XInterface& e) {
              return std::make_unique<ControllerForm>(&a, &e, &engine);
          }) {}
    void pump() {
        while (app->pump()) {}
    }
    guitest::StubEngine engine;
    mv::XInterface editor;
};

TEST(GuiEvents, TheEventTimerDrainsControllerMessages) {
    guitest::UseSettings("ModMatrix=25\r\n");
    EventsControllerEnv env;
    const uint8_t knob[4] = {0xBF, 3, 1, 0};
    // Before the window exists there is nowhere to post to.
    EXPECT_FALSE(env.editor.PostControllerMessage(knob));
    auto& form = static_cast<ControllerForm&>(*env.editor.EnsureForm());
    ASSERT_TRUE(env.editor.PostControllerMessage(knob));
    env.pump();
    EXPECT_TRUE(form.seen.empty());
    env.backend->advanceClock(25);
    env.pump();
    ASSERT_EQ(form.seen.size(), 1u);
    EXPECT_EQ(form.seen[0], (std::array<uint8_t, 4>{0xBF, 3, 1, 0}));
    // The parts' poster reaches the same ring.
    mv::TInterfaceForm::PostFromEngine(&form, 7, mv::PackMidiBytes(knob), nullptr, 0, nullptr);
    mv::TInterfaceForm::PostFromEngine(&form, 99, 0, nullptr, 0, nullptr); // not a kind: ignored
    EXPECT_EQ(form.GuiEvents.Pending(), 1u);
}

// The builders' errors reach the newest open window through its ring, and only from its drain.
TEST(GuiEvents, DspMessagesWaitForTheDrainOfTheNewestWindow) {
    guitest::UseSettings("ModMatrix=25\r\n");
    struct MessageForm : ControllerForm {
        using ControllerForm::ControllerForm;
        void ShowDspMessage(const std::string& text) override { shown.push_back(text); }
        std::vector<std::string> shown;
    };
    struct MessageEnv : uitest::OffscreenApp {
        MessageEnv()
            : editor(nullptr, [this](ui::Application& a, mv::XInterface& e) {
                  return std::make_unique<MessageForm>(&a, &e, &engine);
              }) {}
        guitest::StubEngine engine;
        mv::XInterface editor;
    };
    EXPECT_FALSE(mv::TInterfaceForm::PostDspMessage("before any window"));
    MessageEnv env;
    auto& form = static_cast<MessageForm&>(*env.editor.EnsureForm());
    ASSERT_TRUE(mv::TInterfaceForm::PostDspMessage("Invalid wave file:\r\rone.wav"));
    ASSERT_TRUE(mv::TInterfaceForm::PostDspMessage("Invalid sample file:\r\rtwo.wav"));
    while (env.app->pump()) {}
    EXPECT_TRUE(form.shown.empty()) << "shown outside the drain";
    env.backend->advanceClock(25);
    while (env.app->pump()) {}
    EXPECT_EQ(form.shown,
              (std::vector<std::string>{"Invalid wave file:\r\rone.wav", "Invalid sample file:\r\rtwo.wav"}));
}

TEST(GuiEvents, WithoutTheTimerNothingDrains) {
    guitest::UseSettings("ModMatrix=0\r\n");
    EventsControllerEnv env;
    auto& form = static_cast<ControllerForm&>(*env.editor.EnsureForm());
    const uint8_t knob[4] = {0xBF, 3, 1, 0};
    ASSERT_TRUE(env.editor.PostControllerMessage(knob));
    env.backend->advanceClock(1000);
    env.pump();
    EXPECT_TRUE(form.seen.empty());
    EXPECT_EQ(form.GuiEvents.Pending(), 1u);
}

TEST(GuiEvents, ListEventsOpenScrollAndCommitTheSendersList) {
    guitest::UseSettings();
    struct Case {
        int start;
        int step;
        int excluded;
        int expected; // the list's selection after the step
    };
    const Case cases[] = {
        {0, 2, 0, 2}, {1, -5, 0, 0}, {1, 9, 0, 3}, // within and clamped to both ends
        {0, 9, 1, 2},                              // the reserved tail stays out of reach
        {1, 1, 4, 1},                              // nothing reachable: the step does nothing
    };
    for (const Case& c : cases) {
        FormEnv env;
        mv::XParamCombo& combo = env.combo("Wave", "Off#0\rSaw#1\rSquare#2\rSine#3");
        combo.ControllerExcluded = c.excluded;
        mv::XListBox& list = *combo.Combo->ListBox;
        // A step on a closed list does nothing.
        env.form->SendGuiEvent(TGuiEventKind::ScrollList, c.step, nullptr, 0, &combo);
        EXPECT_FALSE(list.visible());
        combo.SetIndex(c.start);
        env.form->SendGuiEvent(TGuiEventKind::OpenList, 0, nullptr, 0, &combo);
        env.pump();
        ASSERT_TRUE(list.visible());
        list.setItemIndex(c.start);
        env.form->SendGuiEvent(TGuiEventKind::ScrollList, c.step, nullptr, 0, &combo);
        EXPECT_EQ(list.itemIndex(), c.expected) << c.start << " " << c.step << " " << c.excluded;
        env.form->SendGuiEvent(TGuiEventKind::CommitList, 0, nullptr, 0, &combo);
        env.pump();
        EXPECT_FALSE(list.visible());
        EXPECT_EQ(env.record.Mode, c.expected) << c.start << " " << c.step << " " << c.excluded;
    }
}

} // namespace
