#pragma once
// The main window's fixture for the host's window tests: the host started with its windows' settings
// read as the program reads them, the main window open on the offscreen backend, and clicks, keys and
// menu choices injected as a user makes them.
#include "host/windows/HostWindowSettings.h"
#include "host/windows/TDolvaneForm.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/platform/ui/UiTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dvtest {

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

} // namespace dvtest
