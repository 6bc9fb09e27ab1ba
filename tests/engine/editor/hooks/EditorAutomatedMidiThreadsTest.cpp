// The audio thread's MIDI paths against host automation with no window open (a race test for
// ThreadSanitizer): another thread stores every cell the editor's registry reaches, as automation
// of a parameter without its control stores it, without any lock; then notes, controllers, the
// arpeggiator and a step sequencer, the transport's LFO restarts, a held note's return and a
// silenced part's recovery read those cells on the audio thread, and so do free voices oscillating
// idle. Nothing orders the host's stores before a block and the block's reads, so a plain read of
// such a cell is a report whatever the interleaving.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "common/RelaxedCells.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/XVoice.h"
#include "gui/ParamRegistry.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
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

// The host's automation, on a thread of its own before each block: every cell the registry reaches
// stored as it stands when the blocks begin, so the sound stays the same. The checker keeps a few
// accesses per eight bytes and drops one at random for a later access beside it, so the stores come
// right before the block that reads them, and the host thread does nothing but store.
class AutomatedBlocks {
public:
    AutomatedBlocks(mvtest::EngineKit& kit, XPatch& patch, const std::vector<int32_t>& cells)
        : kit_(kit), patch_(patch), cells_(cells) {
        for (const int32_t offset : cells_) words_.push_back(LoadCell<int32_t>(&patch_, offset));
    }
    // The stores, then the block's events and the block.
    template <class Events>
    void operator()(Events&& events) {
        std::atomic<int32_t> stored{0};
        std::thread host([&] {
            for (size_t k = 0; k < cells_.size(); ++k) StoreCell<int32_t>(&patch_, cells_[k], words_[k]);
            stored.store(1, std::memory_order_relaxed); // orders nothing for the checker
        });
        while (stored.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
        events();
        kit_.render();
        finite_ = finite_ && Finite(kit_.out(0)) && Finite(kit_.out(1));
        host.join();
    }
    bool AllFinite() const { return finite_; }

private:
    mvtest::EngineKit& kit_;
    XPatch& patch_;
    const std::vector<int32_t> cells_;
    std::vector<int32_t> words_;
    bool finite_ = true;
};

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

        AutomatedBlocks block(*kit, p, cells);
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
        EXPECT_TRUE(block.AllFinite());
        kit.reset();
    }
    guitest::UseSettings();
}

// Super saws of seven saws, a fast LFO with a reset phase, and the free voices oscillating.
const char kIdlePatch[] = "[Engine]\r\nVersion=4.8.H\r\n"
                          "[Modules]\r\nOscMode=33\r\nFilterMode=1\r\n"
                          "[Osc.1]\r\nOscWaveform=0\r\nOscLevel=0.3\r\n"
                          "[SuperOsc.1]\r\nSuperOscSaws=7\r\n"
                          "[LFO.1]\r\nLfoRate=300\r\nLfoResetPhase=0.25\r\n"
                          "[Voice]\r\nControlRate=16\r\nOscillate=-1\r\n";

TEST(EditorAutomatedMidiThreads, IdleVoicesReadAutomatedCellsAsRelaxedLoads) {
    guitest::UseSettings();
    {
        mvtest::TempDir dir;
        edtest::SoundEditorInstalled installed;
        auto kit = std::make_unique<mvtest::EngineKit>("");
        auto* editor = dynamic_cast<XEditor*>(kit->synth->Interface);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->Form(), nullptr);
        kit->preparePart(1, true, false, 4);
        ASSERT_TRUE(kit->synth->LoadPart(1, dir.write("idle.zq", kIdlePatch)));
        XPatch& p = *kit->synth->Parts[0]->Patch;
        ASSERT_NE(p.VoicePlan.Idle, nullptr) << "the free voices oscillate";
        const std::vector<int32_t> cells = RegisteredCells(*editor);
        ASSERT_FALSE(cells.empty());

        AutomatedBlocks block(*kit, p, cells);
        auto none = [] {};
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // Two notes, whose LFOs take their increments from the patch's rate.
            block([&] {
                kit->note(0, 60, 100, 0);
                kit->note(0, 67, 100, 3);
            });
            for (int b = 0; b < 3; ++b) block(none);
            EXPECT_EQ(kit->sounding(1), 2);
            // Released, they end; then every voice oscillates idle: the saws of each and the LFO
            // phases, which wrap to the reset phase.
            block([&] {
                kit->send(0x80, 60, 0, 0);
                kit->send(0x80, 67, 0, 1);
            });
            for (int b = 0; b < 6; ++b) block(none);
            EXPECT_EQ(kit->sounding(1), 0) << "the voices ended";
        }
        EXPECT_TRUE(block.AllFinite());
        kit.reset();
    }
    guitest::UseSettings();
}

} // namespace
