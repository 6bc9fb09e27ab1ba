// Golden pictures of the toolkit at Scale 100 and 150: a sample page (sliders, a red combo, an
// open list with a hot item, buttons up, down, lit, Hidden and AltHidden, headers, a label with a
// Tab), a strip of sliders in each FlatSliders style (overflow, marked, hovered, sticky), the
// calculator, message boxes of one, three and one long line, the value pop-up mid-drag, a page made
// by the layout builder in views 0, 1 and 2 with a folded section and its random page, and an
// input dialog.
// MV_UPDATE_GOLDEN=1 rewrites them.
#include "gui/InputDialog.h"
#include "gui/MsgBoxUnit.h"
#include "gui/TCalculator.h"
#include "gui/TSliderForm.h"
#include "gui/XListBox.h"
#include "gui/XScrollBox.h"
#include "platform/ui/Edit.h"
#include "tests/gui/FormTestKit.h"
#include "tests/gui/GuiTestKit.h"
#include "tests/gui/SamplePage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using mv::ScaleMetric;

// Paints toolkit pages and windows offscreen and compares each picture with a stored one. The
// fixture applies the Scale setting in its constructor, before a test body creates a control,
// because sizes and positions are worked out from the settings at creation. Each test then builds
// its controls, sets the states to be shown, pumps until painting is done and hands the picture
// over under a name that carries the scale. Sliders made by the fixture share one record and one
// engine.
class GoldenTest : public ::testing::TestWithParam<int> {
protected:
    GoldenTest() { guitest::UseSettings("Scale=" + std::to_string(GetParam()) + "\r\n"); }
    // At scale 150, "calculator" becomes calculator_150.png, so the two scales never compare
    // against the same picture.
    std::string name(const std::string& what) const {
        return what + "_" + std::to_string(GetParam()) + ".png";
    }

