// The special-modulation hooks of the matrix pages: the modifier chain an operation selects, the
// MIDI-modulation period, the matrix groups the audio-rate and fast stages run, and after random
// edits through every hook of the family the values a full preparation computes.
#include "engine/core/XMulti.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "gui/XParamCombo.h"
#include "tests/engine/editor/support/EditorTestKit.h"
#include "tests/engine/editor/support/SoundingEditor.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

using edtest::EditorEnv;

// Runs one hook directly, with the three pointers of the call left null, so it has just the form
// and a one-based lane to work from. The assertion returns from this helper alone: on a missing
// hook the calling test records the failure and carries on with its own checks.
void RunHook(mv::TEditorForm& f, mv::XHookId id, int lane = 1) {
    mv::XHookFn fn = mv::FindHook(id);
    ASSERT_NE(fn, nullptr) << mv::HookName(id);
    mv::XHookCall call{f, nullptr, nullptr, nullptr, lane};
    fn(call);
}

// Choosing the volume source on Patch/FX moves the level source of the sounding voices at once,
// under the part's lock, to the cell a fresh binding of the same source gives; controllers are
// stored as negative ids.
TEST(EditorHooksMod, VolumeSourceRebindsTheSoundingVoices) {
    edtest::SoundingEditor e;
    mv::TEditorForm& f = *e.env.form;
    mv::XParamCombo* source = nullptr;
    // The combo is found by the byte offset of the patch field it edits, so the test does not
    // depend on captions or on the order of the controls.
    for (const auto& m : f.PageControls[size_t(mv::PatchPage)])
        if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View);
            c && c->Offset == int32_t(offsetof(mv::XPatch, VolumeModSource)))
            source = c;
    ASSERT_NE(source, nullptr);
    // LastVoice is an inclusive index, and a slot up to it may be null or hold a free voice. Both
    // kinds are skipped, so the list has just the voices whose level source can be heard to move.
    std::vector<mv::XVoice*> sounding;
    for (int k = 0; k <= e.p.LastVoice; ++k)
        if (mv::XVoice* v = e.p.BoundVoices[k]; v && !mv::VoiceIsFree(*v)) sounding.push_back(v);
    ASSERT_EQ(sounding.size(), 2u);
    ASSERT_EQ(e.p.VolumeModSource, 65535) << "the fixture's voices start at the constant level";
    // Chosen code, stored id; each source reads a cell other than the one before.
    const std::pair<int32_t, int32_t> choices[] = {{700, -60}, {0, 0}, {3, 3}, {12, 12}, {65535, 65535}};
    for (const auto& [code, stored] : choices) {
        SCOPED_TRACE(code);
        // Kept for the comparison after the choice. It works because neighbouring rows of the
        // table read different cells; two equal sources in a row would fail that check.
        const float* before = sounding[0]->VolumeSource;
        const int locks = e.locks;
        source->SetValue(code);
        EXPECT_EQ(e.p.VolumeModSource, stored);
        EXPECT_GT(e.locks, locks) << "the pointers move with the part locked";
        for (mv::XVoice* v : sounding) {
            // The hook's pointer has to be saved before the fresh binding, which writes the same
            // field. Read afterwards, the field would be compared with itself and the check would
            // prove nothing.
            const float* bound = v->VolumeSource;
            mv::BindVoiceModulation(v, &e.p, e.p.Globals);
            EXPECT_EQ(bound, v->VolumeSource) << "the voice reads the chosen source";
        }
        EXPECT_NE(sounding[0]->VolumeSource, before);
        // Reads the stored id back through the combo, which tests the reverse mapping: the stored
        // -60 must show as code 700 again.
        source->ReadFromData();
        EXPECT_EQ(source->Value, code) << "the combo shows the code again";
    }
    e.env.kit().render();
    for (float x : e.env.kit().out(0)) ASSERT_TRUE(std::isfinite(x));
}

