// The engine's editor in a host's X window (ctest runs this under xvfb-run): the host loads the
// library, reads the registry's first parameter, opens the editor in its own window, idles it,
// sees the window colour of the settings, closes it, destroys its window and opens it again in a
// new one, and no X error reaches the host's connection.
#include "platform/os/Library.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/platform/ui/X11HostDisplay.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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
