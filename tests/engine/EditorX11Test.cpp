// The engine's editor in a host's X window (ctest runs this under xvfb-run): the host loads the
// library, reads the registry's first parameter, opens the editor in its own window, idles it,
// sees the window colour of the settings and the sound editor's page bar, clicks a page button
// (which then shows as the selected one), closes it, destroys its window and opens it again in a
// new one, and no X error reaches the host's connection. Two instances in one host each keep their
// editor when the other goes, in either order.
#include "platform/os/Library.h"
#include "platform/ui/Bitmap.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/platform/ui/X11HostDisplay.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

using mvtest::HostDisplay;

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
    std::string text(int32_t opcode, int32_t index) {
        std::array<char, 256> buffer{};
        dispatch(opcode, index, 0, buffer.data());
        return buffer.data();
    }
    os::Library lib;
    vst::AEffect* effect = nullptr;
};

void idleFor(Engine& engine, HostDisplay& host, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        engine.dispatch(vst::effEditIdle);
        host.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Idles for `ms` milliseconds, then on until `shown` holds: a busy machine draws late. The bound
// is against a hang only (short enough that a case's failing checks still report within its
// time limit); the caller's checks then tell what is missing.
template <class Shown>
void idleUntil(Engine& engine, HostDisplay& host, int ms, Shown shown) {
    idleFor(engine, host, ms);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shown() && std::chrono::steady_clock::now() < bound) idleFor(engine, host, 50);
}

// A left click at (x, y) of the editor's window (the only child of the host's window).
void clickEditor(HostDisplay& host, xcb_window_t parent, int x, int y, uint16_t mods = 0) {
    auto* tree = xcb_query_tree_reply(host.c, xcb_query_tree(host.c, parent), nullptr);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(xcb_query_tree_children_length(tree), 1);
    const xcb_window_t editor = xcb_query_tree_children(tree)[0];
    std::free(tree);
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

// The pointer moved to (x, y) of the editor's window, as before a user's click.
void moveInEditor(HostDisplay& host, xcb_window_t parent, int x, int y) {
    auto* tree = xcb_query_tree_reply(host.c, xcb_query_tree(host.c, parent), nullptr);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(xcb_query_tree_children_length(tree), 1);
    const xcb_window_t editor = xcb_query_tree_children(tree)[0];
    std::free(tree);
    xcb_motion_notify_event_t e{};
    e.response_type = XCB_MOTION_NOTIFY;
    e.root = host.screen->root;
    e.event = editor;
    e.event_x = int16_t(x);
    e.event_y = int16_t(y);
    e.same_screen = 1;
    xcb_send_event(host.c, 0, editor, XCB_EVENT_MASK_POINTER_MOTION, reinterpret_cast<const char*>(&e));
    xcb_flush(host.c);
}

// Whether anything but the window colour shows in the rectangle.
bool drawnNear(HostDisplay& host, xcb_window_t window, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; ++x)
            if (host.pixel(window, x, y) != 0x3366CCu) return true;
    return false;
}

// The editor settings of these tests: the window colour the checks look for.
void writeSettings() {
    const std::string settings = std::string(std::getenv("XDG_DATA_HOME")) + "/Mervalunda/Mervalunda.ini";
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    std::ofstream(settings) << "[Editor]\nAutomation=1\nWindowColor=#3366CC\n";
    // The user's custom page: a header the first open builds and registers.
    std::ofstream(std::filesystem::path(settings).replace_extension(".cp")) << "0,0,Osc\r\n";
}

