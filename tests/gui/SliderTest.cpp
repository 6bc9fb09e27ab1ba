// The slider binding driven through its controls: field conversions by kind, drags (plain, fine,
// limit range, screen drag), wheel bursts, right-click resets, undo, typed values, the
// randomizer row and linked copies. Each case checks the record's field and the undo list.
#include "gui/XParamSlider.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using guitest::TestRecord;
using mv::XParamSlider;

class SliderTest : public ::testing::Test {
protected:
    SliderTest() { guitest::UseSettings(); }

    std::unique_ptr<XParamSlider> make(double lo, double hi, double limitLo = XParamSlider::kNoLimit,
                                       double limitHi = XParamSlider::kNoLimit,
                                       int32_t offset = GUI_OFFSET(Cutoff)) {
        auto s = std::make_unique<XParamSlider>(env.page, "Cutoff", 10, nextTop, lo, hi, limitLo, limitHi);
        nextTop += 40;
        s->Synthesizer = &engine;
        s->Offset = offset;
        s->BindRecord(&record, part);
        s->ReadFromData();
        env.pump();
        return s;
    }
    std::vector<float>& undo(XParamSlider& s) { return s.UndoLists.List(s.UndoIndex); }
    // A press and release on the slider at x (control coordinates).
    void clickSlider(XParamSlider& s, int x, ui::ShiftState shift = 0) {
        env.click(*s.Slider, x, 4, ui::MouseButton::Left, shift);
    }

    guitest::GuiEnv env;
    TestRecord record;
    guitest::StubEngine engine;
    int nextTop = 10;
    int partObject = 0;
    void* part = &partObject;
};

TEST_F(SliderTest, FieldConversionsByKind) {
    record.Cutoff = 0.25f;
    auto s = make(0, 100);
    s->ValueScale = 100;
    s->ReadFromData();
    EXPECT_FLOAT_EQ(s->Value, 25.0f);
    EXPECT_EQ(s->Edit->text(), "25");
    s->SetValueWrite(false, true, 50, 0);
    EXPECT_FLOAT_EQ(record.Cutoff, 0.5f);
    EXPECT_EQ(engine.modified, 1);
    ASSERT_EQ(engine.partsModified.size(), 1u);
    EXPECT_EQ(engine.partsModified[0], part);

    // An int32 field with a mask on read and bits on write.
    record.Steps = 0x2005;
    auto i = make(0, 100, XParamSlider::kNoLimit, XParamSlider::kNoLimit, GUI_OFFSET(Steps));
    i->Kind = mv::TParamKind::IntegerInteger;
    i->BitMask = 0x1FFF;
    i->OrBits = 0x2000;
    i->ReadFromData();
    EXPECT_FLOAT_EQ(i->Value, 5.0f);
    i->SetValueWrite(false, true, 7.6f, 0);
    EXPECT_EQ(record.Steps, 0x2008);

    // A silent binding writes and runs its callbacks but leaves both modified flags alone.
    int changes = 0, writes = 0;
    s->Silent = true;
    s->OnChange = [&](XParamSlider&, float& v) {
        ++changes;
        v += 1;
    };
    s->OnWrite = [&](XParamSlider&) { ++writes; };
    s->SetValueWrite(false, true, 10, 0);
    EXPECT_FLOAT_EQ(record.Cutoff, 0.11f);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(engine.modified, 2); // the int32 slider's change above, none since
}

TEST_F(SliderTest, DerivedRateFieldAndUnboundSlider) {
    auto s = make(0, 10, XParamSlider::kNoLimit, XParamSlider::kNoLimit, GUI_OFFSET(Rate));
    s->SecondOffset = GUI_OFFSET(RateDerived);
    s->SetValueWrite(false, true, 4, 0);
    EXPECT_FLOAT_EQ(record.RateDerived, 8.0f); // from the oversampling base
    s->RateMode = 1;
    s->SetValueWrite(false, true, 4, 0);
    EXPECT_FLOAT_EQ(record.RateDerived, 12.0f); // from the real sample base

    const TestRecord before = record;
    int writes = 0;
    auto u = make(0, 10, XParamSlider::kNoLimit, XParamSlider::kNoLimit, -1);
    u->OnWrite = [&](XParamSlider&) { ++writes; };
    u->ReadFromData();
    EXPECT_FLOAT_EQ(u->Value, 0.0f);
    u->SetValueWrite(false, true, 3, 0);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
}

