// The layout builder: the Add operations, their cursor, names, lanes and randomizer companions, and
// every view variant against its groups, cursor and visibility.
#include "gui/XLabel.h"
#include "gui/XParamEdit.h"
#include "gui/XRandomEdit.h"
#include "gui/XScrollBox.h"
#include "tests/gui/FormTestKit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using guitest::FormEnv;
using mv::TInterfaceForm;

// A form with one page (a scroll box and its randomizer companion) and a template record.
struct BuildEnv : FormEnv {
    // The page and its companion are siblings on PagesPanel, and CompanionPage is the link that
    // leads the builder from one to the other. Cursor, parent and template base are set before a
    // test makes its first Add call, which works from all of them.
    BuildEnv() {
        page = new mv::XScrollBox(form->PagesPanel);
        page->setBounds(0, 0, 600, 400);
        companion = new mv::XScrollBox(form->PagesPanel);
        companion->setBounds(0, 0, 600, 400);
        page->CompanionPage = companion;
        form->BuildParent = page;
        // Add calls take the address of a field and store its distance from this base, so
        // &templ.Cutoff becomes GUI_OFFSET(Cutoff). A test that binds to other memory has to move
        // the base first.
        form->TemplateBase = &templ;
        form->CursorX = 4;
        form->CursorY = 4;
    }
    mv::XScrollBox* page;
    mv::XScrollBox* companion;
    guitest::TestRecord templ;
};

// In the list as it is being built (host threads see it after the build pass).
bool registered(const mv::XInterface& editor, const std::string& name) {
    // IndexOf answers a negative index for a name that is not in the list.
    return mv::ParamRegistry::IndexOf(editor.Registry.Entries(), name) >= 0;
}

class LayoutTest : public ::testing::Test {
protected:
    // The fixture is constructed before the test body, so the setting is in place by the time a
    // BuildEnv creates its form. The destructor puts the default settings back, so that the
    // randomizer does not stay on for later tests.
    LayoutTest() { guitest::UseSettings("Randomizer=1\r\n"); }
    ~LayoutTest() override { guitest::UseSettings(); }
};

TEST_F(LayoutTest, SlidersBindByOffsetMoveTheCursorAndRegister) {
    BuildEnv env;
    TInterfaceForm& f = *env.form;
    // The tab separates the two parts of the caption and is dropped from the name: "Osc\t1" names
    // its parameters "Osc1.…" and is itself registered as "*Osc1".
    f.AddSection("Osc\t1");
    auto* s = f.AddParamSlider(&env.templ.Cutoff, "Level", 0.0, 1.0, 1e9, 1e9, {}, &env.templ.RateDerived);
    EXPECT_EQ(s->Offset, GUI_OFFSET(Cutoff));
    EXPECT_EQ(s->SecondOffset, GUI_OFFSET(RateDerived));
    EXPECT_EQ(s->Synthesizer, &env.engine);
    EXPECT_EQ(s->Name, "Osc1.Level");
    EXPECT_EQ(f.LastSlider, s);
    // The step down is measured from the top of the label, not of the slider, and BlockHeight
    // covers the whole block. Top holds the cursor as it stands after that step, so it marks the
    // lower end of the block.
    EXPECT_EQ(f.CursorY, s->Label->top() + s->BlockHeight);
    EXPECT_EQ(s->Top, f.CursorY);
    EXPECT_EQ(f.MaxY, f.CursorY);
    EXPECT_TRUE(registered(env.editor, "*Osc1"));
    EXPECT_TRUE(registered(env.editor, "Osc1.Level"));

    // Unbound: the control exists and is named, but addresses no field.
    auto* loose = f.AddParamSlider(nullptr, "Loose", 0.0, 1.0, 1e9, 1e9);
    // Unbound has to be -1, because 0 is a valid offset: it is the first field of the record.
    EXPECT_EQ(loose->Offset, -1);
    EXPECT_TRUE(registered(env.editor, "Osc1.Loose"));
}

