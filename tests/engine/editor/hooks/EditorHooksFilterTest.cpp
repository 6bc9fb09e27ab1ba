// The filter, comb and amplifier hooks: values typed, clicked and chosen in the editor window give
// the companions the voices read (range split, tracking, clamps, masks, limiter, poles, snap), and
// after random edits through every hook of the family the companions are those a full
// preparation of the same record computes.
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include "platform/ui/Keys.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using edtest::EditorEnv;

// Scans the page's controls in order and returns the first one of type B on the lane, or null,
// which the tests assert against before use. A button can match by its exact Caption; any control
// matches by its full Name or by what follows a dot in it. For "CurveLimit" a name ending in
// ".CurveLimit" fits and one ending in ".OtherCurveLimit" does not, because the dot is part of the
// comparison.
template <class B>
B* Control(mv::TEditorForm& f, int page, const std::string& caption, int lane) {
    for (const auto& m : f.PageControls[size_t(page)])
        if (auto* b = dynamic_cast<B*>(m.View); b && b->Lane == lane) {
            // Caption is read only when B is XParamButton. For other types the branch is discarded
            // at instantiation, so B needs no such member.
            if constexpr (std::is_same_v<B, mv::XParamButton>)
                if (b->Caption == caption) return b;
            if (b->Name == caption || b->Name.ends_with("." + caption)) return b;
        }
    return nullptr;
}

// Shows the page in the view that holds the control.
void Show(EditorEnv& env, int page, ui::Control& c) {
    // Left clicks step the main and alternate views, a right click goes to the extra view.
    for (int i = 0; i < 6 && !(env.shownContainer() == page && c.visible()); ++i) {
        // Tries 0 to 2 select the page and tries 3 to 5 right-click its button; a page without a
        // button keeps to SelectPage for all six. The loop tests the goal before each try, so a
        // control already in view costs no step and a further try cannot move past the right view.
        if (i < 3 || !mv::HasPageButton(page)) {
            env.form->SelectPage(page);
            env.pump();
        } else {
            env.clickButton(page, ui::MouseButton::Right);
        }
    }
    // The loop also ends when its six tries are used up, so both conditions are checked again.
    // ASSERT macros need a void function and return from Show alone: the caller carries on with
    // the test already marked as failed.
    ASSERT_EQ(env.shownContainer(), page);
    ASSERT_TRUE(c.visible()) << "view " << int(env.form->PageView);
}

// Focus and commit take the user's path, a click into the slider's edit box and the Return key,
// while the text itself is put in with setText between them. The last pump lets the form handle
// the commit before the caller reads the patch.
void TypeInto(EditorEnv& env, int page, mv::XParamSlider& s, const std::string& text) {
    Show(env, page, *s.Edit);
    env.backend->click(*env.form, s.Edit->toForm({4, 4}));
    env.pump();
    s.Edit->setText(text);
    env.backend->typeKey(ui::vk::Return);
    env.pump();
}

// The point (4, 4) lies in the button's own coordinates and toForm converts it, since the backend
// clicks in form coordinates. Advancing the clock by 600 keeps two calls in a row on the same
// button apart as separate clicks.
void ClickOn(EditorEnv& env, int page, mv::XParamButton& b) {
    Show(env, page, b);
    env.backend->click(*env.form, b.toForm({4, 4}));
    env.pump();
    env.advance(600);
}

// Translates a type code into its position in the list, which is what SetIndex takes. The first
// item with the code wins, and -1 means the list does not offer it.
int IndexOfCode(const mv::XParamCombo& c, int32_t code) {
    for (size_t i = 0; i < c.Combo->Items.size(); ++i)
        if (c.Combo->Items[i].Value == code) return int(i);
    return -1;
}

