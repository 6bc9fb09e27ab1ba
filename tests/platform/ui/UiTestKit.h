// Helpers of the window-layer tests: an offscreen application and a control that records what it
// receives.
#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Control.h"
#include "platform/ui/Form.h"
#include "platform/ui/OffscreenBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

// Compares a picture with tests/data/<folder>/<name>, pixel for pixel: renders are deterministic,
// so one stray pixel is a fault (a tolerance hid whole wrongly drawn buttons). MV_UPDATE_GOLDEN=1
// rewrites the golden picture instead; a mismatch names the first differing pixel and leaves the
// actual picture in the test's temporary folder.
inline void expectMatchesGolden(const ui::Bitmap& actual, const std::string& name,
                                const std::string& folder = "ui") {
    const char* root = std::getenv("MV_TEST_DATA");
    const std::string path = std::string(root ? root : "tests/data") + "/" + folder + "/" + name;
    if (std::getenv("MV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(actual.savePng(path));
        return;
    }
    ui::Bitmap golden;
    ASSERT_TRUE(golden.loadPng(path)) << path;
    ASSERT_EQ(golden.width(), actual.width());
    ASSERT_EQ(golden.height(), actual.height());
    size_t off = 0, first = 0;
    for (size_t i = 0; i < golden.pixels().size(); ++i)
        if ((golden.pixels()[i] & 0xFFFFFF) != (actual.pixels()[i] & 0xFFFFFF) && off++ == 0) first = i;
    if (off == 0) return;
    const int w = golden.width(), x = int(first % size_t(w)), y = int(first / size_t(w));
    ADD_FAILURE() << name << ": " << off << " pixels differ, the first at (" << x << ", " << y
                  << "): " << std::hex << golden.pixel(x, y) << " expected, " << actual.pixel(x, y)
                  << " drawn";
    actual.savePng(testing::TempDir() + "/" + name);
}

struct OffscreenApp {
    OffscreenApp() {
        auto b = std::make_unique<ui::OffscreenBackend>();
        backend = b.get();
        app = std::make_unique<ui::Application>(std::move(b));
        app->onException = [this](const std::string& m) { exceptions.push_back(m); };
    }
    ui::OffscreenBackend* backend;
    std::unique_ptr<ui::Application> app;
    std::vector<std::string> exceptions;
};

// Logs every input call as a short word, into a log shared by several controls.
class Recorder : public ui::Control {
public:
    Recorder(ui::Control* parent, std::string name, std::vector<std::string>& log)
        : Control(parent), log_(log) {
        this->name = std::move(name);
    }
    void mouseDown(const ui::MouseEvent& e) override {
        record(std::string((e.shift & ui::shift::Double) ? "down2" : "down") + at(e));
    }
    void mouseMove(const ui::MouseEvent& e) override { record("move" + at(e)); }
    void mouseUp(const ui::MouseEvent& e) override { record("up" + at(e)); }
    void click() override { record("click"); }
    void dblClick() override { record("dbl"); }
    bool mouseWheel(int delta, ui::ShiftState, ui::Point) override {
        record("wheel" + std::to_string(delta));
        return takesWheel;
    }
    void keyDown(int& key, ui::ShiftState) override {
        record("keyDown:" + std::to_string(key));
        if (key == eatKey) key = 0;
    }
    void keyPress(char32_t& c) override { record(std::string("press:") + char(c)); }
    void keyUp(int& key, ui::ShiftState) override { record("keyUp:" + std::to_string(key)); }
    void enter() override { record("enter"); }
    void exit() override { record("exit"); }
    bool wantsKey(int key, ui::ShiftState) const override { return key == wantKey; }

    bool logPositions = false;
    bool takesWheel = true;
    int eatKey = -1;
    int wantKey = -1;

private:
    std::string at(const ui::MouseEvent& e) const {
        if (!logPositions) return {};
        return "(" + std::to_string(e.pos.x) + "," + std::to_string(e.pos.y) + ";" +
               std::to_string(e.screen.x) + "," + std::to_string(e.screen.y) + ")";
    }
    void record(const std::string& what) { log_.push_back(name + "." + what); }
    std::vector<std::string>& log_;
};

} // namespace uitest
