// The multi editor offscreen: the normal and Performance pictures, a click on a part's name (load,
// or with F12 its touch pad), the Performance play states, and the settings the columns write.
// MV_UPDATE_GOLDEN=1 rewrites the pictures.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/auxeditors/windows/TMultiEditorForm.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"
#include "gui/IParamView.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"
#include "platform/ui/Keys.h"
#include "tests/engine/auxeditors/AuxTestKit.h"
#include "tests/gui/GuiTestKit.h"

namespace mv {
namespace {

struct StubParts : IMultiEditorParts {
    explicit StubParts(int n) {
        for (int i = 0; i < n; ++i) patches.push_back(mvtest::NewPart());
    }
    int32_t PartCount() const override { return int32_t(patches.size()); }
    XPatch* PartPatch(int32_t part) override {
        return part >= 1 && part <= PartCount() ? patches[size_t(part - 1)].get() : nullptr;
    }
    std::string PartLabel(int32_t part) const override { return "MV-" + std::to_string(part); }
    std::string PartName(int32_t part) const override {
        return PartCaption(performance, modified[size_t(part)], "", "",
                           "/p/Patch" + std::to_string(part) + ".zqp");
    }
    bool PerformanceMode() const override { return performance; }
    int32_t PartChannel(int32_t part) const override { return channel[size_t(part)]; }
    void SetPartChannel(int32_t part, int32_t c) override { channel[size_t(part)] = c; }
    int32_t PartPolyphony(int32_t part) const override { return voices[size_t(part)]; }
    void SetPartPolyphony(int32_t part, int32_t v) override { voices[size_t(part)] = std::min(v, 12); }
    void LoadPatch(int32_t part) override { log.push_back("load " + std::to_string(part)); }
    void ShowTouchPad(int32_t part) override { log.push_back("pad " + std::to_string(part)); }
    bool TouchPadKeyHeld() const override { return f12; }
    int32_t RequestedState(int32_t part) const override { return requested[size_t(part)]; }
    int32_t AppliedState(int32_t part) const override { return applied[size_t(part)]; }
    bool Sounding(int32_t) const override { return false; }
    bool SideChainSource(int32_t part) const override { return part == 2; }
    void RequestState(int32_t part, int32_t state, bool now) override {
        requested[size_t(part)] = state;
        if (now) applied[size_t(part)] = state;
    }
    void SetArpMode(int32_t part, int32_t mode) override {
        log.push_back("arp " + std::to_string(part) + " " + std::to_string(mode));
    }
    void ApplyNamedParameter(int32_t part, const ParameterMessage& m) override {
        log.push_back("named " + std::to_string(part) + " " + m.Name + " " + std::to_string(m.Integer));
    }

    std::vector<mvtest::PatchPtr> patches;
    bool performance = false, f12 = false;
    std::array<bool, 9> modified{};
    std::array<int32_t, 9> channel{0, 0, 1, 2, 3, 4, 5, 6, 0xFF};
    std::array<int32_t, 9> voices{0, 8, 8, 4, 4, 2, 2, 1, 1};
    std::array<int32_t, 9> requested{}, applied{};
    std::vector<std::string> log;
};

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
    EXPECT_GT(form.NameHeaders[5]->top(), form.Slider(1, 6)->Slider->top());
    uitest::expectMatchesGolden(form.picture(), "multi_normal.png", "auxeditors");

    // A name click loads into that part; with F12 it opens the part's touch pad instead.
    click(form, *form.NameHeaders[2]);
    parts.f12 = true;
    click(form, *form.NameHeaders[6]);
    EXPECT_EQ(parts.log, (std::vector<std::string>{"load 2", "pad 6"}));
    EXPECT_FALSE(form.KeyboardMode);
    // A label click changes nothing.
    click(form, *form.LabelHeaders[1]);
    EXPECT_EQ(parts.log.size(), 2u);

