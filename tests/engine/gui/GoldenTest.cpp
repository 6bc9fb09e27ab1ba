// Golden pictures of the toolkit at Scale 100 and 150: a sample page (sliders, a red combo, an
// open list with a hot item, buttons up, down, lit, Hidden and AltHidden, headers, a label with a
// Tab), a strip of sliders in each FlatSliders style (overflow, marked, hovered, sticky) and the
// calculator. MV_UPDATE_GOLDEN=1 rewrites them.
#include "engine/gui/TCalculator.h"
#include "engine/gui/XListBox.h"
#include "tests/engine/gui/GuiTestKit.h"
#include "tests/engine/gui/SamplePage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using mv::ScaleMetric;

// gtest builds a new fixture for each test and scale, so the settings text is applied and record
// and engine start afresh before every test body. The test parameter is the scale in percent.
class GoldenTest : public ::testing::TestWithParam<int> {
protected:
    GoldenTest() { guitest::UseSettings("Scale=" + std::to_string(GetParam()) + "\r\n"); }
    // The scale is part of the file name, so "sample_page" at 150 becomes sample_page_150.png and
    // the two scales never share a picture.
    std::string name(const std::string& what) const {
        return what + "_" + std::to_string(GetParam()) + ".png";
    }

    // The slider keeps using the fixture's engine and record, which outlive it because the tests
    // hold their sliders as locals. Every slider gets the same Cutoff offset whatever its caption,
    // so only value, limit and marks tell them apart.
    std::unique_ptr<mv::XParamSlider> slider(ui::Control* parent, int x, int y, const char* caption,
                                             float value, double limitMax = mv::XParamSlider::kNoLimit) {
        auto s = std::make_unique<mv::XParamSlider>(parent, caption, x, y, 0.0, 100.0, 0.0, limitMax);
        s->Synthesizer = &engine;
        s->Offset = GUI_OFFSET(Cutoff);
        s->BindRecord(&record, nullptr);
        s->SetValue(false, false, value, 0);
        return s;
    }

    guitest::TestRecord record;
    guitest::StubEngine engine;
};

TEST_P(GoldenTest, SamplePage) {
    const mv::XEditorSettings& st = mv::EditorSettings();
    guitest::GuiEnv env(ScaleMetric(480), ScaleMetric(300));
    ui::Control* page = env.page;
    // ControlWidth is used as it stands, while the literal gaps go through ScaleMetric.
    const int col1 = ScaleMetric(4), col2 = col1 + st.ControlWidth + ScaleMetric(4),
              col3 = col2 + st.ControlWidth + ScaleMetric(4);
    // y runs down the column by each control's own height, so the layout follows the scale without
    // fixed positions.
    int y = ScaleMetric(4);
    auto* header = new mv::XSection(page, col1, y);
    header->Caption = " Oscillator";
    y += header->height();
    auto plain = slider(page, col1, y, "Level", 40);
    y += plain->BlockHeight;
    // 150 lies past the range end of 100 but below the limit of 200, which gives the overflow
    // picture.
    auto over = slider(page, col1, y, "Overflow", 150, 200);
    y += over->BlockHeight;
    auto marked = slider(page, col1, y, "Marked", 70);
    marked->AddMark(mv::kKnobMark);
    y += marked->BlockHeight;
    auto hovered = slider(page, col1, y, "Hovered", 20);
    hovered->AddMark(mv::kHoverMark);
    y += hovered->BlockHeight;
    auto sticky = slider(page, col1, y, "Sticky", 60);
    env.form->SetStickySlider(sticky->Slider.get());
    y += sticky->BlockHeight;
    auto* tabbed = new mv::XLabel(page, col1, y);
    tabbed->setWidth(st.ControlWidth);
    tabbed->Caption = "Voices\t16";

    int y2 = ScaleMetric(4);
    auto* header2 = new mv::XSection(page, col2, y2);
    header2->Caption = " Filter";
    y2 += header2->height();
    auto red = std::make_unique<mv::XParamCombo>(page, "Mode", col2, y2, guitest::kWaveItems);
    // Both combos take the same items; 42 here against 2 below makes the difference.
    red->SetValue(42);
    y2 += red->BlockHeight;
    auto open = std::make_unique<mv::XParamCombo>(page, "Wave", col2, y2, guitest::kWaveItems);
    open->SetValue(2);
    y2 += open->BlockHeight;

    int y3 = ScaleMetric(4);
    auto* header3 = new mv::XSection(page, col3, y3);
    header3->Caption = " Buttons";
    y3 += header3->height() + ScaleMetric(2);
    // Places a button at y3 and moves y3 on by its height and a gap. It returns the button so that
    // its state can be set before the first pump.
    auto button = [&](const char* caption) {
        auto* b = new mv::XButton(page, col3, y3);
        b->setWidth(st.ControlWidth);
        b->Caption = caption;
        y3 += b->height() + ScaleMetric(2);
        return b;
    };
    button("Up");
    button("Down")->Down = true;
    button("Lit")->Lit = true;
    auto* hidden = button("Hidden");
    hidden->Down = true;
    hidden->Visibility = mv::TVisibility::Hidden;
    auto* altHidden = button("AltHidden");
    altHidden->Down = true;
    altHidden->Visibility = mv::TVisibility::AltHidden;
    auto toggle = std::make_unique<mv::XParamButton>(page, "Latched", col3, y3);
    toggle->setWidth(st.ControlWidth);
    toggle->SetState(true);

    env.pump();
    open->Combo->Drop();
    // Set directly, with no mouse movement, hence the invalidate() and second pump before the
    // picture is taken.
    open->Combo->ListBox->hotIndex = 4;
    env.form->invalidate();
    env.pump();
    // A closed list ends the test here, before a golden picture could be compared or rewritten
    // without it.
    ASSERT_TRUE(open->Combo->ListBox->visible());
    uitest::expectMatchesGolden(env.form->picture(), name("sample_page"), "gui");
}