// The Edit/Mod destinations: a row's name follows its target, and the drain walks the rows up to
// the highest one with a first or second target, which every choice keeps current.
TEST(EditorHooksMod, EditMatrixDestinationsNameTheirTargetsAndCountTheRowsInUse) {
    EditorEnv env(edtest::kMultiEngine);
    ASSERT_NE(env.form, nullptr);
    edtest::SliderPage page(env); // "Test.Level", registered after the destination lists were built
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    // Finds the destination combo of a row from the address of its target field. Rows count from
    // one and targets are four bytes each, so row 5 lies 16 bytes past the start of its array.
    // Returns null when the page has no such control.
    auto destination = [&](int row, bool second) -> mv::XParamCombo* {
        const int32_t offset =
            int32_t(second ? offsetof(mv::XPatch, EditModTarget2) : offsetof(mv::XPatch, EditModTarget)) +
            4 * (row - 1);
        for (const auto& m : f.PageControls[size_t(mv::EditModPage)])
            if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View); c && c->Offset == offset) return c;
        return nullptr;
    };
    mv::XParamCombo* first = destination(1, false);
    ASSERT_NE(first, nullptr);
    ASSERT_GT(first->Combo->Items.size(), 3u);
    const int32_t a = first->Combo->Items[1].Value, b = first->Combo->Items[2].Value;
    ASSERT_GT(a, 1);
    ASSERT_GT(b, 1);
    // A stored target is a registry index plus one, so target 1 names entry 0 and zero means no
    // target, for which the row's name must be empty.
    const mv::ParamTable entries = env.editor->Registry.Entries();
    ASSERT_EQ(p.Derived.EditModRows, 0);
    // The steps build on each other, so their order matters. Rows 5 and 12 are set; clearing 12
    // must fall back to 5, not to 11. Setting row 3 leaves the count at 5, clearing 5 drops it to
    // 3, and clearing 3 empties the matrix. Row 16 then takes it from 0 to 16 and back through its
    // second target alone.
    const struct {
        int Row;
        bool Second;
        int32_t Target;
        int32_t RowsInUse;
    } steps[] = {
        {5, false, a, 5}, {12, true, b, 12}, {12, true, 0, 5},  {3, false, b, 5},
        {5, false, 0, 3}, {3, false, 0, 0},  {16, true, a, 16}, {16, true, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.Row) + (s.Second ? " second" : " first") + " " +
                     std::to_string(s.Target));
        mv::XParamCombo* c = destination(s.Row, s.Second);
        ASSERT_NE(c, nullptr);
        c->SetValue(s.Target);
        EXPECT_EQ((s.Second ? p.EditModTarget2 : p.EditModTarget)[s.Row - 1], s.Target);
        EXPECT_EQ(p.Derived.EditModRows, s.RowsInUse);
        const std::string_view name = (s.Second ? p.EditModDest2 : p.EditModDest)[s.Row - 1].View();
        EXPECT_EQ(name, s.Target ? entries[size_t(s.Target - 1)].Name : std::string()) << "the name follows";
    }
    // A row set in the window drives its parameter from the controller it follows.
    const int32_t source = 8; // controller cell 7
    // Index 9 is row 10. Full amount with zero offset and shift passes the controller through
    // unchanged, so 0.3 is expected to reach the slider as 30.
    p.EditModSource[9] = source;
    p.EditModAmount[9] = 1.0f;
    p.EditModOffset[9] = 0.0f;
    p.EditModShift[9] = 0.0f;
    destination(10, false)->SetValue(page.index + 1);
    EXPECT_EQ(p.Derived.EditModRows, 10);
    EXPECT_EQ(p.EditModDest[9].View(), "Test.Level");
    // The value goes into the cell before the event is queued, because the event names only the
    // cell's index and carries no value of its own.
    p.ControllerValues[source - 1] = 0.3f;
    mv::QueueControlEvent(p, source - 1);
    env.advance(30);
    EXPECT_NEAR(page.slider->Value, 30.0f, 1e-3);
    // A full preparation (as after a load) counts the same rows.
    mv::PreparePatch(p);
    EXPECT_EQ(p.Derived.EditModRows, 10);
}

