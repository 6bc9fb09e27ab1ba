// The cells the touch pad and the envelope editor write while the part renders: a GUI thread
// drags the pad (its cells modulate the pitch) and draws the envelope (times, rates, levels, start
// of a lane the voices play) while the audio thread plays notes on worker engines. Built under
// ThreadSanitizer by scripts/test-threads; the sanitizer reports any race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/auxeditors/EnvelopeModel.h"
#include "engine/auxeditors/TouchPadModel.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "tests/support/EngineTestKit.h"

namespace {

TEST(AuxCellsThreads, TouchAndEnvelopeCellsWrittenWhileRendering) {
    mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 64);
    mv::InstallControlModules();
    for (int n = 1; n <= 2; ++n) {
        kit.preparePart(n, true, false, 8);
        kit.synth->LockEngine();
        mv::XPatch& p = *kit.synth->Parts[n - 1]->Patch;
        p.ModSource[0][0] = -260; // TouchPadX Bipolar
        p.ModDest[0][0] = 329;    // Pitch
        p.ModAmount[0][0] = 0.5f;
        mv::PreparePatch(p);
        mv::MarkPartVoicesForRebind(p);
        kit.synth->UnlockEngine();
    }
    mv::XPatch& patch = *kit.synth->Parts[0]->Patch;
    mv::EnvelopeCells cells;
    ASSERT_TRUE(mv::BindEnvelope(patch, 1, cells));

    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    std::thread gui([&] {
        mv::EnvelopeView view;
        mv::EnvelopeEdit edit;
        int i = 0;
        while (!stop.load()) {
            mv::StoreTouchPoint(patch, {double(i % 100) / 99.0, double((i * 7) % 100) / 99.0});
            const int x = 1 + (i * 13) % 990, y = (i * 17) % 400;
            edit.Begin(x, y);
            mv::EditAt(edit, cells, view, x, y, 0);
            edit.Begin(0, y);
            mv::EditAt(edit, cells, view, 0, y, 0); // the start level
            edits.fetch_add(1);
            ++i;
        }
    });
    // The edits must overlap the blocks: the blocks start once the GUI thread has edited, and go on
    // until it has edited a while longer (a busy machine may run it late). The bound is against a
    // hang only.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto waiting = [&] { return std::chrono::steady_clock::now() < until; };
    while (edits.load() == 0 && waiting()) std::this_thread::yield();
    const int first = edits.load();
    for (int block = 0; block < 400 || (edits.load() < first + 100 && waiting()); ++block) {
        if (block % 4 == 0) kit.note(block % 2, 48 + block % 24, 100, 0);
        if (block % 4 == 2) kit.send(uint8_t(0x80 | (block - 2) % 2), uint8_t(48 + (block - 2) % 24), 0, 0);
        kit.render();
    }
    stop.store(true);
    gui.join();
    EXPECT_GE(edits.load(), first + 100) << "the GUI thread stopped editing while the part rendered";
    EXPECT_GT(first, 0) << "the GUI thread never edited";
}

} // namespace
