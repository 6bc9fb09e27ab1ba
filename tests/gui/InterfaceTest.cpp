// The editor object's parameter registry: indices, names, normalised and raw values, texts,
// properties and queued sets.
#include "tests/gui/FormTestKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

using guitest::FormEnv;

class InterfaceTest : public ::testing::Test {
protected:
    InterfaceTest() { guitest::UseSettings(); }
};

TEST_F(InterfaceTest, AFreshRegistryHoldsExtended) {
    FormEnv env;
    mv::XInterface& e = env.editor;
    EXPECT_EQ(e.GetParamList(), "");
    EXPECT_EQ(e.GetParamIndex("extended"), 0);
    EXPECT_EQ(e.GetParameterLabel(0), "[0]");
    EXPECT_EQ(e.GetParameterName(0), "Extended");
    EXPECT_EQ(e.GetParameterDisplay(0), "Off");
    EXPECT_EQ(e.GetParameterName(1), "?");
    EXPECT_EQ(e.GetParameterName(-1), "?");
    EXPECT_EQ(e.GetParameterLabel(1), "");
    EXPECT_EQ(e.GetParamPropsByIndex(0), nullptr);
    EXPECT_EQ(e.GetIntegerParamByName("Extended"), 0);
}

TEST_F(InterfaceTest, ExtendedSwitchesTheSliderRange) {
    FormEnv env;
    env.section("S");
    auto& s = env.slider("Cut", 0, 0, 0.0, 10.0, -10.0, 30.0);
    s.SetValueWrite(false, true, 5.0f, 0);
    env.form->MergePendingParams();
    mv::XInterface& e = env.editor;
    EXPECT_FLOAT_EQ(e.GetParameter(2), 0.5f);
    e.SetParameter(0, 0.6f);
    EXPECT_EQ(e.GetParameterDisplay(0), "On");
    EXPECT_FLOAT_EQ(e.GetParameter(0), 1.0f);
    EXPECT_FLOAT_EQ(e.GetParameter(2),
                    float((5.0 - s.Edit->EntryMin) / (s.Edit->EntryMax - s.Edit->EntryMin)));
    e.SetParameter(2, 1.0f);
    EXPECT_FLOAT_EQ(env.record.Cutoff, float(s.Edit->EntryMax));
    e.SetParameter(0, 0.4f);
    EXPECT_EQ(e.Extended.load(), 0);
    // Normalised values are clamped to 0..1.
    e.SetParameter(2, 7.0f);
    EXPECT_FLOAT_EQ(env.record.Cutoff, 10.0f);
    EXPECT_EQ(s.Slider->AnchorPosition, s.Slider->Position);
    EXPECT_EQ(e.GetParameterDisplay(2), s.PublishedText());
    EXPECT_EQ(e.GetParameterLabel(2), "[2]");
    EXPECT_EQ(e.GetParameterLabel(1), "");
}

TEST_F(InterfaceTest, NormalisedValuesOfEveryKind) {
    FormEnv env;
    env.section("S");
    auto& flat = env.slider("Flat", 0, 0, 3.0, 3.0);
    auto& single = env.combo("One", "Only#7");
    auto& combo = env.combo("Mode", "A#0\rB#4\rC#8");
    auto& button = env.button("Sync");
    env.form->MergePendingParams();
    mv::XInterface& e = env.editor;
    env.record.Cutoff = 3.0f;
    flat.ReadFromData();
    EXPECT_FLOAT_EQ(e.GetParameter(2), 3.0f); // min = max: the raw value
    EXPECT_FLOAT_EQ(e.GetParameter(3), 0.0f);
    e.SetParameter(3, 0.9f);
    EXPECT_EQ(single.Value, 7);
    e.SetParameter(4, 0.5f);
    EXPECT_EQ(combo.Value, 4);
    EXPECT_FLOAT_EQ(e.GetParameter(4), 0.5f);
    EXPECT_EQ(e.GetParameterDisplay(4), "B");
    e.SetParameter(5, 0.6f);
    EXPECT_TRUE(button.State);
    EXPECT_FLOAT_EQ(e.GetParameter(5), 1.0f);
    EXPECT_EQ(e.GetParameterDisplay(5), "On");
    // The section entry has no value.
    EXPECT_FLOAT_EQ(e.GetParameter(1), 0.0f);
    EXPECT_EQ(e.GetParameterDisplay(1), "");
}

