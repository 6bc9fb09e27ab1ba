// The host's windows on the offscreen backend, driven by injected clicks and keys: the key table,
// the tempo field, the button bar's layout, the menus and buttons calling the host's commands, the
// sequencer display, the MIDI monitor, the parameters window and the progress box; golden pictures
// of the main window and the parameters window. MV_UPDATE_GOLDEN=1 rewrites the pictures.
#include "gui/XParamSlider.h"
#include "gui/XSlider.h"
#include "host/windows/HostKeys.h"
#include "host/windows/HostWindowSettings.h"
#include "host/windows/ProgressBox.h"
#include "host/windows/TDolvaneForm.h"
#include "host/windows/THostParametersForm.h"
#include "host/windows/TMidiMonitor.h"
#include "host/windows/TParameterList.h"
#include "host/windows/TSlotForm.h"
#include "host/windows/WindowDialogs.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/platform/ui/UiTestKit.h"
#include "tests/support/BuiltPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

struct FormFixture : dvtest::DolvaneFixture, uitest::OffscreenApp {
    std::unique_ptr<dv::TDolvaneForm> form;

    dv::TDolvaneForm& open(bool withSequencer = true, const std::vector<std::string>& args = {}) {
        // The windows read their settings as the program's do (the process's own are left alone).
        const std::function<void(dv::HostEnvironment&)> custom = customize;
        customize = [this, custom](dv::HostEnvironment& env) {
            env.ReadWindowSettings = [this](const mv::XIniFile& ini) { return dv::HostWindowPpi(*app, ini); };
            if (custom) custom(env);
        };
        start(args, withSequencer);
        customize = custom;
        form = std::make_unique<dv::TDolvaneForm>(app.get(), *host);
        form->showForm();
        form->Refresh();
        pump();
        return *form;
    }
    ~FormFixture() { close(); }
    void pump() {
        while (app->pump()) {}
    }
    // Ends the window and the host, as the destructor does (the next open makes new ones).
    void close() {
        form.reset();
        if (host && !host->Closed()) host->FormClose();
        host.reset();
    }
    void click(ui::Control& c, ui::MouseButton b = ui::MouseButton::Left, ui::ShiftState s = 0) {
        backend->advanceClock(1000); // no double click with the one before
        const ui::Rect r = c.formRect();
        backend->click(*c.form(), {r.left + r.width() / 2, r.top + r.height() / 2}, b, s);
        pump();
    }
    void key(int k, ui::ShiftState s = 0) {
        backend->keyDown(k, s);
        pump();
        backend->keyUp(k, s);
        pump();
    }
    // Picks a menu item through its access letters, once the menu is open.
    void chooseInMenu(const std::string& letters) {
        backend->script([this, letters] { backend->typeText(letters); });
    }
};

class DolvaneForm : public ::testing::Test, protected FormFixture {};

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

TEST_F(DolvaneForm, MainWindowPicture) {
    open();
    uitest::expectMatchesGolden(form->picture(), "main_window.png", "host");
}

// With DPIScaling the window grows by the display's ppi / 96, fonts and all; without it (and at 96)
// it is the picture above to the pixel, whatever the display.
TEST_F(DolvaneForm, MainWindowFollowsTheDisplaysDensity) {
    struct Case {
        int ppi;
        bool scaling;
        const char* golden;
        int width, height;
    };
    const Case cases[] = {
        {96, true, "main_window.png", 512, 41},
        {144, true, "main_window_144.png", 768, 62},
        {192, true, "main_window_192.png", 1024, 82},
        {192, false, "main_window.png", 512, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ppi) + (c.scaling ? " ppi scaled" : " ppi unscaled"));
        close();
        backend->setScreen({0, 0, 2560, 1600}, {0, 0, 2560, 1560}, c.ppi);
        writeSettings(std::string("[Editor]\r\nDPIScaling=") + (c.scaling ? "1" : "0") + "\r\n");
        open();
        EXPECT_EQ(host->PixelsPerInch(), c.scaling ? c.ppi : 96);
        EXPECT_EQ(form->width(), c.width);
        EXPECT_EQ(form->height(), c.height);
        uitest::expectMatchesGolden(form->picture(), c.golden, "host");
    }
}