TEST(EditorX11, OpensIdlesClosesAndReopensInAHostWindow) {
    HostDisplay host;
    if (host.screen == nullptr) {
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    writeSettings();

    mvtest::FakeHost fake;
    Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY));
    ASSERT_NE(engine.effect, nullptr);
    engine.dispatch(vst::effOpen);
    EXPECT_TRUE(engine.effect->flags & vst::effFlagsHasEditor);
    EXPECT_GT(engine.effect->numParams, 129);
    EXPECT_EQ(engine.text(vst::effGetParamName, 129), "Extended");
    EXPECT_EQ(engine.text(vst::effGetParamLabel, 129), "[0]");
    EXPECT_EQ(engine.text(vst::effGetParamDisplay, 129), "Off");

    vst::ERect* rect = nullptr;
    ASSERT_EQ(engine.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    for (int round = 0; round < 2; ++round) {
        const xcb_window_t parent = host.makeWindow(w, h);
        ASSERT_EQ(engine.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 1);
        idleUntil(engine, host, round == 0 ? 1000 : 300, [&] {
            return host.pixel(parent, w / 2, h / 2) == 0x3366CCu && drawnNear(host, parent, 0, 0, 120, 19);
        });
        EXPECT_EQ(host.pixel(parent, w / 2, h / 2), 0x3366CCu) << "round " << round;
        EXPECT_TRUE(drawnNear(host, parent, 0, 0, 120, 19)) << "round " << round; // the page bar
        if (round == 0) {
            // Osc/Main is the first button; Patch/FX (shown at first) the thirteenth. A selected
            // button is filled: inside it, left of its caption, the fill shows.
            const int selected = host.pixel(parent, 12 * 73 + 4, 10), first = host.pixel(parent, 4, 10);
            EXPECT_NE(first, selected);
            clickEditor(host, parent, 30, 10);
            idleUntil(engine, host, 500, [&] {
                return host.pixel(parent, 4, 10) == uint32_t(selected) &&
                       host.pixel(parent, 12 * 73 + 4, 10) == uint32_t(first);
            });
            EXPECT_EQ(host.pixel(parent, 4, 10), uint32_t(selected)) << "Osc/Main is selected";
            EXPECT_EQ(host.pixel(parent, 12 * 73 + 4, 10), uint32_t(first)) << "Patch/FX is not";
        }
        engine.dispatch(vst::effEditClose);
        xcb_destroy_window(host.c, parent);
        host.sync();
        idleFor(engine, host, 100);
    }
    engine.dispatch(vst::effClose);
    host.sync();
    host.drain();
    EXPECT_EQ(host.errors, 0);
}

// Two instances of the library in one host, both editors open: removing either one leaves the
// other's window drawing and answering clicks (a DAW closes tracks in any order).
TEST(EditorX11, TwoEditorsCloseInEitherOrder) {
    HostDisplay host;
    if (host.screen == nullptr) {
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    writeSettings();
    mvtest::FakeHost fake;
    for (const int first : {0, 1}) {
        SCOPED_TRACE(first == 0 ? "the first opened goes first" : "the last opened goes first");
        std::array<std::unique_ptr<Engine>, 2> engines;
        std::array<xcb_window_t, 2> parents{};
        int w = 0, h = 0;
        for (int i = 0; i < 2; ++i) {
            engines[size_t(i)] = std::make_unique<Engine>(mvtest::FromProgram(MV_ENGINE_LIBRARY));
            Engine& e = *engines[size_t(i)];
            ASSERT_NE(e.effect, nullptr);
            e.dispatch(vst::effOpen);
            vst::ERect* rect = nullptr;
            ASSERT_EQ(e.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
            w = rect->right - rect->left;
            h = rect->bottom - rect->top;
            parents[size_t(i)] = host.makeWindow(w, h);
            // Side by side: a covered window has no contents to read back.
            const uint32_t at[] = {uint32_t(i * (w + 8)), 0};
            xcb_configure_window(host.c, parents[size_t(i)], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
            host.sync();
            ASSERT_EQ(
                e.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parents[size_t(i)]))),
                1);
        }
        for (size_t i = 0; i < engines.size(); ++i)
            idleUntil(*engines[i], host, 500,
                      [&] { return host.pixel(parents[i], w / 2, h / 2) == 0x3366CCu; });
        for (const xcb_window_t p : parents) EXPECT_EQ(host.pixel(p, w / 2, h / 2), 0x3366CCu);

        // The host removes one instance: its editor closes, its window goes, then the plug-in.
        Engine& gone = *engines[size_t(first)];
        gone.dispatch(vst::effEditClose);
        xcb_destroy_window(host.c, parents[size_t(first)]);
        host.sync();
        gone.dispatch(vst::effClose);
        engines[size_t(first)].reset();

        // The survivor idles, draws and still follows a click on its page bar.
        const size_t s = size_t(1 - first);
        Engine& survivor = *engines[s];
        idleUntil(survivor, host, 300, [&] { return host.pixel(parents[s], w / 2, h / 2) == 0x3366CCu; });
        EXPECT_EQ(host.pixel(parents[s], w / 2, h / 2), 0x3366CCu);
        const uint32_t selected = host.pixel(parents[s], 12 * 73 + 4, 10),
                       other = host.pixel(parents[s], 4, 10);
        EXPECT_NE(selected, other);
        clickEditor(host, parents[s], 30, 10);
        idleUntil(survivor, host, 300, [&] { return host.pixel(parents[s], 4, 10) == selected; });
        EXPECT_EQ(host.pixel(parents[s], 4, 10), selected) << "the survivor follows the click";

        survivor.dispatch(vst::effEditClose);
        xcb_destroy_window(host.c, parents[s]);
        host.sync();
        idleFor(survivor, host, 100);
        survivor.dispatch(vst::effClose);
        engines[s].reset();
    }
    host.sync();
    host.drain();
    EXPECT_EQ(host.errors, 0);
}

