// The combo binding and its drop-down list: reading and red unknown values, the drop, choosing by
// mouse and by type-ahead, Ctrl + wheel in the list, wheel bursts on the combo, right-click reset
// and undo, the randomizer row and the parameter properties.
#include "gui/XListBox.h"
#include "gui/XParamCombo.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using guitest::TestRecord;
using mv::XParamCombo;

constexpr ui::Color kRed = 0x0000FF;

class ComboTest : public ::testing::Test {
protected:
    ComboTest() { guitest::UseSettings(); }
    std::unique_ptr<XParamCombo> make(const std::string& items, XParamCombo** shared = nullptr) {
        auto c = std::make_unique<XParamCombo>(env.page, "Mode", 10, nextTop, items, false, "Mode", shared);
        nextTop += 40;
        c->Synthesizer = &engine;
        c->Offset = GUI_OFFSET(Mode);
        c->BindRecord(&record, &record);
        c->ReadFromData();
        env.pump();
        return c;
    }
    std::vector<int32_t>& undo(XParamCombo& c) { return c.UndoLists.List(c.UndoIndex); }
    static std::string numbers(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "Item " + std::to_string(i) + "#" + std::to_string(i * 10) + "\r";
        return s;
    }
    guitest::GuiEnv env{400, 500};
    TestRecord record;
    guitest::StubEngine engine;
    int nextTop = 10;
};

TEST_F(ComboTest, ReadsKnownAndUnknownValues) {
    record.Mode = 2;
    auto c = make("Off#0\rSaw#2\rSquare#5");
    EXPECT_EQ(c->Combo->Text, "Saw");
    EXPECT_EQ(c->Combo->color(), mv::EditorSettings().WindowColor);
    record.Mode = 3;
    c->ReadFromData();
    EXPECT_EQ(c->Value, 0);
    EXPECT_EQ(c->Combo->Text, "Off");
    EXPECT_EQ(c->Combo->color(), kRed);
    // Set: the unknown value stays in the binding and the field.
    c->SetValue(9);
    EXPECT_EQ(c->Value, 9);
    EXPECT_EQ(record.Mode, 9);
    EXPECT_EQ(c->Combo->Text, "Off");
    c->SetValue(5);
    EXPECT_EQ(c->Combo->color(), mv::EditorSettings().WindowColor);
    EXPECT_EQ(c->PublishedText(), "Square");
    EXPECT_EQ(c->PublishedValue(), 5);
    c->AllowUnknown = true;
    c->SetValue(4);
    EXPECT_EQ(c->Combo->color(), mv::EditorSettings().WindowColor);
    // An index outside the items is ignored.
    c->SetIndex(3);
    c->SetIndex(-1);
    EXPECT_EQ(record.Mode, 4);
    c->SetIndex(1);
    EXPECT_EQ(record.Mode, 2);
}

TEST_F(ComboTest, DropAndChooseWithTheMouse) {
    record.Mode = 0;
    auto c = make(numbers(5));
    mv::XListBox& list = *c->Combo->ListBox;
    env.click(*c->Combo, 5, 5);
    ASSERT_TRUE(list.visible());
    EXPECT_EQ(list.top(), c->Combo->bounds().bottom);
    EXPECT_EQ(list.height(), mv::ScaleMetric(14) * 5 + 4);
    EXPECT_EQ(list.width(), c->Combo->width());
    EXPECT_TRUE(list.focused());
    // The item under the mouse is hot; a left click chooses it.
    env.backend->mouseMove(*env.form, env.at(list, 10, 1 + 14 * 3 + 3));
    env.pump();
    EXPECT_EQ(list.HotIndex, 3);
    env.click(list, 10, 1 + 14 * 3 + 3);
    EXPECT_FALSE(list.visible());
    EXPECT_EQ(record.Mode, 30);
    EXPECT_EQ(undo(*c), std::vector<int32_t>{0});
    EXPECT_TRUE(env.page->focused());
    // A press on the combo while its list is open closes it (presses apart: two quick ones are
    // a double click, which undoes).
    env.click(*c->Combo, 5, 5);
    ASSERT_TRUE(list.visible());
    env.advance(600);
    env.click(*c->Combo, 5, 5);
    EXPECT_FALSE(list.visible());
    // A right click in the list closes it without choosing.
    env.advance(600);
    env.click(*c->Combo, 5, 5);
    env.click(list, 10, 5, ui::MouseButton::Right);
    EXPECT_FALSE(list.visible());
    EXPECT_EQ(record.Mode, 30);
}