// Whatever the density and however wide the editor under it, every control of the button bar is
// on a screen 1280 pixels wide and a click at its centre reaches it. A density whose bar could
// not fit is held to the one that just fits.
TEST_F(DolvaneForm, TheButtonBarStaysOnA1280PixelScreen) {
    struct Case {
        int ppi;
        int usedPpi;
    };
    const Case cases[] = {{96, 96}, {144, 144}, {192, 192}, {288, 1280 * 96 / 499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ppi) + " ppi");
        close();
        backend->setScreen({0, 0, 1280, 1024}, {0, 0, 1280, 1000}, c.ppi);
        writeSettings("[Editor]\r\nDPIScaling=1\r\nScale=150\r\n");
        open();
        ASSERT_EQ(host->PixelsPerInch(), c.usedPpi);
        // An editor far wider than the screen, and RUN shown.
        host->Main.Window.ClientWidth = 3000;
        host->Main.RunVisible = true;
        form->Refresh();
        pump();
        EXPECT_LE(form->left() + form->width(), 1280);
        std::vector<std::string> clicked;
        dv::THostSpeedButton* const buttons[] = {form->LoadButton,   form->SaveButton,  form->SlotButton,
                                                 form->PluginButton, form->AudioButton, form->MidiButton,
                                                 form->SekvoButton,  form->ExitButton};
        for (dv::THostSpeedButton* b : buttons) {
            ASSERT_TRUE(b->showing()) << b->caption;
            b->onClick = [&clicked, b] { clicked.push_back(b->caption); };
        }
        std::vector<ui::Control*> bar(std::begin(buttons), std::end(buttons));
        bar.push_back(form->TempoEdit);
        bar.push_back(form->UsageLabel);
        for (ui::Control* control : bar) {
            const ui::Rect r = control->formRect();
            EXPECT_GE(form->left() + r.left, 0) << control->name;
            EXPECT_LE(form->left() + r.right, 1280) << control->name;
            EXPECT_GT(r.width(), 0);
            for (ui::Control* other : bar)
                if (other != control) {
                    const ui::Rect o = other->formRect();
                    EXPECT_TRUE(o.left >= r.right || o.right <= r.left) << "overlapping controls";
                }
        }
        for (dv::THostSpeedButton* b : buttons) click(*b);
        std::vector<std::string> captions;
        for (dv::THostSpeedButton* b : buttons) captions.push_back(b->caption);
        EXPECT_EQ(clicked, captions);
        click(*form->TempoEdit);
        EXPECT_TRUE(form->TempoEdit->focused());
    }
}

// The live box and its buttons grow with the window: at 144 ppi the box is 144 pixels wide and
// each button 30 high, and a click at a button's centre reaches it.
TEST_F(DolvaneForm, TheLiveBoxFollowsTheDisplaysDensity) {
    backend->setScreen({0, 0, 2560, 1600}, {0, 0, 2560, 1560}, 144);
    writeSettings("[Editor]\r\nDPIScaling=1\r\n[LiveSet]\r\nA=a.dvp\r\nB=b.dvp\r\nC=c.dvp\r\n");
    open();
    host->Main.Window.ClientHeight = 450;
    form->Refresh();
    pump();
    ASSERT_TRUE(form->LiveBox->visible());
    ASSERT_EQ(form->LiveButtons.size(), 3u);
    EXPECT_EQ(form->LiveBox->width(), 144);
    EXPECT_EQ(form->LiveBox->top(), 33) << "under the bar";
    int32_t clicked = -1;
    for (size_t i = 0; i < 3; ++i) {
        dv::TLiveButtonControl* b = form->LiveButtons[i];
        EXPECT_EQ(b->top(), static_cast<int>(i) * 30);
        EXPECT_EQ(b->height(), 30);
        EXPECT_EQ(b->width(), 144);
        b->onClick = [&clicked, b] { clicked = static_cast<int32_t>(b->tag); };
    }
    click(*form->LiveButtons[1]);
    EXPECT_EQ(clicked, 1);
}

