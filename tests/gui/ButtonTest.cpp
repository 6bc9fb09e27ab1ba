// Buttons: the flash before a click acts (on the injected clock), lit, momentary and toggle
// buttons, the right button, wheel clicks, and the bound toggle with its raw on and off values,
// its randomizer companion and linked copies.
#include "gui/TParamProperties.h"
#include "gui/XBrowseButton.h"
#include "gui/XParamButton.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using guitest::TestRecord;
using mv::XButton;
using mv::XParamButton;

class ButtonTest : public ::testing::Test {
protected:
    ButtonTest() { guitest::UseSettings(); }
    std::unique_ptr<XParamButton> bound(int32_t off = 0, int32_t on = -1) {
        auto b = std::make_unique<XParamButton>(env.page, "Sync", 10, nextTop);
        nextTop += 24;
        b->Synthesizer = &engine;
        b->Name = "Sync";
        b->Offset = GUI_OFFSET(Switch);
        b->OffValue = off;
        b->OnValue = on;
        b->BindRecord(&record, &record);
        b->ReadFromData();
        env.pump();
        return b;
    }
    guitest::GuiEnv env;
    TestRecord record;
    guitest::StubEngine engine;
    int nextTop = 10;
};

TEST_F(ButtonTest, PlainButtonFlashesThenActs) {
    auto* b = new XButton(env.page, 10, 10);
    int clicks = 0;
    b->onClick = [&] { ++clicks; };
    env.pump();
    env.click(*b, 3, 3);
    EXPECT_TRUE(b->Down); // the inverted look of the flash
    EXPECT_EQ(clicks, 0);
    env.advance(99);
    EXPECT_EQ(clicks, 0);
    env.advance(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->Down);
    // A click during a flash finishes the first one at once.
    b->Click();
    b->Click();
    EXPECT_EQ(clicks, 2);
    env.advance(100);
    EXPECT_EQ(clicks, 3);
}

TEST_F(ButtonTest, LitMomentaryAndToggle) {
    auto* lit = new XButton(env.page, 10, 10);
    int clicks = 0;
    lit->onClick = [&] { ++clicks; };
    lit->Lit = true;
    lit->Click();
    env.advance(100);
    EXPECT_FALSE(lit->Lit); // the first click only clears the lit look
    EXPECT_EQ(clicks, 0);
    lit->Click();
    env.advance(100);
    EXPECT_EQ(clicks, 1);

    auto* toggle = new XButton(env.page, 10, 40);
    env.pump();
    // The right button clicks on release, like the left one.
    env.click(*toggle, 3, 3, ui::MouseButton::Right);
    env.advance(100);
    EXPECT_TRUE(toggle->Down);
    env.click(*toggle, 3, 3);
    env.advance(100);
    EXPECT_FALSE(toggle->Down);
    // A wheel notch over a toggle without a handler clicks it once.
    env.wheel(*toggle, 1);
    env.advance(100);
    EXPECT_TRUE(toggle->Down);
    env.wheel(*lit, 1); // one with a handler ignores the wheel
    env.advance(100);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, BoundToggleStoresRawValues) {
    struct Case {
        int32_t off, on, field;
        bool shownOn;
    } cases[] = {{0, -1, 5, true}, {0, -1, 0, false},  {-1, 0, 0, true},
                 {-1, 0, 3, true}, {-1, 0, -1, false}, {0, 0x3F800000, 0x41000000, true}};
    for (const Case& c : cases) {
        record.Switch = c.field;
        auto b = bound(c.off, c.on);
        EXPECT_EQ(b->State, c.shownOn) << c.field;
        EXPECT_EQ(b->Down, c.shownOn);
        env.click(*b, 3, 3); // latched: acts at once, no flash
        EXPECT_EQ(record.Switch, c.shownOn ? c.off : c.on);
        env.click(*b, 3, 3, ui::MouseButton::Right);
        EXPECT_EQ(record.Switch, c.shownOn ? c.on : c.off);
        EXPECT_EQ(b->PublishedText(), c.shownOn ? "On" : "Off");
    }
    EXPECT_EQ(engine.modified, 12);
}

TEST_F(ButtonTest, UnboundAndSilentButtons) {
    record.Switch = 7;
    auto b = bound();
    b->Offset = -1;
    int writes = 0, changes = 0;
    b->OnWrite = [&](XParamButton&) { ++writes; };
    b->OnChange = [&](XParamButton&, bool& state) {
        ++changes;
        state = !state; // the hook may replace the state
    };
    b->ReadFromData();
    EXPECT_FALSE(b->State);
    b->SetState(true);
    EXPECT_FALSE(b->State);
    EXPECT_EQ(record.Switch, 7);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(changes, 1);
    b->Silent = true;
    const int modified = engine.modified;
    b->SetState(true);
    EXPECT_EQ(engine.modified, modified);
}

TEST_F(ButtonTest, CompanionRowAndLinks) {
    auto a = bound();
    auto* companion = new XButton(env.page, 200, 10);
    a->Companion = companion;
    companion->Down = true;
    engine.randoms = {0.2f};
    a->ApplyRandomFlag(false);
    EXPECT_EQ(engine.randomizer[&record], mv::XNameValueList{"Sync=1"});
    EXPECT_TRUE(a->State);
    EXPECT_EQ(record.Switch, -1);
    companion->Down = false;
    a->ApplyRandomFlag(true);
    EXPECT_TRUE(engine.randomizer[&record].empty());
    engine.randomizer[&record] = {"sync=2"};
    a->LoadRandomFlag();
    EXPECT_TRUE(companion->Down);
    engine.randomizer[&record] = {"sync=x"};
    a->LoadRandomFlag();
    EXPECT_FALSE(companion->Down);

    auto b = bound();
    mv::XLinkSet<XParamButton>::Link(*a, *b);
    a->SetState(false);
    EXPECT_FALSE(b->Down);
    b->SetState(true);
    EXPECT_TRUE(a->State);
    a.reset(); // the companion goes with its binding
    b->SetState(false);
    EXPECT_EQ(record.Switch, 0);
}

TEST_F(ButtonTest, ViewInterfaceAndProperties) {
    auto b = bound();
    mv::IParamView& v = *b;
    v.AddMark(1);
    EXPECT_EQ(v.GetMarks(), 2);
    v.RemoveMark(1);
    EXPECT_EQ(v.GetMarks(), 0);
    v.SetVisible(false, false);
    EXPECT_FALSE(v.GetVisible());
    EXPECT_EQ(v.GetTop(), 10);
    const mv::TParamProperties& p = mv::ButtonProperties();
    EXPECT_EQ(p.PropertiesKind, 1);
    EXPECT_EQ(p.IntLimitMaximum, 1);
    EXPECT_STREQ(p.Items, "Off\rOn");

    auto* browse = new mv::XBrowseButton(env.page, 10, 200);
    mv::IParamView& bv = *browse;
    bv.AddMark(0);
    EXPECT_EQ(browse->Marks, 1);
    bv.SetOpen(true);
    EXPECT_FALSE(bv.GetOpen());
    bv.SetVisible(false, true);
    EXPECT_FALSE(browse->visible());
}

TEST_F(ButtonTest, PressTellsTheFormWithAutoFocus) {
    guitest::UseSettings("ExternalControl=1\r\n");
    auto b = bound();
    env.click(*b, 3, 3);
    ASSERT_EQ(env.form->touched.size(), 1u);
    EXPECT_EQ(env.form->touched[0], static_cast<mv::IParamView*>(b.get()));
    EXPECT_TRUE(env.page->focused());
}

} // namespace
