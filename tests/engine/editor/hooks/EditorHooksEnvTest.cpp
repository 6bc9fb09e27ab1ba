// The LFO, envelope, lag and sample-and-hold hooks: times typed into the editor window become the
// rates the voices step by, negative times skip their stage, steps stay inside the stages, the aux
// envelope's release button cycles its three modes, and after random edits through every hook of
// the family the derived values are those a full preparation computes.
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include "platform/ui/Keys.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

using edtest::EditorEnv;

// The control of a page bound to the cell at this offset of the shown patch.
template <class B>
B* BoundAt(mv::TEditorForm& f, int page, size_t offset) {
    // Offsets count bytes from the start of the patch, so one number finds a control whatever its
    // caption. The cast filters by control type, and the first match on the page wins.
    for (const auto& m : f.PageControls[size_t(page)])
        if (auto* b = dynamic_cast<B*>(m.View); b && b->Offset == int32_t(offset)) return b;
    // Callers check for null first, since a page need not have a control of this type at the
    // offset.
    return nullptr;
}

// Gives the byte offset of one cell. The index is flat and counts four-byte cells from the start
// of the field, so two-dimensional fields need stage * 4 + lane. For EnvTime, 3 * 4 + 1 is cell
// 13, 52 bytes in, which is EnvTime[3][1]. The int32_t step fields work too because their cells
// have the size of a float.
#define CELL(field, ...) (offsetof(mv::XPatch, field) + sizeof(float) * size_t(__VA_ARGS__))

// Brings a control into view by trying at most six times and stopping as soon as its page is up
// and it is visible. It returns void because ASSERT macros need that; a failure here ends only
// this helper, not the test that called it.
void ShowOnPage(EditorEnv& env, int page, ui::Control& c) {
    for (int i = 0; i < 6 && !(env.shownContainer() == page && c.visible()); ++i) {
        // The page can be up while the control is still hidden, so selecting the page is tried
        // three times and then its button is right-clicked up to three times, with the visibility
        // tested again after each.
        if (i < 3) {
            env.form->SelectPage(page);
            env.pump();
        } else {
            env.clickButton(page, ui::MouseButton::Right);
        }
    }
    ASSERT_TRUE(c.visible());
}

// Enters a value the way a user would finish it. The text is put in whole and only Return goes
// through the backend as a key. That key names no control, so the click that puts the field in use
// has to come first.
void TypeOnPage(EditorEnv& env, int page, mv::XParamSlider& s, const std::string& text) {
    ShowOnPage(env, page, *s.Edit);
    env.backend->click(*env.form, s.Edit->toForm({4, 4}));
    env.pump();
    s.Edit->setText(text);
    env.backend->typeKey(ui::vk::Return);
    env.pump();
}

// A stage rate is one over the time, held to 10000. Typing 0.5 gives 2, while 0.00005 would give
// 20000 and is held, though the time itself is stored as typed. Zero gives the same 10000 instead
// of a division by zero. A negative time is different: -0.3 is stored as -1 and its rate is 0.
TEST(EditorHooksEnv, EnvelopeTimesBecomeStageRatesAndNegativeTimesSkip) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    struct Case {
        int Page;
        size_t Offset;
        const float* Time;
        const float* Rate;
    };
    // Each offset and its two pointers must name the same stage and lane, because the control is
    // found by the offset while the results are read through the pointers.
    const Case cases[] = {
        {mv::EnvPage, CELL(EnvTime, 3 * 4 + 1), &p.EnvTime[3][1], &p.Derived.EnvRate[3][1]},
        {mv::AuxEnvPage, CELL(AuxEnvTime, 1 * 4 + 2), &p.AuxEnvTime[1][2], &p.Derived.AuxEnvRate[1][2]},
    };
    // Typed, stored, rate.
    const std::tuple<const char*, float, float> rows[] = {
        {"-0.3", -1.0f, 0.0f}, {"0.00005", 0.00005f, 10000.0f}, {"0", 0.0f, 10000.0f}, {"0.5", 0.5f, 2.0f}};
    for (const Case& c : cases) {
        mv::XParamSlider* s = BoundAt<mv::XParamSlider>(f, c.Page, c.Offset);
        ASSERT_NE(s, nullptr) << c.Page;
        // The rows run on one slider without a reset, so the second row also shows that a skipped
        // stage gets a rate again once a time that is not negative is typed.
        for (const auto& [typed, stored, rate] : rows) {
            SCOPED_TRACE(typed);
            TypeOnPage(env, c.Page, *s, typed);
            EXPECT_FLOAT_EQ(*c.Time, stored);
            EXPECT_FLOAT_EQ(s->Value, stored) << "the slider shows the stored time";
            EXPECT_FLOAT_EQ(*c.Rate, rate);
        }
    }
    // The terminal stage never runs.
    for (int l = 0; l < 4; ++l) EXPECT_EQ(p.Derived.EnvRate[10][l], 0.0f);
}