TEST_F(InterfaceTest, RawSetsClampToLimitsAndItems) {
    FormEnv env;
    env.section("S");
    auto& s = env.slider("Cut", 0, 0, 0.0, 10.0, -5.0, 20.0);
    auto& c = env.combo("Mode", "A#0\rB#4\rC#8");
    auto& b = env.button("Sync");
    env.form->MergePendingParams();
    mv::XInterface& e = env.editor;
    struct Case {
        const char* what;
        int index;
        bool integer;
        double value;
        double sliderValue; // expected (slider cases)
        int comboValue;     // expected (combo cases)
        bool buttonState;   // expected (button cases)
    } cases[] = {
        {"int beyond the limit", 2, true, 99, 20.0, 0, false},
        {"int below the limit", 2, true, -99, -5.0, 0, false},
        {"float inside", 2, false, 12.5, 12.5, 0, false},
        {"float beyond", 2, false, 1e30, 20.0, 0, false},
        {"combo negative", 3, true, -3, 0, 0, false},
        {"combo past the end", 3, true, 9, 0, 8, false},
        {"combo float truncates", 3, false, 1.9, 0, 4, false},
        {"button float 0.6", 4, false, 0.6, 0, 0, true},
        {"button float 0.4", 4, false, 0.4, 0, 0, false},
        {"button int 5", 4, true, 5, 0, 0, true},
    };
    for (const Case& k : cases) {
        if (k.integer)
            e.SetIntegerParamByIndex(k.index, int32_t(k.value));
        else
            e.SetFloatParamByIndex(k.index, float(k.value));
        if (k.index == 2) {
            EXPECT_FLOAT_EQ(s.Value, float(k.sliderValue)) << k.what;
        } else if (k.index == 3) {
            EXPECT_EQ(c.Value, k.comboValue) << k.what;
        } else {
            EXPECT_EQ(b.State, k.buttonState) << k.what;
        }
    }
    // By name, and through the flagged codes of queued sets.
    e.SetIntegerParamByName("s.mode", 1);
    EXPECT_EQ(c.Value, 4);
    e.SetParameterEx(2 | mv::XInterface::kRawInteger, std::bit_cast<uint32_t>(int32_t(7)));
    EXPECT_FLOAT_EQ(s.Value, 7.0f);
    e.SetParameterEx(2 | mv::XInterface::kRawFloat, std::bit_cast<uint32_t>(2.5f));
    EXPECT_FLOAT_EQ(s.Value, 2.5f);
    EXPECT_EQ(e.GetIntegerParamByIndex(2), 2);
    EXPECT_FLOAT_EQ(e.GetFloatParamByName("S.Cut"), 2.5f);
    EXPECT_EQ(e.GetIntegerParamByName("S.Mode"), 4);
    // Unknown names and the section entry do nothing.
    e.SetIntegerParamByName("S.Nothing", 3);
    e.SetIntegerParamByIndex(1, 3);
    e.SetIntegerParamByIndex(99, 3);
    EXPECT_EQ(c.Value, 4);
}

TEST_F(InterfaceTest, QueuedSetsCarryTheirFlagAndCheckTheIndex) {
    FormEnv env;
    env.section("S");
    env.slider("Cut");
    env.form->MergePendingParams();
    auto& e = env.editor;
    e.QueFloatParamByIndex(9, 1.0f);
    e.QueIntegerParamByIndex(1, 1); // a section: nothing
    e.QueFloatParamByIndex(2, 0.25f);
    e.QueIntegerParamByName("S.Cut", 3);
    ASSERT_EQ(e.queued.size(), 2u);
    EXPECT_EQ(e.queued[0].first, -(3 | mv::XInterface::kRawFloat));
    EXPECT_EQ(e.queued[0].second, std::bit_cast<uint32_t>(0.25f));
    EXPECT_EQ(e.queued[1].first, -(3 | mv::XInterface::kRawInteger));
    // The editor's timer hands -code - 1 back: index and flag again.
    e.SetParameterEx(-e.queued[1].first - 1, e.queued[1].second);
    EXPECT_FLOAT_EQ(env.record.Cutoff, 3.0f);
}

