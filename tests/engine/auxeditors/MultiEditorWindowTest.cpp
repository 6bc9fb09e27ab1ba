// The multi editor offscreen: the normal and Performance pictures, a click on a part's name (load,
// or with F12 its touch pad), the Performance play states, and the settings the columns write.
// MV_UPDATE_GOLDEN=1 rewrites the pictures.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/auxeditors/windows/TMultiEditorForm.h"
#include "engine/gui/XParamCombo.h"
#include "engine/gui/XParamSlider.h"
#include "engine/gui/XSection.h"
#include "platform/ui/Keys.h"
#include "tests/engine/auxeditors/AuxTestKit.h"
#include "tests/engine/gui/GuiTestKit.h"

namespace mv {
namespace {

// Stands in for the engine's parts and records what the form asks of them. Parts are numbered from
// 1: the patch list starts at 0, hence the part - 1 in PartPatch, while the arrays have nine cells
// and leave cell 0 unused. At most eight parts therefore fit, since a ninth would index past the
// arrays.
struct StubParts : IMultiEditorParts {
    explicit StubParts(int n) {
        for (int i = 0; i < n; ++i) patches.push_back(mvtest::NewPart());
    }
    int32_t PartCount() const override { return int32_t(patches.size()); }
    XPatch* PartPatch(int32_t part) override { return patches[size_t(part - 1)].get(); }
    std::string PartLabel(int32_t part) const override { return "MV-" + std::to_string(part); }
    // The caption depends on the mode: with the modified mark the tests see "*Patch3.zqp" in
    // normal mode, and plain "Patch1" without the extension in Performance mode.
    std::string PartName(int32_t part) const override {
        return PartCaption(performance, modified[size_t(part)], "", "",
                           "/p/Patch" + std::to_string(part) + ".zqp");
    }
    bool PerformanceMode() const override { return performance; }
    int32_t PartChannel(int32_t part) const override { return channel[size_t(part)]; }
    void SetPartChannel(int32_t part, int32_t c) override { channel[size_t(part)] = c; }
    int32_t PartPolyphony(int32_t part) const override { return voices[size_t(part)]; }
    // The cap of 12 makes the kept number differ from the one asked for, so a selector that merely
    // echoed its input would be caught: 16 in, 12 kept.
    void SetPartPolyphony(int32_t part, int32_t v) override { voices[size_t(part)] = std::min(v, 12); }
    void LoadPatch(int32_t part) override { log.push_back("load " + std::to_string(part)); }
    void ShowTouchPad(int32_t part) override { log.push_back("pad " + std::to_string(part)); }
    bool TouchPadKeyHeld() const override { return f12; }
    int32_t RequestedState(int32_t part) const override { return requested[size_t(part)]; }
    int32_t AppliedState(int32_t part) const override { return applied[size_t(part)]; }
    bool Sounding(int32_t) const override { return false; }
    bool SideChainSource(int32_t part) const override { return part == 2; }
    // The request is recorded either way, but the applied state follows only when now is set.
    // Without it the two differ, as they do while an engine has yet to act on the request.
    void RequestState(int32_t part, int32_t state, bool now) override {
        requested[size_t(part)] = state;
        if (now) applied[size_t(part)] = state;
    }

