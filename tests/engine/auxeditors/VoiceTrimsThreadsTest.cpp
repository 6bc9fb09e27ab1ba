// The voices' modulation trims have two writers: parameter messages on the GUI thread store into
// the bound voices, and the renderer copies the slot trims into its voices when a trim slider
// asks it to. Both run while the voices read the trims as the VoiceMod sources (pitch through the
// matrix, level through the volume source). Built under ThreadSanitizer by scripts/test-threads;
// the sanitizer reports any race.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>

#include "common/RelaxedCells.h"
#include "engine/auxeditors/MultiEditorModel.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "tests/support/EngineTestKit.h"

namespace {

// A numeric parameter message: Mod id of voice lane (0 all), the single x.
mv::ParameterMessage Message(int32_t id, int32_t lane, float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    uint8_t payload[9] = {0, uint8_t(id), uint8_t(lane), 'S'};
    for (int g = 0; g < 5; ++g) payload[4 + g] = uint8_t((bits >> (7 * g)) & 127);
    return *mv::DecodeParameterMessage(payload, 9);
}

TEST(VoiceTrimsThreads, MessagesAndSlotTrimsWrittenWhileVoicesReadThem) {
    mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 64);
    mv::InstallControlModules();
    for (int n = 1; n <= 2; ++n) {
        kit.preparePart(n, true, false, 8);
        kit.synth->LockEngine();
        mv::XPatch& p = *kit.synth->Parts[n - 1]->Patch;
        p.ModSource[0][0] = 8100; // VoiceMod1
        p.ModDest[0][0] = 329;    // Pitch
        p.ModAmount[0][0] = 0.5f;
        p.VolumeModSource = 8101; // VoiceMod2
        mv::PreparePatch(p);
        mv::MarkPartVoicesForRebind(p);
        kit.synth->UnlockEngine();
    }
    mv::XMulti& part = *kit.synth->Parts[0];
    mv::XPatch& patch = *part.Patch;

    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    std::thread gui([&] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        while (!stop.load()) {
            // As the multi editor and the editor apply a part's message.
            const int32_t lane = int32_t(rng() % 10); // 0 all, 9 past the eight voices
            mv::ApplyVoiceParameter(patch, Message(1 + int32_t(rng() % 4), lane, u(rng)));
            // As a VoiceMod slider stores a slot's trim and its hook asks the renderer to copy.
            mv::StoreRelaxed(patch.Trimmers[rng() % 16][2 + rng() % 4], u(rng));
            mv::ApplyVoiceTrimmers(part);
            edits.fetch_add(1);
        }
    });
    // Both sides well past each other whatever the machine's load; the bound only stops a hang.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int blocks = 0;
    bool finite = true;
    while ((blocks < 400 || edits.load() < 400) && std::chrono::steady_clock::now() < bound) {
        if (blocks % 4 == 0) kit.note(blocks % 2, 48 + blocks % 24, 100, 0);
        if (blocks % 4 == 2)
            kit.send(uint8_t(0x80 | (blocks - 2) % 2), uint8_t(48 + (blocks - 2) % 24), 0, 0);
        kit.render();
        for (float x : kit.out(0)) finite = finite && std::isfinite(x);
        ++blocks;
    }
    stop.store(true);
    gui.join();
    EXPECT_GE(edits.load(), 400);
    EXPECT_TRUE(finite);

    // Quiet again: a copy request gives every bound voice its slot's trims (voice k, slot k mod 16).
    for (int k = 0; k < 16; ++k)
        for (int m = 0; m < 4; ++m) mv::StoreRelaxed(patch.Trimmers[k][2 + m], float(k * 4 + m) / 64.0f);
    mv::ApplyVoiceTrimmers(part);
    kit.render();
    for (int32_t k = 0; k <= patch.LastVoice; ++k)
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(mv::LoadRelaxed(patch.BoundVoices[size_t(k)]->TrimMod[m]), float(k * 4 + m) / 64.0f)
                << k << " " << m;
}

} // namespace