TEST_F(InterfaceTest, NamesListsAndProperties) {
    FormEnv env;
    env.section("Osc");
    auto& c = env.combo("Wave", "Saw#0\rSquare#1");
    auto& first = env.slider("Level");
    auto& twin = env.slider("Level");
    env.button("Sync");
    env.form->MergePendingParams();
    auto& e = env.editor;
    // A name asked for again gets a count; the first keeps its name.
    EXPECT_EQ(e.GetParamList(), "*Osc\rOsc.Wave\rOsc.Level\rOsc.Level_2\rOsc.Sync");
    EXPECT_EQ(e.GetParamIndex("OSC.LEVEL"), 3);
    EXPECT_EQ(e.GetParamIndex("osc.level_2"), 4);
    EXPECT_EQ(e.FindParam("Osc.Level").Slider, &first);
    EXPECT_EQ(e.FindParam("Osc.LEVEL_2").Slider, &twin);
    EXPECT_EQ(e.FindParam("Osc.Wave").Combo, &c);
    EXPECT_FALSE(e.FindParam("*Osc").HasObject());
    const mv::TParamProperties* p = e.GetParamPropsByName("Osc.Wave");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PropertiesKind, 2);
    EXPECT_EQ(p->IntMaximum, 1);
    std::vector<mv::XComboItem> more(c.Combo->Items.begin(), c.Combo->Items.end());
    more.push_back(more.back());
    c.Combo->Items = std::move(more);
    EXPECT_EQ(e.GetParamPropsByIndex(2), p);
    EXPECT_EQ(p->IntMaximum, 1);
    EXPECT_EQ(e.GetParamPropsByIndex(5)->PropertiesKind, 1);
    EXPECT_EQ(e.GetParamPropsByIndex(1), nullptr);

    guitest::UseSettings("LegacyParams=1\r\n");
    EXPECT_EQ(e.GetParameterName(2), "Wave");
    EXPECT_EQ(e.GetParameterName(1), "*Osc");
    EXPECT_EQ(e.GetParameterLabel(2), "[2]");
}

// A name the pages give themselves is never taken by a counted twin: a twin that holds it moves on,
// and a later twin skips it. Case does not tell names apart.
TEST_F(InterfaceTest, CountedTwinsLeaveTheNamesThePagesGive) {
    FormEnv env;
    env.section("F");
    auto& cut = env.slider("Cut");
    auto& cutTwin = env.slider("CUT");
    auto& named = env.slider("Cut_2"); // arrives after the twin that took the name
    auto& third = env.slider("Cut");
    auto& res2 = env.slider("Res_2"); // arrives before the twin that would take it
    auto& res = env.slider("Res");
    auto& resTwin = env.slider("Res");
    env.form->MergePendingParams();
    auto& e = env.editor;
    EXPECT_EQ(e.GetParamList(), "*F\rF.Cut\rF.CUT_3\rF.Cut_2\rF.Cut_4\rF.Res_2\rF.Res\rF.Res_3");
    const struct {
        const char* name;
        const mv::XParamSlider* slider;
    } reached[] = {{"f.cut", &cut},    {"F.Cut_3", &cutTwin}, {"F.Cut_2", &named},  {"F.Cut_4", &third},
                   {"F.res_2", &res2}, {"F.Res", &res},       {"F.Res_3", &resTwin}};
    for (const auto& r : reached) EXPECT_EQ(e.FindParam(r.name).Slider, r.slider) << r.name;
}

TEST_F(InterfaceTest, RectStaysWithinSixteenBits) {
    FormEnv env;
    env.editor.SetSize(100000, 480);
    vst::ERect* r = nullptr;
    ASSERT_TRUE(env.editor.getRect(&r));
    EXPECT_EQ(r->right, 32767);
    EXPECT_EQ(r->bottom, 480);
    EXPECT_TRUE(env.editor.PumpHostMessages());
}

TEST_F(InterfaceTest, OpenAndCloseParentTheFormAnyNumberOfTimes) {
    FormEnv env;
    env.form->hideForm();
    env.editor.SetSize(300, 200);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(env.editor.open(nullptr));
        env.editor.idle();
        EXPECT_TRUE(env.form->visible());
        EXPECT_EQ(env.form->Opened, 1);
        EXPECT_EQ(env.form->width(), 300);
        env.editor.close();
        EXPECT_FALSE(env.form->visible());
        EXPECT_EQ(env.form->Opened, 0);
        EXPECT_EQ(env.form->nativeHandle(), 0u);
    }
}