// The pages of the test below in a host window of the default visual or of a 32-bit ARGB one.
void pagesMatchTheOffscreenPictures(HostDisplay& host, bool argb) {
    {
        const std::string settings = std::string(std::getenv("XDG_DATA_HOME")) + "/Mervalunda/Mervalunda.ini";
        std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
        std::ofstream(settings) << "[Engine]\nDAWThreading=1\n[Boot]\nTimer=0\n[Editor]\nScale=100\n";
        std::filesystem::remove(std::filesystem::path(settings).replace_extension(".cp"));
    }
    mvtest::FakeHost fake;
    Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY));
    ASSERT_NE(engine.effect, nullptr);
    engine.dispatch(vst::effOpen);
    vst::ERect* rect = nullptr;
    ASSERT_EQ(engine.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    const int w = rect->right - rect->left, before = rect->bottom - rect->top;
    const xcb_window_t parent = host.makeWindow(w, before, argb);
    ASSERT_NE(parent, uint32_t(XCB_NONE));
    ASSERT_EQ(engine.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 1);
    // The rectangle read before the first open already holds every page (the wavetable pages'
    // settings row too): the open keeps it and asks the host for no other size.
    ASSERT_EQ(engine.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    const int h = rect->bottom - rect->top;
    EXPECT_EQ(h, before);
    EXPECT_EQ(rect->right - rect->left, w);
    EXPECT_TRUE(fake.sizes.empty());
    idleFor(engine, host, 1000);
    // Page buttons from page 9 on, 71 pixels wide and 2 apart, from x = 1. Osc/Main's picture has a
    // file of its own: its Modules header carries the load meter, which the host's idle calls fill
    // once a second (all zeros without audio).
    auto buttonCentre = [](int page) { return 1 + (page - 9) * 73 + 35; };
    const struct {
        int Page;
        uint16_t Mods;
        const char* Golden;
    } shots[] = {{9, 0, "osc_main_x11.png"},
                 {9, XCB_MOD_MASK_SHIFT, "qfm_1_hosted.png"},
                 {16, 0, "matrix_16_hosted.png"}};
    for (const auto& s : shots) {
        moveInEditor(host, parent, buttonCentre(s.Page), 10);
        clickEditor(host, parent, buttonCentre(s.Page), 10, s.Mods);
        ui::Bitmap golden;
        ASSERT_TRUE(golden.loadPng(std::string(mvtest::FromProgram(MV_EDITOR_GOLDEN_DIR)) + "/" + s.Golden))
            << s.Golden;
        ASSERT_EQ(golden.width(), w) << s.Golden;
        // The host's window shows the editor's top rows (the form may be taller than the rect).
        const int rows = std::min(h, golden.height());
        ASSERT_GT(rows, 400);
        auto matches = [&](const std::vector<uint32_t>& shown) {
            for (size_t i = 0; i < shown.size(); ++i)
                if ((golden.pixels()[i] & 0xFFFFFF) != shown[i]) return false;
            return shown.size() == size_t(w) * size_t(rows);
        };
        idleUntil(engine, host, 500, [&] { return matches(host.pixels(parent, w, rows)); });
        const std::vector<uint32_t> shown = host.pixels(parent, w, rows);
        ASSERT_EQ(shown.size(), size_t(w) * size_t(rows)) << s.Golden;
        size_t off = 0;
        int x0 = w, y0 = rows, x1 = -1, y1 = -1;
        for (size_t i = 0; i < shown.size(); ++i)
            if ((golden.pixels()[i] & 0xFFFFFF) != shown[i]) {
                ++off;
                const int x = int(i % size_t(w)), y = int(i / size_t(w));
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        // Opaque: under a compositor an ARGB window's zero alpha shows nothing.
        if (argb) {
            EXPECT_EQ(host.alpha(parent, w / 2, rows / 2), 0xFFu) << s.Golden;
        }
        EXPECT_EQ(off, 0u) << s.Golden << ": pixels differ in (" << x0 << ", " << y0 << ") .. (" << x1 << ", "
                           << y1 << ")";
        if (off) {
            ui::Bitmap shot(w, rows);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < w; ++x)
                    shot.row(y)[x] = 0xFF000000u | shown[size_t(y) * size_t(w) + size_t(x)];
            shot.savePng(testing::TempDir() + (argb ? "/x11_argb_" : "/x11_") + s.Golden);
        }
    }
    engine.dispatch(vst::effEditClose);
    xcb_destroy_window(host.c, parent);
    host.sync();
    idleFor(engine, host, 100);
    engine.dispatch(vst::effClose);
}

// Pages shown after clicks on their buttons look exactly as the offscreen golden pictures of the
// same pages in a host's window (the multi mode at Scale 100): Osc/Main, QFM/1 (a Shift-click on
// Osc/Main) and Matrix/16; in a host window of the screen's default visual and in one of a 32-bit
// ARGB visual, as Qt hosts give (where the editor's window must take the host window's visual,
// depth and colormap to exist at all).
TEST(EditorX11, PagesAfterButtonClicksMatchTheOffscreenPictures) {
    HostDisplay host;
    if (host.screen == nullptr) {
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    ASSERT_NE(host.argbVisual(), uint32_t(XCB_NONE)) << "the display has no 32-bit ARGB visual";
    for (const bool argb : {false, true}) {
        SCOPED_TRACE(argb ? "ARGB host window" : "default-visual host window");
        pagesMatchTheOffscreenPictures(host, argb);
    }
    host.sync();
    host.drain();
    EXPECT_EQ(host.errors, 0);
}

// The window's picture as a PPM file in the test's artefact folder (MV_ARTEFACT_DIR, else
// "artefacts" in the working folder), and its pixels.
std::vector<uint32_t> screenshot(HostDisplay& host, xcb_window_t window, int w, int h,
                                 const std::string& name) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        auto* r = xcb_get_image_reply(
            host.c,
            xcb_get_image(host.c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, int16_t(y), uint16_t(w), 1, ~0u),
            nullptr);
        if (r == nullptr) continue;
        const uint8_t* d = xcb_get_image_data(r);
        if (xcb_get_image_data_length(r) >= w * 4)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * size_t(w) + size_t(x)] =
                    uint32_t(d[4 * x + 2]) << 16 | uint32_t(d[4 * x + 1]) << 8 | d[4 * x];
        std::free(r);
    }
    const char* dir = std::getenv("MV_ARTEFACT_DIR");
    const std::filesystem::path folder = dir ? dir : "artefacts";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (const uint32_t p : pixels) out.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
    return pixels;
}