TEST(EditorHooksEnv, StepsStayInsideTheStages) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    mv::XParamCombo* step = BoundAt<mv::XParamCombo>(f, mv::EnvPage, CELL(EnvStep, 2 * 4 + 0));
    ASSERT_NE(step, nullptr);
    // Stage 2 showing 5 is stored as 48.
    for (size_t i = 0; i < step->Combo->Items.size(); ++i)
        if (step->Combo->Items[i].Value == 5) step->SetIndex(int(i));
    // Steps are stored relative to their own stage in sixteenths: (5 - 2) * 16 = 48.
    EXPECT_EQ(p.EnvStep[2][0], 48);
    // Stored words from anywhere (a file, automation): targets held to stages 0..10.
    mv::XHookFn hook = mv::FindHook(mv::XHookId::EnvStepChanged);
    ASSERT_NE(hook, nullptr);
    // All words belong to stage 2, so the held range is -2 to 8 stages. 16 * 20 aims at stage 22
    // and becomes 8 * 16, which leads to 10; -16 * 5 aims at -3 and becomes -2 * 16, which leads
    // to 0. A word of 7 is less than one whole stage and is stored back as 0. The two integer
    // limits must land on the same ends without wrapping round.
    const std::pair<int32_t, int32_t> words[] = {{16 * 20, 16 * 8},   {-16 * 5, -16 * 2},   {16 * 3, 16 * 3},
                                                 {INT32_MAX, 16 * 8}, {INT32_MIN, -16 * 2}, {7, 0}};
    for (auto [word, held] : words) {
        // The word goes straight into the patch, past the combo, so the hook alone has to hold it.
        p.EnvStep[2][0] = word;
        mv::XHookCall call{f, step, nullptr, nullptr, 1};
        hook(call);
        EXPECT_EQ(p.EnvStep[2][0], held) << word;
    }
    // An operator envelope's step of stage 0 showing 3 is stored as 48.
    mv::XParamCombo* op = BoundAt<mv::XParamCombo>(f, mv::OperatorPage1, CELL(OPEnvStep, 0));
    ASSERT_NE(op, nullptr);
    // SetIndex takes a position in the list, so the item is looked up by the stage it shows.
    for (size_t i = 0; i < op->Combo->Items.size(); ++i)
        if (op->Combo->Items[i].Value == 3) op->SetIndex(int(i));
    // The word equals the one stored above for stage 2 showing 5, since only the distance of three
    // stages counts.
    EXPECT_EQ(p.OPEnvStep[0][0][0], 48);
}