// The sign of a range v decides which companion carries it. For v <= 0, Rel is 1 - v and Abs is 0,
// so -0.5 gives 1.5 and 0, and 0 gives 1 and 0. For v > 0, Rel is 0 and Abs is v, so 0.3 gives 0
// and 0.3.
TEST(EditorHooksFilter, RangesSplitIntoTheirTwoCompanions) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    // The member pointers name an array inside XPatchDerived without an object, so one loop can
    // serve the three ranges. Applied to p.Derived they yield the four-lane array.
    struct Case {
        int Page;
        const char* Caption;
        float (mv::XPatchDerived::*Rel)[4];
        float (mv::XPatchDerived::*Abs)[4];
    };
    // The captions and the fields use different names: FilterARange fills the AuxFilter pair and
    // FilterBRange the Filter pair.
    const Case cases[] = {
        {mv::MixerPage, "FilterARange", &mv::XPatchDerived::AuxFilterRangeRel,
         &mv::XPatchDerived::AuxFilterRangeAbs},
        {mv::MixerPage, "FilterBRange", &mv::XPatchDerived::FilterRangeRel,
         &mv::XPatchDerived::FilterRangeAbs},
        {mv::LfoPage, "Range", &mv::XPatchDerived::CombRangeRel, &mv::XPatchDerived::CombRangeAbs},
    };
    const std::array<std::array<float, 3>, 3> values{
        {{-0.5f, 1.5f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.3f, 0.0f, 0.3f}}};
    // Lanes count from 1 in the controls and from 0 in the arrays, so lanes 1 and 3 are checked at
    // elements 0 and 2.
    for (const Case& c : cases)
        for (int lane : {1, 3}) {
            SCOPED_TRACE(std::string(c.Caption) + " lane " + std::to_string(lane));
            mv::XParamSlider* s = Control<mv::XParamSlider>(f, c.Page, c.Caption, lane);
            ASSERT_NE(s, nullptr);
            for (const auto& [typed, rel, abs] : values) {
                TypeInto(env, c.Page, *s, std::to_string(typed));
                EXPECT_FLOAT_EQ((p.Derived.*c.Rel)[lane - 1], rel) << typed;
                EXPECT_FLOAT_EQ((p.Derived.*c.Abs)[lane - 1], abs) << typed;
            }
        }
}

// With Shift held, a typed value is replaced by the TuningTable entry of the lane's centre. The
// centre becomes a table index by dropping its fraction and limiting it to 0..136, with NaN taken
// as 0: 60.7 picks note 60 rather than 61, 200 picks 136 and -3 picks 0.
TEST(EditorHooksFilter, ShiftSnapsCutoffAndFrequencyToTheCentreNote) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    struct Case {
        int Page;
        const char* Caption;
        float (mv::XPatch::*Value)[4];
        float (mv::XPatch::*Center)[4];
    };
    const Case cases[] = {
        {mv::FilterPage, "FilterA2.Cutoff", &mv::XPatch::AuxFilterCutoff, &mv::XPatch::AuxFilterCenter},
        {mv::FilterPage, "FilterB2.Cutoff", &mv::XPatch::FilterCutoff, &mv::XPatch::FilterCenter},
        {mv::LfoPage, "Frequency", &mv::XPatch::CombFrequency, &mv::XPatch::CombCenter},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Center, the note whose tuned frequency the snap takes.
    const std::pair<float, int> centres[] = {{69.0f, 69}, {60.7f, 60}, {200.0f, 136}, {-3.0f, 0}, {nan, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Caption);
        mv::XParamSlider* s = Control<mv::XParamSlider>(f, c.Page, c.Caption, 2);
        ASSERT_NE(s, nullptr);
        // Shift is a key state held by the backend, not part of the typed input, so it is set
        // explicitly around each phase. The first entry, made with Shift up, is the control case:
        // 1000 has to arrive unchanged.
        env.backend->setAsyncKey(ui::vk::Shift, false);
        TypeInto(env, c.Page, *s, "1000");
        EXPECT_FLOAT_EQ((p.*c.Value)[1], 1000.0f) << "without Shift the value stays";
        env.backend->setAsyncKey(ui::vk::Shift, true);
        int typed = 1001;
        for (auto [centre, note] : centres) {
            (p.*c.Center)[1] = centre;
            // Every round types a different number, 1001 to 1005, while the expected result
            // depends on the centre alone. A value that merely passed through would therefore show
            // up as the typed number.
            TypeInto(env, c.Page, *s, std::to_string(typed++));
            EXPECT_FLOAT_EQ((p.*c.Value)[1], p.TuningTable[note]) << centre;
            EXPECT_FLOAT_EQ(s->Value, p.TuningTable[note]) << "the slider shows it";
        }
        // The loop compares against the same table the hook reads, so one entry is pinned to an
        // absolute number: note 69 is 440.
        EXPECT_FLOAT_EQ(p.TuningTable[69], 440.0f);
        // The key is released so that the held state does not outlast the case.
        env.backend->setAsyncKey(ui::vk::Shift, false);
    }
}

