// The custom page: its line grammar, the position terms, and pages of linked copies built from it.
#include "gui/CustomPageLine.h"
#include "gui/EditorSettings.h"
#include "gui/XLabel.h"
#include "gui/XScrollBox.h"
#include "tests/gui/FormTestKit.h"

#include "platform/os/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using mv::TInterfaceForm;

// Checks the custom page from text to controls: first the parser that splits a line into knob row,
// position fields, name and groups, then the arithmetic of the position terms, then whole pages
// built on a real form. PageEnv creates three regular controls, registers them and clears the
// recorded rows, so that each page test sees only what BuildCustomPage added. The copies and their
// sources share one record, which is how a change on either side can be followed.
TEST(CustomPageLine, Grammar) {
    // Group values are bit flags, so one name can carry several prefixes: "[(" gives kMain |
    // kNoExtra.
    constexpr unsigned kMain = TInterfaceForm::kMain, kAlt = TInterfaceForm::kAlt,
                       kNoExtra = TInterfaceForm::kNoExtra, kExtra = TInterfaceForm::kExtra;
    const struct Case {
        const char* line;
        int knobRow;
        bool position;
        // The fields stay raw text here, with Y before X as in the line; turning them into pixels
        // is the job of ApplyPositionField.
        const char *y, *x, *name;
        unsigned groups;
    } cases[] = {
        {"!3", 3, false, "", "", "", 0},
        {" !3,0,0,N ", 3, true, "0", "0", "N", 0},
        {"!9,0,0,N", 0, true, "0", "0", "N", 0}, // no such knob row: the row stays
        {"!0", 0, false, "", "", "", 0},
        {"!x", 0, false, "", "", "", 0},
        {"!-1,5", 0, false, "", "", "5", 0},
        {"10,20,Osc.Level", 0, true, "10", "20", "Osc.Level", 0},
        {"10 , 20 , Osc.Level*Cutoff", 0, true, "10", "20", "Osc.Level*Cutoff", 0},
        {"0,0,]N", 0, true, "0", "0", "N", kAlt},
        {"0,0,[(N", 0, true, "0", "0", "N", kMain | kNoExtra},
        {"0,0,)N(x", 0, true, "0", "0", "N(x", kExtra},
        {"]0,0,N", 0, true, "]0", "0", "N", 0}, // prefixes count only in the name field
        {"Osc.Level", 0, false, "", "", "Osc.Level", 0},
        {"+^,,N", 0, true, "+^", "", "N", 0},
        {"5", 0, false, "", "", "5", 0},
        {"", 0, false, "", "", "", 0},
    };
    for (const Case& c : cases) {
        const mv::XCustomPageLine l = mv::ParseCustomPageLine(c.line);
        EXPECT_EQ(l.KnobRow, c.knobRow) << c.line;
        EXPECT_EQ(l.HasPosition, c.position) << c.line;
        EXPECT_EQ(l.YField, c.y) << c.line;
        EXPECT_EQ(l.XField, c.x) << c.line;
        EXPECT_EQ(l.Name, c.name) << c.line;
        EXPECT_EQ(l.Groups, c.groups) << c.line;
    }
}

TEST(CustomPageLine, PositionTerms) {
    // previous size 30, half width 40, control width 80
    const struct Case {
        const char* field;
        bool horizontal;
        // The cursor is the starting point for signed and symbol terms, while a plain number
        // replaces it: from 50, "10" gives 10 and "+10" gives 60.
        int cursor, expected;
    } cases[] = {
        {"", false, 50, 50},
        {"10", false, 50, 10},
        {"+10", false, 50, 60},
        {"-10", true, 50, 40},
        {"^", false, 50, 80},
        {"+^", false, 50, 80},
        {"-^", false, 50, 20},
        {"@", true, 4, 84},
        {"-#", true, 100, 60},
        {"@@", true, 0, 160},
        {"+@-#", true, 0, 40},
        {"^10", false, 0, 40},
        {"#", false, 50, 50},
        {"1x", false, 50, 0},
        {"+1x", false, 50, 50},
        {"-100", false, 50, 0},
        {"99999999999", true, 0, 32767},
        {"+30000", false, 30000, 32767},
    };
    // Terms add up from left to right: "+@-#" from 0 is 80 - 40 = 40, and "^10" is 30 + 10 = 40.
    // "#" has no effect vertically. A malformed plain number counts as 0 and a malformed signed
    // one as no move. Results are held between 0 and 32767.
    for (const Case& c : cases)
        EXPECT_EQ(mv::ApplyPositionField(c.field, c.cursor, c.horizontal, 30, 40, 80), c.expected) << c.field;
}