    // The caller owns the slider and has to keep it until the picture is taken. The track runs
    // from 0 to 100; a larger limitMax lets the value go beyond the track's end.
    std::unique_ptr<mv::XParamSlider> slider(ui::Control* parent, int x, int y, const char* caption,
                                             float value, double limitMax = mv::XParamSlider::kNoLimit) {
        auto s = std::make_unique<mv::XParamSlider>(parent, caption, x, y, 0.0, 100.0, 0.0, limitMax);
        s->Synthesizer = &engine;
        s->Offset = GUI_OFFSET(Cutoff);
        s->BindRecord(&record, nullptr);
        // Gives this slider its own value. The helper does not read the shared Cutoff field back,
        // which is how sliders on one field can show different values.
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
    // Each column starts one control width and one scaled gap after the previous one.
    const int col1 = ScaleMetric(4), col2 = col1 + st.ControlWidth + ScaleMetric(4),
              col3 = col2 + st.ControlWidth + ScaleMetric(4);
    int y = ScaleMetric(4);
    auto* header = new mv::XSection(page, col1, y);
    header->Caption = " Oscillator";
    y += header->height();
    auto plain = slider(page, col1, y, "Level", 40);
    y += plain->BlockHeight;
    // 150 lies past the track's maximum of 100 but under the limit of 200, which produces the
    // overflow look.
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
    red->SetValue(42);
    y2 += red->BlockHeight;
    auto open = std::make_unique<mv::XParamCombo>(page, "Wave", col2, y2, guitest::kWaveItems);
    open->SetValue(2);
    y2 += open->BlockHeight;

    int y3 = ScaleMetric(4);
    auto* header3 = new mv::XSection(page, col3, y3);
    header3->Caption = " Buttons";
    y3 += header3->height() + ScaleMetric(2);
    // Places a button at y3 and moves y3 below it, so the order of the calls is the order on the
    // page. The returned pointer lets the caller set the state to be drawn.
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
    // Both hidden kinds are also Down, so the picture covers each Visibility together with the
    // pressed state.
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
    // The hot item is set directly because no mouse moves here; the form is then invalidated by
    // hand so that the next pump paints it.
    open->Combo->ListBox->hotIndex = 4;
    env.form->invalidate();
    env.pump();
    // Stops here if the list did not open, which says more than a picture that differs.
    ASSERT_TRUE(open->Combo->ListBox->visible());
    uitest::expectMatchesGolden(env.form->picture(), name("sample_page"), "gui");
}

// Paints the same four sliders once per style and stacks the results in one tall bitmap: style
// number i of the list lands at i times the form's height.
TEST_P(GoldenTest, SliderStyles) {
    const mv::XEditorSettings& st = mv::EditorSettings();
    const int styles[] = {0, 1, 2, 3, 5, 8, 11, 13};
    // Worked out from the settings because the window is sized before any slider exists.
    const int block = st.EditHeight + 1 + st.SliderHeight;
    guitest::GuiEnv env(4 * (st.ControlWidth + ScaleMetric(4)) + ScaleMetric(4), block + ScaleMetric(8));
    std::vector<std::unique_ptr<mv::XParamSlider>> row;
    const char* captions[] = {"Overflow", "Marked", "Hovered", "Sticky"};
    for (int i = 0; i < 4; ++i) {
        const int x = ScaleMetric(4) + i * (st.ControlWidth + ScaleMetric(4));
        // The first slider gets 180, above the track's 100; the others get 50, 70 and 90.
        row.push_back(
            slider(env.page, x, ScaleMetric(4), captions[i], i == 0 ? 180.0f : 30.0f + 20 * i, 200));
    }
    row[1]->AddMark(mv::kKnobMark);
    row[2]->AddMark(mv::kHoverMark);
    ui::Bitmap strip(env.form->width(), env.form->height() * int(std::size(styles)));
    for (size_t i = 0; i < std::size(styles); ++i) {
        mv::EditorSettingsForSetup().FlatSliders = styles[i];
        // Clearing first makes the next call a real change of slider instead of a repeat of the
        // one already set.
        env.form->SetStickySlider(nullptr);
        env.form->SetStickySlider(row[3]->Slider.get());
        env.form->invalidate();
        env.pump();
        // The form's picture is painted over in the next round, so each style is copied out before
        // the loop goes on.
        strip.copyFrom(env.form->picture(), env.form->picture().bounds(), 0, int(i) * env.form->height());
    }
    uitest::expectMatchesGolden(strip, name("slider_styles"), "gui");
}

TEST_P(GoldenTest, Calculator) {
    guitest::GuiEnv env;
    mv::TCalculator calc(env.app.get());
    calc.HashButton->show();
    // The keys go straight to Core and bypass the buttons, so the display has to be updated
    // separately afterwards.
    for (char c : std::string("12+3.5*")) calc.Core.KeyPress(char32_t(c));
    calc.UpdateDisplay();
    calc.setBounds(0, 0, calc.width(), calc.height());
    calc.showForm();
    env.pump();
    // Pressed only after the first pump, so the second one paints the key in its held state.
    calc.FindKey("7")->SetPressed(true);
    env.pump();
    uitest::expectMatchesGolden(calc.picture(), name("calculator"), "gui");
}

TEST_P(GoldenTest, MessageBoxes) {
    guitest::GuiEnv env;
    // A carriage return breaks the line, so the two in a row give the second box three lines, the
    // middle one empty.
    const std::pair<const char*, std::string> boxes[] = {
        {"message_box_one_line", "The patch was saved."},
        {"message_box_three_lines", "Cannot load the sample:\r\rkick.wav"},
        {"message_box_long_line",
         "The wave file has a sample rate or a bit depth that cannot be read: 12345 Hz, 7 bits"},
    };
    for (const auto& [what, text] : boxes) {
        auto box = mv::MakeMessageBox(*env.app, "Error", text);
        box->showForm();
        env.pump();
        uitest::expectMatchesGolden(box->picture(), name(what), "gui");
    }
}

TEST_P(GoldenTest, ValuePopupMidDrag) {
    guitest::GuiEnv env;
    // Fixes the screen size and the 96 dpi before the pop-up is shown, so its placement does not
    // depend on the backend's defaults.
    env.backend->setScreen({0, 0, 640, 300}, {0, 0, 640, 300}, 96);
    mv::TSliderForm popup(env.app.get());
    auto s = slider(env.page, 4, 4, "Cutoff", 40.0f);
    popup.ShowFor(*s->Slider, {100, 120}, "40.00");
    env.pump();
    uitest::expectMatchesGolden(popup.picture(), name("value_popup_bar"), "gui");
    // The hint has a picture of its own, so it is compared separately from the bar.
    uitest::expectMatchesGolden(popup.Hint.picture(), name("value_popup_hint"), "gui");
}

TEST_P(GoldenTest, BuiltPageInEveryViewAndItsRandomPage) {
    // Replaces the fixture's settings before the form is created; the scale is given again so that
    // the new text carries it too.
    guitest::UseSettings("Scale=" + std::to_string(GetParam()) + "\r\nRandomizer=1\r\n");
    const mv::XEditorSettings& st = mv::EditorSettings();
    guitest::FormEnv env;
    mv::TInterfaceForm& f = *env.form;
    f.setBounds(0, 0, 3 * (st.ControlWidth + 4) + 4, ScaleMetric(300));
    f.setColor(st.WindowColor);
    // Both boxes fill the same panel, so just one of them may be visible at a time; the companion
    // serves as the random page.
    auto* page = new mv::XScrollBox(f.PagesPanel);
    auto* companion = new mv::XScrollBox(f.PagesPanel);
    for (mv::XScrollBox* box : {page, companion}) {
        box->setColor(st.WindowColor);
        box->setAlign(ui::Align::Client);
    }
    companion->setVisible(false);
    page->CompanionPage = companion;
    // Only the addresses in this record matter: they tell the builder which field a control
    // belongs to. The values shown come from env.record, bound further down.
    guitest::TestRecord templ;
    f.BuildParent = page;
    f.TemplateBase = &templ;
    env.record.Cutoff = 0.6f;
    env.record.Mode = 2;
    env.record.Steps = 12;
    env.record.Switch = 1;
    env.record.Spare = 30.0f;
    // Moves the builder's cursor to the top of column n, so column 2 starts at 4 + 2 *
    // (ControlWidth + 4).
    auto column = [&](int n) {
        f.CursorX = 4 + n * (st.ControlWidth + 4);
        f.CursorY = 4;
    };
    // Column 1: each row holds one control per view (the rows that keep the row come first).
    column(0);
    f.AddSection("Oscillator");
    f.AddParamSliderMain(&templ.Cutoff, "Level", 0.0, 1.0, 1e9, 1e9);
    f.AddParamSliderAlt(&templ.Rate, "Drift", -1.0, 1.0, 1e9, 1e9);
    f.AddParamButtonMain(&templ.Switch, "Sync");
    f.AddParamSliderIntegerAltOnly(&templ.Steps, "Steps", 0, 24, 0, 24);
    // Shares the Steps field with the Alt slider above; the record's 12 lies within both ranges, 0
    // to 24 and 1 to 32.
    f.AddParamSliderIntegerExtra(&templ.Steps, "Voices", 1, 32, 1, 32);
    f.AddParamComboMainAlt(&templ.Mode, "Wave", guitest::kWaveItems);
    // Column 2: a section the user folded.
    column(1);
    mv::XSection* folded = f.AddSection("Filter");
    f.AddParamSlider(&templ.Spare, "Cutoff", 0.0, 127.0, 1e9, 1e9);
    f.AddParamSlider(&templ.Lanes[1], "Resonance", 0.0, 1.0, 1e9, 1e9);
    // Column 3: always shown.
    column(2);
    f.AddSection("Amplifier");
    f.AddParamSlider(&templ.Lanes[0], "Gain", 0.0, 1.0, 1e9, 1e9);
    // Each item is a caption, # and a value, so the record's Mode of 2 selects Hard.
    f.AddParamComboMain(&templ.Mode, "Curve", "Linear#0\rSoft#1\rHard#2");
    // Comes after the last control is added and before the registry is walked below.
    f.MergePendingParams();
    ASSERT_NE(folded, nullptr);
    f.SectionClick(*folded, true);
    // The controls show the values of a part's record.
    for (const mv::ParamItem e : f.Interface->Registry.Entries()) {
        const mv::ParamBinding& b = e.Binding;
        // The comma keeps both calls under the one condition. Binding comes first, since the read
        // takes its value from the bound record.
        if (b.Slider) b.Slider->BindRecord(&env.record, &env.record), b.Slider->ReadFromData();
        if (b.Combo) b.Combo->BindRecord(&env.record, &env.record), b.Combo->ReadFromData();
        if (b.Button) b.Button->BindRecord(&env.record, &env.record), b.Button->ReadFromData();
    }

    // PageView only names the view; ApplyView has to follow before the pump for the picture to
    // show it.
    for (uint8_t view : {0, 1, 2}) {
        f.PageView = view;
        f.ApplyView(0);
        env.pump();
        uitest::expectMatchesGolden(f.picture(), name("built_page_view" + std::to_string(view)), "gui");
    }
    // The random page, with the section folded there too.
    f.PageView = 0;
    // The loop above ended in view 2, so the form returns to view 0 before the random page is
    // shown.
    f.ApplyView(0);
    f.RandomView = 1;
    page->setVisible(false);
    companion->setVisible(true);
    f.SectionClick(*folded, false);
    // Ranges the user typed into two rows; the other rows keep their defaults (empty).
    for (const mv::ParamItem e : f.Interface->Registry.Entries())
        if (e.Binding.Slider && e.Binding.Slider->RandomMin && e.Binding.Slider->RandomMin->visible()) {
            // Only range edits that exist and are visible at this point are filled, so rows hidden
            // by the view or the fold are passed over.
            e.Binding.Slider->RandomMin->setText("0.25");
            e.Binding.Slider->RandomMax->setText("0.75");
        }
    env.pump();
    uitest::expectMatchesGolden(f.picture(), name("built_random_page"), "gui");
}

TEST_P(GoldenTest, InputDialog) {
    guitest::GuiEnv env;
    mv::InputDialogSpec spec;
    // The lists differ in length on purpose of the picture: four prompts, three starting values
    // and two masks.
    spec.Caption = "Contour";
    spec.Prompts = {"First_", "Last", "Name", "Values are steps"};
    spec.Masks = {"999", "999"};
    std::vector<ui::MaskEdit*> edits;
    auto dialog = mv::MakeInputDialog(*env.app, spec, {"1", "16", "Pad"}, edits);
    dialog->showForm();
    env.pump();
    uitest::expectMatchesGolden(dialog->picture(), name("input_dialog"), "gui");
}

// Runs each of the seven tests at both scales. A scale added here needs its own set of pictures,
// because the file names contain it.
INSTANTIATE_TEST_SUITE_P(Scales, GoldenTest, ::testing::Values(100, 150));

} // namespace