// The lane is the 4-byte slot within a 16-byte group, counted from 1: offset % 16 / 4 + 1. Offset
// 100 leaves 4, which gives lane 2; 108 leaves 12, lane 4; 112 leaves 0 and starts again at lane
// 1.
TEST_F(LayoutTest, LanesFollowTheOffsetWithinSixteenBytes) {
    BuildEnv env;
    // With a base aligned to 16, address and offset agree modulo 16. The buffer has room for a
    // 4-byte field at the highest offset, 112.
    alignas(16) char base[160] = {};
    env.form->TemplateBase = base;
    env.form->AddSection("S");
    const struct { int offset, lane; } cases[] = {{0, 1}, {100, 2}, {104, 3}, {108, 4}, {112, 1}};
    for (const auto& c : cases) {
        auto* s = env.form->AddParamSlider(base + c.offset, "x", 0.0, 1.0, 1e9, 1e9);
        EXPECT_EQ(s->Offset, c.offset);
        EXPECT_EQ(s->Lane, c.lane) << c.offset;
    }
}

TEST_F(LayoutTest, KindsOfSliderSetTheirValueKindAndEntryMode) {
    BuildEnv env;
    TInterfaceForm& f = *env.form;
    f.AddSection("S");
    auto* rounded = f.AddParamSliderRounded(&env.templ.Rate, "R", 0.0, 10.0, 1e9, 1e9);
    // The last argument turns on hexadecimal entry. It reaches the slider's own edit and the
    // random fields, and also the caption, where the upper bound 127 is written as 7F.
    auto* integer = f.AddParamSliderInteger(&env.templ.Steps, "I", 0, 127, 1000000000, 1000000000, {}, true);
    EXPECT_EQ(rounded->Kind, mv::TParamKind::SingleInteger);
    EXPECT_EQ(rounded->Edit->EntryMode, mv::TParamKind::SingleInteger);
    // The random fields take over the entry mode of the slider, so a bound is typed in the same
    // form as the value it limits.
    EXPECT_EQ(rounded->RandomMin->EntryMode, mv::TParamKind::SingleInteger);
    EXPECT_EQ(integer->Kind, mv::TParamKind::IntegerInteger);
    EXPECT_EQ(integer->Edit->EntryMode, mv::TParamKind::IntegerInteger);
    EXPECT_TRUE(integer->Edit->HexMode);
    ASSERT_TRUE(integer->RandomCaption);
    // No separate random caption was passed, so the slider's own label "I" stands before the
    // range.
    EXPECT_EQ(integer->RandomCaption->Caption, "I 0..7F");
    EXPECT_TRUE(integer->RandomMax->HexMode);
}

TEST_F(LayoutTest, RandomRowsSitOnTheCompanionPageWithinTheNormalRange) {
    BuildEnv env;
    TInterfaceForm& f = *env.form;
    f.AddSection("S");
    // The seventh argument replaces the label on the companion page: the slider reads "Cut", its
    // random row "Cutoff". The 1e9 arguments do not show up in the result; the fields below end up
    // with the slider's own range.
    auto* s = f.AddParamSlider(&env.templ.Cutoff, "Cut", 0.000001, 2.5, 1e9, 1e9, "Cutoff");
    ASSERT_TRUE(s->RandomMin && s->RandomMax && s->RandomCaption);
    for (mv::XRandomEdit* e : {s->RandomMin.get(), s->RandomMax.get()}) {
        EXPECT_EQ(e->parent(), env.companion);
        EXPECT_EQ(e->top(), s->Slider->top());
        EXPECT_EQ(e->DefaultMin, 0.0); // a bound this close to zero is zero
        EXPECT_EQ(e->LowerBound, 0.0);
        EXPECT_EQ(e->UpperBound, 2.5);
        // The two fields share the slider's width with a gap of two pixels between them. For a
        // slider 100 wide, each is 49 wide; the minimum covers 0 to 49 and the maximum starts at
        // 51 and ends at 100.
        EXPECT_EQ(e->width(), s->Slider->width() / 2 - 1);
    }
    EXPECT_EQ(s->RandomMin->left(), s->Slider->left());
    EXPECT_EQ(s->RandomMax->left(), s->Slider->left() + s->Slider->width() / 2 + 1);
    EXPECT_FALSE(s->RandomMin->IsMax);
    EXPECT_TRUE(s->RandomMax->IsMax);
    EXPECT_EQ(s->RandomCaption->Caption, "Cutoff 0..2.5");

    // Items are separated by a carriage return, each a text, a # and a number. The random range of
    // a combo spans its items, here 0..2, and its bounds are entered as whole numbers.
    auto* c = f.AddParamCombo(&env.templ.Mode, "Wave", "Off#0\rSaw#1\rSquare#2");
    ASSERT_TRUE(c->RandomCaption);
    EXPECT_EQ(c->RandomCaption->Caption, "Wave 0..2");
    EXPECT_EQ(c->RandomMax->EntryMode, mv::TParamKind::IntegerInteger);

    // A section gets its twin there, a button its companion.
    auto* h = f.AddSection("T");
    ASSERT_NE(h->Twin, nullptr);
    EXPECT_EQ(h->Twin->parent(), env.companion);
    auto* b = f.AddParamButton(&env.templ.Switch, "On");
    // A button has no minimum and maximum to edit; one companion control with the same caption
    // stands for it on the other page.
    ASSERT_TRUE(b->Companion);
    EXPECT_EQ(b->Companion->Caption, "On");
    EXPECT_FALSE(b->Companion->font.bold);
}