// The host's questions, file dialogs and menus grow with the window's text: with DPIScaling at
// 144 ppi every size of them is half as large again, so the captions fit their buttons and rows.
TEST_F(DolvaneForm, DialogsAndMenusFollowTheDisplaysDensity) {
    struct Case {
        int ppi;
        const char* question;
        int fileDialogWidth;
        const char* menu;
    };
    const Case cases[] = {{96, "question_box.png", 480, "slot_menu.png"},
                          {144, "question_box_144.png", 720, "slot_menu_144.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ppi) + " ppi");
        close();
        backend->setScreen({0, 0, 2560, 1600}, {0, 0, 2560, 1560}, c.ppi);
        writeSettings("[Editor]\r\nDPIScaling=1\r\n");
        open();
        dv::WindowDialogs dialogs(*app);
        ui::Bitmap box;
        backend->script([&] {
            ASSERT_NE(app->activeForm(), nullptr);
            box = app->activeForm()->picture();
            backend->typeKey(ui::vk::Escape);
        });
        EXPECT_EQ(dialogs.Ask("Do you want to save project Demo?", dv::DialogButtons::YesNoCancel),
                  dv::DialogAnswer::Cancel);
        uitest::expectMatchesGolden(box, c.question, "host");
        int width = 0;
        backend->script([&] {
            ASSERT_NE(app->activeForm(), nullptr);
            width = app->activeForm()->width();
            backend->typeKey(ui::vk::Escape);
        });
        dv::FileDialogRequest request;
        request.Title = "Load Project";
        std::string chosen;
        EXPECT_FALSE(dialogs.ChooseFile(request, chosen));
        EXPECT_EQ(width, c.fileDialogWidth);

        // The Slot button's menu opens at its left edge (above it here: the window is at the
        // bottom of the screen).
        ui::Bitmap menu;
        ui::Point menuAt;
        backend->script([&] {
            const ui::MenuWindow* w = form->SlotMenu.window();
            ASSERT_NE(w, nullptr);
            menu = w->picture();
            menuAt = {w->left(), w->top()};
            backend->typeKey(ui::vk::Escape);
        });
        click(*form->SlotButton);
        EXPECT_EQ(menuAt.x, form->SlotButton->toScreen({0, 0}).x);
        uitest::expectMatchesGolden(menu, c.menu, "host");
    }
}

TEST_F(DolvaneForm, MidiMonitorListsMessagesWhileShown) {
    open();
    // Alt + MIDI shows the monitor modally; a message from port 1 arrives, then the window closes.
    backend->script([this] {
        ASSERT_NE(form->MidiMonitor(), nullptr);
        EXPECT_TRUE(host->Core().Midi.MonitorActive.load());
        form->MonitorMessage(0x643C90, 0x10);
        form->MonitorMessage(0x8000F8, 0);
        form->MidiMonitor()->close();
    });
    click(*form->MidiButton, ui::MouseButton::Right);
    EXPECT_FALSE(host->Core().Midi.MonitorActive.load());
    EXPECT_EQ(form->MidiMonitor()->Memo->text(), "643C90/10\n8000F8");
    EXPECT_EQ(form->MidiMonitor()->caption(), "MIDI Monitor");
    // Shown again, it starts empty; Escape closes it.
    backend->script([this] {
        EXPECT_EQ(form->MidiMonitor()->Memo->text(), "");
        EXPECT_TRUE(form->MidiMonitor()->visible());
        backend->keyDown(ui::vk::Escape);
    });
    click(*form->MidiButton, ui::MouseButton::Right);
    EXPECT_FALSE(form->MidiMonitor()->visible());
    EXPECT_EQ(form->MidiMonitor()->modalResult(), ui::modal::Ok) << "closed, not left for want of input";
    EXPECT_FALSE(host->Core().Midi.MonitorActive.load());
}

TEST_F(DolvaneForm, ParametersWindowMovesTheOutputLevels) {
    open();
    host->SaveProject(); // nothing to save without a name: stays unmodified
    host->Core().Path.OutputLevels[2].store(0.25f);
    click(*form->SlotButton, ui::MouseButton::Right);
    dv::THostParametersForm* p = form->ParametersForm();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->visible());
    EXPECT_EQ(p->caption(), "Dolvane Parameters");
    for (int k = 0; k < dv::THostParametersForm::kOutputs; ++k)
        EXPECT_FLOAT_EQ(p->LevelSlider(k)->Value, k == 2 ? 0.25f : 0.5f) << k;
    pump();
    uitest::expectMatchesGolden(p->picture(), "parameters_window.png", "host");

    // A drag on the first slider's track writes output 1's gain and marks the project once.
    ASSERT_FALSE(host->ProjectModified());
    mv::XSlider& track = *p->LevelSlider(0)->Slider;
    const ui::Rect r = track.formRect();
    backend->mouseDown(*p, {r.left + r.width() / 2, r.top + r.height() / 2});
    backend->mouseMove(*p, {r.left + r.width() * 9 / 10, r.top + r.height() / 2});
    backend->mouseUp(*p, {r.left + r.width() * 9 / 10, r.top + r.height() / 2});
    pump();
    EXPECT_NE(host->Core().Path.OutputLevels[0].load(), 0.5f);
    EXPECT_FLOAT_EQ(host->Core().Path.OutputLevels[0].load(), p->LevelSlider(0)->Value);
    EXPECT_TRUE(host->ProjectModified());
    EXPECT_EQ(form->caption().rfind("*", 0), 0u);
    EXPECT_EQ(form->caption().rfind("**", 0), std::string::npos);
}