TEST_F(ComboTest, TypeAheadAndKeys) {
    auto c = make("Alpha#0\rSaw#1\rSub bass#2\rSubtle#3\rTri 2#4\rSquare#5");
    mv::XListBox& list = *c->Combo->ListBox;
    env.click(*c->Combo, 5, 5);
    env.type("SUB");
    EXPECT_EQ(list.itemIndex(), 2);
    env.type("T");
    EXPECT_EQ(list.itemIndex(), 3);
    env.advance(2100); // a pause past SearchTime starts a new search
    env.type(".2");
    EXPECT_EQ(list.itemIndex(), 4);
    // Keys within SearchBounce of the previous one are ignored.
    env.advance(2100);
    env.backend->typeText("SQ");
    env.pump();
    EXPECT_EQ(list.itemIndex(), 1);
    env.advance(60);
    env.key(ui::vk::Return);
    EXPECT_FALSE(list.visible());
    EXPECT_EQ(record.Mode, 1);
    env.click(*c->Combo, 5, 5);
    env.key(ui::vk::Escape);
    EXPECT_FALSE(list.visible());
    EXPECT_EQ(record.Mode, 1);
}

TEST_F(ComboTest, CtrlWheelInTheList) {
    record.Mode = 30;
    auto c = make(numbers(4));
    mv::XListBox& list = *c->Combo->ListBox;
    env.click(*c->Combo, 5, 5);
    ASSERT_EQ(list.itemIndex(), 3);
    env.wheel(list, -1, ui::shift::Ctrl);
    EXPECT_EQ(list.itemIndex(), 3); // the last item stays
    env.wheel(list, 1, ui::shift::Ctrl);
    env.wheel(list, 1, ui::shift::Ctrl);
    EXPECT_EQ(list.itemIndex(), 1);
    env.wheel(list, 5, ui::shift::Ctrl);
    EXPECT_EQ(list.itemIndex(), 0);
}

TEST_F(ComboTest, WheelOnTheCombo) {
    record.Mode = 250;
    auto c = make(numbers(30));
    ASSERT_EQ(c->Combo->ItemIndex, 25);
    env.wheel(*c->Combo, 3, ui::shift::Shift);
    EXPECT_EQ(c->Combo->ItemIndex, 1);
    EXPECT_EQ(record.Mode, 10);
    env.wheel(*c->Combo, 3);
    EXPECT_EQ(record.Mode, 0); // clamped at the first
    EXPECT_EQ(undo(*c), std::vector<int32_t>{250});
    env.advance(250);
    env.wheel(*c->Combo, -1);
    EXPECT_EQ(record.Mode, 10);
    EXPECT_EQ(undo(*c), (std::vector<int32_t>{250, 0}));
    // The caption routes its wheel to the combo.
    env.advance(250);
    env.wheel(*c->Label, -1);
    EXPECT_EQ(record.Mode, 20);
}

TEST_F(ComboTest, ResetAndUndo) {
    record.Mode = 20;
    auto c = make(numbers(4));
    c->Default = 10;
    env.click(*c->Combo, 5, 5, ui::MouseButton::Right);
    EXPECT_EQ(record.Mode, 10);
    EXPECT_EQ(undo(*c), std::vector<int32_t>{20});
    env.click(*c->Label, 5, 5, ui::MouseButton::Right); // no change, nothing pushed
    EXPECT_EQ(undo(*c).size(), 1u);
    env.click(*c->Combo, 5, 5, ui::MouseButton::Right, ui::shift::Ctrl);
    EXPECT_EQ(record.Mode, 20);
    EXPECT_TRUE(undo(*c).empty());
    c->SetValue(30);
    c->PushHistory();
    c->PushHistory(); // no duplicate entry
    EXPECT_EQ(undo(*c).size(), 1u);
    c->SetValue(0);
    env.advance(1000);
    env.backend->mouseDown(*env.form, env.at(*c->Label, 5, 5));
    env.backend->mouseUp(*env.form, env.at(*c->Label, 5, 5));
    env.backend->mouseDown(*env.form, env.at(*c->Label, 5, 5));
    env.backend->mouseUp(*env.form, env.at(*c->Label, 5, 5));
    env.pump();
    EXPECT_EQ(record.Mode, 30); // the double click undid
    c->NoReset = true;
    env.click(*c->Combo, 5, 5, ui::MouseButton::Right);
    EXPECT_EQ(record.Mode, 30);
}