// A form whose page 0 is the custom page, recording the knob row of every added control.
class KnobForm : public TInterfaceForm {
public:
    using TInterfaceForm::TInterfaceForm;
    // The row is noted at the moment of adding, because later lines may change KnobRow.
    void ControlAdded(const ViewMember& m) override { rows.push_back({m.View, KnobRow}); }
    std::vector<std::pair<mv::IParamView*, int>> rows;
};

struct PageEnv : uitest::OffscreenApp {
    PageEnv()
        : editor(nullptr, [this](ui::Application& a, mv::XInterface& e) {
              // The factory makes a KnobForm, which is what allows the static_cast below.
              return std::make_unique<KnobForm>(&a, &e, &engine);
          }) {
        form = static_cast<KnobForm*>(editor.EnsureForm());
        form->setBounds(0, 0, 640, 480);
        form->SetPageCount(1);
        form->CustomPageIndex = 0;
        page = new mv::XScrollBox(form->PagesPanel);
        page->setBounds(0, 0, 600, 400);
        form->BuildParent = page;
        // Controls are added with the address of a field in templ, and BindRecord then points them
        // at the same field of record. The values under test therefore live in record, not in
        // templ.
        form->TemplateBase = &templ;
        form->showForm();
        // The regular controls the page copies.
        form->AddSection("Osc");
        level = form->AddParamSlider(&templ.Cutoff, "Level", 0.0, 10.0, 1e9, 1e9);
        level->BindRecord(&record, &record);
        level->ReadFromData();
        wave = form->AddParamCombo(&templ.Mode, "Wave", "Off#0\rSaw#1\rSquare#2");
        wave->BindRecord(&record, &record);
        on = form->AddParamButton(&templ.Switch, "On");
        on->BindRecord(&record, &record);
        // Registers the three sources under names such as "Osc.Level", which the page lines need
        // to find them.
        form->MergePendingParams();
        // Forgets the regular controls, so rows[0] is the first one the custom page adds.
        form->rows.clear();
        // Building the sources moved the cursor; page lines without a position would otherwise
        // start below them.
        form->CursorX = form->CursorY = 0;
    }
    guitest::TestRecord templ, record;
    // Declared before the editor, so it is constructed earlier and destroyed later than the form
    // that holds its address.
    guitest::StubEngine engine;
    guitest::RecordingInterface editor;
    KnobForm* form;
    mv::XScrollBox* page;
    mv::XParamSlider* level;
    mv::XParamCombo* wave;
    mv::XParamButton* on;
};

class CustomPageTest : public ::testing::Test {
protected:
    // Runs before the test body creates its PageEnv, so the form is built under these settings.
    CustomPageTest() { guitest::UseSettings("Randomizer=0\r\nParamHints=1\r\n"); }
    // The settings are shared by the process, so the next test gets the defaults back.
    ~CustomPageTest() override { guitest::UseSettings(); }
};

TEST_F(CustomPageTest, UnknownNamesAndSectionsGiveHeaders) {
    PageEnv env;
    env.form->BuildCustomPage({"10,20,X", "*Osc", "Nope*Shown"});
    ASSERT_EQ(env.form->rows.size(), 3u);
    auto* x = dynamic_cast<mv::XSection*>(env.form->rows[0].first);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->left(), 20);
    EXPECT_EQ(x->top(), 10);
    // The header's caption gets a leading blank, and its hint marks the unknown name with "*".
    EXPECT_EQ(x->Caption, " X");
    EXPECT_EQ(x->hint, "*X");
    auto* section = dynamic_cast<mv::XSection*>(env.form->rows[1].first);
    ASSERT_NE(section, nullptr);
    // "*Osc" has no position, so it lands directly below the header placed at 10.
    EXPECT_EQ(section->top(), 10 + x->height());
    EXPECT_EQ(section->Caption, " Osc"); // "*Osc": no name, the caption Osc
    EXPECT_EQ(dynamic_cast<mv::XSection*>(env.form->rows[2].first)->Caption, " Shown");
}

