// Contour points drawn while voices play them: the GUI thread strokes contour 1 in the contour
// window's model while the audio thread plays notes whose oscillators read that contour in place
// (no band limiting) and whose LFOs take it as their shape. Run in place and on worker engines;
// under ThreadSanitizer (scripts/test-threads) nothing may race, everywhere the voices sound and
// the output stays finite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "common/RelaxedCells.h"
#include "engine/auxeditors/ContourEditor.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/patch/ContourStore.h"
#include "tests/engine/auxeditors/AuxSessionStub.h"
#include "tests/support/EngineTestKit.h"

namespace {

constexpr int32_t kOscContour1 = 151; // oscillator wave ids 151..250: contours 1..100
constexpr int32_t kLfoContour1 = 744; // LFO shape ids 744..843: contours 1..100

class ContourDrawThreads : public testing::TestWithParam<std::string> {};

TEST_P(ContourDrawThreads, PointsDrawnWhileVoicesPlayThem) {
    mvtest::EngineKit kit(GetParam(), 44100.0f, 64);
    mv::InstallControlModules();
    kit.preparePart(1, true, false, 8, true);
    mv::XPatch& patch = *kit.synth->Parts[0]->Patch;
    kit.synth->LockEngine();
    patch.Contours.Bits[0] = 8; // 256 points
    patch.Contours.Bandlimit[0] = 0;
    float* points = mv::ContourPoints(patch, 0);
    for (int i = 0; i <= 256; ++i) points[i] = std::sin(6.2831853f * float(i % 256) / 256.0f);
    patch.OscMode = 1; // the wave oscillator
    for (int l = 0; l < 4; ++l) {
        patch.OscWaveform[l] = kOscContour1;
        patch.LfoShape[l] = kLfoContour1;
    }
    patch.EditedContour = 0;
    mv::PreparePatch(patch);
    mv::MarkPartVoicesForRebind(patch);
    kit.synth->UnlockEngine();
    ASSERT_EQ(patch.Contours.Waves[0].Data, points) << "the oscillator must read the drawn points in place";

    mvtest::AuxSessionStub session(&patch);
    std::atomic<bool> stop{false};
    std::atomic<int> strokes{0};
    std::thread gui([&] {
        mv::ContourEditor editor(session, patch, 0);
        const int W = 256, H = 200;
        for (int i = 0; !stop.load(); ++i) {
            // A stroke across the whole width, a different height each time.
            const int y = (i * 37) % H;
            editor.MouseDown(0, y, W, H, {});
            for (int x = 8; x <= W; x += 8) editor.MouseMove(x, (y + x) % H, W, H, {});
            editor.MouseUp();
            strokes.fetch_add(1);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            if (t.joinable()) t.join();
        }
    } join{stop, gui};

    // Enough of both sides whatever the machine's load; the bound only stops a hang.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int blocks = 0, bad = 0;
    double energy = 0.0;
    while ((blocks < 200 || strokes.load() < 20) && std::chrono::steady_clock::now() < bound) {
        if (blocks % 8 == 0) kit.note(0, 48 + (blocks / 8) % 24, 100, 0);
        if (blocks % 8 == 6) kit.note(0, 48 + (blocks / 8) % 24, 0, 0);
        kit.render();
        for (float x : kit.out(0)) {
            if (!std::isfinite(x)) ++bad;
            energy += double(x) * double(x);
        }
        ++blocks;
    }
    stop = true;
    gui.join();
    EXPECT_GE(strokes.load(), 20);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(energy, 0.0) << "the voices must sound the contour";
    // The last stroke's points are in the contour, its guard point the first one.
    EXPECT_EQ(mv::LoadRelaxed(points[256]), mv::LoadRelaxed(points[0]));
}

INSTANTIATE_TEST_SUITE_P(Threading, ContourDrawThreads,
                         testing::Values(std::string("[Engine]\nQueue=64\n"),
                                         std::string("[Engine]\nDAWThreading=1\nQueue=64\n")),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.find("DAWThreading") != std::string::npos
                                        ? std::string("Workers")
                                        : std::string("InPlace");
                         });

} // namespace