// A list many registries hold alike: each publishes it as it is, binds a window's controls beside
// it, and the first change of names a registry makes goes to a copy of its own, which it gives up
// again once it is the shared one once more.
TEST_F(InterfaceTest, RegistriesShareAFrozenListUntilTheyChangeIt) {
    const mv::ParamCell cells[2]{};
    mv::ParamRegistry maker;
    maker.Add("S.Cut", {.Cell = &cells[0]});
    maker.Add("S.Cut", {.Cell = &cells[1]}); // a twin: S.Cut_2
    const std::shared_ptr<const mv::ParamRegistry::Frozen> frozen = maker.Freeze();
    EXPECT_EQ(maker.Count(), 1) << "the maker starts again";
    ASSERT_EQ(frozen->Entries().size(), 3u);

    mv::ParamRegistry a, b;
    a.Share(frozen);
    b.Share(frozen);
    for (const mv::ParamRegistry* r : {&a, &b}) {
        EXPECT_EQ(&r->Entries().List(), &frozen->Entries());
        EXPECT_EQ(&r->Snapshot()->List(), &frozen->Entries()) << "readers take the shared list itself";
    }
    EXPECT_EQ(a.Entries()[2].Name, "S.Cut_2");

    // A change: a's own copy, published; b and the shared list as they were.
    a.Add("S.cut");
    a.Publish();
    ASSERT_EQ(a.Count(), 4);
    EXPECT_EQ(a.Entries()[3].Name, "S.cut_3") << "the twins' count came with the copy";
    EXPECT_FALSE(a.Shares(*frozen));
    EXPECT_EQ(a.Snapshot()->size(), 4u);
    EXPECT_EQ(frozen->Entries().size(), 3u);
    EXPECT_TRUE(b.Shares(*frozen));
    EXPECT_EQ(b.Snapshot()->size(), 3u);

    // A window's controls bind beside the shared list: readers see them with the shared names and
    // cells, and the list itself stays without controls.
    FormEnv env;
    env.section("S");
    mv::XParamSlider& slider = env.slider("Cut");
    mv::ParamRegistry c;
    c.Share(frozen);
    c.BindControl(1, mv::ParamBinding::Of(&slider));
    c.Publish();
    EXPECT_TRUE(c.Shares(*frozen));
    EXPECT_EQ(&c.Entries().List(), &frozen->Entries()) << "a control takes no copy of the list";
    EXPECT_EQ(frozen->Entries()[1].Binding.Slider, nullptr);
    EXPECT_EQ(c.Entries()[1].Binding.Slider, &slider);
    EXPECT_EQ(c.Entries()[1].Binding.Cell, &cells[0]) << "the cell stays beside the control";
    {
        const mv::ParamRegistry::Reader read = c.Snapshot();
        EXPECT_EQ(&read->List(), &frozen->Entries());
        EXPECT_EQ((*read)[1].Binding.View, &slider);
        EXPECT_EQ((*read)[1].Binding.Cell, &cells[0]);
        EXPECT_FALSE((*read)[2].Binding.HasControl());
        EXPECT_EQ((*read)[2].Binding.Cell, &cells[1]);
        // A reader keeps what was published while the window binds more.
        c.BindControl(2, mv::ParamBinding::Of(&slider));
        EXPECT_FALSE((*read)[2].Binding.HasControl()) << "a published table changed under a reader";
        c.Publish();
        EXPECT_FALSE((*read)[2].Binding.HasControl());
        EXPECT_EQ((*c.Snapshot())[2].Binding.Slider, &slider);
        EXPECT_EQ((*c.Snapshot())[1].Binding.Slider, &slider);
    }
    EXPECT_FALSE((*b.Snapshot())[1].Binding.HasControl()) << "b binds nothing of c's";
    c.DropControls();
    EXPECT_FALSE((*c.Snapshot())[1].Binding.HasControl()) << "the window's controls went with it";
    EXPECT_TRUE(c.ShareIfAlike(frozen));
    // A change of names takes the bound controls into the copy.
    c.BindControl(2, mv::ParamBinding::Of(&slider));
    c.Add("S.Res");
    c.Publish();
    EXPECT_FALSE(c.Shares(*frozen));
    EXPECT_EQ((*c.Snapshot())[2].Binding.Slider, &slider);
    EXPECT_EQ((*c.Snapshot())[2].Binding.Cell, &cells[1]);
    EXPECT_EQ((*c.Snapshot())[3].Name, "S.Res");

    // An own list like the shared one: bound controls keep it, names and cells alone give it up.
    mv::ParamRegistry e;
    e.Add("S.Cut", {.Cell = &cells[0]});
    e.Add("S.Cut", {.Cell = &cells[1]});
    e.BindControl(1, mv::ParamBinding::Of(&slider));
    EXPECT_FALSE(e.ShareIfAlike(frozen));
    e.DropControls();
    EXPECT_TRUE(e.ShareIfAlike(frozen));
    EXPECT_EQ(&e.Snapshot()->List(), &frozen->Entries());
    EXPECT_FALSE(a.ShareIfAlike(frozen)) << "a holds a name more";
    mv::ParamRegistry d;
    d.Add("S.Cut", {.Cell = &cells[0]});
    d.Add("S.Cut", {.Cell = &cells[0]});
    EXPECT_FALSE(d.ShareIfAlike(frozen)) << "a cell of another";
}

} // namespace
