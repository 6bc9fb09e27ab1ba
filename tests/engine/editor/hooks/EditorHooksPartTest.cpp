// The part's channel and voice count as the Voice column and the multi editor change them: every
// change of the count under the part lock and held to the voices the pool has, the trims of the
// part that changed, the MonoMode cycle both ways and the channel selector.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/editor/form/EditorPartLock.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using edtest::EditorEnv;
using namespace mv;

// Counts the part locks the form takes (each lock reads the clock once at its start).
struct LockCounter {
    explicit LockCounter(TEditorForm& form) : form_(form) {
        form.LockWait.NowNs = [this] {
            ++Locks;
            return int64_t(0);
        };
    }
    ~LockCounter() { form_.LockWait.NowNs = nullptr; }
    int Locks = 0;

private:
    TEditorForm& form_;
};

// The Polyphony slider of the Voice column: each change of the count locks; the same count does
// not; the count is held to 0 .. the voices the part and its partner's spare give.
TEST(EditorHooksPart, PolyphonyLocksEveryCountChangeAndHoldsTheCount) {
    EditorEnv env(edtest::kMultiEngine);
    TEditorForm& form = *env.form;
    XMulti& part = *form.CurrentPart();
    XPatch& p = *part.Patch;
    XParamSlider* slider = form.PolyphonySlider;
    ASSERT_NE(slider, nullptr);
    // Part 5 lends part 1 its spare voices.
    XMulti& partner = *env.synth().Parts[4];
    SetPartPolyphony(form, partner, 4);
    ASSERT_EQ(partner.Patch->LastVoice, 3);
    const int32_t available = AvailablePartVoices(part);
    EXPECT_EQ(available, 16 + 12);
    const struct {
        int32_t From, To, Last;
        bool Locks;
    } rows[] = {
        {8, 8, 7, false},
        {8, 4, 3, true},
        {4, 8, 7, true},
        {12, 20, 19, true},
        {20, 12, 11, true},
        {20, 20, 19, false},
        {8, 500, available - 1, true},
        {8, -3, -1, true},
        {0, 1, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.From) + " -> " + std::to_string(r.To));
        SetPartPolyphony(form, part, r.From);
        ASSERT_EQ(p.LastVoice, r.From - 1);
        LockCounter counter(form);
        slider->SetValueWrite(false, true, float(r.To), 0);
        EXPECT_EQ(p.LastVoice, r.Last);
        EXPECT_EQ(p.LastVoiceCopy, r.Last);
        EXPECT_EQ(counter.Locks > 0, r.Locks);
        EXPECT_EQ(p.EditLock.load(), 0);
        for (int k = 0; k <= r.Last; ++k) EXPECT_NE(p.BoundVoices[k], nullptr) << k;
        slider->ReadFromData();
        EXPECT_EQ(slider->Value, float(r.Last + 1)) << "the slider shows the count as it stands";
        ASSERT_NE(slider->Slider.get(), nullptr);
        EXPECT_EQ(slider->Slider->Max, double(AvailablePartVoices(part)))
            << "its range is what the pool gives";
    }
}

