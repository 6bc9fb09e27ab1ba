// The auxiliary windows opened through their openers in the engine's editor, in a host's X window
// (ctest runs this under xvfb-run): the library is loaded as a host loads it, the editor opens in
// the host's window, and input from the X server's test extension (XTEST: real pointer moves,
// buttons and keys, so the editor sees Alt held as a user's) clicks the openers. A modal window
// runs its own loop inside the host's idle call; this program's second thread watches the screen
// meanwhile, finds the window by its title, takes its picture (a PNG in the artefact folder),
// compares it pixel for pixel with its golden picture (the touch pad also with a point set and in
// its linear view, the states the offscreen test draws) and closes it as a window manager does
// (WM_DELETE_WINDOW). The pictures are the library's own drawing (its fonts, no window manager),
// the same on every run.
#include "platform/os/Library.h"
#include "platform/ui/Bitmap.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/engine/auxeditors/AuxOpenerSpots.h"
#include "tests/platform/ui/X11HostDisplay.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

using mvtest::HostDisplay;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWindowColor = 0x3366CCu;

struct Engine {
    explicit Engine(const std::string& library) {
        std::string error;
        if (!lib.open(library, &error)) throw std::runtime_error(error);
        auto entry = reinterpret_cast<vst::PluginEntryProc>(lib.symbol("VSTPluginMain"));
        effect = entry(&mvtest::FakeHost::callback);
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    }
    os::Library lib;
    vst::AEffect* effect = nullptr;
};

// The X server's test extension through the system's Xlib client (loaded at run time: the
// window layer itself speaks XCB only).
class FakeInput {
public:
    FakeInput() {
        std::string error;
        if (!x11_.open("libX11.so.6", &error) || !xtst_.open("libXtst.so.6", &error)) return;
        open_ = reinterpret_cast<void* (*)(const char*)>(x11_.symbol("XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(void*)>(x11_.symbol("XCloseDisplay"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(x11_.symbol("XSync"));
        keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(x11_.symbol("XKeysymToKeycode"));
        motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
            xtst_.symbol("XTestFakeMotionEvent"));
        button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
            xtst_.symbol("XTestFakeButtonEvent"));
        key_ =
            reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(xtst_.symbol("XTestFakeKeyEvent"));
        if (open_ && close_ && sync_ && keycode_ && motion_ && button_ && key_) display_ = open_(nullptr);
    }
    ~FakeInput() {
        if (display_) close_(display_);
    }
    bool ready() const { return display_ != nullptr; }
    void moveTo(int x, int y) {
        motion_(display_, -1, x, y, 0);
        sync_(display_, 0);
    }
    void click(int x, int y, unsigned button = 1) {
        moveTo(x, y);
        button_(display_, button, 1, 0);
        sync_(display_, 0);
        button_(display_, button, 0, 0);
        sync_(display_, 0);
    }
    void key(unsigned long keysym, bool press) {
        key_(display_, keycode_(display_, keysym), press ? 1 : 0, 0);
        sync_(display_, 0);
    }

private:
    os::Library x11_, xtst_;
    void* (*open_)(const char*) = nullptr;
    int (*close_)(void*) = nullptr;
    int (*sync_)(void*, int) = nullptr;
    unsigned char (*keycode_)(void*, unsigned long) = nullptr;
    int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
    int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
    int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
    void* display_ = nullptr;
};

constexpr unsigned long kAltKey = 0xFFE9; // Alt_L

struct TopWindow {
    xcb_window_t Id = 0;
    std::string Title;
    int X = 0, Y = 0, W = 0, H = 0;
};

// The mapped top-level windows with their titles and places.
std::vector<TopWindow> topWindows(HostDisplay& x) {
    std::vector<TopWindow> out;
    auto* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.screen->root), nullptr);
    if (tree == nullptr) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        const xcb_window_t w = children[i];
        auto* a = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr);
        const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (!viewable) continue;
        TopWindow t;
        t.Id = w;
        auto* p = xcb_get_property_reply(
            x.c, xcb_get_property(x.c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
        if (p != nullptr)
            t.Title.assign(static_cast<const char*>(xcb_get_property_value(p)),
                           size_t(xcb_get_property_value_length(p)));
        std::free(p);
        auto* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr);
        if (g != nullptr) t.X = g->x, t.Y = g->y, t.W = g->width, t.H = g->height;
        std::free(g);
        out.push_back(t);
    }
    std::free(tree);
    return out;
}