TEST_F(LayoutTest, NoRandomRowsWithoutTheSettingOrTheCompanionPage) {
    // Each pass removes one of the two conditions: first the setting is off while the companion
    // page exists, then the setting is on while the page is missing. Either is enough to leave the
    // random row out.
    for (bool setting : {false, true}) {
        guitest::UseSettings(setting ? "Randomizer=1\r\n" : "Randomizer=0\r\n");
        BuildEnv env;
        if (setting) env.page->CompanionPage = nullptr;
        env.form->AddSection("S");
        auto* s = env.form->AddParamSlider(&env.templ.Cutoff, "Cut", 0.0, 1.0, 1e9, 1e9);
        EXPECT_FALSE(s->RandomMin) << setting;
        EXPECT_FALSE(s->RandomCaption) << setting;
        // A slider made directly for the companion page depends on the page alone. It is created
        // in the first pass although the setting is off, and the answer is null in the second, so
        // a caller has to check the result.
        EXPECT_EQ(env.form->AddRandomPageSlider(&env.templ.Cutoff, "P", 0.0, 1.0, 1e9, 1e9) != nullptr,
                  !setting);
    }
}

TEST_F(LayoutTest, RandomPageSlidersAreUnnamedAndOnTheCompanion) {
    BuildEnv env;
    env.form->AddSection("S");
    // Counted after AddSection, since a section registers an entry of its own.
    const int before = env.editor.Registry.Count();
    auto* s = env.form->AddRandomPageSlider(&env.templ.Rate, "Spread", 0.0, 1.0, 1e9, 1e9);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Slider->parent(), env.companion);
    EXPECT_EQ(s->Offset, GUI_OFFSET(Rate));
    // The slider is bound to its field but has no name and adds no registry entry, and it gets no
    // random row for itself.
    EXPECT_TRUE(s->Name.empty());
    EXPECT_FALSE(s->RandomMin);
    EXPECT_EQ(env.editor.Registry.Count(), before);
}

TEST_F(LayoutTest, SectionKindsAndLabels) {
    BuildEnv env;
    TInterfaceForm& f = *env.form;
    // Kind 1 is a caption only: it gets a leading space and no name, and it does not become the
    // current section, so later parameters are not named after it.
    auto* plain = f.AddSection("Info", 1);
    EXPECT_EQ(plain->Caption, " Info");
    EXPECT_TRUE(plain->Name.empty());
    EXPECT_EQ(f.CurrentSection[0], nullptr);
    // Kind 2 is invisible and disabled but otherwise a full section: it becomes current and is
    // registered, so the controls that follow still take their names from it. It has no Alt-click
    // handler, unlike a visible section.
    auto* hidden = f.AddSection("Quiet", 2);
    EXPECT_FALSE(hidden->visible());
    EXPECT_FALSE(hidden->enabled());
    EXPECT_EQ(f.CurrentSection[0], hidden);
    EXPECT_TRUE(registered(env.editor, "*Quiet"));
    ASSERT_TRUE(hidden->OnAltClick == nullptr);
    auto* shown = f.AddSection("Loud");
    ASSERT_TRUE(shown->OnAltClick != nullptr);
    // Section numbers start at 1 and pass over the caption-only "Info", so the third heading added
    // is number 2.
    EXPECT_EQ(shown->Section, 2);

    const int y = f.CursorY;
    auto* label = f.AddLabel("x");
    EXPECT_EQ(label->top(), y);
    EXPECT_EQ(f.CursorY, y + label->height());
    // Single-byte text is converted to UTF-8: F6 becomes C3 B6 and DF becomes C3 9F. The literal
    // is split before the "e" because a hex escape takes in every hex digit after it and would
    // swallow that letter.
    EXPECT_EQ(f.AddAnsiLabel("Gr\xF6\xDF"
                             "e")
                  ->Caption,
              "Gr\xC3\xB6\xC3\x9F"
              "e");
}