TEST_F(DolvaneForm, ProgressBoxWidensForItsText) {
    open();
    dv::TProgressBox* box = dv::ShowProgressBox(*app, "Loading a");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text->caption(), "  Loading a ...  ");
    EXPECT_EQ(box->width(), 256);
    dv::SetProgressText(*box, std::string(120, 'W'));
    EXPECT_GT(box->width(), 256);
    EXPECT_EQ(box->left(), (app->screenRect().width() - box->width()) / 2) << "centred on the screen";
    dv::ProgressAnchor() = ui::Rect::ofSize(100, 200, 800, 400);
    dv::SetProgressText(*box, "Loading b");
    EXPECT_EQ(box->left(), 100 + (800 - box->width()) / 2) << "centred on the anchor";
    EXPECT_EQ(box->top(), 200 + (400 - box->height()) / 2);
    dv::ProgressAnchor() = {};
    dv::HideProgressBox();
    EXPECT_EQ(dv::CurrentProgressBox(), nullptr);
}

// A plug-in without an editor of its own gets the generic one in its slot's window: a row per
// parameter whose bar sets the value.
TEST_F(DolvaneForm, GenericEditorOfAnEffectSlot) {
    customize = [this](dv::HostEnvironment& env) {
        // The engine's own editor needs a real display: slot 0 stays without a window here.
        env.EditorParent = [this](int32_t slot) { return slot == 0 ? nullptr : form->EditorParent(slot); };
        env.GenericEditor = [this](int32_t slot) { return form->GenericEditor(slot); };
        env.EditorResized = [this] { form->Refresh(); };
    };
    open();
    host->LoadSlotPlugin(1, mvtest::FromProgram(DV_TEST_PLUGIN), true);
    ASSERT_TRUE(host->OpenSlot(1));
    host->SlotMenuClick(1);
    form->Refresh();
    pump();
    dv::TSlotForm* slotForm = form->SlotForm(1);
    ASSERT_NE(slotForm, nullptr);
    ASSERT_TRUE(slotForm->visible());
    ASSERT_NE(slotForm->Generic, nullptr);
    EXPECT_TRUE(slotForm->Generic->visible());
    EXPECT_FALSE(slotForm->Panel->visible());
    // Three parameters in a window at least 512 wide, the list centred in it.
    EXPECT_EQ(slotForm->Generic->height(), 3 * dv::TParameterList::kRowHeight);
    EXPECT_EQ(slotForm->width(), 512);
    EXPECT_EQ(slotForm->Generic->left(), (512 - dv::TParameterList::kWidth) / 2);
    EXPECT_EQ(slotForm->caption(), host->SlotForms[1].Caption);

    const ui::Rect bar =
        slotForm->Generic->BarRect(1).offset(slotForm->Generic->left(), slotForm->Generic->top());
    EXPECT_FALSE(host->ProjectModified());
    backend->advanceClock(1000);
    backend->click(*slotForm, {bar.left + bar.width() * 3 / 4, bar.top + 2});
    pump();
    EXPECT_NEAR(host->Core().Vst.VstPlugins(1).GetParameter(1), 0.75f, 0.01f);
    EXPECT_EQ(host->Core().Vst.VstPlugins(1).GetParameter(0), 0.0f);
    // An edit is a change of the project: Exit asks to save it.
    EXPECT_TRUE(host->ProjectModified());
    EXPECT_EQ(form->caption().rfind("*", 0), 0u);

    // A size request (opcode 15) resizes the window around the editor; without a window it is refused.
    EXPECT_TRUE(host->SizeSlotEditor(1, 700, 200));
    EXPECT_EQ(slotForm->width(), 700);
    EXPECT_EQ(slotForm->height(), 200);
    EXPECT_EQ(slotForm->Generic->bounds(), ui::Rect::ofSize(0, 0, 700, 200));
    EXPECT_FALSE(host->SizeSlotEditor(2, 700, 200));

    // Unloading the slot closes its window.
    host->UnloadSlot(1);
    form->Refresh();
    EXPECT_EQ(form->SlotForm(1), nullptr);
}