// A step combo shows the stage its envelope goes to. A stored word from a file or automation that
// leads outside the stages shows the stage the envelope holds it to, on the Env pages and on the
// operator envelopes of the QFM pages; a change through the combo stores the held word.
TEST(EditorHooksEnv, StepCombosShowTheStageTheEnvelopeGoesTo) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    struct Place {
        int Page;
        int Stage;
        size_t Offset;
        int32_t* Word;
    };
    // The last place steps over all stages of the first operator envelope with kStages * 4 cells,
    // and so lands on stage 0, lane 3 of the second one.
    const Place places[] = {
        {mv::EnvPage, 2, CELL(EnvStep, 2 * 4 + 0), &p.EnvStep[2][0]},
        {mv::AuxEnvPage, 5, CELL(AuxEnvStep, 5 * 4 + 2), &p.AuxEnvStep[5][2]},
        {mv::OperatorPage1, 7, CELL(OPEnvStep, 7 * 4 + 1), &p.OPEnvStep[0][7][1]},
        {mv::OperatorPage1, 0, CELL(OPEnvStep, (mv::kStages + 0) * 4 + 3), &p.OPEnvStep[1][0][3]},
    };
    // Stored word, and the stage shown from stages 0, 2, 5 and 7 (an offset in sixteenths, rounded
    // down as the envelopes read it).
    const struct {
        // The small words show the rounding. From stage 5, a word of 7 stays at 5, but -1 already
        // leads to 4, because it is rounded down to a whole stage and not towards zero.
        int32_t Word;
        int From0, From2, From5, From7;
    } words[] = {
        {16 * 3, 3, 5, 8, 10},       {16 * 20, 10, 10, 10, 10}, {-16 * 9, 0, 0, 0, 0},
        {-16, 0, 1, 4, 6},           {7, 0, 2, 5, 7},           {-1, 0, 1, 4, 6},
        {INT32_MAX, 10, 10, 10, 10}, {INT32_MIN, 0, 0, 0, 0},
    };
    for (const Place& at : places) {
        SCOPED_TRACE(std::string(mv::EditorPageNames[size_t(at.Page)]) + " stage " +
                     std::to_string(at.Stage));
        mv::XParamCombo* step = BoundAt<mv::XParamCombo>(f, at.Page, at.Offset);
        ASSERT_NE(step, nullptr);
        for (const auto& w : words) {
            SCOPED_TRACE(w.Word);
            // The last column serves any stage other than 0, 2 and 5, so a new place at another
            // stage needs a column of its own.
            const int shown = at.Stage == 0   ? w.From0
                              : at.Stage == 2 ? w.From2
                              : at.Stage == 5 ? w.From5
                                              : w.From7;
            *at.Word = w.Word;
            // The word was changed behind the combo, so the page has to be read from the patch
            // again before the combo can show it.
            f.RefreshPages(false, &p, at.Page, at.Page);
            EXPECT_EQ(step->Value, shown);
            // Without a selected item the index would be negative, and the cast below would turn
            // it into a huge one, so the test stops here.
            ASSERT_GE(step->Combo->ItemIndex, 0);
            EXPECT_EQ(step->Combo->Items[size_t(step->Combo->ItemIndex)].Value, shown);
            EXPECT_EQ(*at.Word, w.Word) << "reading leaves the stored word";
        }
        // Choosing a stage stores it relative to the combo's own stage.
        for (size_t i = 0; i < step->Combo->Items.size(); ++i)
            if (step->Combo->Items[i].Value == 9) step->SetIndex(int(i));
        // The loop ended with INT32_MIN, which shows stage 0 everywhere, so choosing 9 is a real
        // change at each place. From stage 7 it stores 2 * 16 = 32, from stage 0 it stores 144.
        EXPECT_EQ(*at.Word, (9 - at.Stage) * 16);
        EXPECT_EQ(step->Value, 9);
    }
}