// The highest lane with a nonzero operation picks the chain, whatever the lanes below hold: {0, 3,
// 0, 0} gives chain 2 though lane 1 is empty, and four zeros give the empty routine. The first
// case goes through the combo, the others write the patch and call the hook.
TEST(EditorHooksMod, ModifierOperationsChooseTheChainOfTheHighestLaneInUse) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    // Operation of lane 3 chosen in the window, lane 1 set: chain 3.
    mv::XParamCombo* op3 = nullptr;
    for (const auto& m : f.PageControls[size_t(mv::SpecModPage)])
        if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View);
            c && c->Offset == int32_t(offsetof(mv::XPatch, ModifierOperation) + 8))
            op3 = c;
    ASSERT_NE(op3, nullptr);
    // A leftover operation in lane 4 would outrank lane 3 and select chain 4, so the lanes are
    // cleared first.
    for (int l = 0; l < 4; ++l) p.ModifierOperation[l] = 0;
    p.ModifierOperation[0] = 2;
    int item = -1;
    // SetIndex takes a position in the list, not a stored value, so the item holding operation 5
    // is looked up first.
    for (size_t i = 0; i < op3->Combo->Items.size(); ++i)
        if (op3->Combo->Items[i].Value == 5) item = int(i);
    ASSERT_GE(item, 0);
    op3->SetIndex(item);
    env.pump();
    EXPECT_EQ(p.ModifierOperation[2], 5);
    EXPECT_EQ(p.DspSlots.Modifiers, mv::Routine(mv::XRoutine::ModifierChain3));
    EXPECT_EQ(p.DspSlots.ModifierOps[2], mv::ModifierOp(5));
    // The slot alone is not enough: the voice plan keeps its own list of routines, and a plan that
    // was not rebuilt would still hold the previous chain.
    bool planned = false;
    for (int i = 0; i < p.VoicePlan.HeadCount; ++i)
        planned |= p.VoicePlan.Head[i] == mv::Routine(mv::XRoutine::ModifierChain3);
    EXPECT_TRUE(planned) << "the voices call the chain";
    // Table: operations per lane, the chain.
    const std::pair<std::array<int32_t, 4>, mv::XRoutine> chains[] = {
        {{1, 0, 0, 0}, mv::XRoutine::ModifierChain1},
        {{0, 3, 0, 0}, mv::XRoutine::ModifierChain2},
        {{0, 0, 0, 25}, mv::XRoutine::ModifierChain4},
        {{99, 0, 0, 0}, mv::XRoutine::ModifierChain1}, // an unknown operation still counts as set
    };
    for (const auto& [ops, chain] : chains) {
        for (int l = 0; l < 4; ++l) p.ModifierOperation[l] = ops[size_t(l)];
        RunHook(f, mv::XHookId::ModifierOperationChanged);
        EXPECT_EQ(p.DspSlots.Modifiers, mv::Routine(chain));
        EXPECT_EQ(p.DspSlots.ModifierOps[0], mv::ModifierOp(ops[0]));
    }
    for (int l = 0; l < 4; ++l) p.ModifierOperation[l] = 0;
    RunHook(f, mv::XHookId::ModifierOperationChanged);
    EXPECT_EQ(p.DspSlots.Modifiers, mv::EmptyVoiceRoutine);
    // The lock count must be back at zero once the hooks have run; a hook that left it raised
    // would show here.
    EXPECT_EQ(p.EditLock.load(), 0);
}

TEST(EditorHooksMod, MidiModRateAndMatrixExtents) {
    EditorEnv env("", "", nullptr, 96, "");
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    // Since the step is the sample count divided by the rate, dividing the count by the step
    // recovers the rate. A zero step yields 0 and fails the next assertion instead of dividing by
    // zero.
    const float rate =
        p.Derived.MidiModStep > 0 ? float(p.Derived.MidiModSamples) / p.Derived.MidiModStep : 0;
    ASSERT_GT(rate, 0.0f);
    // Codes 1 and 2 choose their own periods; codes outside 0 to 2, here 7 and -1, fall back to
    // the period of code 0.
    const std::pair<int32_t, double> periods[] = {{0, 0.003}, {1, 0.01}, {2, 0.001}, {7, 0.003}, {-1, 0.003}};
    for (auto [code, period] : periods) {
        p.MidiModRate = code;
        RunHook(f, mv::XHookId::MidiModRateChanged);
        // The count is truncated, and the step is then derived from the whole count, not from the
        // nominal period. At a rate of 44100, for example, code 2 would give 44 samples and a step
        // of 44/44100, slightly below 0.001.
        const auto samples = int32_t(std::trunc(double(rate) * period));
        EXPECT_EQ(p.Derived.MidiModSamples, samples) << code;
        EXPECT_EQ(p.Render.MidiModPeriod, samples);
        EXPECT_FLOAT_EQ(p.Derived.MidiModStep, float(samples) / rate);
    }
    // Row 3 the last group in use: the audio-rate and fast stages never run past it.
    for (int r = 0; r < 8; ++r)
        for (int l = 0; l < 4; ++l) p.ModDest[r][l] = 0;
    p.ModDest[2][1] = 5;
    // The group count is derived here from the highest row with a destination, index 2 and so 3
    // groups. The two matrix hooks below cap against it, so it must be current before they run.
    f.ApplyPatchEdit(false, {}, 0, 0);
    ASSERT_EQ(p.Derived.ModGroupCount, 3);
    // Both requests are capped at the 3 groups in use and negative ones give 0. The audio value
    // 0x82 yields 2 rather than 3, so its 0x80 bit does not count towards the number, while 0xFF
    // still leaves enough to reach the cap.
    const std::tuple<int32_t, int32_t, int32_t, int32_t> extents[] = {
        {5, 5, 3, 3}, {2, 1, 2, 1}, {0, 0, 0, 0}, {0x82, -4, 2, 0}, {0xFF, INT32_MAX, 3, 3}};
    for (auto [audio, fast, audioGroups, fastGroups] : extents) {
        p.AudioModMatrix = audio, p.FastModMatrix = fast;
        RunHook(f, mv::XHookId::AudioMatrixChanged);
        RunHook(f, mv::XHookId::FastMatrixChanged);
        EXPECT_EQ(p.Derived.ModAudioGroups, audioGroups) << audio;
        EXPECT_EQ(p.Derived.ModFastGroups, fastGroups) << fast;
    }
}