// The live box: a button per entry; Ctrl drags one before another, a click loads its project and
// colours it as the current entry.
TEST_F(DolvaneForm, LiveBoxReordersAndLoadsEntries) {
    writeSettings("[LiveSet]\nA=a.dvp\nB=b.dvp\nC=c.dvp\n");
    for (const char* name : {"a.dvp", "b.dvp", "c.dvp"})
        dir.write(std::string("data/Dolvane/") + name, "[Global]\nTempo=100\n");
    dialogs.Answers = {{"LOAD", dv::DialogAnswer::Ok}};
    open();
    // Without the synthesizer's editor the window is only the bars: room for the box.
    host->Main.Window.ClientHeight = 300;
    form->Refresh();
    pump();
    ASSERT_TRUE(form->LiveBox->visible());
    ASSERT_EQ(form->LiveButtons.size(), 3u);
    auto captions = [this] {
        std::string all;
        for (const dv::TLiveButtonControl* b : form->LiveButtons) all += b->caption;
        return all;
    };
    EXPECT_EQ(captions(), "ABC");
    EXPECT_EQ(form->EditorPanel->left(), 0) << "no editor here; the box is beside where it would be";

    // C dragged with Ctrl onto A goes first.
    const ui::Rect c = form->LiveButtons[2]->formRect(), a = form->LiveButtons[0]->formRect();
    backend->advanceClock(1000);
    backend->mouseDown(*form, {c.left + 10, c.top + 5}, ui::MouseButton::Left, shift::Ctrl);
    backend->mouseMove(*form, {a.left + 10, a.top + 5}, shift::Ctrl);
    backend->mouseUp(*form, {a.left + 10, a.top + 5}, ui::MouseButton::Left, shift::Ctrl);
    pump();
    form->Refresh();
    EXPECT_EQ(captions(), "CAB");

    // A click on B (now the last) loads b.dvp and makes it current (red).
    click(*form->LiveButtons[2]);
    EXPECT_EQ(host->Live.LiveIndex, 2);
    EXPECT_EQ(host->ProjectFileName(), dataFolder() + "/Dolvane/b.dvp");
    EXPECT_EQ(form->LiveButtons[2]->font.color, ui::Color(dv::kCurrentColour));
    EXPECT_EQ(form->LiveButtons[0]->font.color, ui::colors::Black);
}

// An entry whose project is not there says so (box and log); nothing fades and the project that
// plays stays loaded.
TEST_F(DolvaneForm, ALiveEntryWithoutItsProjectSaysWhatIsMissing) {
    writeSettings("[LiveSet]\nA=a.dvp\nB=gone.dvp\n");
    dir.write("data/Dolvane/a.dvp", "[Global]\nTempo=100\n");
    dialogs.Answers = {{"LOAD", dv::DialogAnswer::Ok}};
    open();
    host->Main.Window.ClientHeight = 300;
    form->Refresh();
    pump();
    ASSERT_EQ(form->LiveButtons.size(), 2u);
    click(*form->LiveButtons[0]);
    ASSERT_EQ(host->Live.LiveIndex, 0) << errors();
    const int32_t sleptBefore = sleeps;
    click(*form->LiveButtons[1]);
    const std::string missing = dataFolder() + "/Dolvane/gone.dvp";
    EXPECT_NE(errors().find("Live entry B: project not found: " + missing), std::string::npos) << errors();
    EXPECT_NE(dvtest::readText(dataFolder() + "/Dolvane/Dolvane.log").find("project not found: " + missing),
              std::string::npos);
    EXPECT_EQ(sleeps, sleptBefore) << "no fade";
    EXPECT_EQ(host->Live.LiveIndex, 0);
    EXPECT_EQ(host->ProjectFileName(), dataFolder() + "/Dolvane/a.dvp");
    EXPECT_DOUBLE_EQ(host->Core().Vst.Tempo(), 100.0);
    EXPECT_TRUE(host->Core().Path.EngineRunning.load());
}