// The first shown top-level window whose title ends with `suffix`, waited for up to a minute (a
// busy machine builds a window late); none: Id 0.
TopWindow waitForWindow(HostDisplay& x, const std::string& suffix) {
    const auto bound = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < bound) {
        for (const TopWindow& t : topWindows(x))
            if (t.Title.size() >= suffix.size() &&
                t.Title.compare(t.Title.size() - suffix.size(), suffix.size(), suffix) == 0)
                return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

bool shown(HostDisplay& x, xcb_window_t w) {
    for (const TopWindow& t : topWindows(x))
        if (t.Id == w) return true;
    return false;
}

// The window's picture once it has settled (two readings 300 ms apart alike and not one colour)
// and `drawn` finds it painted: a window not painted yet shows what lies under it, as still as a
// finished picture while a busy machine holds the painting back.
std::vector<uint32_t> settledPicture(HostDisplay& x, const TopWindow& t,
                                     const std::function<bool(const std::vector<uint32_t>&)>& drawn) {
    std::vector<uint32_t> last;
    const auto bound = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<uint32_t> now = x.pixels(t.Id, t.W, t.H);
        const bool uniform = std::set<uint32_t>(now.begin(), now.end()).size() < 2;
        if (!now.empty() && !uniform && now == last && drawn(now)) return now;
        last = std::move(now);
    }
    return last;
}

// The picture as a PNG in the artefact folder (MV_ARTEFACT_DIR, else "artefacts" in the working
// folder, which ctest places in the build folder).
void keep(const std::vector<uint32_t>& pixels, int w, int h, const std::string& name) {
    if (pixels.size() != size_t(w) * size_t(h)) return;
    const char* dir = std::getenv("MV_ARTEFACT_DIR");
    const std::filesystem::path folder = dir ? dir : "artefacts";
    std::filesystem::create_directories(folder);
    ui::Bitmap shot(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) shot.row(y)[x] = 0xFF000000u | pixels[size_t(y) * size_t(w) + size_t(x)];
    shot.savePng((folder / name).string());
}

// The X11 picture a window must show, pixel for pixel (tests/data/auxeditors, beside the offscreen
// pictures); empty when there is none. MV_UPDATE_GOLDEN=1 writes the pictures taken instead.
ui::Bitmap x11Golden(const std::string& name) {
    ui::Bitmap golden;
    if (!std::getenv("MV_UPDATE_GOLDEN"))
        golden.loadPng(std::string(mvtest::FromProgram(MV_AUX_GOLDEN_DIR)) + "/" + name);
    return golden;
}

bool samePicture(const ui::Bitmap& golden, const std::vector<uint32_t>& pixels, int w, int h) {
    if (golden.width() != w || golden.height() != h || pixels.size() != size_t(w) * size_t(h)) return false;
    for (size_t i = 0; i < pixels.size(); ++i)
        if ((golden.pixels()[i] & 0xFFFFFF) != (pixels[i] & 0xFFFFFF)) return false;
    return true;
}

// Compares the picture with its golden exactly (or writes it, MV_UPDATE_GOLDEN=1).
void expectGolden(const ui::Bitmap& golden, const std::vector<uint32_t>& pixels, int w, int h,
                  const std::string& name) {
    if (std::getenv("MV_UPDATE_GOLDEN")) {
        keep(pixels, w, h, name);
        const char* dir = std::getenv("MV_ARTEFACT_DIR");
        const std::filesystem::path from = std::filesystem::path(dir ? dir : "artefacts") / name;
        std::filesystem::copy_file(from, std::string(mvtest::FromProgram(MV_AUX_GOLDEN_DIR)) + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
        return;
    }
    ASSERT_FALSE(golden.empty()) << name << ": no golden picture";
    ASSERT_EQ(golden.width(), w) << name;
    ASSERT_EQ(golden.height(), h) << name;
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h)) << name;
    size_t off = 0, first = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        if ((golden.pixels()[i] & 0xFFFFFF) != (pixels[i] & 0xFFFFFF) && off++ == 0) first = i;
    EXPECT_EQ(off, 0u) << name << ": pixels differ, the first at (" << first % size_t(w) << ", "
                       << first / size_t(w) << "); the picture taken is in the artefact folder";
}