// Checks that updating piece by piece through the hooks ends in the same state as deriving
// everything at once. Both work from the same patch fields, so a difference points to a hook that
// missed a dependency or computes differently.
TEST(EditorHooksMod, RandomEditsLeaveTheValuesAFullPreparationComputes) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    // The fixed seed makes the edits repeat from run to run, so a failing round can be reproduced.
    std::mt19937 rng(224);
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), INFINITY, -1.0f, 1e-30f};
    const mv::XHookId hooks[] = {mv::XHookId::SyncModDestChanged,       mv::XHookId::SyncModSourceChanged,
                                 mv::XHookId::TransModSourceChanged,    mv::XHookId::TransModFilterChanged,
                                 mv::XHookId::ModifierOperationChanged, mv::XHookId::AudioMatrixChanged,
                                 mv::XHookId::FastMatrixChanged,        mv::XHookId::MidiModRateChanged};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The matrix extents depend on the groups in use, which a route edit prepares first.
        for (int r = 0; r < 8; ++r) p.ModDest[r][rng() % 4] = rng() % 3 ? 0 : 1 + int32_t(rng() % 50);
        p.ControlRate = int32_t(rng() % 3) * 8;
        f.ApplyPatchEdit(false, {}, 0, 0);
        for (int edit = 0; edit < 16; ++edit) {
            // Hooks take the lane counted from one, the patch arrays from zero.
            const int lane = int(rng() % 4) + 1, l = lane - 1;
            p.SyncModDest[l] = rng() % 2 ? 0 : 1 + int32_t(rng() % 30);
            // The draw is cast to signed before the subtraction, giving -20 to 279. Subtracting in
            // the generator's unsigned type would wrap instead of going negative.
            p.SyncModSource[l] = int32_t(rng() % 300) - 20;
            p.TransModSource[l] = rng() % 2 ? 0 : 1 + int32_t(rng() % 100);
            // One draw in four takes a special value such as NaN, infinity or negative zero; the
            // rest lie between -1 and 40.
            p.TransModFilter[l] = rng() % 4 ? std::uniform_real_distribution<float>(-1.0f, 40.0f)(rng)
                                            : specials[rng() % std::size(specials)];
            p.ModifierOperation[l] = int32_t(rng() % 30) - 2;
            p.AudioModMatrix = int32_t(rng() % 300) - 20;
            p.FastModMatrix = int32_t(rng() % 12) - 2;
            p.MidiModRate = int32_t(rng() % 5) - 1;
            for (mv::XHookId id : hooks) RunHook(f, id, lane);
        }
        // The hooks' results must be copied before the full preparation, which overwrites them in
        // place. The bias values and the routine slots lie outside the derived block and need
        // copies of their own.
        const auto kept = std::make_unique<mv::XPatchDerived>(p.Derived);
        const mv::XPatchDerived& e = *kept;
        float bias[4];
        std::memcpy(bias, p.SyncModBias, sizeof bias);
        const mv::XDspSlots slots = p.DspSlots;
        f.ApplyPatchEdit(false, {}, 0, 0);
        const mv::XPatchDerived& d = p.Derived;
        // Compares bits rather than values: a NaN coefficient would never equal itself, and 0.0
        // and -0.0 would pass as the same.
        EXPECT_EQ(std::memcmp(e.TransModCoeff, d.TransModCoeff, sizeof d.TransModCoeff), 0);
        EXPECT_EQ(std::memcmp(bias, p.SyncModBias, sizeof bias), 0);
        EXPECT_EQ(e.SyncModActive, d.SyncModActive);
        EXPECT_EQ(e.TransModActive, d.TransModActive);
        EXPECT_EQ(e.ModAudioGroups, d.ModAudioGroups);
        EXPECT_EQ(e.ModFastGroups, d.ModFastGroups);
        EXPECT_EQ(e.MidiModSamples, d.MidiModSamples);
        EXPECT_EQ(e.MidiModStep, d.MidiModStep);
        EXPECT_EQ(slots.Modifiers, p.DspSlots.Modifiers);
        for (int l = 0; l < 4; ++l) EXPECT_EQ(slots.ModifierOps[l], p.DspSlots.ModifierOps[l]);
    }
}

} // namespace