// The multi editor changes another part: that part's voices take that part's trims (voices past
// 16 repeat slots 0..15); the shown part's voices keep theirs.
TEST(EditorHooksPart, PolyphonyOfAnotherPartTrimsThatPart) {
    EditorEnv env(edtest::kMultiEngine);
    TEditorForm& form = *env.form;
    XMulti& shown = *form.CurrentPart();
    XMulti& other = *env.synth().Parts[1];
    // Both parts hold their voices already: only the trim copy can bring them the new trims.
    SetPartPolyphony(form, shown, 4);
    SetPartPolyphony(form, other, 21);
    env.kit().render();
    for (int k = 0; k < 16; ++k) {
        shown.Patch->Trimmers[k][0] = -0.5f;
        other.Patch->Trimmers[k][0] = 0.01f * float(k + 1);
        other.Patch->Trimmers[k][1] = -0.02f * float(k + 1);
        other.Patch->Trimmers[k][5] = 0.03f * float(k + 1);
    }
    ASSERT_NE(form.CurrentPart(), &other);
    SetPartPolyphony(form, other, 20);
    ASSERT_EQ(other.Patch->LastVoice, 19);
    // Part 2 renders on a worker engine, which serves the request at a frame of its own, ahead of
    // or behind the blocks rendered here: read its voices with the part held, once it has.
    PartLockWait wait;
    wait.LimitNs = 60'000'000'000;
    auto trimmed = [&] {
        for (int k = 0; k <= 19; ++k)
            if (other.Patch->BoundVoices[k]->VoiceDetune1 != 0.01f * float(k % 16 + 1)) return false;
        return true;
    };
    for (int b = 0; b < 500; ++b) {
        env.kit().render();
        ASSERT_TRUE(TryLockPartEngine(env.synth(), 2, wait));
        const bool done = trimmed();
        env.synth().UnlockPartEngine(2);
        if (done) break;
    }
    ASSERT_TRUE(TryLockPartEngine(env.synth(), 2, wait));
    for (int k = 0; k <= 19; ++k) {
        SCOPED_TRACE(k);
        const XVoice& v = *other.Patch->BoundVoices[k];
        EXPECT_FLOAT_EQ(v.VoiceDetune1, 0.01f * float(k % 16 + 1));
        EXPECT_FLOAT_EQ(v.VoiceDetune2, -0.02f * float(k % 16 + 1));
        EXPECT_FLOAT_EQ(v.TrimMod[3], 0.03f * float(k % 16 + 1));
    }
    env.synth().UnlockPartEngine(2);
    SetPartPolyphony(form, shown, 4);
    env.kit().render();
    for (int k = 0; k <= 3; ++k) EXPECT_FLOAT_EQ(shown.Patch->BoundVoices[k]->VoiceDetune1, -0.5f);

    // A trim slider of the shown part reaches its voices at the next frame.
    shown.Patch->Trimmers[2][0] = 0.75f;
    XHookCall call{form, nullptr, nullptr, nullptr, 1};
    FindHook(XHookId::VoiceModChanged)(call);
    env.kit().render();
    EXPECT_FLOAT_EQ(shown.Patch->BoundVoices[2]->VoiceDetune1, 0.75f);
    EXPECT_FLOAT_EQ(shown.Patch->BoundVoices[1]->VoiceDetune1, -0.5f);
}

// The patch keeps its own count only with PatchPoly (1) and PatchMono (-2); then the part is
// marked modified.
TEST(EditorHooksPart, PolyphonyStoredByMonoMode) {
    EditorEnv env(edtest::kMultiEngine);
    TEditorForm& form = *env.form;
    XMulti& part = *form.CurrentPart();
    XPatch& p = *part.Patch;
    const struct {
        int32_t Mode, Stored;
        bool Modified;
    } rows[] = {{0, 0, false}, {-1, 0, false}, {1, 6, true}, {-2, 6, true}, {7, 6, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Mode);
        p.MonoMode = r.Mode;
        p.Polyphony = 99;
        part.Modified = false;
        form.PolyphonySlider->SetValueWrite(false, true, 6, 0);
        EXPECT_EQ(p.Polyphony, r.Stored);
        EXPECT_EQ(part.Modified, r.Modified);
    }
}