TEST(EditorHooksFilter, ButtonsAndCurveLimitsSetTheirCompanions) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    // A note is rendered before the edits, so the companions change on a part that has already
    // been playing and not on a fresh record.
    env.kit().preparePart(1, true, false, 4, true);
    env.kit().note(0, 60, 100, 0);
    env.kit().render();
    // The inverting buttons: the lowest output value.
    for (auto [caption, clamp] : {std::pair{"FiltA-", &mv::XPatchDerived::AuxFilterLowerClamp},
                                  {"FiltB-", &mv::XPatchDerived::FilterLowerClamp}}) {
        SCOPED_TRACE(caption);
        mv::XParamButton* b = Control<mv::XParamButton>(f, mv::MixerPage, caption, 2);
        ASSERT_NE(b, nullptr);
        ClickOn(env, mv::MixerPage, *b);
        // A pressed button lowers the clamp to -FLT_MAX, which lets every finite negative output
        // through; a released one stops the output at 0. Lane 2 is element 1.
        EXPECT_EQ((p.Derived.*clamp)[1], b->Down ? -FLT_MAX : 0.0f);
        // The button's starting state is not assumed. Remembering it and clicking again proves
        // that the two checks saw opposite states, and so both clamp values.
        const bool first = b->Down;
        ClickOn(env, mv::MixerPage, *b);
        EXPECT_NE(b->Down, first);
        EXPECT_EQ((p.Derived.*clamp)[1], b->Down ? -FLT_MAX : 0.0f);
    }
    // The morph limiter: the value negated as a number, never a flipped sign bit of its word.
    mv::XParamButton* limiter = Control<mv::XParamButton>(f, mv::PhilterPage, "Limiter", 1);
    ASSERT_NE(limiter, nullptr);
    // The expected numbers are -1 for a pressed button and -8 for a released one. Click() is
    // called on the control directly, so the button does not have to be in view.
    for (int i = 0; i < 2; ++i) {
        limiter->Click(); // its page is the Mixer/FM button's second page
        env.pump();
        EXPECT_EQ(p.Derived.MorphLimiter[0], limiter->Down ? -1.0f : -8.0f);
    }
    // A curve limit below 0 clears the curve's mask, 0 sets it; the lock is given back.
    struct Curve {
        int Page;
        const char* Caption;
        int32_t (mv::XPatchDerived::*Mask)[4];
    };
    // CurveLimit appears twice and only the page tells the two apart: on the filter page it drives
    // the compressor's mask, on the LFO page the comb's.
    const Curve curves[] = {
        {mv::FilterPage, "Curve12Limit", &mv::XPatchDerived::AuxFilterFeedback12CurveMask},
        {mv::FilterPage, "Curve24Limit", &mv::XPatchDerived::AuxFilterFeedback24CurveMask},
        {mv::FilterPage, "FeedbackLimit", &mv::XPatchDerived::FilterFeedbackCurveMask},
        {mv::FilterPage, "DriveLimit", &mv::XPatchDerived::DriverCurveMask},
        {mv::FilterPage, "ShaperLimit", &mv::XPatchDerived::ShaperCurveMask},
        {mv::FilterPage, "CurveLimit", &mv::XPatchDerived::CompressorCurveMask},
        {mv::LfoPage, "CurveLimit", &mv::XPatchDerived::CombFeedbackCurveMask},
    };
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.Caption);
        mv::XParamSlider* s = Control<mv::XParamSlider>(f, c.Page, c.Caption, 3);
        ASSERT_NE(s, nullptr);
        // The negative limit goes first and 0 second, so the mask has to move from 0 to -1 within
        // the test and a hook that ran only once would be caught. The value -1 has all bits set,
        // so as an AND mask it keeps everything, while 0 removes everything.
        TypeInto(env, c.Page, *s, "-0.2");
        EXPECT_EQ((p.Derived.*c.Mask)[2], 0);
        TypeInto(env, c.Page, *s, "0");
        EXPECT_EQ((p.Derived.*c.Mask)[2], -1);
        EXPECT_EQ(p.EditLock.load(), 0);
    }
}

