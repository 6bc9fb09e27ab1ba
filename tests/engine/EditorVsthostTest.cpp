// The editor in the test host's own X11 window (ctest runs this under xvfb-run): vsthost --editor
// opens the library's editor in its window and writes the window to a PNG when its time is up.
// While it runs, this program finds that window on the display, clicks page buttons in it and
// reads back what it shows. The pages shown after the clicks match the offscreen pictures of the
// same pages in a host's window exactly; the editor opens on Patch/FX in both engine modes (the
// PNGs kept as artefacts); the VST 2 parameter names after the 129 fixed ones are the reviewed
// registry's, through the library's dispatcher.
#include "platform/os/ChildProcess.h"
#include "platform/ui/Bitmap.h"
#include "tests/platform/ui/X11HostDisplay.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

using mvtest::HostDisplay;
namespace fs = std::filesystem;

void writeSettings(const std::string& text) {
    const fs::path settings = fs::path(std::getenv("XDG_DATA_HOME")) / "Mervalunda" / "Mervalunda.ini";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << text;
    fs::remove(fs::path(settings).replace_extension(".cp"));
}

// vsthost running with the given arguments while the test goes on, its output in files.
struct Vsthost {
    os::RunningChild child;
    bool started = false;
    std::string out, err;
    explicit Vsthost(const std::vector<std::string>& args, double limit = 300.0) {
        // In this process's own folder: ctest runs the cases as processes side by side, and
        // another's run would truncate these files while this one reads them.
        static int runs = 0;
        const std::string base = mvtest::PrivateFolders::dir->path("vsthost_run" + std::to_string(++runs));
        out = base + ".out", err = base + ".err";
        std::vector<std::string> all = {mvtest::FromProgram(MV_ENGINE_LIBRARY)};
        all.insert(all.end(), args.begin(), args.end());
        os::ChildOptions options;
        options.timeoutSeconds = limit;
        started = child.start(mvtest::FromProgram(MV_VSTHOST), all, options, out, err);
    }
    bool running() { return started && child.running(); }
    // The exit code (-1 when it did not start or a signal ended it).
    int wait() { return started ? child.wait().exitCode : -1; }
    std::string output() const {
        std::stringstream s;
        s << std::ifstream(out).rdbuf() << std::ifstream(err).rdbuf();
        return s.str();
    }
};

