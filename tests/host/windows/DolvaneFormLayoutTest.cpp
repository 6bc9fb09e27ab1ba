// The main window's pictures and its scale: golden pictures of the main window, the button bar, the
// live box, the dialogs and menus and the sequencer display's text at the display's density and on
// a narrow screen. MV_UPDATE_GOLDEN=1 rewrites the pictures.
#include "host/windows/TDolvaneForm.h"
#include "host/windows/TMidiMonitor.h"
#include "host/windows/WindowDialogs.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/windows/DolvaneFormFixture.h"
#include "tests/platform/ui/UiTestKit.h"

#include <gtest/gtest.h>

#include <string>

using dvtest::DolvaneForm;

namespace {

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