TEST_P(GoldenTest, SliderStyles) {
    const mv::XEditorSettings& st = mv::EditorSettings();
    const int styles[] = {0, 1, 2, 3, 5, 8, 11, 13};
    const int block = st.EditHeight + 1 + st.SliderHeight;
    // Four sliders, each with a gap to its left, plus one gap at the right edge; the height leaves
    // a margin above and below the block.
    guitest::GuiEnv env(4 * (st.ControlWidth + ScaleMetric(4)) + ScaleMetric(4), block + ScaleMetric(8));
    std::vector<std::unique_ptr<mv::XParamSlider>> row;
    const char* captions[] = {"Overflow", "Marked", "Hovered", "Sticky"};
    for (int i = 0; i < 4; ++i) {
        const int x = ScaleMetric(4) + i * (st.ControlWidth + ScaleMetric(4));
        // The first slider gets 180, past 100 but within 200; the others get 50, 70 and 90.
        row.push_back(
            slider(env.page, x, ScaleMetric(4), captions[i], i == 0 ? 180.0f : 30.0f + 20 * i, 200));
    }
    row[1]->AddMark(mv::kKnobMark);
    row[2]->AddMark(mv::kHoverMark);
    // One form picture per style, stacked: style i starts at i times the form height.
    ui::Bitmap strip(env.form->width(), env.form->height() * int(std::size(styles)));
    for (size_t i = 0; i < std::size(styles); ++i) {
        mv::EditorSettingsForSetup().FlatSliders = styles[i];
        // Clearing first makes the next call a real change, although the sticky slider is the same
        // in each pass.
        env.form->SetStickySlider(nullptr);
        env.form->SetStickySlider(row[3]->Slider.get());
        env.form->invalidate();
        env.pump();
        // Copied inside the loop, because the next style repaints the same form.
        strip.copyFrom(env.form->picture(), env.form->picture().bounds(), 0, int(i) * env.form->height());
    }
    uitest::expectMatchesGolden(strip, name("slider_styles"), "gui");
}

TEST_P(GoldenTest, Calculator) {
    guitest::GuiEnv env;
    mv::TCalculator calc(env.app.get());
    calc.HashButton->show();
    // The keys go straight to Core, so the display is updated by hand afterwards.
    for (char c : std::string("12+3.5*")) calc.Core.KeyPress(char32_t(c));
    calc.UpdateDisplay();
    calc.setBounds(0, 0, calc.width(), calc.height());
    calc.showForm();
    env.pump();
    calc.FindKey("7")->SetPressed(true);
    env.pump();
    uitest::expectMatchesGolden(calc.picture(), name("calculator"), "gui");
}

// Three tests at two scales make six pictures; another scale here needs its own three.
INSTANTIATE_TEST_SUITE_P(Scales, GoldenTest, ::testing::Values(100, 150));

} // namespace