// "#" and a rate number typed into an envelope time (Env, AuxEnv and the operator envelopes)
// enters the time of that rate; the stage rate follows as for a typed time.
TEST(EditorHooksEnv, RateNumbersTypedIntoEnvelopeTimesEnterTheirTimes) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    struct Case {
        int Page;
        size_t Offset;
        const char* Keys; // as typed: "#" and "-" toggle the prefix and the sign in front of it
        const char* Shown;
        float Time;
        const float* Stored;
        const float* Rate;
    };
    // A minus sign in a rate number does not skip the stage as a negative time does: "#-1" enters
    // 285.7645, a longer time than the 39.638 of "#0". Cases that share a cell overwrite each
    // other's result, so each one must store its own time.
    const Case cases[] = {
        {mv::OperatorPage1, CELL(OPEnvTime, 8 * 4 + 2), "#0", "#0", 39.638f, &p.OPEnvTime[0][8][2],
         &p.Derived.OpEnvRate[0][8][2]},
        {mv::OperatorPage1, CELL(OPEnvTime, 8 * 4 + 2), "#-1", "-#1", 285.7645f, &p.OPEnvTime[0][8][2],
         &p.Derived.OpEnvRate[0][8][2]},
        {mv::OperatorPage1, CELL(OPEnvTime, 8 * 4 + 2), "#150", "#150", 0.001f, &p.OPEnvTime[0][8][2],
         &p.Derived.OpEnvRate[0][8][2]},
        {mv::EnvPage, CELL(EnvTime, 3 * 4 + 1), "#42.9", "#42.9", 0.401333f, &p.EnvTime[3][1],
         &p.Derived.EnvRate[3][1]},
        {mv::EnvPage, CELL(EnvTime, 3 * 4 + 1), "#-7.5", "-#7.5", 158.821f, &p.EnvTime[3][1],
         &p.Derived.EnvRate[3][1]},
        {mv::AuxEnvPage, CELL(AuxEnvTime, 1 * 4 + 2), "#-300", "-#300", 0.00574f, &p.AuxEnvTime[1][2],
         &p.Derived.AuxEnvRate[1][2]},
        {mv::AuxEnvPage, CELL(AuxEnvTime, 1 * 4 + 2), "#99", "#99", 0.001f, &p.AuxEnvTime[1][2],
         &p.Derived.AuxEnvRate[1][2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(mv::EditorPageNames[size_t(c.Page)]) + " " + c.Keys);
        mv::XParamSlider* s = BoundAt<mv::XParamSlider>(f, c.Page, c.Offset);
        ASSERT_NE(s, nullptr);
        // A Shift-click on Osc/Main swaps to the operator pages.
        if (c.Page == mv::OperatorPage1 && env.shownContainer() != c.Page)
            env.clickButton(mv::OscPage, ui::MouseButton::Left, ui::shift::Shift);
        ShowOnPage(env, c.Page, *s->Edit);
        env.backend->click(*env.form, s->Edit->toForm({4, 4}));
        env.pump();
        // The field starts empty, so that the old time does not mix with the keys.
        s->Edit->setText("");
        // The keys are sent one by one because "#" and "-" act on the text already there. Setting
        // the finished text would bypass that.
        for (const char* k = c.Keys; *k; ++k) {
            env.backend->typeText(std::string(1, *k));
            env.advance(600); // a person's pace: command keys repeated faster are dropped
        }
        // Checked before Return, so a wrong key shows up apart from a wrong conversion to a time.
        EXPECT_EQ(s->Edit->text(), c.Shown) << "the field takes the keys";
        env.backend->typeKey(ui::vk::Return);
        env.pump();
        env.advance(100);
        EXPECT_FLOAT_EQ(*c.Stored, c.Time);
        // The plain reciprocal is enough here: the shortest time, 0.001, gives 1000, well below
        // the limit of 10000.
        EXPECT_FLOAT_EQ(*c.Rate, 1.0f / c.Time);
    }
}

TEST(EditorHooksEnv, AuxEnvelopeOneReleaseCyclesItsThreeModes) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    mv::XParamButton* release = nullptr;
    // This button has a negative offset, so it cannot be looked up by its cell and is found by its
    // caption. The search comes before the clicks because the caption changes to "Continue" on the
    // way.
    for (const auto& m : f.PageControls[size_t(mv::AuxEnvPage)])
        if (auto* b = dynamic_cast<mv::XParamButton*>(m.View); b && b->Offset < 0 && b->Caption == "Release")
            release = b;
    ASSERT_NE(release, nullptr);
    // The cycle starts from a known mode, and the refresh lets the button take it up before the
    // first click.
    p.AuxEnvRelease[0] = 0;
    f.RefreshPages(false, &p, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    // The stored value goes from 0 to -1, then 1, then back to 0. The caption is "Release" for
    // both -1 and 0, so only the pressed state tells these two apart.
    const std::tuple<int32_t, const char*, bool> steps[] = {
        {-1, "Release", true}, {1, "Continue", true}, {0, "Release", false}};
    for (const auto& [value, caption, down] : steps) {
        ShowOnPage(env, mv::AuxEnvPage, *release);
        env.backend->click(*env.form, release->toForm({4, 4}));
        env.pump();
        env.advance(600);
        EXPECT_EQ(p.AuxEnvRelease[0], value);
        EXPECT_EQ(release->Caption, caption);
        EXPECT_EQ(release->Down, down);
    }
}