TEST_F(CustomPageTest, CopiesAreLinkedToTheirSources) {
    PageEnv env;
    env.form->BuildCustomPage({"0,0,Osc.Level*Cutoff", "0,@,Osc.Wave", "0,@@,Osc.On*Go"});
    ASSERT_EQ(env.form->rows.size(), 3u);
    auto* level = dynamic_cast<mv::XParamSlider*>(env.form->rows[0].first);
    auto* wave = dynamic_cast<mv::XParamCombo*>(env.form->rows[1].first);
    auto* on = dynamic_cast<mv::XParamButton*>(env.form->rows[2].first);
    // Each cast gives null for another kind of control, so this also proves that a copy has the
    // type of its source.
    ASSERT_TRUE(level && wave && on);
    EXPECT_EQ(level->Label->Caption, "Cutoff");
    EXPECT_EQ(wave->Label->Caption, "Wave");
    EXPECT_EQ(on->Caption, "Go");
    // "@" adds one control width to the cursor, which the first line had set to 0.
    EXPECT_EQ(wave->Label->left(), mv::EditorSettings().ControlWidth);
    EXPECT_EQ(level->Slider->hint, "Osc.Level");
    // The same offset means both sliders address the same field of the record.
    EXPECT_EQ(level->Offset, env.level->Offset);
    EXPECT_EQ(wave->ItemCount(), 3);

    // Either copy changes the field, and the other shows it.
    level->SetValueWrite(false, true, 7.5f, 0);
    EXPECT_FLOAT_EQ(env.record.Cutoff, 7.5f);
    EXPECT_FLOAT_EQ(env.level->Value, 7.5f);
    env.level->SetValueWrite(false, true, 2.0f, 0);
    EXPECT_FLOAT_EQ(level->Value, 2.0f);
    wave->SetIndex(2);
    EXPECT_EQ(env.record.Mode, 2);
    EXPECT_EQ(env.wave->Value, 2);
    on->SetState(true);
    EXPECT_NE(env.record.Switch, 0);
    EXPECT_TRUE(env.on->State);

    // The copies are not registered: the host keeps addressing the sources.
    env.form->MergePendingParams();
    // The lookup still returns the original slider even after another merge, not the copy with the
    // same source.
    EXPECT_EQ(env.editor.FindParam("Osc.Level").Slider, env.level);
}

TEST_F(CustomPageTest, PositionsFollowThePreviousControl) {
    PageEnv env;
    // With h as the slider height, the first copy at 10 leaves the cursor at 10 + h, "+^" moves it
    // to 10 + 2h, and the second copy leaves it at 10 + 3h. "-^" then goes back one height.
    env.form->BuildCustomPage({"10,20,Osc.Level", "+^,,Osc.Level", "-^,-#,X"});
    ASSERT_EQ(env.form->rows.size(), 3u);
    auto* first = dynamic_cast<mv::XParamSlider*>(env.form->rows[0].first);
    auto* second = dynamic_cast<mv::XParamSlider*>(env.form->rows[1].first);
    auto* header = dynamic_cast<mv::XSection*>(env.form->rows[2].first);
    ASSERT_TRUE(first && second && header);
    const int h = first->BlockHeight;
    // The cursor is below the first copy already; "+^" skips one more slider row.
    EXPECT_EQ(second->Label->top(), 10 + 2 * h);
    // An empty X field keeps the column of the line before.
    EXPECT_EQ(second->Label->left(), 20);
    EXPECT_EQ(header->top(), 10 + 3 * h - h);
    EXPECT_EQ(header->left(), std::max(0, 20 - mv::EditorSettings().HalfWidth));
    // The header stepped back up, but the page's extent keeps the lowest point reached.
    EXPECT_EQ(env.form->MaxY, 10 + 3 * h);
}