TEST(EditorHooksFilter, TypePresetsSetThePolesAndConvertThemBothWays) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    const int lane = 3, l = lane - 1;
    mv::XParamCombo* type = Control<mv::XParamCombo>(f, mv::FilterPage, "Type", lane);
    mv::XParamSlider* pole2 = Control<mv::XParamSlider>(f, mv::FilterPage, "Pole2", lane);
    ASSERT_TRUE(type && pole2);
    // The five poles are separate fields of the patch, each with four lanes. Gathering the chosen
    // lane into an array allows a whole preset to be compared at once.
    auto poles = [&] {
        return std::array<float, 5>{p.FilterPole0[l], p.FilterPole1[l], p.FilterPole2[l], p.FilterPole3[l],
                                    p.FilterPole4[l]};
    };
    // The ASSERT returns from this lambda only, so an absent code leaves the previous type
    // selected and the comparison after it runs on the old poles.
    auto choose = [&](int32_t code) {
        const int i = IndexOfCode(*type, code);
        ASSERT_GE(i, 0) << code;
        type->SetIndex(i);
        env.pump();
    };
    choose(2); // LowPass2
    EXPECT_EQ(poles(), (std::array<float, 5>{0, 0, 1, 0, 0}));
    EXPECT_EQ(p.FilterPole1Init[l], 1.0f);
    choose(6); // HighPass2
    EXPECT_EQ(poles(), (std::array<float, 5>{1, -2, 1, 0, 0}));
    EXPECT_EQ(p.FilterPole1Init[l], 0.0f);
    EXPECT_FLOAT_EQ(pole2->Value, 1.0f) << "the slider shows the preset";
    choose(26); // HighPass1+AllPass3
    // Codes 258 and 257 load no fixed row: they transform the poles that are in the patch. The
    // poles of code 26 are kept here because the round trip has to end on them.
    const std::array<float, 5> before = poles();
    choose(258);
    // The terms are the poles 1, -4, 9, -10, 4 under binomial weights. The first result is their
    // plain sum, 0; the second is 4*1 + 3*(-4) + 2*9 - 10 = 0; the third is 6*1 + 3*(-4) + 9 = 3;
    // the fourth is 4*1 - 4 = 0; the last is the first pole, 1. The array comparison treats -0 and
    // 0 as equal.
    EXPECT_EQ(poles(),
              (std::array<float, 5>{-0.f + 1 - 4 + 9 - 10 + 4, 4 - 12 + 18 - 10, 6 - 12 + 9, 4 - 4, 1}));
    choose(257);
    // Exact equality is fair here, because small whole numbers and their sums have no rounding
    // error in a float.
    EXPECT_EQ(poles(), before) << "Calculate undoes Decalculate";
    // The undo list holds the poles from before the step.
    pole2->Undo();
    // Undoing the step made by code 257 brings back the third pole that code 258 had produced, 6 -
    // 12 + 9 = 3.
    EXPECT_FLOAT_EQ(p.FilterPole2[l], 6 - 12 + 9);
    // Every table type against its row; other codes leave the poles.
    std::array<float, 5> q{7, 7, 7, 7, 7};
    // The array starts at 7 throughout, so a refused code that still wrote something would show. A
    // code without a row returns false and must leave the array untouched.
    EXPECT_FALSE(mv::FilterTypePoles(27, q));
    EXPECT_FALSE(mv::FilterTypePoles(-1, q));
    EXPECT_EQ(q, (std::array<float, 5>{7, 7, 7, 7, 7}));
    EXPECT_TRUE(mv::FilterTypePoles(256, q));
    EXPECT_EQ(q, (std::array<float, 5>{1, 0, 0, 0, 0}));
    EXPECT_TRUE(mv::FilterTypePoles(17, q));
    EXPECT_EQ(q, (std::array<float, 5>{0, 0, 1.5f, -1.5f, 0}));
    EXPECT_TRUE(mv::FilterTypePoles(12, q));
    EXPECT_EQ(q, (std::array<float, 5>{-1, 3, -3, 2, 0}));
}