TEST(EditorHooksEnv, LfoRateStepsLagAndHeldValues) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    mv::XHookFn rate = mv::FindHook(mv::XHookId::LfoClockedChanged);
    ASSERT_NE(rate, nullptr);
    // A clocked LFO steps by the reciprocal; rate 0 gives 0; an unclocked one by the rate.
    p.LfoClocked[0] = 1, p.LfoRate[0] = 0.0f;
    p.LfoClocked[1] = 1, p.LfoRate[1] = 4.0f;
    p.LfoClocked[2] = 0, p.LfoRate[2] = 3.0f;
    p.AuxLfoClocked[3] = 1, p.AuxLfoRate[3] = 0.5f;
    // The call names lane 1, yet the checks below read other lanes and the aux LFOs as well, so
    // one call has to prepare them all.
    mv::XHookCall call{f, nullptr, nullptr, nullptr, 1};
    rate(call);
    // A clocked rate of 0 has no reciprocal and must give 0, not infinity.
    EXPECT_EQ(p.Derived.LfoRateValue[0], 0.0f);
    EXPECT_EQ(p.Derived.LfoRateValue[1], 0.25f);
    EXPECT_EQ(p.Derived.LfoRateValue[2], 3.0f);
    EXPECT_EQ(p.Derived.AuxLfoRateValue[3], 2.0f);

    // The lag's time through its slider: the rate and whether any lag runs.
    mv::XParamSlider* lag = BoundAt<mv::XParamSlider>(f, mv::SpecModPage, CELL(LagTime, 1));
    ASSERT_NE(lag, nullptr);
    // LagActive covers all four lanes. With the others at zero it depends on lane 1 alone, which
    // the last check needs in order to see it drop to 0.
    for (int l = 0; l < 4; ++l) p.LagTime[l] = 0.0f;
    TypeOnPage(env, mv::SpecModPage, *lag, "0.25");
    EXPECT_FLOAT_EQ(p.Derived.LagRate[1], 4.0f);
    EXPECT_EQ(p.Derived.LagActive, 1);
    TypeOnPage(env, mv::SpecModPage, *lag, "0");
    EXPECT_EQ(p.Derived.LagActive, 0);

    // A new sample-and-hold time starts the held values again in every voice.
    env.kit().preparePart(1, true, false, 4, true);
    env.kit().note(0, 60, 100, 0);
    env.kit().render();
    // A value other than zero is planted in each bound voice, so that the zero found later proves
    // the restart. Slots up to and including LastVoice can be empty, hence the null test.
    for (int k = 0; k <= p.LastVoice; ++k)
        if (p.BoundVoices[k]) p.BoundVoices[k]->SampleHold.Held[2] = 0.75f;
    mv::XParamSlider* hold = BoundAt<mv::XParamSlider>(f, mv::SpecModPage, CELL(SampleHoldTime, 2));
    ASSERT_NE(hold, nullptr);
    TypeOnPage(env, mv::SpecModPage, *hold, "0.5");
    EXPECT_FLOAT_EQ(p.Derived.SampleHoldRate[2], 2.0f);
    for (int k = 0; k <= p.LastVoice; ++k)
        if (p.BoundVoices[k]) {
            EXPECT_EQ(p.BoundVoices[k]->SampleHold.Held[2], 0.0f) << k;
        }
    // Every hold on the part taken by the edits must have been given back by now.
    EXPECT_EQ(p.EditLock.load(), 0);
}