// The MonoMode button's cycle over whole rounds both ways, with its caption and down state.
TEST(EditorHooksPart, MonoModeCyclesBothWays) {
    EditorEnv env(edtest::kMultiEngine);
    TEditorForm& form = *env.form;
    XPatch& p = *form.CurrentPatch();
    XParamButton* button = form.MonoModeButton;
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(form.ShownPage, PatchPage);
    env.clickButton(PatchPage); // view 1
    ASSERT_TRUE(button->visible()) << "view " << form.PageView;
    auto click = [&](ui::MouseButton b) {
        env.backend->click(form, button->toForm({3, 3}), b);
        env.pump();
        env.advance(600); // no double click
    };
    const struct {
        ui::MouseButton Button;
        int32_t Mode;
        const char* Caption;
        bool Down;
    } steps[] = {
        {ui::MouseButton::Left, -1, "MonoMode", true},   {ui::MouseButton::Left, 1, "PatchPoly", false},
        {ui::MouseButton::Left, -2, "PatchMono", true},  {ui::MouseButton::Left, 0, "MonoMode", false},
        {ui::MouseButton::Right, -2, "PatchMono", true}, {ui::MouseButton::Right, 1, "PatchPoly", false},
        {ui::MouseButton::Right, -1, "MonoMode", true},  {ui::MouseButton::Right, 0, "MonoMode", false},
    };
    p.MonoMode = 0;
    button->ReadFromData();
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        click(s.Button);
        EXPECT_EQ(p.MonoMode, s.Mode);
        EXPECT_EQ(button->Caption, s.Caption);
        EXPECT_EQ(button->Down, s.Down);
        EXPECT_EQ(p.Polyphony, s.Mode == 0 || s.Mode == -1 ? 0 : p.LastVoice + 1);
        EXPECT_EQ(form.CurrentPart()->ChannelMono, p.MonoMode < 0 || p.UnisonoVoices >= p.LastVoice);
    }
    // Any other value: a left click gives 0, a right click -2.
    p.MonoMode = 5;
    click(ui::MouseButton::Left);
    EXPECT_EQ(p.MonoMode, 0);
    p.MonoMode = 5;
    click(ui::MouseButton::Right);
    EXPECT_EQ(p.MonoMode, -2);
}

// The Channel selector shows the part id and sets it; PathChannel offsets each lane from it.
TEST(EditorHooksPart, ChannelSelectorSetsThePartsChannels) {
    EditorEnv env(edtest::kMultiEngine);
    TEditorForm& form = *env.form;
    XMulti& part = *form.CurrentPart();
    XParamCombo* channel = nullptr;
    for (const auto& m : form.PageControls[size_t(PatchPage)])
        if (auto* c = dynamic_cast<XParamCombo*>(m.View); c && c->Name == "Channel") channel = c;
    ASSERT_NE(channel, nullptr);
    part.PartId = 0x0C;
    channel->ReadFromData();
    EXPECT_EQ(channel->Value, 0x0C) << "channel 13";
    channel->SetValue(5);
    EXPECT_EQ(part.PartId, 5);
    part.Patch->Channel[2] = 3;
    XHookCall call{form, nullptr, nullptr, nullptr, 3};
    FindHook(XHookId::PathChannelChanged)(call);
    EXPECT_EQ(part.Channels[0], 5 + part.Patch->Channel[0]);
    EXPECT_EQ(part.Channels[2], 8);
    channel->SetValue(14);
    EXPECT_EQ(part.Channels[2], (14 + 3) & 15) << "the channel wraps within the port";
    channel->SetValue(255);
    EXPECT_EQ(part.PartId, 255);
}

// The "Modules" header clears the part selectors the load meter lit.
TEST(EditorHooksPart, ModulesHeaderClearsLitPartSelectors) {
    EditorEnv env(edtest::kMultiEngine);
    TEditorForm& form = *env.form;
    ASSERT_NE(form.ModulesHeader, nullptr);
    env.clickButton(OscPage);
    ASSERT_TRUE(form.ModulesHeader->visible());
    for (int32_t slot = Part1Page; slot <= Part4Page; ++slot)
        if (form.PageButtons[size_t(slot)]) form.PageButtons[size_t(slot)]->Lit = slot != Part3Page;
    env.backend->click(form, form.ModulesHeader->toForm({5, 3}));
    env.pump();
    for (int32_t slot = Part1Page; slot <= Part4Page; ++slot) {
        if (form.PageButtons[size_t(slot)]) {
            EXPECT_FALSE(form.PageButtons[size_t(slot)]->Lit) << slot;
        }
    }
}

} // namespace