TEST_F(SliderTest, DragsPlainFineAndOverTheLimitRange) {
    record.Cutoff = 0;
    auto s = make(0, 100, -100, 200);
    const int w = s->Slider->width() - 2;
    clickSlider(*s, w / 2);
    EXPECT_NEAR(record.Cutoff, 100.0f * float(w / 2) / float(w), 1e-4);
    EXPECT_EQ(undo(*s), std::vector<float>{0.0f});

    // Ctrl: the mouse moves the value by Microscope of the range per pixel width.
    const float start = record.Cutoff;
    env.backend->mouseDown(*env.form, env.at(*s->Slider, 20, 4), ui::MouseButton::Left, ui::shift::Ctrl);
    env.backend->mouseMove(*env.form, env.at(*s->Slider, 70, 4), ui::shift::Ctrl);
    env.backend->mouseUp(*env.form, env.at(*s->Slider, 70, 4), ui::MouseButton::Left, ui::shift::Ctrl);
    env.pump();
    EXPECT_NEAR(record.Cutoff, start + 50 * 0.01f / float(w) * 100.0f, 1e-3);
    EXPECT_EQ(undo(*s).size(), 2u);

    // Alt: the position counts over the limit range; the value lies outside the normal range.
    clickSlider(*s, w - 1, ui::shift::Alt);
    EXPECT_NEAR(record.Cutoff, -100.0f + 300.0f * float(w - 1) / float(w), 1e-3);
    EXPECT_GT(record.Cutoff, 100.0f);

    // Undo takes the values back one by one.
    s->Undo();
    EXPECT_NEAR(record.Cutoff, start + 50 * 0.01f / float(w) * 100.0f, 1e-3);
    s->Undo();
    s->Undo();
    EXPECT_FLOAT_EQ(record.Cutoff, 0.0f);
    EXPECT_TRUE(undo(*s).empty());
    s->Undo();
    EXPECT_FLOAT_EQ(record.Cutoff, 0.0f);
}

TEST_F(SliderTest, ScreenDragWarpsThePointerAndShowsThePopup) {
    record.Cutoff = 25;
    auto s = make(0, 100);
    env.backend->mouseDown(*env.form, env.at(*s->Slider, 10, 4));
    env.pump();
    record.Cutoff = 25; // the press set it from x; start the screen drag from 25
    s->ReadFromData();
    s->Slider->AnchorPosition = s->Slider->Position;
    // Far below the slider: the screen drag starts and the pointer jumps to the row of 25.
    env.backend->mouseMove(*env.form, env.at(*s->Slider, 10, 200));
    env.pump();
    ASSERT_TRUE(s->Slider->ScreenDrag);
    const ui::Rect screen = env.app->screenRect();
    const int row = int((screen.height() - 1) * 0.75);
    EXPECT_EQ(env.app->pointerPos().y, row);
    EXPECT_NEAR(record.Cutoff, 25.0f, 0.1f);
    ASSERT_FALSE(env.form->popups.empty());
    EXPECT_EQ(env.form->popups.back(), s->Edit->text());
    // The screen row gives the value: the top row is the maximum.
    const ui::Point origin = env.form->toScreen({0, 0});
    env.backend->mouseMove(*env.form, ui::Point{0, 0} - origin + ui::Point{origin.x, 0});
    env.pump();
    EXPECT_FLOAT_EQ(record.Cutoff, 100.0f);
    env.backend->mouseUp(*env.form, env.at(*s->Slider, 10, 4));
    env.pump();
    EXPECT_FALSE(s->Slider->Dragging);
    EXPECT_EQ(env.form->popupsHidden, 1);
    EXPECT_EQ(undo(*s).back(), 25.0f);
}

TEST_F(SliderTest, WheelBurstsMakeOneUndoEntry) {
    record.Cutoff = 10;
    auto s = make(0, 100);
    const int w = s->Slider->width() - 2;
    for (int i = 0; i < 5; ++i) {
        env.wheel(*s->Slider, 1);
        env.advance(30);
    }
    EXPECT_NEAR(record.Cutoff, 10 + 5 * 100.0f / float(w), 1e-3);
    EXPECT_EQ(undo(*s), std::vector<float>{10.0f});
    env.advance(300);
    env.wheel(*s->Slider, -1, ui::shift::Shift);
    EXPECT_NEAR(record.Cutoff, 10 - 3 * 100.0f / float(w), 1e-3);
    EXPECT_EQ(undo(*s).size(), 2u);
    // Ctrl: Microscope of a step.
    env.advance(300);
    const float before = record.Cutoff;
    env.wheel(*s->Slider, 2, ui::shift::Ctrl);
    EXPECT_NEAR(record.Cutoff, before + 2 * 0.01f * 100.0f / float(w), 1e-4);
}

TEST_F(SliderTest, IntegerSlidersStepWholeValues) {
    record.Steps = 5;
    auto s = make(0, 127, XParamSlider::kNoLimit, XParamSlider::kNoLimit, GUI_OFFSET(Steps));
    s->Kind = mv::TParamKind::IntegerInteger;
    s->ReadFromData();
    env.wheel(*s->Slider, 1, ui::shift::Ctrl);
    EXPECT_EQ(record.Steps, 6);
    env.wheel(*s->Slider, 1, ui::shift::Shift);
    EXPECT_EQ(record.Steps, 14);
    env.wheel(*s->Slider, -100);
    EXPECT_EQ(record.Steps, 0);
}