// Compares two ways to the same values: hooks that each refresh their share after an edit, and one
// preparation of the whole patch. A hook that misses a value it should refresh leaves an old one
// behind, and the comparison finds it.
TEST(EditorHooksEnv, RandomEditsLeaveTheValuesAFullPreparationComputes) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    // The fixed seed makes a failing round come out the same on each run.
    std::mt19937 rng(223);
    // These are the inputs where a reciprocal or a comparison goes astray: both zeros, NaN, the
    // infinities, a negative time, and times so short that the rate reaches its limit.
    const float specials[] = {
        0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, -1.0f, 1e-30f, 0.00005f};
    auto value = [&] {
        if (rng() % 4 == 0) return specials[rng() % std::size(specials)];
        return std::uniform_real_distribution<float>(-2.0f, 5.0f)(rng);
    };
    const mv::XHookId hooks[] = {
        mv::XHookId::LfoRateChanged,        mv::XHookId::LfoClockedChanged,      mv::XHookId::LfoShapeChanged,
        mv::XHookId::AuxLfoShapeChanged,    mv::XHookId::EnvTimeChanged,         mv::XHookId::EnvCurveChanged,
        mv::XHookId::AuxEnvCurveChanged,    mv::XHookId::LagTimeChanged,         mv::XHookId::LagCurveChanged,
        mv::XHookId::SampleHoldTimeChanged, mv::XHookId::SampleHoldSourceChanged};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        for (int edit = 0; edit < 20; ++edit) {
            // Hooks count lanes from 1, the arrays from 0.
            const int lane = int(rng() % 4) + 1, l = lane - 1;
            p.LfoRate[l] = value(), p.AuxLfoRate[l] = value();
            p.LfoClocked[l] = int32_t(rng() % 2), p.AuxLfoClocked[l] = int32_t(rng() % 2);
            p.LfoShapeLimit[l] = value(), p.AuxLfoShapeLimit[l] = value();
            for (int s = 0; s < mv::kStages; ++s) {
                p.EnvTime[s][l] = value(), p.AuxEnvTime[s][l] = value();
                p.EnvCurveLimit[s][l] = value(), p.AuxEnvCurveLimit[s][l] = value();
            }
            // About a third of the lag times are exactly zero, so that rounds with few or no
            // running lags can occur.
            p.LagTime[l] = rng() % 3 ? value() : 0.0f;
            p.LagCurveLimit[l] = value();
            p.SampleHoldTime[l] = value();
            p.SampleHoldSource[l] = rng() % 2 ? 0 : 1 + int32_t(rng() % 40);
            // All hooks run after each edit, for the edited lane only. The list has no separate
            // hook for the aux envelope times or aux LFO rates, so the hooks for the main ones
            // must refresh those too.
            for (mv::XHookId id : hooks) {
                mv::XHookFn fn = mv::FindHook(id);
                ASSERT_NE(fn, nullptr) << mv::HookName(id);
                mv::XHookCall call{f, nullptr, nullptr, nullptr, lane};
                fn(call);
            }
        }
        // The full preparation writes into the same p.Derived, so the hooks' results are copied
        // out first. Below, e is what the hooks left and d is the full result.
        const auto kept = std::make_unique<mv::XPatchDerived>(p.Derived);
        const mv::XPatchDerived& e = *kept;
        f.ApplyPatchEdit(false, {}, 0, 0);
        const mv::XPatchDerived& d = p.Derived;
        // Bytes are compared because the inputs include NaN and negative zero. With ==, a NaN
        // would differ from itself, and -0.0 would pass for 0.0.
        auto same = [](const void* a, const void* b, size_t n, const char* what) {
            EXPECT_EQ(std::memcmp(a, b, n), 0) << what;
        };
        same(e.LfoRateValue, d.LfoRateValue, sizeof d.LfoRateValue, "LfoRateValue");
        same(e.AuxLfoRateValue, d.AuxLfoRateValue, sizeof d.AuxLfoRateValue, "AuxLfoRateValue");
        same(e.EnvRate, d.EnvRate, sizeof d.EnvRate, "EnvRate");
        same(e.AuxEnvRate, d.AuxEnvRate, sizeof d.AuxEnvRate, "AuxEnvRate");
        same(e.LagRate, d.LagRate, sizeof d.LagRate, "LagRate");
        same(e.SampleHoldRate, d.SampleHoldRate, sizeof d.SampleHoldRate, "SampleHoldRate");
        same(e.EnvCurveMask, d.EnvCurveMask, sizeof d.EnvCurveMask, "EnvCurveMask");
        same(e.AuxEnvCurveMask, d.AuxEnvCurveMask, sizeof d.AuxEnvCurveMask, "AuxEnvCurveMask");
        same(e.LagCurveMask, d.LagCurveMask, sizeof d.LagCurveMask, "LagCurveMask");
        same(e.LfoShapeMask, d.LfoShapeMask, sizeof d.LfoShapeMask, "LfoShapeMask");
        same(e.AuxLfoShapeMask, d.AuxLfoShapeMask, sizeof d.AuxLfoShapeMask, "AuxLfoShapeMask");
        EXPECT_EQ(e.LagActive, d.LagActive);
        EXPECT_EQ(e.SampleHoldActive, d.SampleHoldActive);
    }
}

} // namespace
