// The engine's editor in a host's X window (ctest runs this under xvfb-run): the host loads the
// library, reads the registry's first parameter, opens the editor in its own window, idles it,
// sees the window colour of the settings, closes it, destroys its window and opens it again in a
// new one, and no X error reaches the host's connection.
#include "platform/os/Library.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

// The host's own connection and window.
struct HostDisplay {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen =
        xcb_connection_has_error(c) ? nullptr : xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    int errors = 0;
    ~HostDisplay() { xcb_disconnect(c); }
    xcb_window_t makeWindow(int w, int h) {
        const xcb_window_t win = xcb_generate_id(c);
        const uint32_t v[] = {screen->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, v);
        xcb_map_window(c, win);
        sync();
        return win;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if (e->response_type == 0) ++errors;
            std::free(e);
        }
    }
    // The pixel at (x, y) of the window with what its children show, as 0xRRGGBB.
    uint32_t pixel(xcb_window_t w, int x, int y) {
        auto* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
        uint32_t p = 0;
        if (r && xcb_get_image_data_length(r) >= 4) {
            const uint8_t* d = xcb_get_image_data(r);
            p = uint32_t(d[2]) << 16 | uint32_t(d[1]) << 8 | d[0];
        }
        std::free(r);
        return p;
    }
};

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

TEST(EditorX11, OpensIdlesClosesAndReopensInAHostWindow) {
    HostDisplay host;
    if (host.screen == nullptr) {
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    const std::string settings = std::string(std::getenv("XDG_DATA_HOME")) + "/Mervalunda/Mervalunda.ini";
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    std::ofstream(settings) << "[Editor]\nAutomation=1\nWindowColor=#3366CC\n";

    mvtest::FakeHost fake;
    Engine engine(MV_ENGINE_LIBRARY);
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
        idleFor(engine, host, round == 0 ? 1000 : 300);
        EXPECT_EQ(host.pixel(parent, w / 2, h / 2), 0x3366CCu) << "round " << round;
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

} // namespace
