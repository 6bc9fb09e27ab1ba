// The audio thread's MIDI paths against host automation with no window open (a race test for
// ThreadSanitizer): another thread stores every cell the editor's registry reaches, as automation
// of a parameter without its control stores it, without any lock; then notes, controllers, the
// arpeggiator and a step sequencer, the transport's LFO restarts, a held note's return and a
// silenced part's recovery read those cells on the audio thread. Nothing orders the host's stores
// before a block and the block's reads, so a plain read of such a cell is a report whatever the
// interleaving.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "common/RelaxedCells.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/XVoice.h"
#include "gui/ParamRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace mv;

// The byte offsets of the cells the registry writes, the derived twins included.
std::vector<int32_t> RegisteredCells(const XEditor& editor) {
    std::vector<int32_t> cells;
    for (const ParamItem e : editor.Registry.Entries())
        if (const ParamCell* c = e.Binding.Cell; c && c->Offset >= 0) {
            cells.push_back(c->Offset);
            if (c->SecondOffset != 0) cells.push_back(c->SecondOffset);
        }
    return cells;
}

bool Finite(const std::vector<float>& block) {
    for (float x : block)
        if (!std::isfinite(x)) return false;
    return true;
}

TEST(EditorAutomatedMidiThreads, MidiPathsReadAutomatedCellsAsRelaxedLoads) {
    guitest::UseSettings();
    {
        edtest::SoundEditorInstalled installed;
        auto kit = std::make_unique<mvtest::EngineKit>("");
        auto* editor = dynamic_cast<XEditor*>(kit->synth->Interface);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->Form(), nullptr);
        XMulti& part = *kit->synth->Parts[0];
        XPatch& p = *part.Patch;
        const std::vector<int32_t> cells = RegisteredCells(*editor);
        ASSERT_FALSE(cells.empty());

        // One voice (a second key steals it and keeps the first as its held note), the lowest keys
        // to the arpeggiator, the next octave to a step sequencer, both clocked by the patch's own
        // division, and a declicker for the return to the held note.
        kit->preparePart(1, true, false, 1);
        kit->synth->LockEngine();
        p.ArpMode = 1;
        p.ArpClock = 256;
        p.ArpDivision[0] = 1.0f / 64.0f;
        p.ArpNoteLow = 36;
        p.ArpNoteHigh = 47;
        p.StepSequencers = 1;
        p.StepSeqLength = 2;
        p.StepSeqNoteLow = 48;
        p.StepSeqNoteHigh = 59;
        for (int a = 0; a < 2; ++a) {
            p.StepSeqClock[a] = 256;
            p.StepSeqGate[a] = 0.5f;
            p.StepSeqVelocity[a] = 100;
            p.StepSeqNote[a][0] = a;
            p.StepSeqNote[a][1] = 127;
        }
        p.Declicker = 1;
        p.OscSyncMaster[0] = 1;
        for (int l = 0; l < 4; ++l) // the transport's start restarts every LFO
            p.LfoRealtimeSync[l] = p.AuxLfoRealtimeSync[l] = p.PhaserRealtimeSync[l] = 3;
        PrepareVoicing(p);
        part.AssignPartChannels(); // a single voice: one channel, mono
        kit->synth->UnlockEngine();
        part.Arpeggiator.StageFromPatch(p);

        // The host's automation, on a thread of its own before each block: every cell stored as
        // it stands, so the sound stays the same. The checker keeps a few accesses per eight bytes
        // and drops one at random for a later access beside it, so the stores come right before
        // the block that reads them, and the host thread does nothing but store.
        std::vector<int32_t> words;
        for (const int32_t offset : cells) words.push_back(LoadCell<int32_t>(&p, offset));
        bool finite = true;
        auto block = [&](auto&& events) {
            std::atomic<int32_t> stored{0};
            std::thread host([&] {
                for (size_t k = 0; k < cells.size(); ++k) StoreCell<int32_t>(&p, cells[k], words[k]);
                stored.store(1, std::memory_order_relaxed); // orders nothing for the checker
            });
            while (stored.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
            events();
            kit->render();
            finite = finite && Finite(kit->out(0)) && Finite(kit->out(1));
            host.join();
        };
        auto none = [] {};
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // Transport start, controllers and pressure, an arpeggiated key and a step sequencer's.
            block([&] {
                kit->send(0xFA, 0, 0, 0);
                kit->send(0xB0, 1, 64, 1);
                kit->send(0xB0, 33, 10, 2);
                kit->send(0xD0, 40, 0, 3);
                kit->send(0xA0, 60, 50, 4);
                kit->send(0xE0, 0, 80, 5);
                kit->send(0x90, 40, 100, 6);
                kit->send(0x90, 50, 100, 7);
            });
            for (int b = 0; b < 8; ++b) block(none);
            block([&] {
                kit->send(0x80, 40, 0, 0);
                kit->send(0x80, 50, 0, 0);
            });
            block(none);

            // A second key on the one voice, released: the voice goes back to the first.
            block([&] {
                kit->note(0, 60, 100, 0);
                kit->note(0, 62, 100, 1);
                kit->send(0x80, 62, 0, 2);
            });
            const XVoice* v = part.Voice(0);
            ASSERT_NE(v, nullptr);
            EXPECT_FALSE(VoiceIsFree(*v));
            EXPECT_EQ(v->Note, 60) << "the voice returns to the held note";
            block([&] { kit->send(0x80, 60, 0, 0); });

            // A part the last guard silenced plays again from its next note, its voices fresh.
            p.Render.Silenced.store(1);
            block([&] { kit->note(0, 64, 100, 0); });
            EXPECT_EQ(p.Render.Silenced.load(), 0);
            EXPECT_EQ(kit->sounding(1), 1);
            EXPECT_EQ(part.Voice(0)->Note, 64);
            block([&] { kit->send(0x80, 64, 0, 0); });
        }
        EXPECT_TRUE(finite);
        kit.reset();
    }
    guitest::UseSettings();
}

} // namespace
