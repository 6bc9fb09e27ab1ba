// Helpers of the window-layer tests: an offscreen application and a control that records what it
// receives.
#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Form.h"
#include "platform/ui/OffscreenBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace uitest {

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