TEST_F(SliderTest, RightClickResets) {
    struct Case {
        ui::ShiftState shift;
        double lo, hi;
        float expected;
    } cases[] = {
        {0, -1, 1, 0.3f},
        {ui::shift::Shift, -1, 1, -1.0f},
        {ui::shift::Shift, -1e-7, 1, 0.0f},
        {ui::shift::Alt, -1, 3, 1.0f},
        {ui::shift::Alt, -1e-7, 3, 1.5f},
        {ui::shift::Shift | ui::shift::Alt, -1, 3, 3.0f},
    };
    for (const Case& c : cases) {
        record.Cutoff = 0.7f;
        auto s = make(c.lo, c.hi);
        s->Default = 0.3f;
        env.click(*s->Slider, 5, 4, ui::MouseButton::Right, c.shift);
        EXPECT_FLOAT_EQ(record.Cutoff, c.expected) << c.shift;
        EXPECT_EQ(undo(*s), std::vector<float>{0.7f}) << c.shift;
        // Ctrl + right click on the caption undoes it.
        env.click(*s->Label, 5, 4, ui::MouseButton::Right, ui::shift::Ctrl);
        EXPECT_FLOAT_EQ(record.Cutoff, 0.7f);
        EXPECT_TRUE(undo(*s).empty());
    }
    // A reset to the value it has pushes nothing; a double click on the caption undoes.
    record.Cutoff = 0.3f;
    auto s = make(0, 1);
    s->Default = 0.3f;
    env.click(*s->Label, 5, 4, ui::MouseButton::Right);
    EXPECT_TRUE(undo(*s).empty());
    clickSlider(*s, 2);
    ASSERT_EQ(undo(*s).size(), 1u);
    env.advance(1000);
    env.click(*s->Label, 5, 4);
    env.click(*s->Label, 5, 4);
    EXPECT_FLOAT_EQ(record.Cutoff, 0.3f);
}

TEST_F(SliderTest, TypedValues) {
    record.Cutoff = 1;
    auto s = make(-100, 100, -1000, 1000);
    env.click(*s->Edit, 4, 4);
    ASSERT_TRUE(s->Edit->focused());
    s->Edit->selectAll();
    env.type("$1F"); // a float field takes no "$" ...
    EXPECT_EQ(s->Edit->text(), "1");
    s->Edit->EntryMode = mv::TParamKind::SingleInteger; // ... a whole-number one does
    s->Edit->selectAll();
    env.type("$1F");
    EXPECT_EQ(s->Edit->text(), "$1F");
    env.type("-");
    EXPECT_EQ(s->Edit->text(), "-$1F");
    EXPECT_EQ(s->Edit->caret(), 2u);
    env.type("-");
    EXPECT_EQ(s->Edit->text(), "$1F");
    EXPECT_EQ(s->Edit->caret(), 0u);
    env.key(ui::vk::Return);
    EXPECT_FLOAT_EQ(record.Cutoff, 31.0f);
    EXPECT_EQ(undo(*s), std::vector<float>{1.0f});
    EXPECT_EQ(s->Edit->text(), "31");

    // "/" takes the reciprocal and commits; a command key repeated within SearchBounce is dropped.
    s->Edit->EntryMode = mv::TParamKind::SingleSingle;
    s->Edit->setText("4");
    env.type("/");
    EXPECT_FLOAT_EQ(record.Cutoff, 0.25f);
    s->Edit->setText("5");
    env.backend->typeText("--");
    env.pump();
    EXPECT_EQ(s->Edit->text(), "-5");
    env.advance(60);

    // "#" reads a note number in a frequency field; the value is clamped into the limits.
    s->Edit->NoteEntry = true;
    s->Edit->setText("");
    env.type("#69");
    env.key(ui::vk::Return);
    EXPECT_FLOAT_EQ(record.Cutoff, 440.0f);
    s->Edit->setText("5000");
    env.key(ui::vk::Return);
    EXPECT_FLOAT_EQ(record.Cutoff, 1000.0f);

    // Text that is no number shows the value again and is reported.
    s->Edit->setText("12abc");
    env.key(ui::vk::Return);
    EXPECT_FLOAT_EQ(record.Cutoff, 1000.0f);
    EXPECT_EQ(s->Edit->text(), "1000");
    EXPECT_FALSE(env.exceptions.empty());
}