// The share of pixels in the rectangle that are not the window colour.
double drawnShare(const std::vector<uint32_t>& pixels, int w, int x0, int y0, int x1, int y1) {
    int drawn = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all)
            drawn += pixels[size_t(y) * size_t(w) + size_t(x)] != kWindowColor;
    return all ? double(drawn) / all : 0.0;
}

// Closes the window as a window manager does and waits until it has gone.
void closeWindow(HostDisplay& x, xcb_window_t w) {
    auto atom = [&](const char* name) {
        auto* r =
            xcb_intern_atom_reply(x.c, xcb_intern_atom(x.c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = atom("WM_PROTOCOLS");
    m.data.data32[0] = atom("WM_DELETE_WINDOW");
    m.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(x.c);
    const auto bound = Clock::now() + std::chrono::seconds(30);
    while (shown(x, w) && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The settings of these tests: the multi mode at Scale 100 (where the spots are), the window
// colour the checks tell drawn pixels from, and edited patches never saved (the touch pad's point
// edits the patch: the close would ask).
void writeSettings(const std::string& extra) {
    const std::string settings = std::string(std::getenv("XDG_DATA_HOME")) + "/Mervalunda/Mervalunda.ini";
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    std::ofstream(settings)
        << "[Engine]\nDAWThreading=1\n[Boot]\nTimer=0\n[Editor]\nScale=100\nWindowColor=#3366CC\n"
           "AutoPatchSave=-1\n"
        << extra;
}

// The engine with its editor in a host window at the screen's corner; the host idles it on this
// thread while `script` runs on another, until the script has finished.
class HostedEditor {
public:
    HostedEditor() : engine_(mvtest::FromProgram(MV_ENGINE_LIBRARY)) {
        engine_.dispatch(vst::effOpen);
        vst::ERect* rect = nullptr;
        engine_.dispatch(vst::effEditGetRect, 0, 0, &rect);
        w_ = rect ? rect->right - rect->left : 0;
        parent_ = host_.makeWindow(std::max(w_, 100), 100);
        engine_.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent_)));
        // The first open asks for the pages' height; the host follows.
        engine_.dispatch(vst::effEditGetRect, 0, 0, &rect);
        h_ = rect ? rect->bottom - rect->top : 0;
        const uint32_t size[] = {uint32_t(w_), uint32_t(h_)};
        xcb_configure_window(host_.c, parent_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        host_.sync();
    }
    ~HostedEditor() {
        engine_.dispatch(vst::effEditClose);
        xcb_destroy_window(host_.c, parent_);
        host_.sync();
        idle(100);
        engine_.dispatch(vst::effClose);
        host_.sync();
        host_.drain();
    }
    void idle(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) step();
    }
    // Idles until the script, run on a thread of its own, returns (bounded against a hang).
    void run(const std::function<void()>& script) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            script();
            done.store(true);
        });
        const auto bound = Clock::now() + std::chrono::minutes(4);
        while (!done.load() && Clock::now() < bound) step();
        t.join();
    }
    HostDisplay& host() { return host_; }
    xcb_window_t window() const { return parent_; }
    int width() const { return w_; }
    int height() const { return h_; }
    int errors() const { return host_.errors; }

private:
    void step() {
        engine_.dispatch(vst::effEditIdle);
        host_.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    HostDisplay host_;
    Engine engine_;
    xcb_window_t parent_ = 0;
    int w_ = 0, h_ = 0;
};

