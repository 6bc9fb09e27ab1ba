// An operator edit while notes sound: the editor thread changes an operator's tuning under the
// part lock and retunes the part's sounding voices while the audio thread plays notes and three
// workers render the engines' voices. Built under ThreadSanitizer by scripts/test-threads; the
// sanitizer reports any race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/core/XMulti.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "tests/support/EngineTestKit.h"

namespace {

TEST(OperatorThreads, RetuneUnderThePartLockWhileNotesRender) {
    mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 64);
    for (int n = 1; n <= 4; ++n) {
        kit.preparePart(n, true, false, 8, true);
        kit.synth->LockEngine();
        mv::XPatch& p = *kit.synth->Parts[n - 1]->Patch;
        p.OperatorMode = n % 2 ? 1 : 0x12;
        p.FilterGain[0] = 1.0f;
        p.OPCoarse[0][1] = 2.0f;
        p.OPFMInput1[0][0] = 56;
        p.OPFMLevel1[0][0] = 0.2f;
        mv::PreparePatch(p);
        mv::MarkPartVoicesForRebind(p);
        kit.synth->UnlockEngine();
    }

    std::atomic<bool> stop{false};
    std::atomic<int> retunes{0};
    std::thread editor([&] {
        for (int k = 0; !stop.load(); ++k) {
            const int n = 1 + k % 4;
            kit.synth->LockPartEngine(n);
            mv::XMulti& part = *kit.synth->Parts[n - 1];
            part.Patch->OPFine[0][0] = float(k % 8) * 0.01f;
            mv::PrepareOperatorPitch(*part.Patch, 0, 0);
            part.RetuneSoundingOperators();
            kit.synth->UnlockPartEngine(n);
            retunes.fetch_add(1);
            std::this_thread::yield();
        }
    });
    bool finite = true;
    // 400 blocks, and more until the editor had its first round (a lock waits for a gap between
    // the renderers' work, which a loaded machine may not give it for a while).
    for (int block = 0; block < 400 || (retunes.load() == 0 && block < 400'000); ++block) {
        const int channel = block % 4;
        if (block % 3 == 0) kit.note(channel, 48 + block % 24, 100, block % 64);
        if (block % 3 == 2) kit.send(uint8_t(0x80 | (block - 2) % 4), uint8_t(48 + (block - 2) % 24), 0, 0);
        kit.render();
        for (float x : kit.out(0)) finite = finite && std::isfinite(x);
    }
    stop.store(true);
    editor.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(retunes.load(), 0);
}

} // namespace