TEST_F(SliderTest, FocusLossCommitsAndNotificationKeepsTheField) {
    record.Cutoff = 2;
    auto s = make(0, 10);
    auto other = make(0, 10);
    env.click(*s->Edit, 4, 4);
    s->Edit->setText("7");
    env.click(*other->Edit, 4, 4); // the focus moves: the first field commits
    EXPECT_FLOAT_EQ(record.Cutoff, 7.0f);
    // While the engine notifies, the field is not rewritten.
    engine.notifying = true;
    s->SetValue(false, true, 3, 0);
    EXPECT_EQ(s->Edit->text(), "7");
    EXPECT_FLOAT_EQ(s->PublishedValue(), 3.0f);
    EXPECT_EQ(s->PublishedText(), "3");
}

TEST_F(SliderTest, CalculatorFillsTheField) {
    record.Cutoff = 2;
    auto s = make(0, 100);
    env.click(*s->Edit, 4, 4);
    env.backend->script([&] { env.backend->typeText("*3="); });
    env.backend->script([&] { env.backend->typeKey(ui::vk::Return); });
    env.backend->keyDown('C', ui::shift::Alt);
    env.backend->keyUp('C', ui::shift::Alt);
    env.pump();
    EXPECT_FLOAT_EQ(record.Cutoff, 6.0f);
    EXPECT_EQ(undo(*s), std::vector<float>{2.0f});
    EXPECT_TRUE(s->Edit->focused());
}

TEST_F(SliderTest, RandomRangeStaysInTheRow) {
    record.Cutoff = 50;
    auto s = make(0, 100);
    s->RandomMin = new mv::XRandomEdit(env.page);
    s->RandomMax = new mv::XRandomEdit(env.page);
    s->RandomMin->setText("20");
    s->RandomMax->setText("40");
    // Strengths beyond 1 (patch files may hold any) and negative ones.
    for (float strength : {1.0f, 5.0f, -3.0f, -0.2f}) {
        for (float r : {0.0f, 0.5f, 0.99f}) {
            engine.randomizator = strength;
            engine.randoms = {r};
            s->ApplyRandomRange(false);
            EXPECT_GE(record.Cutoff, 20.0f) << strength << " " << r;
            EXPECT_LE(record.Cutoff, 40.0f) << strength << " " << r;
        }
    }
    EXPECT_EQ(engine.randomizer[&record], mv::XNameValueList{"Cutoff=20/40"});
    s->RandomMin->setText(" ");
    s->RandomMax->setText("");
    s->ApplyRandomRange(true);
    EXPECT_TRUE(engine.randomizer[&record].empty());
    engine.randomizer[&record] = {"cutoff= 5/9 "};
    s->LoadRandomRange();
    EXPECT_EQ(s->RandomMin->text(), "5");
    EXPECT_EQ(s->RandomMax->text(), "9");
    engine.randomizer[&record] = {"Cutoff=77"};
    s->LoadRandomRange();
    EXPECT_EQ(s->RandomMin->text(), "");
    EXPECT_EQ(s->RandomMax->text(), "77");
}

TEST_F(SliderTest, LinkedCopiesFollowAndLeaveAlone) {
    auto a = make(0, 100);
    auto b = make(0, 100);
    auto c = make(0, 100);
    mv::XLinkSet<XParamSlider>::Link(*a, *b);
    mv::XLinkSet<XParamSlider>::Link(*a, *c); // a name cloned twice
    a->SetValueWrite(false, true, 42, 0);
    EXPECT_FLOAT_EQ(b->Value, 42.0f);
    EXPECT_FLOAT_EQ(c->Value, 42.0f);
    b.reset(); // a destroyed copy unlinks only itself
    c->SetValueWrite(false, true, 17, 0);
    EXPECT_FLOAT_EQ(a->Value, 17.0f);
}

TEST_F(SliderTest, BindingGoesWhileItsFieldHasTheFocus) {
    auto s = make(0, 10);
    env.click(*s->Edit, 4, 4);
    env.form->SetStickySlider(s->Slider.get());
    s->Edit->setText("7");
    s.reset(); // the field loses the focus as it goes: no commit into the binding that is going
    EXPECT_FLOAT_EQ(record.Cutoff, 0.25f);
    EXPECT_EQ(env.form->StickySlider(), nullptr);
}

TEST_F(SliderTest, EmptyRangesAndTinySlidersNeverDivide) {
    record.Cutoff = 5;
    auto s = make(5, 5);
    s->Slider->setWidth(1);
    clickSlider(*s, 0);
    env.wheel(*s->Slider, 3);
    EXPECT_FLOAT_EQ(record.Cutoff, 5.0f);
    env.form->invalidate();
    env.pump();
    // A value beyond every range paints with the overflow thumb and a clamped position.
    s->SetRange(0, 1e-30, -1e30, 1e30);
    s->SetValueWrite(false, true, 1e20f, 0);
    env.form->invalidate();
    env.pump();
    EXPECT_TRUE(std::isfinite(s->Slider->Position));
}

} // namespace