TEST_F(ComboTest, SharedListAndRandomRow) {
    XParamCombo* shared = nullptr;
    auto a = make("A#0\rB#1\rC#2", &shared);
    auto b = make("ignored", &shared);
    EXPECT_EQ(shared, a.get());
    EXPECT_EQ(b->Combo->ListBox, a->Combo->ListBox);
    EXPECT_EQ(b->Combo->Items.size(), 3u);
    env.click(*b->Combo, 5, 5);
    env.click(*b->Combo->ListBox, 10, 1 + 14 * 2 + 3);
    EXPECT_EQ(b->Value, 2);
    EXPECT_EQ(a->Value, 0);

    // The first combo of the group goes: the others lose the shared list, not the program.
    {
        XParamCombo* none = nullptr;
        auto first = make("A#0\rB#1", &none);
        auto second = make("", &none);
        env.click(*second->Combo, 5, 5);
        EXPECT_TRUE(second->Combo->ListBox->visible());
        first.reset();
        env.advance(600);
        env.click(*second->Combo, 5, 5);
        env.wheel(*second->Combo, -1);
        EXPECT_EQ(second->Value, 1);
    }

    b->RandomMin = new mv::XRandomEdit(env.page);
    b->RandomMax = new mv::XRandomEdit(env.page);
    struct Case {
        const char *lo, *hi;
        float r;
        int32_t expected;
    } cases[] = {{"0", "2", 0.0f, 0}, {"0", "2", 0.99f, 2}, {"2", "0", 0.5f, 1},
                 {"", "2", 0.0f, 1},  {"x", "", 0.0f, 1},   {"1", "1", 0.7f, 1}};
    for (const Case& c : cases) {
        b->SetValue(-1);
        b->RandomMin->setText(c.lo);
        b->RandomMax->setText(c.hi);
        engine.randoms = {c.r};
        b->ApplyRandomRange(false);
        const int32_t expected = c.expected;
        EXPECT_EQ(b->Value, expected) << c.lo << "/" << c.hi;
    }
    // "x" reads as the item count: index 3 is no item, so nothing is chosen.
    b->SetValue(-1);
    b->RandomMin->setText("x");
    b->RandomMax->setText("x");
    b->ApplyRandomRange(false);
    EXPECT_EQ(b->Value, -1);
    EXPECT_EQ(engine.randomizer[&record], mv::XNameValueList{"Mode=x/x"});
}

TEST_F(ComboTest, PropertiesAndView) {
    auto empty = make("");
    const mv::TParamProperties& p = empty->GetProperties();
    EXPECT_EQ(p.PropertiesKind, 2);
    EXPECT_FLOAT_EQ(p.Maximum, -1.0f);
    ASSERT_NE(p.Items, nullptr);
    EXPECT_STREQ(p.Items, "");
    auto c = make("A#0\rB#1");
    const mv::TParamProperties& q = c->GetProperties();
    EXPECT_EQ(&q, &c->GetProperties());
    EXPECT_EQ(q.IntMaximum, 1);
    EXPECT_STREQ(q.Items, "A\r\nB\r\n");
    c->AddMark(0);
    EXPECT_EQ(c->Label->color(), mv::EditorSettings().FocusColor);
    EXPECT_EQ(c->Combo->Marked, 1);
    c->RemoveMark(0);
    EXPECT_EQ(c->Label->color(), mv::EditorSettings().WindowColor);
    c->SetVisible(false, false);
    EXPECT_FALSE(c->GetVisible());
    EXPECT_FALSE(c->Label->visible());
    auto data = XParamCombo::CreateForData(&record);
    data->Offset = GUI_OFFSET(Mode);
    record.Mode = 4;
    data->ReadFromData();
    EXPECT_EQ(data->Value, 4);
    data->SetValue(6);
    EXPECT_EQ(record.Mode, 6);
}

} // namespace