std::string windowName(HostDisplay& host, xcb_window_t w) {
    auto* r = xcb_get_property_reply(
        host.c, xcb_get_property(host.c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
    std::string name;
    if (r)
        name.assign(static_cast<const char*>(xcb_get_property_value(r)),
                    size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return name;
}

std::vector<xcb_window_t> children(HostDisplay& host, xcb_window_t w) {
    std::vector<xcb_window_t> out;
    if (auto* tree = xcb_query_tree_reply(host.c, xcb_query_tree(host.c, w), nullptr)) {
        const xcb_window_t* c = xcb_query_tree_children(tree);
        out.assign(c, c + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return out;
}

// vsthost's editor place (the window it handed to the plug-in) and the editor's own window in it,
// once the editor is open; zero before.
struct EditorWindows {
    xcb_window_t Place = 0;
    xcb_window_t Editor = 0;
};

EditorWindows findEditor(HostDisplay& host) {
    for (const xcb_window_t top : children(host, host.screen->root)) {
        if (windowName(host, top) != "vsthost editor") continue;
        for (const xcb_window_t place : children(host, top)) {
            const std::vector<xcb_window_t> editor = children(host, place);
            if (editor.size() == 1) return {place, editor[0]};
        }
    }
    return {};
}

void sendClick(HostDisplay& host, xcb_window_t editor, int x, int y, uint16_t mods) {
    xcb_motion_notify_event_t m{};
    m.response_type = XCB_MOTION_NOTIFY;
    m.root = host.screen->root;
    m.event = editor;
    m.event_x = int16_t(x);
    m.event_y = int16_t(y);
    m.same_screen = 1;
    xcb_send_event(host.c, 0, editor, XCB_EVENT_MASK_POINTER_MOTION, reinterpret_cast<const char*>(&m));
    for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
        xcb_button_press_event_t e{};
        e.response_type = type;
        e.detail = 1;
        e.root = host.screen->root;
        e.event = editor;
        e.event_x = int16_t(x);
        e.event_y = int16_t(y);
        e.same_screen = 1;
        e.state = uint16_t((type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0) | mods);
        xcb_send_event(host.c, 0, editor,
                       type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                       reinterpret_cast<const char*>(&e));
    }
    xcb_flush(host.c);
}

int height(HostDisplay& host, xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(host.c, xcb_get_geometry(host.c, w), nullptr);
    const int h = g ? g->height : 0;
    std::free(g);
    return h;
}

// Pixels of `shown` (w wide) that differ from the picture's first rows, and where.
struct Difference {
    size_t Off = 0;
    int X0 = 1 << 30, Y0 = 1 << 30, X1 = -1, Y1 = -1;
};

Difference compare(const ui::Bitmap& golden, const std::vector<uint32_t>& shown, int w, int rows) {
    Difference d;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x)
            if ((golden.row(y)[x] & 0xFFFFFF) != (shown[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF)) {
                ++d.Off;
                d.X0 = std::min(d.X0, x), d.Y0 = std::min(d.Y0, y);
                d.X1 = std::max(d.X1, x), d.Y1 = std::max(d.Y1, y);
            }
    return d;
}

std::vector<uint32_t> bitmapPixels(const ui::Bitmap& b) {
    std::vector<uint32_t> out;
    for (int y = 0; y < b.height(); ++y) out.insert(out.end(), b.row(y), b.row(y) + b.width());
    return out;
}

bool requireDisplay(HostDisplay& host) {
    if (host.screen != nullptr) return true;
    if (std::getenv("MV_REQUIRE_DISPLAY")) ADD_FAILURE() << "no display";
    return false;
}

// Runs vsthost --editor for `seconds` and, while it runs, `during` (given the editor's windows once
// open; true when it got what it waited for). A run that ends before that (a busy machine opens
// late) is tried again with twice the time, up to about two minutes in all: the time is a bound
// against a hang, not a measure. Returns the exit code of the last run, -2 when none got there.
int runEditor(HostDisplay& host, const std::string& png, double seconds,
              const std::function<bool(const EditorWindows&, int)>& during, std::string& log) {
    for (int attempt = 0; seconds <= 64.0; seconds *= 2, ++attempt) {
        fs::remove(png);
        Vsthost run({"--editor", std::to_string(seconds), "--png", png});
        if (!run.started) return -3;
        EditorWindows at;
        bool got = false;
        while (run.running() && !got) {
            host.drain();
            if (at.Editor == 0) at = findEditor(host);
            if (at.Editor != 0) got = during(at, attempt);
            if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const int code = run.wait();
        log = run.output();
        if (got) return code;
    }
    return -2;
}

const char* const kHostedSettings = "[Engine]\nDAWThreading=1\n[Boot]\nTimer=0\n[Editor]\nScale=100\n";

// After clicks on page buttons the page vsthost shows, and the PNG it writes, are the offscreen
// pictures of the pages in a host's window after the same clicks (the multi mode at Scale 100, the
// default patch the library loads at its start; Osc/Main's load meter idle): Osc/Main, then QFM/1
// (a Shift-click on Osc/Main, which swaps the oscillator buttons), then Matrix/16. Run k clicks
// through page k, each page checked before the next click; its PNG is page k's.
TEST(EditorVsthost, PagesAfterButtonClicksMatchTheOffscreenPictures) {
    HostDisplay host;
    if (!requireDisplay(host)) GTEST_SKIP() << "no display";
    writeSettings(kHostedSettings);
    // Page buttons from page 9 on, 71 pixels wide and 2 apart, from x = 1.
    auto buttonCentre = [](int page) { return 1 + (page - 9) * 73 + 35; };
    const struct {
        int Page;
        uint16_t Mods;
        const char* Golden;
    } pages[] = {{9, 0, "osc_main_x11.png"},
                 {9, XCB_MOD_MASK_SHIFT, "qfm_1_hosted.png"},
                 {16, 0, "matrix_16_hosted.png"}};
    ui::Bitmap goldens[3];
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(goldens[k].loadPng(std::string(mvtest::FromProgram(MV_EDITOR_GOLDEN_DIR)) + "/" +
                                       pages[k].Golden));
    const int w = goldens[0].width();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(pages[k].Golden);
        // Kept for a look when it differs; named after this process's folder.
        const std::string png = testing::TempDir() + "/vsthost_" +
                                fs::path(mvtest::PrivateFolders::dir->path()).filename().string() + "_" +
                                pages[k].Golden;
        Difference last;
        int runOf = -1;
        int step = 0, clicked = -1; // the page waited for, the last click sent in this run
        std::string log;
        const int code = runEditor(
            host, png, 6.0,
            [&](const EditorWindows& at, int attempt) {
                if (runOf != attempt) runOf = attempt, step = 0, clicked = -1;
                // The editor has drawn its page bar (Patch/FX selected) before the first click goes in.
                if (clicked < 0) {
                    const std::vector<uint32_t> bar = host.pixels(at.Place, w, 20);
                    if (bar.size() != size_t(w) * 20 ||
                        bar[10 * size_t(w) + 4] == bar[10 * size_t(w) + 12 * 73 + 4])
                        return false;
                }
                if (clicked < step) {
                    sendClick(host, at.Editor, buttonCentre(pages[step].Page), 10, pages[step].Mods);
                    clicked = step;
                }
                const ui::Bitmap& golden = goldens[step];
                // A window going away reads as no rows: nothing to compare is no match.
                const int rows = std::min(golden.height(), height(host, at.Place));
                if (rows < 400) return false;
                const std::vector<uint32_t> shown = host.pixels(at.Place, w, rows);
                if (shown.size() != size_t(w) * size_t(rows)) return false;
                last = compare(golden, shown, w, rows);
                if (last.Off == 0) ++step;
                return step > k;
            },
            log);
        ASSERT_EQ(code, 0) << log << "\nstep " << step << ": the window last differed in " << last.Off
                           << " pixels, (" << last.X0 << ", " << last.Y0 << ") .. (" << last.X1 << ", "
                           << last.Y1 << ")";
        // vsthost's own PNG of its window, written when its time is up.
        ui::Bitmap shot;
        ASSERT_TRUE(shot.loadPng(png)) << log;
        ASSERT_EQ(shot.width(), w);
        const int rows = std::min(goldens[k].height(), shot.height());
        ASSERT_GT(rows, 400);
        const Difference d = compare(goldens[k], bitmapPixels(shot), w, rows);
        EXPECT_EQ(d.Off, 0u) << png << ": pixels differ in (" << d.X0 << ", " << d.Y0 << ") .. (" << d.X1
                             << ", " << d.Y1 << ")";
        if (d.Off == 0) fs::remove(png);
    }
}

// The editor opens on Patch/FX in vsthost's window in the single-engine mode (wavetable buttons in
// the part selectors' places) and in the multi mode (part buttons); vsthost's PNGs are kept as
// artefacts (MV_ARTEFACT_DIR, else "artefacts" in the working folder).
TEST(EditorVsthost, OpensOnPatchFxInBothModes) {
    HostDisplay host;
    if (!requireDisplay(host)) GTEST_SKIP() << "no display";
    const char* dir = std::getenv("MV_ARTEFACT_DIR");
    const fs::path artefacts = dir ? dir : "artefacts";
    fs::create_directories(artefacts);
    ui::Bitmap shots[2];
    for (const int multi : {0, 1}) {
        SCOPED_TRACE(multi ? "multi mode" : "single-engine mode");
        writeSettings("[Engine]\nDAWThreading=" + std::to_string(multi) +
                      "\n[Boot]\nTimer=0\n[Editor]\nScale=100\nWindowColor=#3366CC\n");
        const std::string png =
            (artefacts / (multi ? "vsthost_editor_multi.png" : "vsthost_editor_single.png")).string();
        std::string log;
        const int code = runEditor(
            host, png, 4.0,
            [&](const EditorWindows& at, int) {
                // The page bar and the page's first header drawn.
                const std::vector<uint32_t> top = host.pixels(at.Place, 80, 40);
                return top.size() == 80u * 40 && top[10 * 80 + 4] != 0x3366CCu &&
                       top[30 * 80 + 10] != 0x3366CCu;
            },
            log);
        ASSERT_EQ(code, 0) << log;
        ASSERT_TRUE(shots[multi].loadPng(png)) << log;
        const ui::Bitmap& s = shots[multi];
        ASSERT_GT(s.width(), 17 * 73);
        ASSERT_GT(s.height(), 400);
        // Patch/FX (the thirteenth button) is the selected one: its face differs from Osc/Main's.
        EXPECT_NE(s.row(10)[12 * 73 + 4] & 0xFFFFFF, s.row(10)[4] & 0xFFFFFF) << "Patch/FX is selected";
        for (int b = 0; b < 12; ++b)
            EXPECT_EQ(s.row(10)[b * 73 + 4] & 0xFFFFFF, s.row(10)[4] & 0xFFFFFF) << "button " << b + 9;
        // The page below shows its columns' headers ("Phaser #1" ... "Voice"): drawn, not the
        // window colour, in each of the eight columns.
        for (int column = 0; column < 8; ++column) {
            int drawn = 0;
            for (int y = 22; y < 36; ++y)
                for (int x = column * 155 + 6; x < column * 155 + 70; ++x)
                    drawn += (s.row(y)[x] & 0xFFFFFF) != 0x3366CCu;
            EXPECT_GT(drawn, 100) << "column " << column + 1;
        }
    }
    // The selector places differ: "WT #1".. in the single-engine mode, "MV-1".. in the multi mode;
    // the page bar before them is the same.
    int differ = 0, barDiffers = 0;
    for (int y = 2; y < 18; ++y) {
        for (int x = 13 * 73 + 8; x < 17 * 73; ++x)
            differ += (shots[0].row(y)[x] & 0xFFFFFF) != (shots[1].row(y)[x] & 0xFFFFFF);
        for (int x = 0; x < 12 * 73; ++x)
            barDiffers += (shots[0].row(y)[x] & 0xFFFFFF) != (shots[1].row(y)[x] & 0xFFFFFF);
    }
    EXPECT_GT(differ, 20) << "the selector buttons' captions";
    EXPECT_EQ(barDiffers, 0);
}

// With the Automation setting on, the parameters after the 129 fixed ones are named by the
// registry, in the reviewed file's order, through the library's dispatcher (headless: no editor
// window opens): no "?" for any registered control; the slots the declared count holds beyond the
// registry stay "?".
TEST(EditorVsthost, ParameterNamesFrom129OnAreTheRegistrys) {
    writeSettings("[Editor]\nAutomation=1\n");
    std::ifstream held(std::string(mvtest::FromProgram(MV_EDITOR_GOLDEN_DIR)) + "/registry.txt");
    ASSERT_TRUE(held);
    std::vector<std::string> registry;
    for (std::string line; std::getline(held, line);) registry.push_back(line);
    ASSERT_GT(registry.size(), 6000u);
    Vsthost run({"--params", "100000"});
    ASSERT_EQ(run.wait(), 0) << run.output();
    std::istringstream out(run.output());
    std::vector<std::string> names;
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("param ", 0) != 0) continue;
        // "param %4d: %-32s ...": the name is the first word after the colon.
        const size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        std::istringstream rest(line.substr(colon + 2));
        std::string name;
        rest >> name;
        ASSERT_EQ(std::stoi(line.substr(6, colon - 6)), int(names.size())) << line;
        names.push_back(name);
    }
    ASSERT_GT(names.size(), 129 + registry.size()) << "the declared count holds the registry";
    // A VST 2 name holds 31 characters (the host's 32-byte buffer): longer names are cut there.
    for (size_t i = 0; i < registry.size(); ++i)
        ASSERT_EQ(names[129 + i], registry[i].substr(0, 31)) << "parameter " << 129 + i;
    for (size_t i = 129 + registry.size(); i < names.size(); ++i) EXPECT_EQ(names[i], "?") << i;
    // A host lists no twins: every name it is given is a name of its own, as cut, in any case.
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < 129 + registry.size(); ++i) {
        std::string key = names[i];
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        const auto [at, fresh] = seen.emplace(key, i);
        EXPECT_TRUE(fresh) << "parameter " << i << " repeats the name of " << at->second << ": " << names[i];
    }
}

} // namespace