    std::vector<mvtest::PatchPtr> patches;
    bool performance = false, f12 = false;
    std::array<bool, 9> modified{};
    // Parts 1 to 7 hold channels 0 to 6; part 8 holds 0xFF, which its selector shows as "Off".
    std::array<int32_t, 9> channel{0, 0, 1, 2, 3, 4, 5, 6, 0xFF};
    std::array<int32_t, 9> voices{0, 8, 8, 4, 4, 2, 2, 1, 1};
    std::array<int32_t, 9> requested{}, applied{};
    std::vector<std::string> log;
};

// Drives a real form on an offscreen backend. The env member is constructed before the constructor
// body runs, so the settings are put in place once the app exists and before a test builds its
// form.
class MultiEditorWindow : public ::testing::Test {
protected:
    MultiEditorWindow() { guitest::UseSettings(); }
    void pump() {
        while (env.app->pump()) {}
    }
    // Keys held as the window reads them (the key state, not the event's).
    void click(TMultiEditorForm& f, ui::Control& c, ui::MouseButton b = ui::MouseButton::Left,
               ui::ShiftState s = 0) {
        if (s & ui::shift::Ctrl) env.backend->keyDown(ui::vk::Control, s);
        env.backend->click(f, c.toForm({6, 6}), b, s);
        // Ctrl goes up again so that the next click in the same test starts without it.
        if (s & ui::shift::Ctrl) env.backend->keyUp(ui::vk::Control);
        pump();
    }
    uitest::OffscreenApp env;
};

TEST_F(MultiEditorWindow, NormalModeColumnsAndClicks) {
    StubParts parts(8);
    parts.modified[3] = true;
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    form.showForm();
    pump();
    EXPECT_EQ(form.ShownParts, 8);
    EXPECT_EQ(form.NameHeaders[3]->Caption, "*Patch3.zqp");
    EXPECT_EQ(form.ChannelSelector(8)->Combo->Text, "Off");
    // Parts 5..8 sit under parts 1..4.
    EXPECT_EQ(form.NameHeaders[5]->left(), form.NameHeaders[1]->left());
    // Equal left edges alone would also fit two parts drawn over each other; part 5's name must
    // also lie below part 1's slider row.
    EXPECT_GT(form.NameHeaders[5]->top(), form.Slider(1, 5)->Slider->top());
    uitest::expectMatchesGolden(form.picture(), "multi_normal.png", "auxeditors");

    // A name click loads into that part; with F12 it opens the part's touch pad instead.
    click(form, *form.NameHeaders[2]);
    parts.f12 = true;
    click(form, *form.NameHeaders[6]);
    // One log holds both kinds of call, so this checks the order too, and that the F12 click did
    // not load as well.
    EXPECT_EQ(parts.log, (std::vector<std::string>{"load 2", "pad 6"}));
    EXPECT_FALSE(form.KeyboardMode);
    // A label click changes nothing.
    click(form, *form.LabelHeaders[1]);
    // F12 is still held here, so a label wrongly treated as a name would add either a load or a
    // pad entry.
    EXPECT_EQ(parts.log.size(), 2u);

    // Polyphony shows what the engine kept; sliders write their part's fields.
    form.PolyphonySelector(4)->SetValue(16);
    EXPECT_EQ(parts.voices[4], 12);
    EXPECT_EQ(form.PolyphonySelector(4)->Value, 12);
    form.ChannelSelector(2)->SetValue(9);
    EXPECT_EQ(parts.channel[2], 9);
    // The first index is the part and the second the column: column 4 writes the transpose and
    // column 5 the level.
    form.Slider(7, 4)->SetValueWrite(true, true, 24.0f, 0);
    EXPECT_EQ(parts.PartPatch(7)->PartTranspose, 24);
    form.Slider(5, 5)->SetValueWrite(true, true, 0.5f, 0);
    EXPECT_EQ(parts.PartPatch(5)->PartLevel, 0.5f);
    // The level has to reach the derived per-lane values as well as the field itself; lane index 3
    // stands for them here.
    EXPECT_EQ(parts.PartPatch(5)->Derived.PartLevelLanes[3], 0.5f);
    // Part 5 sits right under part 1, so a write that mixed up the two blocks would show in part
    // 1's level.
    EXPECT_EQ(parts.PartPatch(1)->PartLevel, 1.0f);
}

TEST_F(MultiEditorWindow, PerformanceModeSwitchesPlayStates) {
    StubParts parts(8);
    parts.performance = true;
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    form.showForm();
    pump();
    EXPECT_EQ(form.NameHeaders[1]->Caption, "Patch1");
    click(form, *form.NameHeaders[1]);                                         // waits for the engine: yellow
    click(form, *form.NameHeaders[2], ui::MouseButton::Left, ui::shift::Ctrl); // a side-chain source: 2, now
    click(form, *form.NameHeaders[3], ui::MouseButton::Right, ui::shift::Ctrl); // right: never side chain
    // Part 1 was clicked without Ctrl, so its state is requested but not yet applied.
    EXPECT_EQ(parts.requested[1], 1);
    EXPECT_EQ(parts.applied[1], 0);
    EXPECT_EQ(parts.applied[2], 2);
    EXPECT_EQ(parts.applied[3], 1);
    // Colours keep red in the lowest byte: 0xFFFF is red plus green, thus yellow, 0x800080 is
    // purple and 255 is pure red.
    EXPECT_EQ(form.NameHeaders[1]->color(), ui::Color(0xFFFF));
    EXPECT_EQ(form.NameHeaders[2]->color(), ui::Color(0x800080));
    EXPECT_EQ(form.NameHeaders[3]->color(), ui::Color(255));
    uitest::expectMatchesGolden(form.picture(), "multi_performance.png", "auxeditors");
    // Part 3 is already in state 1, so the same kind of click now takes it back to 0.
    click(form, *form.NameHeaders[3], ui::MouseButton::Left, ui::shift::Ctrl); // back to playing
    EXPECT_EQ(parts.applied[3], 0);
    // In this mode the name clicks change play states only; none of them loaded a patch or opened
    // a pad.
    EXPECT_EQ(parts.log.size(), 0u);
}

// With one part the form has no controls for part 2, and the accessors answer null instead of
// failing. The refresh calls at the end carry no expectation: they pass by getting through a form
// with those controls absent.
TEST_F(MultiEditorWindow, ASingleEngineShowsItsOnePart) {
    StubParts parts(1);
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    EXPECT_EQ(form.ShownParts, 1);
    EXPECT_EQ(form.NameHeaders[2], nullptr);
    EXPECT_EQ(form.Slider(2, 0), nullptr);
    form.RefreshControls();
    form.RefreshPartNames(-1);
}

} // namespace
} // namespace mv
