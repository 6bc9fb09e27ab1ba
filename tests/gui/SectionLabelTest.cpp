// Section headers, labels, the value label and the page container's wheel routing.
#include "common/CommonUnit.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "gui/XText.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

class SectionLabelTest : public ::testing::Test {
protected:
    SectionLabelTest() {
        guitest::UseSettings();
        mv::SectionAltClick = true;
    }
    ~SectionLabelTest() override { mv::SectionAltClick = false; }
    guitest::GuiEnv env;
};

TEST_F(SectionLabelTest, HeaderClicks) {
    auto* h = new mv::XSection(env.page, 10, 10);
    int altClicks = 0, clicks = 0;
    h->OnAltClick = [&](mv::XSection&, bool toggle) { altClicks += toggle ? 1 : 100; };
    env.pump();
    // Alt + click folds once, on the press; the click that follows does nothing.
    env.click(*h, 5, 5, ui::MouseButton::Left, ui::shift::Alt);
    EXPECT_EQ(altClicks, 1);
    env.advance(600);
    h->onClick = [&] { ++clicks; };
    env.click(*h, 5, 5);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(env.page->focused());
    // A right click clicks on release; a double click gives two clicks.
    env.advance(600);
    env.click(*h, 5, 5, ui::MouseButton::Right);
    EXPECT_EQ(clicks, 2);
    env.advance(600);
    env.click(*h, 5, 5);
    env.click(*h, 5, 5);
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(altClicks, 1);
    // With the switch off Alt + click is a plain click.
    mv::SectionAltClick = false;
    env.advance(600);
    env.click(*h, 5, 5, ui::MouseButton::Left, ui::shift::Alt);
    EXPECT_EQ(altClicks, 1);
    EXPECT_EQ(clicks, 5);
}

TEST_F(SectionLabelTest, HeaderView) {
    auto* h = new mv::XSection(env.page, 10, 10);
    auto* twin = new mv::XSection(env.page, 10, 40);
    h->Twin = twin;
    mv::IParamView& v = *h;
    h->Open = false;
    EXPECT_TRUE(v.GetOpen());
    v.SetVisible(false, true);
    EXPECT_FALSE(twin->visible());
    EXPECT_TRUE(h->visible());
    h->setEnabled(false); // a hidden section never shows
    v.SetVisible(true, false);
    EXPECT_FALSE(h->visible());
    v.AddMark(1);
    EXPECT_EQ(v.GetMarks(), 2);
}

TEST_F(SectionLabelTest, LabelPaintsTheTextAfterATabFlushRight) {
    auto* l = new mv::XLabel(env.page, 0, 0);
    l->setBounds(0, 0, 120, 16);
    l->Caption = "Left\tR";
    l->Alignment = 2;
    env.form->invalidate();
    env.pump();
    // Text pixels (in the font colour's green) in the left part and at the right edge, none in the
    // middle where a centred caption of the whole text would be.
    auto inked = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = x0; x < x1; ++x)
                if (((env.form->picture().pixel(x, y) >> 8) & 0xFF) > 0x60) ++n;
        return n;
    };
    EXPECT_GT(inked(30, 60), 0);   // "Left" centred in the label
    EXPECT_GT(inked(105, 119), 0); // "R" flush right
    EXPECT_EQ(inked(0, 25), 0);
}

TEST_F(SectionLabelTest, PageRoutesTheWheel) {
    guitest::TestRecord record;
    guitest::StubEngine engine;
    mv::XParamSlider s(env.page, "Level", 10, 100, 0, 127);
    s.Kind = mv::TParamKind::IntegerInteger;
    s.Synthesizer = &engine;
    s.Offset = GUI_OFFSET(Steps);
    s.BindRecord(&record, nullptr);
    auto* h = new mv::XSection(env.page, 10, 10);
    env.pump();
    ASSERT_TRUE(env.page->focused());
    env.backend->wheel(*env.form, env.at(*s.Slider, 5, 5), 360);
    env.pump();
    EXPECT_EQ(record.Steps, 3);
    env.backend->wheel(*env.form, env.at(*s.Edit, 5, 5), 120);
    env.pump();
    EXPECT_EQ(record.Steps, 4);
    env.backend->wheel(*env.form, env.at(*s.Label, 5, 5), -120);
    env.pump();
    EXPECT_EQ(record.Steps, 3);
    env.backend->wheel(*env.form, env.at(*s.Slider, 5, 5), 60); // less than a notch: 0 steps
    env.backend->wheel(*env.form, env.at(*h, 5, 5), 120);       // a header swallows it
    env.pump();
    EXPECT_EQ(record.Steps, 3);
    // While a value field has the focus the wheel is the field's, not the page's.
    env.click(*s.Edit, 3, 3);
    env.backend->wheel(*env.form, env.at(*s.Slider, 5, 5), 120);
    env.pump();
    EXPECT_EQ(record.Steps, 3);
}

TEST_F(SectionLabelTest, ValueLabel) {
    guitest::TestRecord record;
    guitest::StubEngine engine;
    mv::XParamSlider s(env.page, "Level", 10, 100, 0, 10);
    s.Synthesizer = &engine;
    s.Offset = GUI_OFFSET(Cutoff);
    s.BindRecord(&record, nullptr);
    auto* t = new mv::XText(env.page, 10, 10);
    t->EntryMode = mv::TParamKind::IntegerInteger;
    t->EntryMin = 0;
    t->EntryMax = 10;
    t->SetValue(2.5f);
    EXPECT_EQ(t->Caption, "2");
    t->HexMode = true;
    t->SetValue(11);
    EXPECT_EQ(t->Caption, "B");
    t->Owner = &s;
    t->Commit();
    EXPECT_FLOAT_EQ(record.Cutoff, 10.0f); // clamped
    EXPECT_EQ(s.UndoLists.List(0).size(), 1u);
    // A value no float can hold is an error, never written.
    t->Value = std::numeric_limits<float>::infinity();
    EXPECT_THROW(t->Commit(), mv::EConvertError);
    t->Value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(t->Commit(), mv::EConvertError);
    EXPECT_FLOAT_EQ(record.Cutoff, 10.0f);
    t->Owner = nullptr;
    t->Commit();
    EXPECT_EQ(t->ValueString, "");
}

} // namespace