// The editor opens on Patch/FX in the single-engine mode (wavetable buttons in the selector
// places) and in the multi mode (part buttons); the two pictures are kept as artefacts.
TEST(EditorX11, OpensOnPatchFxInBothModes) {
    HostDisplay host;
    if (host.screen == nullptr) {
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    mvtest::FakeHost fake;
    std::vector<uint32_t> pictures[2];
    int w = 0, h = 0;
    for (const int multi : {0, 1}) {
        SCOPED_TRACE(multi ? "multi mode" : "single-engine mode");
        writeSettings();
        const std::string settings = std::string(std::getenv("XDG_DATA_HOME")) + "/Mervalunda/Mervalunda.ini";
        std::ofstream(settings, std::ios::app) << "[Engine]\nDAWThreading=" << multi << "\n";
        Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY));
        ASSERT_NE(engine.effect, nullptr);
        engine.dispatch(vst::effOpen);
        vst::ERect* rect = nullptr;
        ASSERT_EQ(engine.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
        w = rect->right - rect->left;
        h = rect->bottom - rect->top;
        const xcb_window_t parent = host.makeWindow(w, h);
        ASSERT_EQ(engine.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 1);
        idleUntil(engine, host, 1000, [&] {
            return host.pixel(parent, 12 * 73 + 4, 10) != host.pixel(parent, 4, 10) &&
                   drawnNear(host, parent, 6, 24, 80, 34);
        });
        pictures[multi] = screenshot(host, parent, w, h, multi ? "editor_multi.ppm" : "editor_single.ppm");
        const auto at = [&](int x, int y) { return pictures[multi][size_t(y) * size_t(w) + size_t(x)]; };
        // Patch/FX (the thirteenth button) is the selected one; its page shows the Phaser #1 header.
        EXPECT_NE(at(12 * 73 + 4, 10), at(4, 10)) << "Patch/FX is selected";
        EXPECT_TRUE(drawnNear(host, parent, 6, 24, 80, 34)) << "the Patch/FX page is drawn";
        engine.dispatch(vst::effEditClose);
        xcb_destroy_window(host.c, parent);
        host.sync();
        idleFor(engine, host, 100);
        engine.dispatch(vst::effClose);
    }
    // The selector places differ: "WT #1".. in the single-engine mode, "MV-1".. in the multi mode.
    int differ = 0;
    for (int x = 13 * 73 + 8; x < w && x < 13 * 73 + 8 + 4 * 73; ++x)
        for (int y = 2; y < 18; ++y)
            differ += pictures[0][size_t(y) * size_t(w) + size_t(x)] !=
                      pictures[1][size_t(y) * size_t(w) + size_t(x)];
    EXPECT_GT(differ, 20) << "the selector buttons' captions";
    host.sync();
    host.drain();
    EXPECT_EQ(host.errors, 0);
}

} // namespace