TEST_F(CustomPageTest, KnobRowsAndGroups) {
    PageEnv env;
    // "!12" is out of range and "!x" is no number, so both leave row 3 in force; the rest of the
    // "!12" line still adds its control. "!5" applies to its own line, and the last "!2" changes
    // the row without adding anything.
    env.form->BuildCustomPage({"!3", "0,0,[Osc.Level", "!12,0,0,]Osc.Wave", "!x", "!5,0,0,()Osc.On", "!2"});
    ASSERT_EQ(env.form->rows.size(), 3u);
    EXPECT_EQ(env.form->rows[0].second, 3);
    EXPECT_EQ(env.form->rows[1].second, 3);
    EXPECT_EQ(env.form->rows[2].second, 5);
    EXPECT_EQ(env.form->KnobRow, 2);
    const auto& g = env.form->ViewGroups[0];
    EXPECT_EQ(g[TInterfaceForm::MainGroup].size(), 1u);
    EXPECT_EQ(g[TInterfaceForm::AltGroup].size(), 1u);
    // "()" put the On button into two groups at once, so it is counted here and in ExtraGroup.
    EXPECT_EQ(g[TInterfaceForm::NoExtraGroup].size(), 1u);
    EXPECT_EQ(g[TInterfaceForm::ExtraGroup].size(), 1u);
    EXPECT_TRUE(env.form->rows[0].first->GetVisible());
    // Outside the main group a copy starts hidden until a view that includes it is applied.
    EXPECT_FALSE(env.form->rows[1].first->GetVisible());
    EXPECT_FALSE(env.form->rows[2].first->GetVisible());
    // The view switching shows them later.
    env.form->PageView = 2;
    env.form->ApplyView(0);
    EXPECT_FALSE(env.form->rows[0].first->GetVisible());
    EXPECT_TRUE(env.form->rows[2].first->GetVisible());
}

TEST_F(CustomPageTest, TheFileBesideTheSettings) {
    // The text after the last dot of the file name is replaced. A dot in a directory, as in "b.c",
    // does not count, so a name without an extension just gets ".cp" appended.
    EXPECT_EQ(TInterfaceForm::CustomPageFileName("/a/b.c/Mervalunda.ini"), "/a/b.c/Mervalunda.cp");
    EXPECT_EQ(TInterfaceForm::CustomPageFileName("/a/b.c/settings"), "/a/b.c/settings.cp");
    EXPECT_EQ(TInterfaceForm::CustomPageFileName(""), "");

    // The process id keeps test processes running side by side out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mv_custom_page_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ini = (dir / "Mervalunda.ini").string();
    PageEnv env;
    env.form->LoadCustomPage(ini);
    EXPECT_TRUE(env.form->CustomPage.empty()); // no file
    ASSERT_TRUE(
        os::writeFileAtomic((dir / "Mervalunda.cp").string(), "!2\r\n10,20,Osc.Level\r\n\nX\r\n\r\n"));
    env.form->LoadCustomPage(ini);
    // CR LF and a lone LF both end a line. The empty line in the middle is kept, while the one at
    // the end is dropped.
    EXPECT_EQ(env.form->CustomPage, (std::vector<std::string>{"!2", "10,20,Osc.Level", "", "X"}));
    env.form->BuildCustomPage(env.form->CustomPage);
    // The knob row line and the empty line add no control, which leaves the slider copy and the
    // header for X.
    EXPECT_EQ(env.form->rows.size(), 2u);
    ASSERT_TRUE(os::writeFileAtomic((dir / "Mervalunda.cp").string(), ""));
    env.form->LoadCustomPage(ini);
    // Loading an empty file replaces the earlier lines and does not keep them.
    EXPECT_TRUE(env.form->CustomPage.empty());
    std::filesystem::remove_all(dir);
}

} // namespace