    // Polyphony shows what the engine kept; sliders write their part's fields.
    form.PolyphonySelector(4)->SetValue(16);
    EXPECT_EQ(parts.voices[4], 12);
    EXPECT_EQ(form.PolyphonySelector(4)->Value, 12);
    form.ChannelSelector(2)->SetValue(9);
    EXPECT_EQ(parts.channel[2], 9);
    form.Slider(7, 4)->SetValueWrite(true, true, 24.0f, 0);
    EXPECT_EQ(parts.PartPatch(7)->PartTranspose, 24);
    form.Slider(5, 6)->SetValueWrite(true, true, 0.5f, 0);
    EXPECT_EQ(parts.PartPatch(5)->PartLevel, 0.5f);
    EXPECT_EQ(parts.PartPatch(5)->Derived.PartLevelLanes[3], 0.5f);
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
    EXPECT_EQ(parts.requested[1], 1);
    EXPECT_EQ(parts.applied[1], 0);
    EXPECT_EQ(parts.applied[2], 2);
    EXPECT_EQ(parts.applied[3], 1);
    EXPECT_EQ(form.NameHeaders[1]->color(), ui::Color(0xFFFF));
    EXPECT_EQ(form.NameHeaders[2]->color(), ui::Color(0x800080));
    EXPECT_EQ(form.NameHeaders[3]->color(), ui::Color(255));
    uitest::expectMatchesGolden(form.picture(), "multi_performance.png", "auxeditors");
    click(form, *form.NameHeaders[3], ui::MouseButton::Left, ui::shift::Ctrl); // back to playing
    EXPECT_EQ(parts.applied[3], 0);
    EXPECT_EQ(parts.log.size(), 0u);
}

TEST_F(MultiEditorWindow, ASingleEngineShowsItsOnePart) {
    StubParts parts(1);
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    EXPECT_EQ(form.ShownParts, 1);
    EXPECT_EQ(form.NameHeaders[2], nullptr);
    EXPECT_EQ(form.Slider(2, 0), nullptr);
    form.RefreshControls();
    form.RefreshPartNames(-1);
}

// Pan moves every lane of its part: the lane's pan is the amplifier's plus the part's.
TEST_F(MultiEditorWindow, PanOffsetsEveryLaneOfItsPart) {
    StubParts parts(8);
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    XPatch& p = *parts.PartPatch(6);
    const float amp[4] = {-0.5f, 0.0f, 0.25f, 1.0f};
    for (int l = 0; l < 4; ++l) p.AmplifierPan[l] = amp[l];
    XParamSlider* pan = form.Slider(6, 5);
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->Name, "Pan");
    pan->SetValueWrite(true, true, -0.5f, 0);
    EXPECT_EQ(p.PartPan, -0.5f);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(p.Derived.PanValue[l], amp[l] - 0.5f) << l;
    // A typed pan beyond -1..1 is kept; the other parts keep theirs.
    pan->SetValueWrite(true, true, 3.0f, 0);
    EXPECT_EQ(p.PartPan, 3.0f);
    EXPECT_EQ(p.Derived.PanValue[0], 2.5f);
    EXPECT_EQ(parts.PartPatch(2)->PartPan, 0.0f);
}

class MultiEditorController : public MultiEditorWindow {
protected:
    MultiEditorController() { guitest::UseSettings("ExternalControl=1\r\n"); }
    ~MultiEditorController() override { guitest::UseSettings(); }
    static void button(TMultiEditorForm& f, int number, int value = 127) {
        const uint8_t bytes[4] = {0xB0, uint8_t(number), uint8_t(value), 0};
        f.ControllerMessage(bytes);
        f.DrainGuiEvents();
    }
    static IParamView* knob(TMultiEditorForm& f, int row, int slot) {
        return f.KnobGrid[0][size_t(row)][size_t(slot)];
    }
};

// Normally the window shows modally on its own: its close box ends the modal loop.
TEST_F(MultiEditorWindow, TheCloseBoxClosesTheModalWindow) {
    StubParts parts(8);
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    env.backend->script([&] { env.backend->closeRequest(form); });
    EXPECT_EQ(form.showModal(), ui::modal::Cancel);
    EXPECT_FALSE(form.visible());
    EXPECT_EQ(env.backend->scriptLeft(), 0u);
}

// Row r: part r's nine bindings, then part r + 4's, in creation order.
TEST_F(MultiEditorController, ColumnListsHoldPartsRAndRPlusFour) {
    StubParts parts(8);
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    for (int r = 1; r <= 4; ++r) {
        const auto& list = form.RowLists[0][size_t(r)];
        ASSERT_EQ(list.size(), 18u) << r;
        for (int k = 0; k < 2; ++k) {
            const int part = r + 4 * k;
            EXPECT_EQ(list[size_t(9 * k)], static_cast<IParamView*>(form.ChannelSelector(part))) << r;
            EXPECT_EQ(list[size_t(9 * k + 1)], static_cast<IParamView*>(form.PolyphonySelector(part))) << r;
            for (int i = 0; i < TMultiEditorForm::kSliders; ++i)
                EXPECT_EQ(list[size_t(9 * k + 2 + i)], static_cast<IParamView*>(form.Slider(part, i)))
                    << r << " " << i;
        }
        // The knobs start at the row's first control.
        EXPECT_EQ(knob(form, r, 0), static_cast<IParamView*>(form.ChannelSelector(r)));
        EXPECT_EQ(knob(form, r, 3), static_cast<IParamView*>(form.Slider(r, 1)));
    }
    EXPECT_TRUE(form.RowLists[0][5].empty());
}

TEST_F(MultiEditorController, NormalModeButtonsClickThePartNames) {
    StubParts parts(8);
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    button(form, 42);    // part 3
    button(form, 42, 0); // the release does nothing
    button(form, 47);    // part 8
    button(form, 55);    // part 16: none here
    button(form, 57);    // a bank: eight parts have one
    EXPECT_EQ(parts.log, (std::vector<std::string>{"load 3", "load 8"}));
    EXPECT_EQ(form.RowOffset, 0);
    // With the controller's Shift held the base takes the button.
    button(form, 63);
    button(form, 41);
    EXPECT_EQ(parts.log.size(), 2u);
}

