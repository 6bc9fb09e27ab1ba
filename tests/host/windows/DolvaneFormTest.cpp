// The host's windows on the offscreen backend, driven by injected clicks and keys: the key table,
// the MIDI monitor's lines, the run keys, the tempo field, the button bar's layout, the menus and
// buttons calling the host's commands, the sequencer display and the exit button.
#include "host/windows/HostKeys.h"
#include "host/windows/TDolvaneForm.h"
#include "host/windows/TMidiMonitor.h"
#include "host/windows/TSlotForm.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/windows/DolvaneFormFixture.h"
#include "tests/platform/ui/UiTestKit.h"
#include "tests/support/BuiltPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

using dvtest::DolvaneForm;

namespace {

using dv::HostKeyCommand;
using ui::vk::F1;
namespace shift = ui::shift;

TEST(HostKeys, TheKeyTable) {
    struct Case {
        int key;
        ui::ShiftState shift;
        HostKeyCommand command;
    };
    const Case cases[] = {
        {'A', shift::Alt, HostKeyCommand::ClickAudio},
        {'L', shift::Alt, HostKeyCommand::ClickLoad},
        {'M', shift::Alt, HostKeyCommand::ClickMidi},
        {'P', shift::Alt, HostKeyCommand::ClickPlugin},
        {'S', shift::Alt, HostKeyCommand::ClickSave},
        {'T', shift::Alt, HostKeyCommand::ClickSlot},
        {'X', shift::Alt, HostKeyCommand::ClickExit},
        {ui::vk::Right, shift::Alt, HostKeyCommand::FastForward},
        {ui::vk::Left, shift::Ctrl, HostKeyCommand::MeasureBack},
        {ui::vk::Right, shift::Ctrl, HostKeyCommand::MeasureForward},
        {'L', shift::Ctrl, HostKeyCommand::NextLive},
        {F1 + 7, shift::Ctrl, HostKeyCommand::NextLive},
        {'P', shift::Ctrl, HostKeyCommand::PreviousLive},
        {F1 + 6, shift::Ctrl, HostKeyCommand::PreviousLive},
        {F1 + 6, 0, HostKeyCommand::PreviousLive},
        {F1 + 7, 0, HostKeyCommand::NextLiveAndRun},
        {'Q', shift::Ctrl, HostKeyCommand::PauseRun},
        {F1 + 1, shift::Ctrl, HostKeyCommand::PauseRun},
        {'R', shift::Ctrl, HostKeyCommand::ContinueRun},
        {F1 + 4, shift::Ctrl, HostKeyCommand::ContinueRun},
        {F1 + 8, shift::Ctrl, HostKeyCommand::ContinueRun},
        {F1 + 4, 0, HostKeyCommand::StartRun},
        {F1 + 8, 0, HostKeyCommand::StartRun},
        // Other modifiers, other keys: the window's own handling.
        {F1 + 8, shift::Shift, HostKeyCommand::None},
        {'A', shift::Ctrl | shift::Alt, HostKeyCommand::None},
        {'L', 0, HostKeyCommand::None},
        {ui::vk::Right, 0, HostKeyCommand::None},
        {'Z', shift::Alt, HostKeyCommand::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dv::MapHostKey(c.key, c.shift), c.command) << "key " << c.key << " shift " << c.shift;
    EXPECT_EQ(dv::VstKeyModifiers(shift::Shift | shift::Alt | shift::Ctrl), 11.0f);
}

TEST(MidiMonitor, Lines) {
    EXPECT_EQ(dv::MonitorLine(0x643C90, 0x10), "643C90/10");
    EXPECT_EQ(dv::MonitorLine(0xF8, 0), "0000F8");
    EXPECT_EQ(dv::MonitorLine(0x1234567, 0x30), "01234567/30");
}

TEST_F(DolvaneForm, RunKeysFollowTheSongState) {
    open();
    host->LoadSongCommand(dir.write("a.seq", "x"));
    form->Refresh();
    ASSERT_TRUE(form->SekvoButton->visible());
    struct Case {
        int key;
        ui::ShiftState shift;
        int32_t state;
        bool runs; // RUN is pressed
    };
    const Case cases[] = {
        {F1 + 8, 0, dv::kSongLoaded, true},           {F1 + 8, 0, dv::kSongRunning, false},
        {F1 + 8, 0, dv::kSongPaused, false},          {F1 + 4, 0, dv::kSongLoaded, true},
        {F1 + 8, shift::Ctrl, dv::kSongPaused, true}, {F1 + 8, shift::Ctrl, dv::kSongRunning, false},
        {'R', shift::Ctrl, dv::kSongStarted, true},   {'Q', shift::Ctrl, dv::kSongRunning, true},
        {'Q', shift::Ctrl, dv::kSongPaused, false},   {F1 + 1, shift::Ctrl, dv::kSongLoaded, false},
    };
    for (const Case& c : cases) {
        song->state = c.state;
        const int32_t before = song->runs;
        key(c.key, c.shift);
        EXPECT_EQ(song->runs - before, c.runs ? 1 : 0) << "key " << c.key << " state " << c.state;
    }
    // Without the RUN button nothing runs.
    host->LoadSongCommand("");
    form->Refresh();
    song->state = dv::kSongLoaded;
    const int32_t before = song->runs;
    key(F1 + 8);
    EXPECT_EQ(song->runs, before);
}

TEST_F(DolvaneForm, AltRightRunsTheSongFasterUntilAKeyIsReleased) {
    open();
    backend->keyDown(ui::vk::Right, shift::Alt);
    pump();
    EXPECT_EQ(host->FastForwardFactor(), 12);
    backend->keyUp(ui::vk::Right, shift::Alt);
    pump();
    EXPECT_EQ(host->FastForwardFactor(), 1);
}

TEST_F(DolvaneForm, TempoField) {
    open();
    struct Case {
        const char* typed;
        const char* shown;
        double tempo;     // the VST host's afterwards
        bool clockFollow; // the tempo follows the MIDI clock
    };
    const Case cases[] = {
        {"120.5", "120.5", 120.5, false},
        {"1.2.3", "1.23", 1.23, false}, // a second point is refused
        {"9a0b", "90", 90.0, false},    // letters are refused
        {"0", "MIDI", 90.0, true},      // 0 follows the clock, the tempo stays
        {"133.33333", "133.333", 133.33333, false},
    };
    for (const Case& c : cases) {
        click(*form->TempoEdit);
        ASSERT_TRUE(form->TempoEdit->focused());
        form->TempoEdit->selectAll();
        backend->typeText(c.typed);
        key(ui::vk::Return);
        EXPECT_EQ(form->TempoEdit->text(), c.shown) << c.typed;
        EXPECT_NEAR(host->Core().Vst.Tempo(), c.tempo, 1e-9) << c.typed;
        EXPECT_EQ(host->ClockFollow, c.clockFollow) << c.typed;
        EXPECT_FALSE(form->TempoEdit->focused()) << "Enter leaves the field";
    }
    EXPECT_TRUE(host->ProjectModified());
}

// The field shows the model's tempo whenever it is not being typed into, focused or not; Enter
// without a typed change sets nothing.
TEST_F(DolvaneForm, TempoFieldFollowsTheModelUntilTyped) {
    const std::string project = dir.write("fast.dvp", "[Global]\nTempo=140\n");
    open(true, {project});
    ASSERT_DOUBLE_EQ(host->Core().Vst.Tempo(), 140.0) << errors();
    EXPECT_EQ(form->TempoEdit->text(), "140");
    // Focused without typing: Enter keeps 140 and the project unmodified.
    click(*form->TempoEdit);
    ASSERT_TRUE(form->TempoEdit->focused());
    key(ui::vk::Return);
    EXPECT_DOUBLE_EQ(host->Core().Vst.Tempo(), 140.0);
    EXPECT_FALSE(host->ProjectModified());
    // Focused, the model changes: the field follows.
    click(*form->TempoEdit);
    ASSERT_TRUE(form->TempoEdit->focused());
    host->TempoEditExit("97");
    form->Refresh();
    EXPECT_EQ(form->TempoEdit->text(), "97");
    // Typed into: the model no longer overwrites it, and Enter sets what was typed.
    form->TempoEdit->selectAll();
    backend->typeText("11");
    pump();
    host->TempoEditExit("98");
    form->Refresh();
    EXPECT_EQ(form->TempoEdit->text(), "11");
    key(ui::vk::Return);
    EXPECT_DOUBLE_EQ(host->Core().Vst.Tempo(), 11.0);
    EXPECT_EQ(form->TempoEdit->text(), "11");
}

TEST_F(DolvaneForm, ButtonPanelResize) {
    open();
    struct Case {
        int width;
        bool run;
        bool overhead;
        int tempoLeft;
        int meterWidth; // the meter box inside its shape
    };
    const Case cases[] = {
        {700, false, false, 289, 240}, {1000, false, true, 289, 240}, {1000, true, true, 353, 240},
        {800, true, false, 353, 240},  {500, false, false, 289, 63}, // the meter gives up width first
        {300, false, false, 289, 0},
    };
    for (const Case& c : cases) {
        host->Main.RunVisible = c.run;
        host->Main.Window.ClientWidth = c.width;
        form->Refresh();
        pump();
        const std::string what = std::to_string(c.width) + (c.run ? " with RUN" : "");
        EXPECT_EQ(form->ButtonPanel->width(), c.width) << what;
        EXPECT_EQ(form->ExitButton->left(), c.width - 48) << what;
        EXPECT_EQ(form->TempoEdit->left(), c.tempoLeft) << what;
        EXPECT_EQ(form->MeterBox->width(), c.meterWidth) << what;
        EXPECT_EQ(form->MeterShape->left() + form->MeterShape->width(), form->ExitButton->left()) << what;
        EXPECT_GE(form->UsageShape->left(), form->TempoEdit->left() + form->TempoEdit->width()) << what;
        EXPECT_EQ(form->OverheadDisplay->visible(), c.overhead) << what;
        if (c.overhead) {
            EXPECT_EQ(form->OverheadDisplay->left(), c.tempoLeft + 48 + 2) << what;
            EXPECT_EQ(form->OverheadDisplay->left() + form->OverheadDisplay->width(),
                      form->UsageShape->left() - 4)
                << what;
        }
    }
}

TEST_F(DolvaneForm, MenusRunTheHostsCommands) {
    open();
    // Slot: "FX #&1".
    chooseInMenu("1");
    click(*form->SlotButton);
    EXPECT_EQ(host->ActiveSlot, 1);
    EXPECT_EQ(host->SlotMenu.CheckedIndex(), host->SlotMenu.IndexOfTag(1));
    // MIDI: "Control &Routing" > "&3".
    chooseInMenu("r3");
    click(*form->MidiButton);
    EXPECT_EQ(host->Selection.ControlRouting, 2);
    // Audio: "&Oversample" toggles the path's oversampling.
    const bool before = host->OversampleChecked;
    chooseInMenu("o");
    click(*form->AudioButton);
    EXPECT_NE(host->OversampleChecked, before);
    EXPECT_EQ(host->Core().Path.OversampleShift() != 0, host->OversampleChecked);
    // Alt+T is a plain click of Slot: its menu opens (and is dismissed).
    backend->script([this] { backend->typeKey(ui::vk::Escape); });
    key('T', shift::Alt);
    EXPECT_EQ(backend->scriptLeft(), 0u);
    EXPECT_EQ(form->ParametersForm(), nullptr);
}

// Output #1's pair items choose its pair like any output's (they share the routing items' small
// tags); a take that got no frame is said, not passed over.
TEST_F(DolvaneForm, AudioMenuChoosesOutput1AndAnEmptyTakeIsSaid) {
    open();
    dv::RealTimePath& path = host->Core().Path;
    ASSERT_EQ(path.OutputSelection[0], 1) << "the fixture plays output #1 on the first pair";
    // Down to "Output #1" past the driver items and the separator, into it, then down to an item.
    auto chooseInOutput1 = [this](int32_t item) {
        const int32_t downs = host->AsioMenu.Count() + 1;
        backend->script([this, downs, item] {
            for (int32_t i = 0; i < downs; ++i) backend->typeKey(ui::vk::Down);
            backend->typeKey(ui::vk::Right);
            for (int32_t i = 0; i < item; ++i) backend->typeKey(ui::vk::Down);
            backend->typeKey(ui::vk::Return);
        });
        click(*form->AudioButton);
        ASSERT_EQ(backend->scriptLeft(), 0u);
    };
    const dv::THostMenu& menu = host->OutputMenus[0];
    auto ticks = [&menu] {
        int32_t n = 0;
        for (const dv::THostMenuItem& item : menu.Items) n += item.Checked ? 1 : 0;
        return n;
    };
    ASSERT_GE(menu.Count(), 2);
    chooseInOutput1(0); // None
    EXPECT_EQ(path.OutputSelection[0], 0);
    EXPECT_EQ(path.AsioOutputIndex(0), -1);
    EXPECT_EQ(ticks(), 1);
    chooseInOutput1(1); // the first pair
    EXPECT_EQ(path.OutputSelection[0], 1);
    EXPECT_EQ(menu.CheckedIndex(), 1);
    EXPECT_EQ(ticks(), 1) << "one tick";
    EXPECT_EQ(path.AsioOutputIndex(0), 0) << "output #1 plays on the driver's first buffers";
    EXPECT_TRUE(path.EngineRunning.load()) << errors();

    // Right click on Load records; Load again stops before any block went by.
    const std::string take = dir.path("empty.wav");
    dialogs.Files = {take};
    click(*form->LoadButton, ui::MouseButton::Right);
    ASSERT_TRUE(host->Core().Recorder.Recording());
    const size_t shown = dialogs.Errors.size();
    click(*form->LoadButton);
    EXPECT_FALSE(host->Core().Recorder.Recording());
    ASSERT_EQ(dialogs.Errors.size(), shown + 1);
    EXPECT_NE(dialogs.Errors.back().find("Nothing was recorded"), std::string::npos) << errors();
    EXPECT_FALSE(std::filesystem::exists(take));
}

TEST_F(DolvaneForm, LoadSaveAndPluginButtonsAskTheHost) {
    open();
    // Save without a project asks for a name (cancelled here).
    click(*form->SaveButton);
    ASSERT_FALSE(dialogs.FileRequests.empty());
    EXPECT_EQ(dialogs.FileRequests.back().Title, "Save Project");
    // A right click on Load is its second function: the recording dialog.
    click(*form->LoadButton, ui::MouseButton::Right);
    EXPECT_EQ(dialogs.FileRequests.back().Title, "WAV Recording");
    // Plugin chooses a file for the active slot.
    click(*form->PluginButton);
    EXPECT_EQ(dialogs.FileRequests.back().Title, "Load Slot");
    // With Ctrl held it empties the slot.
    host->LoadSlotPlugin(1, mvtest::FromProgram(DV_TEST_PLUGIN), true);
    ASSERT_TRUE(host->OpenSlot(1));
    host->SlotMenuClick(1);
    form->Refresh();
    app->setKeyDown(ui::vk::Control, true);
    ASSERT_TRUE(app->shiftState() & shift::Ctrl);
    const size_t asked = dialogs.FileRequests.size();
    click(*form->PluginButton);
    app->setKeyDown(ui::vk::Control, false);
    EXPECT_EQ(dialogs.FileRequests.size(), asked);
    EXPECT_FALSE(host->Core().Vst.VstPlugins(1).Active());
    EXPECT_EQ(form->caption().rfind("*Dolvane32: ", 0), 0u) << form->caption();
}

TEST_F(DolvaneForm, CtrlClickInTheDisplaysLastThirdCyclesTheCueMode) {
    open();
    host->LoadSongCommand(dir.write("a.seq", "x"));
    host->Main.Window.ClientWidth = 1200;
    form->Refresh();
    pump();
    ASSERT_TRUE(form->OverheadDisplay->visible());
    const ui::Rect r = form->OverheadDisplay->formRect();
    app->setKeyDown(ui::vk::Control, true);
    backend->click(*form, {r.left + r.width() / 2, r.top + 5}, ui::MouseButton::Left, shift::Ctrl);
    pump();
    EXPECT_EQ(song->cueMode, 1) << "the middle third does nothing";
    for (int expected : {2, 0, 1}) {
        backend->click(*form, {r.right - 3, r.top + 5}, ui::MouseButton::Left, shift::Ctrl);
        pump();
        EXPECT_EQ(song->cueMode, expected);
    }
    app->setKeyDown(ui::vk::Control, false);
    backend->click(*form, {r.right - 3, r.top + 5});
    pump();
    EXPECT_EQ(song->cueMode, 1) << "without Ctrl nothing changes";
}

// The display draws the runs in their colours; without room for it the status text goes over the
// meter.
TEST_F(DolvaneForm, SequencerDisplayAndStatusText) {
    open();
    host->LoadSongCommand(dir.write("a.seq", "x"));
    song->line = {
        {"2:1.6 [0:05]", 0xFF00, 0}, {" / 64:0", 0x8000, 0}, {"KEY", 0xC0FF, 3}, {" * 0:00:05", 0x8000, 0}};
    host->Main.Window.ClientWidth = 1200;
    form->Refresh();
    pump();
    ASSERT_TRUE(form->OverheadDisplay->visible());
    // Pixels near a colour (the text is anti-aliased).
    auto countColour = [&](const ui::Control& c, ui::Color colour) {
        const ui::Rect r = c.formRect();
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const ui::Color p = form->picture().pixel(x, y);
                bool near = true;
                for (int s = 0; s < 24; s += 8)
                    near = near && std::abs(int((p >> s) & 0xFF) - int((colour >> s) & 0xFF)) <= 0x40;
                n += near;
            }
        return n;
    };
    EXPECT_GT(countColour(*form->OverheadDisplay, 0xFF00), 20) << "the position in bright green";
    EXPECT_GT(countColour(*form->OverheadDisplay, 0xC0FF), 20) << "the key cue with its count-in";
    uitest::expectMatchesGolden(form->picture(), "main_window_song.png", "host");

    host->Main.Window.ClientWidth = 800;
    form->Refresh();
    host->IdleTimerTick();
    form->MeterBox->repaint();
    pump();
    ASSERT_FALSE(form->OverheadDisplay->visible());
    EXPECT_EQ(host->Main.Meters.StatusText, "bar 1");
    EXPECT_GT(countColour(*form->MeterBox, ui::colors::White), 10) << "the status text over the meter";
}

TEST_F(DolvaneForm, ExitClosesTheHost) {
    dialogs.Answers = {{"", dv::DialogAnswer::No}};
    open();
    click(*form->ExitButton);
    EXPECT_TRUE(host->Closed());
    EXPECT_FALSE(form->visible());
}

} // namespace