TEST_F(LayoutTest, ABuildPaintsButRunsNoTimersOrInput) {
    BuildEnv env;
    int ticks = 0, clicks = 0;
    ui::Timer timer(env.app.get());
    timer.setInterval(10);
    timer.onTimer = [&] { ++ticks; };
    timer.setEnabled(true);
    env.page->onClick = [&] { ++clicks; };
    // The clock passes the 10 unit interval several times over, so the timer is due, yet nothing
    // may fire before env.pump().
    env.backend->advanceClock(50);
    // The point lies inside the 600 x 400 page, so this click would reach the page's handler if
    // input were delivered during the build.
    env.backend->click(*env.form, env.page->toForm({300, 300}), ui::MouseButton::Left, 0);
    env.form->AddSection("Osc");
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(clicks, 0);
    // Adding a section changes the form, so a form that is not dirty here has already been
    // painted.
    EXPECT_FALSE(env.form->dirty());
    env.pump();
    EXPECT_GT(ticks, 0);
}

TEST_F(LayoutTest, ParamEditLeavesTheCursorBelowItsField) {
    BuildEnv env;
    TInterfaceForm& f = *env.form;
    f.CursorY = 10;
    // Set well below the field about to be added. MaxY only ever grows to the lowest point
    // reached, so it has to stay at 200 while the cursor moves to the lower edge of the field.
    f.MaxY = 200;
    auto* e = f.AddParamEdit(nullptr, "Name", -5.0, 5.0);
    EXPECT_EQ(f.CursorY, e->Edit->top() + e->Edit->height());
    EXPECT_EQ(e->Edit->EntryMin, -5.0);
    EXPECT_EQ(e->Edit->EntryMax, 5.0);
    EXPECT_EQ(f.MaxY, 200);
    EXPECT_TRUE(e->Name == "Name"); // not named by the registry rule
    // No section was added, so the registry rule would have produced an empty section name, a dot
    // and the caption.
    EXPECT_FALSE(registered(env.editor, ".Name"));
}

TEST_F(LayoutTest, MainVariantsShareARowAndMaxYKeepsTheExtent) {
    BuildEnv env;
    TInterfaceForm& f = *env.form;
    f.AddSection("S");
    const int y = f.CursorY;
    auto* a = f.AddParamSliderMain(&env.templ.Cutoff, "A", 0.0, 1.0, 1e9, 1e9);
    // A Main variant leaves the cursor on its row, so the caller moves it sideways; otherwise the
    // second slider would lie on the first. MaxY still records the lower edge of the row, which is
    // where the content below can start.
    f.CursorX += 100;
    auto* b = f.AddParamSliderMain(&env.templ.Rate, "B", 0.0, 1.0, 1e9, 1e9);
    EXPECT_EQ(a->Label->top(), y);
    EXPECT_EQ(b->Label->top(), y);
    EXPECT_EQ(f.CursorY, y);
    EXPECT_EQ(f.MaxY, y + b->BlockHeight);
}

