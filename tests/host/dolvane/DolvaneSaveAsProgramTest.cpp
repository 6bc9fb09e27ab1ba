// Save As as a user does it: the program with a display opens a copy of the demo project, the sound
// is edited in the synthesizer's editor with the mouse, and Alt+click on Save saves the project into
// another folder through the file dialog. The first project's files and sound stay as they were; the
// new project plays the edit from wherever its folder is copied. Run under xvfb-run.
#include "platform/os/ChildProcess.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/host/app/SaveAsKit.h"
#include "tests/platform/ui/X11HostDisplay.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using dvtest::filesBelow;
using dvtest::levelDb;
using dvtest::readText;

// The main window's Save button (Alt held: the save dialog), and the Phaser #1 Wet slider of the
// editor's first page (Patch/FX) at 100 % scale.
constexpr int kSaveButtonX = 72, kButtonY = 11;
constexpr uint16_t kAltHeld = 8;
constexpr int kWetLeft = 7, kWetRight = 100, kWetY = 59;

// The program with this test's home folders: a run to its end, or one started to be watched.
struct Program {
    mvtest::TempDir dir;
    os::RunningChild child; // the watched one

    bool start(os::RunningChild& run, const std::vector<std::string>& args, const std::string& tag) {
        os::ChildOptions options;
        options.environment = {{"HOME", dir.path()},
                               {"XDG_DATA_HOME", dir.path("data")},
                               {"XDG_CONFIG_HOME", dir.path("config")}};
        options.timeoutSeconds = 120.0;
        return run.start(mvtest::FromProgram(DV_PROGRAM), args, options, dir.path(tag + ".out"),
                         dir.path(tag + ".err"));
    }
    // Three seconds of the project's song, rendered without windows: the WAV file's samples.
    std::string render(const std::string& project, const std::string& tag) {
        const std::string wave = dir.path(tag + ".wav");
        os::RunningChild run;
        if (!start(run, {project, "--headless", "--render", wave, "--seconds", "3", "--run"}, tag)) return {};
        const os::ChildResult r = run.wait();
        EXPECT_EQ(r.exitCode, 0) << tag << ": " << readText(dir.path(tag + ".err"));
        const std::string bytes = readText(wave);
        return bytes.size() > 44 ? bytes.substr(44) : std::string();
    }
};

double levelGapDb(const std::string& a, const std::string& b) {
    return std::abs(levelDb(a) - levelDb(b));
}

// Waits (up to a minute) until done() holds.
bool waitFor(const std::function<bool()>& done) {
    for (const auto bound = Clock::now() + std::chrono::seconds(60); Clock::now() < bound;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class DolvaneSaveAsWindows : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0) {
            if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
            GTEST_SKIP() << "no display";
        }
    }
};

TEST_F(DolvaneSaveAsWindows, AnEditedSoundSavedAsLeavesTheOriginalAndMovesWithTheNewProject) {
    Program p;
    dvtest::copyDemoProject(mvtest::FromProgram(DV_DEMO_FOLDER), p.dir.path("demo"));
    fs::create_directories(p.dir.path("other"));
    const auto original = filesBelow(p.dir.path("demo"));
    const std::string before = p.render(p.dir.path("demo/Demo.dvp"), "before");
    ASSERT_GT(before.size(), 48000u * 4) << "no render";

    ASSERT_TRUE(p.start(p.child, {p.dir.path("demo/Demo.dvp"), "--audio", "Offline"}, "window"));
    mvtest::HostDisplay x;
    const uint32_t pid = uint32_t(p.child.pid());
    xcb_window_t main = 0, editor = 0;
    // The main window, its editor panel and the engine's editor inside it.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<xcb_window_t> shown = x.windowsOfProcess(pid);
        if (shown.empty()) return false;
        main = shown.front();
        for (xcb_window_t panel : x.children(main))
            for (xcb_window_t inner : x.children(panel)) editor = inner;
        return editor != 0 && readText(p.dir.path("window.out")).find("the editor of Synthesizer is open") !=
                                  std::string::npos;
    })) << readText(p.dir.path("window.err"));
    // The slider drawn, then dragged: the editor shows the new value in it.
    auto slider = [&] {
        std::vector<uint32_t> row;
        for (int px = kWetLeft; px < kWetRight; ++px) row.push_back(x.pixel(editor, px, kWetY));
        return row;
    };
    std::vector<uint32_t> drawn;
    ASSERT_TRUE(waitFor([&] {
        drawn = slider();
        for (uint32_t v : drawn)
            if (v != drawn.front()) return true;
        return false;
    })) << "the editor's page is not drawn";
    x.drag(editor, kWetLeft, kWetY, kWetRight);
    ASSERT_TRUE(waitFor([&] { return slider() != drawn; })) << "the drag did not move Phaser #1 Wet";

    x.click(main, kSaveButtonX, kButtonY, kAltHeld);
    xcb_window_t dialog = 0;
    ASSERT_TRUE(waitFor([&] {
        for (xcb_window_t w : x.windowsOfProcess(pid))
            if (x.title(w) == "Save Project") dialog = w;
        return dialog != 0;
    })) << "no save dialog";
    // The file name field has the keyboard, its text selected: typing replaces it.
    ASSERT_TRUE(x.typeText(dialog, p.dir.path("other/Moved.dvp") + "\r"));
    ASSERT_TRUE(waitFor([&] {
        return fs::exists(p.dir.path("other/Moved.dvp")) && x.windowsOfProcess(pid).size() == 1 &&
               x.title(main).find("Moved") != std::string::npos;
    })) << x.title(main);
    // Exit, every question answered No (Tab from Yes to No, Space).
    x.click(main, x.width(main) - 24, kButtonY);
    EXPECT_TRUE(waitFor([&] {
        for (xcb_window_t w : x.windowsOfProcess(pid))
            if (w != main) {
                x.pressKey(w, 0xFF09);
                x.pressKey(w, 0x20);
            }
        return !p.child.running();
    })) << "Exit did not end the program";
    const os::ChildResult r = p.child.wait();
    EXPECT_EQ(r.exitCode, 0) << readText(p.dir.path("window.err"));
    EXPECT_EQ(x.errors, 0);

    // The first project: every file as it was, the same sound.
    const auto after = filesBelow(p.dir.path("demo"));
    for (const auto& [name, bytes] : original) EXPECT_TRUE(after.at(name) == bytes) << name << " was written";
    EXPECT_EQ(after.size(), original.size());
    EXPECT_LT(levelGapDb(p.render(p.dir.path("demo/Demo.dvp"), "again"), before), 0.2)
        << "the first project sounds other";

    // The new project holds the edit in its own patch and plays it, the same from a copy of its
    // folder elsewhere with the first project gone.
    const auto moved = filesBelow(p.dir.path("other"));
    ASSERT_EQ(moved.count("Demo Pad.zq"), 1u);
    EXPECT_NE(moved.at("Demo Pad.zq"), original.at("Demo Pad.zq"));
    const std::string edited = p.render(p.dir.path("other/Moved.dvp"), "edited");
    EXPECT_GT(levelGapDb(edited, before), 1.0) << "the new project does not play the edit";
    fs::create_directories(p.dir.path("far"));
    fs::copy(p.dir.path("other"), p.dir.path("far/away"), fs::copy_options::recursive);
    fs::remove_all(p.dir.path("other"));
    fs::rename(p.dir.path("demo"), p.dir.path("gone"));
    EXPECT_LT(levelGapDb(p.render(p.dir.path("far/away/Moved.dvp"), "moved"), edited), 0.2)
        << "the copied project does not play its own edited sound";
}

} // namespace
