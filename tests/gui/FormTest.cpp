// The form base: the naming rule and registration, sections and their numbers, view groups and
// section folding.
#include "tests/gui/FormTestKit.h"

#include <gtest/gtest.h>

namespace {

using guitest::FormEnv;
using mv::TInterfaceForm;

// Reads the live list in registration order, including names not yet published to the snapshot
// that host threads see.
std::vector<std::string> names(const mv::XInterface& editor) {
    std::vector<std::string> out;
    for (const mv::ParamItem e : editor.Registry.Entries()) out.push_back(e.Name);
    return out;
}

// The form environment is made inside each test and not here, so that a test can replace the
// settings before the form is built.
class FormTest : public ::testing::Test {
protected:
    FormTest() { guitest::UseSettings(); }
};

TEST_F(FormTest, SanitizesNames) {
    // Letters, digits and underscores stay, "(" becomes an underscore and the other characters
    // here are dropped, which may leave nothing at all.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Osc (A) Level", "Osc_ALevel"},
        {" .:/ ", ""},
        {"\t Gain\x01", "Gain"},
        {"a_b-c+d", "a_bcd"},
        {"((x))", "__x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TInterfaceForm::SanitizeParamName(c.in), c.out) << c.in;
}

TEST_F(FormTest, NamesControlsBySectionOrPrefixAndRegistersViewZeroAtOnce) {
    FormEnv env;
    env.section("Osc 1");
    auto& level = env.slider("Osc (A) Level");
    // This name is empty once cleaned, so the control is made but gets no entry in the list below.
    env.slider(" .:/ ");
    EXPECT_EQ(level.Name, "Osc1.Osc_ALevel");
    EXPECT_EQ(level.Section, 1);
    // The section header has an entry of its own, marked with "*", ahead of its controls.
    EXPECT_EQ(names(env.editor), (std::vector<std::string>{"Extended", "*Osc1", "Osc1.Osc_ALevel"}));
    // The unnamed control is not registered.
    EXPECT_EQ(env.editor.GetParamIndex("Osc1."), -1);
}

// A view without a prefix takes the one of the view before it, and view 0 falls back to the
// section's name. With only "X" given for view 1, view 0 uses "Sec" while views 1 and 2 use "X".
// Prefixes are cleaned like names, so "Y (2)" becomes "Y_2".
TEST_F(FormTest, PrefixesFillTheEmptyViews) {
    struct Case {
        const char* p0;
        const char* p1;
        const char* p2;
        const char* expected[3];
    } cases[] = {
        {"Filter", "", "", {"Filter.Cut", "Filter.Cut", "Filter.Cut"}},
        {"", "X", "", {"Sec.Cut", "X.Cut", "X.Cut"}},
        {"", "", "Y (2)", {"Sec.Cut", "Sec.Cut", "Y_2.Cut"}},
    };
    for (const Case& c : cases) {
        FormEnv env;
        env.section("Sec");
        // Must come before the sliders, which get their full names as they are created.
        env.form->SetNamePrefix(c.p0, c.p1, c.p2);
        for (int view = 0; view < 3; ++view)
            EXPECT_EQ(env.slider("Cut", view).Name, c.expected[view]) << view;
    }
}

TEST_F(FormTest, SectionsOfHigherViewsLeaveViewZeroAlone) {
    FormEnv env;
    auto& main = env.section("Main");
    // Numbers run on across the views in order of creation, so this section is 2. It becomes
    // current for the higher views only, and the next view-0 control still belongs to "Main".
    auto& alt = env.section("Alt", 1);
    auto& plain = env.slider("A");
    auto& altControl = env.slider("B", 1);
    EXPECT_EQ(main.Section, 1);
    EXPECT_EQ(alt.Section, 2);
    EXPECT_EQ(plain.Name, "Main.A");
    EXPECT_EQ(plain.Section, 1);
    EXPECT_EQ(altControl.Name, "Alt.B");
    EXPECT_EQ(altControl.Section, 2);
    // A view-0 section ends the view-1/2 section: a view-2 control right after it takes its number.
    env.section("Next");
    auto& extra = env.slider("C", 2);
    EXPECT_EQ(extra.Section, 3);
    EXPECT_EQ(extra.Name, "Next.C");
}

TEST_F(FormTest, PendingNamesFollowInViewOrderAfterTheBuildPass) {
    FormEnv env;
    env.section("S");
    // Created in the reverse of the expected order. The view-0 control is registered at once,
    // while those of views 1 and 2 wait in lists of their own.
    env.slider("E", 2);
    auto& alt = env.slider("A", 1);
    env.slider("M");
    EXPECT_TRUE(alt.Hidden);
    EXPECT_EQ(env.editor.GetParamIndex("S.A"), -1);
    // Host threads see only what was published.
    EXPECT_EQ(env.editor.Registry.Snapshot()->size(), 1u);
    // Appends the view-1 names, then the view-2 names, whatever order they were created in, and
    // publishes the result. Positions found earlier stay valid because the view-0 entries keep
    // their places.
    env.form->MergePendingParams();
    EXPECT_EQ(names(env.editor), (std::vector<std::string>{"Extended", "*S", "S.M", "S.A", "S.E"}));
    EXPECT_TRUE(env.editor.PendingAltParams.empty());
    EXPECT_TRUE(env.editor.PendingExtraParams.empty());
    // The lookup ignores case and counts from 0: "Extended", "*S" and "S.M" come first, so "S.A"
    // is 3.
    EXPECT_EQ(env.editor.GetParamIndex("s.a"), 3);
    EXPECT_EQ(env.editor.Registry.Snapshot()->size(), 5u);
}

TEST_F(FormTest, NothingIsNamedWithoutRegistration) {
    FormEnv env;
    // Switched off before anything is created. The slider then keeps its raw name without the
    // section's prefix, and neither it nor the header is added to the registry.
    env.form->RegisterNames = 0;
    env.section("S");
    auto& s = env.slider("Level");
    EXPECT_EQ(s.Name, "Level");
    EXPECT_EQ(env.editor.Registry.Count(), 1);
}

// Each view variant's groups, and whether it shows after each view change.
TEST_F(FormTest, ViewVariantsShowInTheirViews) {
    constexpr unsigned kMain = TInterfaceForm::kMain, kAlt = TInterfaceForm::kAlt,
                       kNoExtra = TInterfaceForm::kNoExtra, kExtra = TInterfaceForm::kExtra;
    // View 2 shows the kAlt controls as well as the kExtra ones. A control that must go away there
    // needs kNoExtra too, which is the difference between "Alt" and "AltOnly".
    struct Variant {
        const char* name;
        int view;
        unsigned groups;
    } variants[] = {
        {"Main", 0, kMain},
        {"Alt", 1, kAlt},
        {"AltOnly", 1, kAlt | kNoExtra},
        {"MainAlt", 0, kMain | kAlt | kNoExtra},
        {"Extra", 2, kExtra},
    };
    // Views in the order applied; per step the expected visibility of each variant.
    const int views[] = {1, 0, 2, 0, 2, 1, 0};
    // Rows follow the views array and columns follow the variants, so a change to either needs the
    // same change here.
    const bool shown[][5] = {
        {false, true, true, true, false},  // 1
        {true, false, false, true, false}, // 0
        {false, true, false, false, true}, // 2
        {true, false, false, true, false}, // 0
        {false, true, false, false, true}, // 2
        {false, true, true, true, false},  // 1: the extra controls go
        {true, false, false, true, false}, // 0
    };
    FormEnv env;
    env.section("S");
    std::vector<mv::XParamSlider*> sliders;
    for (const Variant& v : variants) sliders.push_back(&env.slider(v.name, v.view, v.groups));
    env.form->MergePendingParams();
    // Before any view is applied, only the view given at creation counts and the groups have no
    // say yet.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(sliders[i]->GetVisible(), variants[i].view == 0) << "created " << variants[i].name;
    for (size_t step = 0; step < std::size(views); ++step) {
        // PageView names the view wanted and ApplyView() carries it out for the page given. The
        // sequence starts with 1 because the page already shows view 0, and it also goes straight
        // from 2 to 1.
        env.form->PageView = uint8_t(views[step]);
        env.form->ApplyView(0);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(sliders[i]->GetVisible(), shown[step][i]) << "step " << step << " " << variants[i].name;
    }
}

TEST_F(FormTest, PlainControlsAndSectionsFollowTheViewsToo) {
    FormEnv env;
    auto& alt = env.section("Alt", 1, TInterfaceForm::kAlt);
    auto* label = new ui::Panel(env.form->PagesPanel);
    // A plain control has no binding, so the first half of the pair is null and the view switches
    // the control itself.
    env.form->AddToGroups({nullptr, label}, TInterfaceForm::kMain);
    env.form->PageView = 1;
    env.form->ApplyView(0);
    EXPECT_TRUE(alt.visible());
    EXPECT_FALSE(label->visible());
    // Applying the view a page already shows does nothing.
    label->setVisible(true);
    // The label was shown by hand against its group. Had the view been applied again, it would be
    // hidden now.
    env.form->ApplyView(0);
    EXPECT_TRUE(label->visible());
}

TEST_F(FormTest, FoldingASectionHidesItsRegisteredControls) {
    FormEnv env;
    auto& header = env.section("Env");
    auto& a = env.slider("Attack", 0, TInterfaceForm::kMain);
    auto& b = env.combo("Mode", "Off#0\rOn#1", 1, TInterfaceForm::kAlt);
    // Built directly instead of through env.slider(), so it never enters the registry, and it gets
    // the section's number by hand. It stays visible below because folding goes through the
    // registered controls, not through everything with that number.
    auto& unregistered =
        env.form->Own(std::make_unique<mv::XParamSlider>(env.form->PagesPanel, "X", 4, 300, 0, 1));
    unregistered.Section = header.Section;
    env.form->MergePendingParams();

    // With true the header toggles: the section folds, its state is stored with the record under
    // the header's name, and the patch is marked as modified.
    env.form->SectionClick(header, true);
    EXPECT_FALSE(header.Open);
    EXPECT_FALSE(a.GetVisible());
    EXPECT_FALSE(b.GetVisible());
    EXPECT_TRUE(unregistered.GetVisible());
    EXPECT_EQ(env.engine.sections[&env.record], (mv::XNameValueList{"Env=0"}));
    EXPECT_EQ(env.engine.modified, 1);
    EXPECT_EQ(env.engine.partsModified.size(), 1u);

    // View 1 while folded: only the hidden marks change.
    env.form->PageView = 1;
    // A control is visible only when its section is open and its view shows it. While the section
    // is folded, a view change must still update the marks, since unfolding relies on them.
    env.form->ApplyView(0);
    EXPECT_TRUE(a.Hidden);
    EXPECT_FALSE(b.Hidden);
    EXPECT_FALSE(b.GetVisible());
    // Unfolding shows only what its view shows.
    env.form->SectionClick(header, true);
    EXPECT_FALSE(a.GetVisible());
    EXPECT_TRUE(b.GetVisible());
    EXPECT_EQ(env.engine.sections[&env.record], (mv::XNameValueList{"Env=1"}));

    // Without toggling: the state is applied again, the patch is left alone.
    b.SetVisible(false, false);
    // Hiding the control by hand first shows that the state really is applied again. The count
    // stays at 2, from the fold and the unfold above.
    env.form->SectionClick(header, false);
    EXPECT_TRUE(b.GetVisible());
    EXPECT_EQ(env.engine.modified, 2);
}

TEST_F(FormTest, ButtonBindingsFoldAndKeepTheirHiddenMarkLikeTheOthers) {
    FormEnv env;
    // Takes number 1, so that the header under test gets 2 and a button stuck on the first section
    // would be noticed.
    env.section("Other");
    auto& header = env.section("Env");
    auto& main = env.button("Sync", 0, TInterfaceForm::kMain);
    auto& alt = env.button("Loop", 1, TInterfaceForm::kAlt);
    env.form->MergePendingParams();
    EXPECT_EQ(main.GetSection(), header.Section);
    EXPECT_EQ(alt.GetSection(), header.Section);
    EXPECT_TRUE(alt.GetHidden());

    // The same fold, view change and unfold as for the sliders, checked through the accessors
    // because a button binding must give the same answers as the other kinds.
    env.form->SectionClick(header, true);
    EXPECT_FALSE(main.GetVisible());
    env.form->PageView = 1;
    env.form->ApplyView(0);
    EXPECT_TRUE(main.GetHidden());
    EXPECT_FALSE(alt.GetHidden());
    // Unfolding in view 1 shows the view-1 button only.
    env.form->SectionClick(header, true);
    EXPECT_FALSE(main.GetVisible());
    EXPECT_TRUE(alt.GetVisible());
}

TEST_F(FormTest, SectionClickNeedsANamedHeaderAndAnEditor) {
    FormEnv env;
    // Made directly, so it has no name to store a state under, and the click leaves it open.
    auto* anonymous = new mv::XSection(env.form->PagesPanel, 4, 4);
    env.form->SectionClick(*anonymous, true);
    EXPECT_TRUE(anonymous->Open);
    EXPECT_EQ(env.engine.modified, 0);

    auto& header = env.section("S");
    // A silent header still folds, but the patch is not marked as modified.
    header.Silent = true;
    env.form->SectionClick(header, true);
    EXPECT_FALSE(header.Open);
    EXPECT_EQ(env.engine.modified, 0);

    // Without an editor the click is passed on to the header's own handler, and the fold state
    // stays as the previous step left it.
    env.form->Interface = nullptr;
    int clicks = 0;
    header.onClick = [&] { ++clicks; };
    env.form->SectionClick(header, true);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(header.Open);
    // Put back before env and its form are torn down.
    env.form->Interface = &env.editor;
}

TEST_F(FormTest, ChildWindowsRefuseToCloseAndOthersAsk) {
    FormEnv env;
    // A child window, which the form is by default here, refuses outright. Otherwise it closes
    // freely unless a question is set, and then the answer decides.
    EXPECT_FALSE(env.form->closeQuery());
    env.form->ChildWindow = 0;
    EXPECT_TRUE(env.form->closeQuery());
    env.form->CloseQuestion = "Close the editor?";
    // The answer is queued before the call, because closeQuery() waits for the dialog.
    env.backend->answerDialog({ui::modal::No, {}});
    EXPECT_FALSE(env.form->closeQuery());
    env.backend->answerDialog({ui::modal::Yes, {}});
    EXPECT_TRUE(env.form->closeQuery());
}

TEST_F(FormTest, TakesTheLookOfTheSettings) {
    // Set before the form is built, since it takes its look from the settings at that point.
    guitest::UseSettings("WindowColor=#102030\r\nFontSize=11\r\nBottomButtons=1\r\n");
    FormEnv env;
    // The text is written red first, while the colour value holds red in its lowest byte, so 10 20
    // 30 turns into 0x302010.
    EXPECT_EQ(env.form->color(), ui::Color(0x302010));
    // Compared with the setting as loaded and not with 11, because scaling can change the size.
    EXPECT_EQ(env.form->font.size, mv::EditorSettings().FontSize);
    EXPECT_EQ(env.form->PagePanel->align(), ui::Align::Bottom);
    EXPECT_EQ(env.form->PagePanel->height(), 20);
    EXPECT_TRUE(env.form->keyPreview);
}

} // namespace