TEST_F(MultiEditorController, PerformanceButtonsMoveRowsAndBanksResetThem) {
    StubParts parts(8);
    parts.performance = true;
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    form.showForm();
    pump();
    // Row 1 to 19: past the 18 bindings, so the row goes back to its first one (part 1's Channel),
    // not to whatever binding a wrapped index lands on.
    form.RowPosition[0][1] = 5;
    button(form, 40);
    EXPECT_EQ(form.RowStart(1), 19);
    EXPECT_EQ(form.RowPosition[0][1], 0);
    EXPECT_EQ(knob(form, 1, 0), static_cast<IParamView*>(form.ChannelSelector(1)));
    button(form, 40); // and back to its start
    EXPECT_EQ(form.RowStart(1), 0);
    EXPECT_EQ(knob(form, 1, 0), static_cast<IParamView*>(form.ChannelSelector(1)));
    button(form, 51); // v = 12: row 4 to 31, again past the list
    EXPECT_EQ(form.RowStart(4), 31);
    EXPECT_EQ(form.RowPosition[0][4], 0);
    EXPECT_EQ(knob(form, 4, 0), static_cast<IParamView*>(form.ChannelSelector(4)));
    // In the alternate view the row's start is 1, inside the list: part 3's Polyphony.
    form.PageView = 1;
    button(form, 42);
    button(form, 42);
    EXPECT_EQ(form.RowStart(3), 1);
    EXPECT_EQ(knob(form, 3, 0), static_cast<IParamView*>(form.PolyphonySelector(3)));
    form.PageView = 0;
    EXPECT_EQ(knob(form, 2, 0), static_cast<IParamView*>(form.ChannelSelector(2)));
    EXPECT_EQ(parts.log.size(), 0u); // no name was clicked
    // A bank button: four columns have one bank, the rows start over and nothing scrolls.
    button(form, 58);
    EXPECT_EQ(form.RowOffset, 0);
    EXPECT_EQ(form.RowStart(4), 0);
    EXPECT_EQ(knob(form, 4, 0), static_cast<IParamView*>(form.ChannelSelector(4)));
    EXPECT_EQ(form.Box()->scrollOffset().x, 0);
}

TEST_F(MultiEditorWindow, PerformanceParameterMessagesReachThePartsVoices) {
    StubParts parts(8);
    parts.performance = true;
    std::vector<std::unique_ptr<XVoice>> voices;
    XPatch& p3 = *parts.PartPatch(3);
    p3.LastVoice = 1;
    for (int i = 0; i < 2; ++i) {
        voices.push_back(std::make_unique<XVoice>());
        p3.BoundVoices[i] = voices.back().get();
    }
    TMultiEditorForm form(env.app.get(), nullptr, parts);
    // 0.75 into Mod2 of every voice: its bits 0x3F400000 in groups of seven.
    const uint8_t toAll[9] = {0, 2, 0, 'S', 0, 0, 0, 0x7A, 0x03};
    form.PostGuiEvent(TGuiEventKind::ParameterMessage, 3, toAll, 9);
    form.PostGuiEvent(TGuiEventKind::ParameterMessage, 9, toAll, 9); // no part 9
    const uint8_t named[] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', 0, 'I', 1, 0, 0, 0, 0};
    form.PostGuiEvent(TGuiEventKind::ParameterMessage, 5, named, int32_t(sizeof named));
    // The arpeggiator mode is the window's own: the addressed part takes it; a code no list has,
    // a non-finite single and another type do nothing.
    auto arp = [&](int32_t part, char type, uint32_t raw) {
        std::vector<uint8_t> m{'v', 'o', 'i', 'c', 'e', '.', 'a',          'r',
                               'p', 'm', 'o', 'd', 'e', 0,   uint8_t(type)};
        for (int g = 0; g < 5; ++g) m.push_back(uint8_t((raw >> (7 * g)) & 127));
        form.PostGuiEvent(TGuiEventKind::ParameterMessage, part, m.data(), int32_t(m.size()));
    };
    arp(2, 'I', 1004);
    arp(4, 'S', std::bit_cast<uint32_t>(3.9f));
    arp(2, 'I', 7);
    arp(2, 'I', uint32_t(-1));
    arp(2, 'I', 1007);
    arp(2, 'S', std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()));
    arp(2, 'D', 1);
    form.DrainGuiEvents();
    EXPECT_EQ(voices[0]->TrimMod[1], 0.75f);
    EXPECT_EQ(voices[1]->TrimMod[1], 0.75f);
    EXPECT_EQ(voices[0]->TrimMod[0], 0.0f);
    EXPECT_EQ(parts.log, (std::vector<std::string>{"named 5 Extended 1", "arp 2 1004", "arp 4 3"}));
    EXPECT_EQ(form.MessagePart, 2);

    // Outside Performance mode the window takes no messages.
    parts.performance = false;
    const uint8_t toFirst[9] = {0, 1, 1, 'S', 0, 0, 0, 0x7A, 0x03};
    form.SendGuiEvent(TGuiEventKind::ParameterMessage, 3, toFirst, 9);
    EXPECT_EQ(voices[0]->TrimMod[0], 0.0f);
}

} // namespace
} // namespace mv