namespace {

// The lane-1 slider of `caption` whose registry name starts with `prefix`, and its page.
std::pair<int, mv::XParamSlider*> FindSlider(mv::TEditorForm& f, const std::string& prefix,
                                             const std::string& caption) {
    // Pages are searched in ascending order and the first match wins. The prefix singles out one
    // owner where several could have a slider of the same caption, as "Comb" does for "Tracking".
    // Without a match the page is -1, so the slider has to be checked before the page is used.
    for (int page = 0; page < mv::kEditorPages; ++page)
        for (const auto& m : f.PageControls[size_t(page)])
            if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View);
                s && s->Lane == 1 && s->Name.starts_with(prefix) && s->Name.ends_with("." + caption))
                return {page, s};
    return {-1, nullptr};
}

} // namespace

// A tracking typed into the window: its derived scale follows at once, but the sounding voice keeps
// its tracking until the part's renderer serves the editor's request (the editor's thread never
// touches a voice the audio thread renders), then holds what a new note of its key gets. A free
// voice is left as it was.
TEST(EditorHooksFilter, TrackingRetunesSoundingVoicesAtTheNextBlock) {
    // The Ratio lambdas capture nothing, so they convert to plain function pointers, and each row
    // reads the ratio of its own filter or comb from any voice.
    struct Row {
        const char* Prefix;
        const char* Caption;
        uint32_t Bit;
        float (*Ratio)(const mv::XVoice&);
    };
    const Row rows[] = {
        {"", "FilterBTracking", mv::kRetuneFilters,
         [](const mv::XVoice& v) { return v.MainFilter.Track.Ratio[0]; }},
        {"", "FilterATracking", mv::kRetuneFilters,
         [](const mv::XVoice& v) { return v.AuxFilter.Track.Ratio[0]; }},
        {"Comb", "Tracking", mv::kRetuneCombs, [](const mv::XVoice& v) { return v.Comb.Track.Ratio[0]; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Caption);
        // Each row builds its own editor, so no voice and no pending request carries over from the
        // row before.
        EditorEnv env;
        ASSERT_NE(env.form, nullptr);
        mv::TEditorForm& f = *env.form;
        mv::XPatch& p = *f.CurrentPatch();
        mvtest::EngineKit& kit = env.kit();
        kit.preparePart(1, true, false, 4, true);
        const auto [page, s] = FindSlider(f, row.Prefix, row.Caption);
        ASSERT_NE(s, nullptr);
        // The tracking is set to 1 before the note starts, which makes the ratio read below the
        // one that belongs to 1 and a real contrast to -1.
        TypeInto(env, page, *s, "1");
        kit.note(0, 84, 100, 0);
        kit.render();
        mv::XVoice* sounding = nullptr;
        mv::XVoice* free = nullptr;
        // LastVoice is inclusive and a slot may be empty. Each bound voice lands in one of the two
        // pointers, the last of its kind winning; the test needs one of each.
        for (int k = 0; k <= p.LastVoice; ++k) {
            if (!p.BoundVoices[k]) continue;
            (mv::VoiceIsFree(*p.BoundVoices[k]) ? free : sounding) = p.BoundVoices[k];
        }
        ASSERT_TRUE(sounding && free);
        const float one = row.Ratio(*sounding), freeBefore = row.Ratio(*free);

        TypeInto(env, page, *s, "-1");
        EXPECT_NE(p.Render.VoiceRequests.load() & row.Bit, 0u) << "the request is raised";
        // Exact comparison is intended: until a block is rendered the voice must hold the very
        // same number.
        EXPECT_EQ(row.Ratio(*sounding), one) << "the editor thread leaves the voice alone";
        kit.renderOnly();
        EXPECT_EQ(p.Render.VoiceRequests.load(), 0u) << "the renderer took the request";
        const float retuned = row.Ratio(*sounding);
        EXPECT_NE(retuned, one);
        // NaN compares unequal to everything, so the inequality above would accept it; this check
        // rules it out.
        EXPECT_TRUE(std::isfinite(retuned));
        EXPECT_EQ(row.Ratio(*free), freeBefore) << "a free voice is left";

        // The tracking a note started now takes.
        kit.send(0x80, 84, 0, 0);
        kit.render();
        // The same key is played again, so the fresh voice's ratio can be compared directly with
        // the retuned one.
        kit.note(0, 84, 100, 0);
        kit.render();
        const mv::XVoice* fresh = nullptr; // the newest note's voice
        // The released voice may still be sounding, so more than one voice can count as not free.
        // The greatest Age picks the note just started.
        for (int k = 0; k <= p.LastVoice; ++k)
            if (const mv::XVoice* v = p.BoundVoices[k];
                v && !mv::VoiceIsFree(*v) && (!fresh || v->Age > fresh->Age))
                fresh = v;
        ASSERT_NE(fresh, nullptr);
        EXPECT_FLOAT_EQ(row.Ratio(*fresh), retuned);
    }
}

// Random records, every hook of the family with random lanes: the companions equal the
// preparation's. Values include NaN, infinities and both zero signs.
TEST(EditorHooksFilter, RandomEditsLeaveTheCompanionsAFullPreparationComputes) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    // The fixed seed makes the generator repeat its sequence, so a failing round can be
    // reproduced.
    std::mt19937 rng(39);
    const float specials[] = {0.0f,  -0.0f, std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY,
                              -1.0f, 1e-30f};
    auto value = [&] {
        // About one value in four is a special one; the others are spread over -3 to 3.
        if (rng() % 4 == 0) return specials[rng() % std::size(specials)];
        return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
    };
    float(mv::XPatch::*const floats[])[4] = {&mv::XPatch::AuxFilterRange,
                                             &mv::XPatch::FilterRange,
                                             &mv::XPatch::CombRange,
                                             &mv::XPatch::AuxFilterTracking,
                                             &mv::XPatch::FilterTracking,
                                             &mv::XPatch::AuxFilterReso12,
                                             &mv::XPatch::AuxFilterReso24,
                                             &mv::XPatch::FilterNormalize,
                                             &mv::XPatch::AmplifierPan,
                                             &mv::XPatch::AuxFilterTune,
                                             &mv::XPatch::FilterTune,
                                             &mv::XPatch::FilterLimiter,
                                             &mv::XPatch::CombFeedbackCurveLimit,
                                             &mv::XPatch::AuxFilterFeedback12CurveLimit,
                                             &mv::XPatch::AuxFilterFeedback24CurveLimit,
                                             &mv::XPatch::FilterFeedbackCurveLimit,
                                             &mv::XPatch::DriverCurveLimit,
                                             &mv::XPatch::ShaperCurveLimit,
                                             &mv::XPatch::CompressorCurveLimit};
    // The list has a single id for the two Reso fields, one for the two Tune fields and one for
    // the two filter Tracking fields, yet the companions of both members of each pair are compared
    // below.
    const mv::XHookId hooks[] = {
        mv::XHookId::AuxFilterRangeChanged,     mv::XHookId::FilterRangeChanged,
        mv::XHookId::CombRangeChanged,          mv::XHookId::FilterTrackingChanged,
        mv::XHookId::AuxFilterResoChanged,      mv::XHookId::NormalizeChanged,
        mv::XHookId::AmplifierPanChanged,       mv::XHookId::FilterTuneChanged,
        mv::XHookId::MorphLimiterChanged,       mv::XHookId::CombCurveChanged,
        mv::XHookId::AuxFeedback12CurveChanged, mv::XHookId::AuxFeedback24CurveChanged,
        mv::XHookId::FeedbackCurveChanged,      mv::XHookId::DriveCurveChanged,
        mv::XHookId::ShaperCurveChanged,        mv::XHookId::CompressorCurveChanged,
        mv::XHookId::AuxFilterNegativeChanged,  mv::XHookId::FilterNegativeChanged,
        mv::XHookId::CombTrackingChanged};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Edit every field of a random lane, as a control would, and run the field's hook.
        for (int edit = 0; edit < 40; ++edit) {
            const int lane = int(rng() % 4) + 1;
            // The fields are written straight into the record and all of them before any hook
            // runs, so every hook sees the lane's final values, whatever its place in the list.
            for (auto field : floats) (p.*field)[lane - 1] = value();
            // The two values differ only in the sign bit: -1 has it set and 0x7FFFFFFF has it
            // clear.
            p.AuxFilterNegative[lane - 1] = rng() % 2 ? -1 : 0x7FFFFFFF;
            p.FilterNegative[lane - 1] = rng() % 2 ? -1 : 0x7FFFFFFF;
            for (mv::XHookId id : hooks) {
                mv::XHookFn fn = mv::FindHook(id);
                ASSERT_NE(fn, nullptr) << mv::HookName(id);
                // The three null pointers mean that these hooks have to work from the form and the
                // lane alone, without a control that sent the edit.
                mv::XHookCall call{f, nullptr, nullptr, nullptr, lane};
                fn(call);
            }
        }
        // What the preparation makes of the same record (the rate preparation holds the morph
        // limiter).
        const auto kept = std::make_unique<mv::XPatchDerived>(p.Derived);
        // The copy has to be taken before ApplyPatchEdit, because the preparation writes into the
        // same p.Derived. From here on, edited holds what the hooks left and d what the
        // preparation computed.
        const mv::XPatchDerived& edited = *kept;
        f.ApplyPatchEdit(
            false, [&p] { mv::PrepareSampleRates(p); }, 0, 0);
        const mv::XPatchDerived& d = p.Derived;
        // Bits are compared instead of values. With ==, a NaN would differ from an identical NaN,
        // and -0 would pass for 0. The array references keep the length of four in the type.
        auto same = [](const float(&a)[4], const float(&b)[4], const char* what) {
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(std::memcmp(&a[l], &b[l], 4), 0)
                    << what << " lane " << l + 1 << ": " << a[l] << " vs " << b[l];
        };
        auto sameMask = [](const int32_t(&a)[4], const int32_t(&b)[4], const char* what) {
            for (int l = 0; l < 4; ++l) EXPECT_EQ(a[l], b[l]) << what << " lane " << l + 1;
        };
        same(edited.AuxFilterRangeRel, d.AuxFilterRangeRel, "AuxFilterRangeRel");
        same(edited.AuxFilterRangeAbs, d.AuxFilterRangeAbs, "AuxFilterRangeAbs");
        same(edited.FilterRangeRel, d.FilterRangeRel, "FilterRangeRel");
        same(edited.FilterRangeAbs, d.FilterRangeAbs, "FilterRangeAbs");
        same(edited.CombRangeRel, d.CombRangeRel, "CombRangeRel");
        same(edited.CombRangeAbs, d.CombRangeAbs, "CombRangeAbs");
        same(edited.AuxFilterTrackingScale, d.AuxFilterTrackingScale, "AuxFilterTrackingScale");
        same(edited.FilterTrackingScale, d.FilterTrackingScale, "FilterTrackingScale");
        same(edited.CombTrackingScale, d.CombTrackingScale, "CombTrackingScale");
        same(edited.AuxFilterReso12x4, d.AuxFilterReso12x4, "AuxFilterReso12x4");
        same(edited.AuxFilterReso24x4, d.AuxFilterReso24x4, "AuxFilterReso24x4");
        same(edited.AuxFilterLowerClamp, d.AuxFilterLowerClamp, "AuxFilterLowerClamp");
        same(edited.FilterLowerClamp, d.FilterLowerClamp, "FilterLowerClamp");
        same(edited.PanValue, d.PanValue, "PanValue");
        same(edited.AuxFilterTuneScale, d.AuxFilterTuneScale, "AuxFilterTuneScale");
        same(edited.FilterTuneScale, d.FilterTuneScale, "FilterTuneScale");
        same(edited.MorphLimiter, d.MorphLimiter, "MorphLimiter");
        // The masks are integers, so ordinary equality already compares every bit.
        sameMask(edited.FilterNormalizeMask, d.FilterNormalizeMask, "FilterNormalizeMask");
        sameMask(edited.CombFeedbackCurveMask, d.CombFeedbackCurveMask, "CombFeedbackCurveMask");
        sameMask(edited.AuxFilterFeedback12CurveMask, d.AuxFilterFeedback12CurveMask, "Feedback12CurveMask");
        sameMask(edited.AuxFilterFeedback24CurveMask, d.AuxFilterFeedback24CurveMask, "Feedback24CurveMask");
        sameMask(edited.FilterFeedbackCurveMask, d.FilterFeedbackCurveMask, "FilterFeedbackCurveMask");
        sameMask(edited.DriverCurveMask, d.DriverCurveMask, "DriverCurveMask");
        sameMask(edited.ShaperCurveMask, d.ShaperCurveMask, "ShaperCurveMask");
        sameMask(edited.CompressorCurveMask, d.CompressorCurveMask, "CompressorCurveMask");
    }
}

} // namespace