// The peak on output 1 while the demo's two parts (channels 1 and 2) hold a note.
float demoNoteLevel(FormFixture& f) {
    dv::HostCore& core = f.host->Core();
    core.Midi.QueueMidiEvent(0x90, 60, 100, 0, 0);
    core.Midi.QueueMidiEvent(0x91, 36, 100, 0, 0);
    f.step(20);
    core.Path.PeakLeft.store(0.0f);
    f.step(100);
    return core.Path.PeakLeft.load();
}

// Save As into another folder: the engine's patches, which lie beside the first project, go along
// with the new one, and the render is the same. Alt held only in the click's own event
// (the engine's editor had the keyboard when it was pressed) is still the second function.
TEST_F(DolvaneForm, SaveAsIntoAnotherFolderKeepsTheSound) {
    std::filesystem::create_directories(dir.path("first"));
    std::filesystem::create_directories(dir.path("moved"));
    for (const char* name : {"Demo.dvp", "Demo Pad.zq", "Demo Bass.zq"})
        std::filesystem::copy_file(std::string(mvtest::FromProgram(DV_DEMO_FOLDER)) + "/" + name,
                                   dir.path("first/") + name);
    const std::string first = dir.path("first/Demo.dvp"), moved = dir.path("moved/Moved.dvp");
    const std::string firstText = dvtest::readText(first);
    open(true, {first});
    ASSERT_EQ(errors(), "");
    const float before = demoNoteLevel(*this);
    ASSERT_GT(before, 0.01f);

    ASSERT_FALSE(app->shiftState() & shift::Alt);
    dialogs.Files = {moved};
    click(*form->SaveButton, ui::MouseButton::Left, shift::Alt);
    ASSERT_EQ(dialogs.FileRequests.size(), 1u) << "Alt+click asks for the name";
    EXPECT_EQ(dialogs.FileRequests[0].Title, "Save Project");
    EXPECT_EQ(host->ProjectFileName(), moved);
    EXPECT_EQ(dvtest::readText(first), firstText) << "the first project is not written";
    form.reset();
    host->FormClose();

    open(true, {moved});
    ASSERT_EQ(errors(), "");
    const float after = demoNoteLevel(*this);
    EXPECT_NEAR(20.0 * std::log10(double(after) / double(before)), 0.0, 0.1) << before << " " << after;
    form.reset();
    host->FormClose();

    // The first project's patches are not the new one's; a patch of its own that is gone is named
    // in the window and in the log, and the other part still plays.
    std::filesystem::remove(dir.path("first/Demo Pad.zq"));
    std::filesystem::remove(dir.path("moved/Demo Pad.zq"));
    open(true, {moved});
    ASSERT_EQ(dialogs.Errors.size(), 1u) << errors();
    const std::string& said = dialogs.Errors[0];
    EXPECT_NE(said.find(dir.path("moved/Demo Pad.zq")), std::string::npos) << said;
    EXPECT_EQ(said.find("Demo Bass.zq"), std::string::npos) << said;
    EXPECT_NE(dvtest::readText(dataFolder() + "/Dolvane/Dolvane.log").find(dir.path("moved/Demo Pad.zq")),
              std::string::npos);
    EXPECT_GT(demoNoteLevel(*this), 0.001f);
}