// Every variant of every kind: groups, view, visibility at creation, cursor and registration.
TEST_F(LayoutTest, EveryViewVariant) {
    using V = TInterfaceForm::ViewVariant;
    // The order of this table is a contract with the switches below: index 0 is Main, 1 Alt, 2
    // AltOnly, 3 MainAlt and 4 Extra. Reordering one without the other would check a control
    // against the wrong variant's flags.
    struct Variant {
        const char* name;
        V v;
    } variants[] = {
        {"Main", TInterfaceForm::kMainVariant},       {"Alt", TInterfaceForm::kAltVariant},
        {"AltOnly", TInterfaceForm::kAltOnlyVariant}, {"MainAlt", TInterfaceForm::kMainAltVariant},
        {"Extra", TInterfaceForm::kExtraVariant},
    };
    struct Kind {
        const char* name;
        // Adds the control in variant i; answers its view interface and whether it is visible.
        std::function<mv::IParamView*(BuildEnv&, int, bool&)> add;
        bool hasMainAlt;
    };
    // Takes the environment as an argument because each case builds a new one, and the address
    // must lie in the record that its form uses as template base.
    auto field = [](BuildEnv& e) { return &e.templ.Cutoff; };
    const Kind kinds[] = {
        {"Slider",
         [&](BuildEnv& e, int i, bool& vis) {
             mv::XParamSlider* s = nullptr;
             auto& f = *e.form;
             switch (i) {
             case 0:
                 s = f.AddParamSliderMain(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             case 1:
                 s = f.AddParamSliderAlt(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             case 2:
                 s = f.AddParamSliderAltOnly(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             case 3:
                 s = f.AddParamSliderMainAlt(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             default:
                 s = f.AddParamSliderExtra(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             }
             vis = s->GetVisible();
             // The groups hold IParamView pointers, so the control is handed back as that
             // interface and can be compared with the members directly.
             return static_cast<mv::IParamView*>(s);
         },
         true},
        {"Rounded",
         [&](BuildEnv& e, int i, bool& vis) {
             mv::XParamSlider* s = nullptr;
             auto& f = *e.form;
             switch (i) {
             case 0:
                 s = f.AddParamSliderRoundedMain(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             case 1:
                 s = f.AddParamSliderRoundedAlt(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             case 2:
                 s = f.AddParamSliderRoundedAltOnly(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             case 4:
                 s = f.AddParamSliderRoundedExtra(field(e), "c", 0.0, 1.0, 1e9, 1e9);
                 break;
             // Rounded sliders have no MainAlt variant. Index 3 therefore falls to the default and
             // answers null, which the loop accepts only for a kind with hasMainAlt false.
             default:
                 return static_cast<mv::IParamView*>(nullptr);
             }
             vis = s->GetVisible();
             return static_cast<mv::IParamView*>(s);
         },
         false},
        {"Integer",
         [&](BuildEnv& e, int i, bool& vis) {
             mv::XParamSlider* s = nullptr;
             auto& f = *e.form;
             switch (i) {
             case 0:
                 s = f.AddParamSliderIntegerMain(&e.templ.Steps, "c", 0, 9, 0, 9);
                 break;
             case 1:
                 s = f.AddParamSliderIntegerAlt(&e.templ.Steps, "c", 0, 9, 0, 9);
                 break;
             case 2:
                 s = f.AddParamSliderIntegerAltOnly(&e.templ.Steps, "c", 0, 9, 0, 9);
                 break;
             case 3:
                 s = f.AddParamSliderIntegerMainAlt(&e.templ.Steps, "c", 0, 9, 0, 9);
                 break;
             default:
                 s = f.AddParamSliderIntegerExtra(&e.templ.Steps, "c", 0, 9, 0, 9);
                 break;
             }
             vis = s->GetVisible();
             return static_cast<mv::IParamView*>(s);
         },
         true},
        {"Combo",
         [&](BuildEnv& e, int i, bool& vis) {
             mv::XParamCombo* c = nullptr;
             auto& f = *e.form;
             const char* items = "A#0\rB#1";
             switch (i) {
             case 0:
                 c = f.AddParamComboMain(&e.templ.Mode, "c", items);
                 break;
             case 1:
                 c = f.AddParamComboAlt(&e.templ.Mode, "c", items);
                 break;
             case 2:
                 c = f.AddParamComboAltOnly(&e.templ.Mode, "c", items);
                 break;
             case 3:
                 c = f.AddParamComboMainAlt(&e.templ.Mode, "c", items);
                 break;
             default:
                 c = f.AddParamComboExtra(&e.templ.Mode, "c", items);
                 break;
             }
             vis = c->GetVisible();
             return static_cast<mv::IParamView*>(c);
         },
         true},
        {"Button",
         [&](BuildEnv& e, int i, bool& vis) {
             mv::XParamButton* b = nullptr;
             auto& f = *e.form;
             switch (i) {
             case 0:
                 b = f.AddParamButtonMain(&e.templ.Switch, "c");
                 break;
             case 1:
                 b = f.AddParamButtonAlt(&e.templ.Switch, "c");
                 break;
             case 2:
                 b = f.AddParamButtonAltOnly(&e.templ.Switch, "c");
                 break;
             case 3:
                 b = f.AddParamButtonMainAlt(&e.templ.Switch, "c");
                 break;
             default:
                 b = f.AddParamButtonExtra(&e.templ.Switch, "c");
                 break;
             }
             // The companion has to start out with the same visibility as its button. It exists
             // here because the fixture turns the randomizer on and the page has a companion.
             EXPECT_EQ(b->Companion->visible(), b->visible());
             vis = b->visible();
             return static_cast<mv::IParamView*>(b);
         },
         true},
        {"Section",
         [&](BuildEnv& e, int i, bool& vis) {
             mv::XSection* h = nullptr;
             auto& f = *e.form;
             switch (i) {
             case 0:
                 h = f.AddSectionMain("c");
                 break;
             case 1:
                 h = f.AddSectionAlt("c");
                 break;
             case 2:
                 h = f.AddSectionAltOnly("c");
                 break;
             case 3:
                 h = f.AddSectionMainAlt("c");
                 break;
             default:
                 h = f.AddSectionExtra("c");
                 break;
             }
             vis = h->visible();
             return static_cast<mv::IParamView*>(h);
         },
         true},
    };
    for (const Kind& k : kinds) {
        for (int i = 0; i < 5; ++i) {
            const V& v = variants[i].v;
            SCOPED_TRACE(std::string(k.name) + " " + variants[i].name);
            // A new environment for each case keeps the groups, the cursor and the registry free
            // of controls from the case before.
            BuildEnv env;
            TInterfaceForm& f = *env.form;
            f.AddSection("Base");
            // Both starting values are taken after the "Base" section, so its row and its registry
            // entry are not counted as the work of the variant.
            const int y = f.CursorY;
            const int registeredBefore = env.editor.Registry.Count();
            bool visible = false;
            mv::IParamView* made = k.add(env, i, visible);
            if (made == nullptr) {
                EXPECT_FALSE(k.hasMainAlt);
                EXPECT_EQ(i, 3);
                continue;
            }
            EXPECT_EQ(visible, !v.Hidden);
            // The view must be back at 0 after the call, or the next plain Add would build its
            // control for the wrong view.
            EXPECT_EQ(f.CreationView, 0);
            EXPECT_EQ(f.CursorY == y, v.KeepsRow);
            // The extent grows for each variant, including those that leave the cursor on its row.
            EXPECT_GT(f.MaxY, y);
            for (int g = TInterfaceForm::MainGroup; g <= TInterfaceForm::ExtraGroup; ++g) {
                const auto& list = f.ViewGroups[0][size_t(g)];
                const bool in =
                    std::any_of(list.begin(), list.end(),
                                [&](const TInterfaceForm::ViewMember& m) { return m.View == made; });
                // Bit g of Groups stands for group g, so a value of 5 would mean groups 0 and 2
                // and no others. Comparing in both directions also catches a control that was put
                // into a group too many.
                EXPECT_EQ(in, (v.Groups >> g) & 1u) << "group " << g;
            }
            // View 0 registers at once; views 1 and 2 after the build pass.
            EXPECT_EQ(env.editor.Registry.Count() > registeredBefore, v.View == 0);
            // Moves the waiting parameters of the higher views into the registry, after which
            // every variant has added at least one entry.
            f.MergePendingParams();
            EXPECT_GT(env.editor.Registry.Count(), registeredBefore);
        }
    }
}

TEST_F(LayoutTest, ASectionOfAHigherViewLeavesViewZeroNaming) {
    BuildEnv env;
    TInterfaceForm& f = *env.form;
    f.AddSection("Main");
    // Sets the section for the higher views only. The plain slider added next still belongs to
    // "Main", although "Other" is the latest section.
    f.AddSectionAlt("Other");
    auto* main = f.AddParamSlider(&env.templ.Cutoff, "Cut", 0.0, 1.0, 1e9, 1e9);
    auto* alt = f.AddParamSliderAlt(&env.templ.Cutoff, "Cut", 0.0, 1.0, 1e9, 1e9);
    auto* extra = f.AddParamSliderExtra(&env.templ.Cutoff, "Cut", 0.0, 1.0, 1e9, 1e9);
    EXPECT_EQ(main->Name, "Main.Cut");
    EXPECT_EQ(main->Section, 1);
    EXPECT_EQ(alt->Name, "Other.Cut");
    EXPECT_EQ(alt->Section, 2);
    // No section was added for the Extra variant itself, so it takes its name from the Alt
    // section. Section numbers run on across the views: "Main" is 1 and "Other" is 2.
    EXPECT_EQ(extra->Name, "Other.Cut");
    // The names are given at creation, but the entries of higher views wait for the merge, so a
    // lookup before it finds nothing.
    EXPECT_FALSE(registered(env.editor, "Other.Cut"));
    f.MergePendingParams();
    EXPECT_TRUE(registered(env.editor, "Other.Cut"));
}

} // namespace