struct Expected {
    const char* Name;   // the picture's file name
    const char* Title;  // how the window's title ends
    const char* Golden; // the offscreen picture of the window
    struct Region {
        int X0, Y0, X1, Y1; // a part of the window that is drawn over (beyond the window colour)
        double Share;       // at least this share of its pixels
    } Drawn[2];
};

// A step in a window already checked: what the user does there and the picture it must then show.
struct Then {
    std::function<void(const TopWindow&)> Do;
    const char* Name; // the picture's file name
};

// Shows the page through its button: done when the editor's window no longer looks as before.
void showPage(HostedEditor& editor, FakeInput& input, HostDisplay& watch, int page) {
    const std::vector<uint32_t> before = watch.pixels(editor.window(), editor.width(), editor.height());
    const auxspots::Spot b = auxspots::PageButton(page);
    input.click(b.X, b.Y);
    const auto bound = Clock::now() + std::chrono::seconds(30);
    while (watch.pixels(editor.window(), editor.width(), editor.height()) == before && Clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Runs `open`, then finds the window, keeps and checks its picture, runs the steps `then` with a
// picture each and closes it; `opened` (when given) runs once the window is there (a modifier's key
// goes up).
void openCheckAndClose(HostDisplay& watch, const std::function<void()>& open, const Expected& e,
                       const std::function<void()>& opened = {}, const std::vector<Then>& then = {}) {
    SCOPED_TRACE(e.Name);
    open();
    const TopWindow t = waitForWindow(watch, e.Title);
    if (opened) opened();
    ASSERT_NE(t.Id, 0u) << "no window titled \"..." << e.Title << "\"";
    // Checks only from here on: the window is closed whatever they find.
    const auto regionsDrawn = [&](const std::vector<uint32_t>& p) {
        if (p.size() != size_t(t.W) * size_t(t.H)) return false;
        for (const Expected::Region& r : e.Drawn)
            if (r.X0 < r.X1 && r.Y0 < r.Y1 && r.X1 <= t.W && r.Y1 <= t.H &&
                drawnShare(p, t.W, r.X0, r.Y0, r.X1, r.Y1) < r.Share)
                return false;
        return true;
    };
    // Settled once drawn and, with a golden, once it shows the golden (a bound ends the wait).
    const ui::Bitmap exact = x11Golden(e.Name);
    const std::vector<uint32_t> picture = settledPicture(watch, t, [&](const std::vector<uint32_t>& p) {
        return regionsDrawn(p) && (exact.empty() || samePicture(exact, p, t.W, t.H));
    });
    keep(picture, t.W, t.H, e.Name);
    expectGolden(exact, picture, t.W, t.H, e.Name);
    // The offscreen picture of the same window (in another state) has the size this one has.
    ui::Bitmap golden;
    EXPECT_TRUE(golden.loadPng(std::string(mvtest::FromProgram(MV_AUX_GOLDEN_DIR)) + "/" + e.Golden))
        << e.Golden;
    EXPECT_EQ(t.W, golden.width()) << e.Golden;
    EXPECT_EQ(t.H, golden.height()) << e.Golden;
    const bool whole = picture.size() == size_t(t.W) * size_t(t.H);
    EXPECT_TRUE(whole) << "the window's picture could not be read";
    for (const Expected::Region& r : e.Drawn) {
        const bool inside = r.X0 < r.X1 && r.Y0 < r.Y1 && r.X1 <= t.W && r.Y1 <= t.H;
        EXPECT_TRUE(inside) << "(" << r.X0 << ", " << r.Y0 << ") .. (" << r.X1 << ", " << r.Y1 << ")";
        if (whole && inside) {
            EXPECT_GE(drawnShare(picture, t.W, r.X0, r.Y0, r.X1, r.Y1), r.Share)
                << "(" << r.X0 << ", " << r.Y0 << ") .. (" << r.X1 << ", " << r.Y1 << ")";
        }
    }
    for (const Then& step : then) {
        SCOPED_TRACE(step.Name);
        const std::vector<uint32_t> before = watch.pixels(t.Id, t.W, t.H);
        step.Do(t);
        // Done once the window has changed, settled and (with a golden) shows it.
        const ui::Bitmap stepExact = x11Golden(step.Name);
        const std::vector<uint32_t> after = settledPicture(watch, t, [&](const std::vector<uint32_t>& p) {
            return p != before && (stepExact.empty() || samePicture(stepExact, p, t.W, t.H));
        });
        keep(after, t.W, t.H, step.Name);
        expectGolden(stepExact, after, t.W, t.H, step.Name);
    }
    closeWindow(watch, t.Id);
    if (shown(watch, t.Id)) {
        // A modal window that stays holds the host's idle call for good: end here, failed.
        std::fprintf(stderr, "%s: the window \"%s\" did not close\n", e.Name, t.Title.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
}

// Opens the right button's menu at the screen point and clicks an item: the menu's rows (`rows`
// items) and separators (8 pixels each) stand from y = 2; the item is the one after `above` rows and
// `separatorsAbove` separators.
void chooseFromMenu(FakeInput& input, HostDisplay& watch, int x, int y, int rows, int separators, int above,
                    int separatorsAbove) {
    std::set<xcb_window_t> before;
    for (const TopWindow& t : topWindows(watch)) before.insert(t.Id);
    input.click(x, y, 3);
    TopWindow menu;
    const auto bound = Clock::now() + std::chrono::seconds(60);
    while (menu.Id == 0 && Clock::now() < bound) {
        for (const TopWindow& t : topWindows(watch))
            if (!before.count(t.Id) && t.Title.empty()) menu = t;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(menu.Id, 0u) << "no menu";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int row = (menu.H - 4 - separators * 8) / rows;
    input.click(menu.X + menu.W / 2, menu.Y + 2 + above * row + separatorsAbove * 8 + row / 2);
}

// The utility menu's "Tuning Editor" item on the "Control" header: the sixth of 7 rows, after three
// of the 4 separators.
void chooseTuningFromMenu(FakeInput& input, HostDisplay& watch) {
    chooseFromMenu(input, watch, auxspots::kControlHeader.X, auxspots::kControlHeader.Y, 7, 4, 5, 3);
}

#define MV_NEED_DISPLAY(host)                                                                                \
    if ((host).screen == nullptr) {                                                                          \
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";                                       \
        GTEST_SKIP() << "no display";                                                                        \
    }

TEST(AuxWindowsX11, OpenersInTheEditorShowEachWindow) {
    HostDisplay watch;
    MV_NEED_DISPLAY(watch);
    FakeInput input;
    ASSERT_TRUE(input.ready()) << "the X test extension's client (libXtst.so.6) is missing";
    writeSettings("");
    mvtest::FakeHost fake;
    HostedEditor editor;
    ASSERT_GT(editor.height(), 400);
    editor.idle(1000);
    auto click = [&](auxspots::Spot s, unsigned button = 1) {
        return [&input, s, button] { input.click(s.X, s.Y, button); };
    };
    editor.run([&] {
        // Patch/FX shows first: its "Control" header opens the multi editor, its right button's
        // menu the tuning editor; Alt with the "Browser" command opens the touch pad.
        openCheckAndClose(watch, click(auxspots::kControlHeader),
                          {"aux_multi_x11.png",
                           "Multi/Parts",
                           "multi_normal.png",
                           {{0, 0, 628, 20, 0.2}, {0, 60, 628, 90, 0.2}}});
        openCheckAndClose(watch, [&] { chooseTuningFromMenu(input, watch); },
                          {"aux_tuning_x11.png",
                           ": Tuning Editor",
                           "tuning_octave.png",
                           {{0, 0, 1700, 396, 0.05}, {1715, 225, 1870, 320, 0.09}}});
        openCheckAndClose(
            watch,
            [&] {
                input.key(kAltKey, true);
                input.click(auxspots::kBrowserCommand.X, auxspots::kBrowserCommand.Y);
            },
            {"aux_touchpad_x11.png",
             "Touch Pad #1",
             "touchpad_cross.png",
             {{0, 0, 400, 400, 0.01}, {195, 0, 205, 400, 0.08}}},
            [&] { input.key(kAltKey, false); },
            // As the offscreen test drives it: a point a third in and a quarter up, then the pad's
            // menu's third item, "Linear View" (4 rows).
            {{[&](const TopWindow& t) { input.click(t.X + (t.W - 1) / 3, t.Y + (t.H - 1) * 3 / 4); },
              "aux_touchpad_cross_x11.png"},
             {[&](const TopWindow& t) { chooseFromMenu(input, watch, t.X + t.W / 2, t.Y + 20, 4, 0, 2, 0); },
              "aux_touchpad_linear_x11.png"}});
        showPage(editor, input, watch, auxspots::kOscPage);
        openCheckAndClose(watch, click(auxspots::kContoursCommand),
                          {"aux_contours_x11.png",
                           ": Contour Generators",
                           "contours_opened_from_editor.png",
                           {{0, 0, 1024, 57, 0.04}, {0, 60, 1024, 550, 0.9}}});
        showPage(editor, input, watch, auxspots::kEnvPage);
        openCheckAndClose(watch, click(auxspots::kEnv1Header),
                          {"aux_envelope_x11.png",
                           ": Env #1",
                           "envelope_curves.png",
                           {{0, 0, 630, 35, 0.08}, {0, 210, 100, 300, 0.02}}});
    });
    EXPECT_EQ(editor.errors(), 0);
}

// Performance mode: the multi editor's content fills the editor's window in place of the pages,
// and a click on a part's name asks the engine to stop the part's new notes (its header turns
// yellow until the engine applies the request).
TEST(AuxWindowsX11, PerformanceMultiEditorFillsTheEditorWindow) {
    HostDisplay watch;
    MV_NEED_DISPLAY(watch);
    FakeInput input;
    ASSERT_TRUE(input.ready()) << "the X test extension's client (libXtst.so.6) is missing";
    writeSettings("Performance=1\n");
    mvtest::FakeHost fake;
    HostedEditor editor;
    editor.idle(1000);
    const int w = editor.width(), h = editor.height();
    std::vector<uint32_t> picture;
    const auto multiDrawn = [&](const std::vector<uint32_t>& p) {
        return p.size() == size_t(w) * size_t(h) && drawnShare(p, w, 0, 0, w, 20) >= 0.2 &&
               drawnShare(p, w, 0, 60, w, 90) >= 0.2;
    };
    const ui::Bitmap exact = x11Golden("aux_multi_performance_x11.png");
    editor.run([&] {
        picture =
            settledPicture(watch, {editor.window(), "", 0, 0, w, h}, [&](const std::vector<uint32_t>& p) {
                return multiDrawn(p) && (exact.empty() || samePicture(exact, p, w, h));
            });
    });
    keep(picture, w, h, "aux_multi_performance_x11.png");
    expectGolden(exact, picture, w, h, "aux_multi_performance_x11.png");
    ui::Bitmap golden;
    ASSERT_TRUE(golden.loadPng(std::string(mvtest::FromProgram(MV_AUX_GOLDEN_DIR)) + "/multi_in_editor.png"));
    EXPECT_EQ(w, golden.width());
    EXPECT_EQ(h, golden.height());
    ASSERT_EQ(picture.size(), size_t(w) * size_t(h));
    EXPECT_GE(drawnShare(picture, w, 0, 0, w, 20), 0.2);  // the part labels
    EXPECT_GE(drawnShare(picture, w, 0, 60, w, 90), 0.2); // Channel and Polyphony
    editor.run([&] {
        const uint32_t before = watch.pixel(editor.window(), 160 + 6, 44);
        input.click(160 + 20, 44); // part 2's name
        const auto bound = Clock::now() + std::chrono::seconds(30);
        while (watch.pixel(editor.window(), 160 + 6, 44) == before && Clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(watch.pixel(editor.window(), 160 + 6, 44), 0xFFFF00u) << "part 2's header";
    });
    EXPECT_EQ(editor.errors(), 0);
}

} // namespace