// Files that are not projects are refused by the Load button and change nothing: the caption
// keeps the open project's name and a plain Save writes that project in place.
TEST_F(DolvaneForm, ARefusedLoadKeepsTheOpenProject) {
    const std::string project =
        dir.write("p.dvp", "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                               "\n[Global]\nTempo=100\n");
    std::string noise;
    uint32_t seed = 99;
    for (int32_t i = 0; i < 4096; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise += static_cast<char>(seed >> 24);
    }
    const std::string refused[] = {
        dir.write("notes.txt", "Buy strings.\nTune the bass.\n"),
        dir.write("take.wav", std::string("RIFF\x24\x10\0\0WAVEfmt ", 16) + std::string(3000, '\x01')),
        dir.write("noise.dvp", noise),
        dir.write("empty.dvp", ""),
    };
    open(true, {project});
    ASSERT_EQ(errors(), "");
    const std::string caption = form->caption();
    ASSERT_EQ(caption.rfind("p: ", 0), 0u) << caption;
    for (const std::string& file : refused) {
        const std::string text = dvtest::readText(file);
        dialogs.Errors.clear();
        dialogs.Files = {file};
        click(*form->LoadButton);
        EXPECT_EQ(errors(), "Not a Dolvane project: " + file + "\n");
        EXPECT_EQ(form->caption(), caption) << file;
        EXPECT_EQ(host->ProjectFileName(), project) << file;
        EXPECT_TRUE(host->Core().Path.EngineRunning.load()) << file;
        EXPECT_EQ(dvtest::readText(file), text);
    }
    const size_t asked = dialogs.FileRequests.size();
    dialogs.Errors.clear();
    host->Core().Vst.SetTempo(140.0);
    click(*form->SaveButton);
    EXPECT_EQ(dialogs.FileRequests.size(), asked) << "no name is asked for";
    EXPECT_EQ(errors(), "");
    EXPECT_NE(dvtest::readText(project).find("Tempo=140"), std::string::npos) << dvtest::readText(project);
}

TEST_F(DolvaneForm, ExitClosesTheHost) {
    dialogs.Answers = {{"", dv::DialogAnswer::No}};
    open();
    click(*form->ExitButton);
    EXPECT_TRUE(host->Closed());
    EXPECT_FALSE(form->visible());
}

} // namespace

// The sequencer display's text and the status text over the meter follow the window's scale, also
// where the window is held to a smaller one than the display's density (288 ppi on a screen 1280
// wide): their letters are exactly as tall as text of their ems at that scale (12 and 11 pixels at
// 96).
TEST_F(DolvaneForm, TheSequencerDisplaysTextFollowsTheWindowsScale) {
    struct Case {
        int ppi;
        int screenWidth;
        int usedPpi; // the window's scale
    };
    const Case cases[] = {{96, 2560, 96}, {144, 2560, 144}, {192, 2560, 192}, {288, 1280, 1280 * 96 / 499}};
    // Rows of ink of a text in a colour's green channel within a rectangle of the window.
    auto inkRows = [](const ui::Bitmap& picture, const ui::Rect& r) {
        int top = r.bottom, bottom = r.top;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (((picture.pixel(x, y) >> 8) & 0xFF) > 0x80) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
        return std::max(0, bottom - top);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ppi) + " ppi");
        close();
        backend->setScreen({0, 0, c.screenWidth, 1600}, {0, 0, c.screenWidth, 1560}, c.ppi);
        writeSettings("[Editor]\r\nDPIScaling=1\r\n");
        open();
        ASSERT_EQ(host->PixelsPerInch(), c.usedPpi);
        // What a text must look like: the window's em (12 pixels at 96, rounded as it scales).
        auto expectedRows = [&](const std::string& text, int em) {
            ui::Bitmap reference(600, 200);
            ui::Canvas canvas(reference, c.ppi);
            canvas.font.name = "Arial";
            canvas.font.height = -((em * c.usedPpi + 48) / 96);
            canvas.font.color = ui::colors::White;
            canvas.brush.style = ui::BrushStyle::Clear;
            canvas.textOut(10, 10, text);
            return inkRows(reference, {0, 0, 600, 200});
        };
        host->LoadSongCommand(dir.write("a.seq", "x"));
        song->line = {{"2:1.6", 0xFF00, 0}};
        // On the narrow screen the bar leaves no room for the display.
        if (c.screenWidth > 1280) {
            host->Main.Window.ClientWidth = 3000;
            form->Refresh();
            pump();
            ASSERT_TRUE(form->OverheadDisplay->visible());
            EXPECT_EQ(inkRows(form->picture(), form->OverheadDisplay->formRect()), expectedRows("2:1.6", 12))
                << "display";
        }

        // Without room for the display the status text goes over the meter, at the same size.
        form->setBounds(0, 0, host->Scaled(800), form->height());
        host->Main.Window.ClientWidth = host->Scaled(800);
        form->Refresh();
        host->IdleTimerTick();
        form->MeterBox->repaint();
        pump();
        ASSERT_FALSE(form->OverheadDisplay->visible());
        ASSERT_EQ(host->Main.Meters.StatusText, "bar 1");
        EXPECT_EQ(inkRows(form->picture(), form->MeterBox->formRect()), expectedRows("bar 1", 11))
            << "status over the meter";
    }
}
