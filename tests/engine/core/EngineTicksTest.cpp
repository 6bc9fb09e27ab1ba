// A part's control ticks (MIDI modulation, effect controls) in runs of frames and in one-frame
// blocks fall on the frames that rendering frame by frame gives them, and one-frame blocks leave the
// voices whole to readers between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/RelaxedCells.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/PartRender.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/PatchInit.h"
#include "tests/engine/core/EngineRealtimeKit.h"
#include "tests/support/EngineTestKit.h"

namespace {

using namespace enginert;

// What a part's control ticks saw: the MIDI-modulation tick the voice's frames rendered before it,
// the effect control tick the frame's host input, which counts the frames.
std::vector<int64_t> midiTickFrames, fxTickFrames;
int64_t kernelFrames = 0;
void CountingKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    mvtest::TestKernel(v, p, g);
    ++kernelFrames;
}
void RecordMidiTick(mv::XVoice*, mv::XPatch*, mv::XSynthGlobals*) {
    midiTickFrames.push_back(kernelFrames);
}
void RecordFxTick(void*, mv::XPatch* p) {
    fxTickFrames.push_back(std::llround(double(p->InputVector[0]) * 1024.0) - 1);
}

// A part's run takes its MIDI-modulation and effect control ticks on the frames where its frames
// one by one take them, and leaves both countdowns as they would: periods and starting counts that
// put ticks on a run's first and last frames, inside it and past it.
TEST(EngineRealtime, ARunTicksOnTheFramesSingleFramesTickOn) {
    const struct {
        int32_t midiCountdown, midiPeriod, fxCountdown, fxPeriod;
    } cases[] = {
        {0, 1, 0, 0}, {1, 8, 3, 4}, {64, 64, 63, 63}, {5, 100, 70, 16}, {3, 3, 0, 64}, {-2, 5, 2, 1},
    };
    constexpr int32_t kBlock = 64, kBlocks = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE("countdowns " + std::to_string(c.midiCountdown) + "/" + std::to_string(c.midiPeriod) +
                     " and " + std::to_string(c.fxCountdown) + "/" + std::to_string(c.fxPeriod));
        // Frame by frame (a cell the voices read per frame keeps the part out of runs), then in runs.
        struct Ticks {
            std::vector<int64_t> midi, fx;
            int32_t midiCountdown, fxCountdown;
        } ticks[2];
        for (int runs = 0; runs < 2; ++runs) {
            EngineKit kit(kSingle, 44100.0f, kBlock);
            // After the open, which installs the engine's own routines.
            const mv::XVoiceRoutine midiMod = mv::VoiceModules().MidiModControl;
            mv::VoiceModules().MidiModControl = RecordMidiTick;
            kit.preparePart(1, true, false, 1);
            kit.setSteps(1, 1);
            mv::XPatch& p = *kit.synth->Parts[0]->Patch;
            mv::XPartRender& r = p.Render;
            kit.synth->LockEngine();
            p.DspSlots.Kernel = CountingKernel;
            p.DspSlots.FxChain.Control[0] = RecordFxTick;
            p.InputSelectorA = 0; // host inputs 1 and 2
            p.Voicing.FrameCells = runs ? 0 : 1;
            r.MidiModCountdown = c.midiCountdown;
            r.MidiModPeriod = c.midiPeriod;
            r.FxControlCountdown = c.fxCountdown;
            r.FxControlPeriod = c.fxPeriod;
            kit.synth->UnlockEngine();
            midiTickFrames.clear();
            fxTickFrames.clear();
            kernelFrames = 0;
            kit.note(0, 60, 100, 0);
            for (int b = 0; b < kBlocks; ++b) {
                for (int32_t k = 0; k < kBlock; ++k)
                    kit.in(0)[size_t(k)] = float(b * kBlock + k + 1) / 1024.0f;
                kit.render();
            }
            mv::VoiceModules().MidiModControl = midiMod;
            ASSERT_EQ(kernelFrames, kBlocks * kBlock) << "the voice sounds from the first frame on";
            ticks[runs] = {midiTickFrames, fxTickFrames, r.MidiModCountdown, r.FxControlCountdown};
        }
        EXPECT_FALSE(ticks[0].midi.empty());
        EXPECT_FALSE(ticks[0].fx.empty());
        EXPECT_EQ(ticks[1].midi, ticks[0].midi) << "MIDI-modulation ticks";
        EXPECT_EQ(ticks[1].fx, ticks[0].fx) << "effect control ticks";
        EXPECT_EQ(ticks[1].midiCountdown, ticks[0].midiCountdown);
        EXPECT_EQ(ticks[1].fxCountdown, ticks[0].fxCountdown);
    }
}

// The default patch's chord in 1-frame blocks takes its MIDI-modulation ticks on the frames its
// frames one by one take them and leaves both countdowns as they would, where the blocks go the
// short way (no effect controls, nothing coming in) and where a tick sends them the long way.
TEST(EngineRealtime, OneFrameBlocksTickOnTheFramesSingleFramesTickOn) {
    const struct {
        int32_t midiCountdown, midiPeriod, fxCountdown, fxPeriod;
    } cases[] = {{0, 1, 0, 0}, {5, 7, 3, 4}, {2, 100, 0, 16}, {40, 3, -3, 2}};
    constexpr int kFrames = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE("countdowns " + std::to_string(c.midiCountdown) + "/" + std::to_string(c.midiPeriod) +
                     " and " + std::to_string(c.fxCountdown) + "/" + std::to_string(c.fxPeriod));
        struct Ticks {
            std::vector<int64_t> midi;
            int32_t midiCountdown, fxCountdown;
        } ticks[2];
        // Frame by frame (a cell the voices read per frame keeps the part out of runs), then in runs.
        for (int runs = 0; runs < 2; ++runs) {
            EngineKit kit(kSingle, 44100.0f, 1);
            mv::InstallControlModules();
            std::string error;
            kit.synth->LockEngine();
            ASSERT_TRUE(mv::LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
            kit.synth->UnlockEngine();
            const mv::XVoiceRoutine midiMod = mv::VoiceModules().MidiModControl;
            mv::VoiceModules().MidiModControl = RecordMidiTick;
            mv::XPatch& p = *kit.synth->Parts[0]->Patch;
            mv::XPartRender& r = p.Render;
            kit.synth->LockEngine();
            p.Voicing.FrameCells = runs ? 0 : 1;
            r.MidiModCountdown = c.midiCountdown;
            r.MidiModPeriod = c.midiPeriod;
            r.FxControlCountdown = c.fxCountdown;
            r.FxControlPeriod = c.fxPeriod;
            kit.synth->UnlockEngine();
            for (int k = 0; k < 4; ++k) kit.note(0, 48 + 7 * k, 100, 0);
            midiTickFrames.clear();
            for (int f = 0; f < kFrames; ++f) {
                kernelFrames = f; // the frame the MIDI-modulation tick records
                kit.render();
            }
            mv::VoiceModules().MidiModControl = midiMod;
            ticks[runs] = {midiTickFrames, r.MidiModCountdown, r.FxControlCountdown};
        }
        EXPECT_FALSE(ticks[0].midi.empty());
        EXPECT_EQ(ticks[1].midi, ticks[0].midi) << "MIDI-modulation ticks";
        EXPECT_EQ(ticks[1].midiCountdown, ticks[0].midiCountdown);
        EXPECT_EQ(ticks[1].fxCountdown, ticks[0].fxCountdown);
    }
}

// A voice of the default patch's chord that ends at its control tick, while the others go on from
// the groups kept from one 1-frame block to the next, leaves the part's count of sounding voices
// on the frame its frames one by one leave it.
TEST(EngineRealtime, OneFrameBlocksCountAVoiceThatEndsOnTheFrameItEnds) {
    constexpr int kFrames = 40000;
    std::vector<int32_t> counts[2];
    for (int runs = 0; runs < 2; ++runs) {
        EngineKit kit(kSingle, 44100.0f, 1);
        mv::InstallControlModules();
        std::string error;
        kit.synth->LockEngine();
        ASSERT_TRUE(mv::LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
        mv::XPatch& p = *kit.synth->Parts[0]->Patch;
        p.Voicing.FrameCells = runs ? 0 : 1; // frame by frame, then in runs
        kit.synth->UnlockEngine();
        for (int k = 0; k < 8; ++k) kit.note(0, 48 + 5 * k, 100, 0);
        for (int f = 0; f < kFrames; ++f) {
            if (f == 100) kit.note(0, 48, 0, 0);
            kit.render();
            counts[runs].push_back(mv::LoadRelaxed(p.SoundingVoices));
        }
        ASSERT_EQ(kit.sounding(1), 7) << "the released voice did not end";
    }
    for (int f = 0; f < kFrames; ++f) ASSERT_EQ(counts[1][size_t(f)], counts[0][size_t(f)]) << "frame " << f;
}

// The default patch's chord in 1-frame blocks, its groups going on from their kept packs between
// the blocks, read now and then by a holder of the part lock or the engine lock, or by a note path
// holding each voice's lock: the readers find the voices as the renderer left them, so the groups
// that form again from the records after them play on as if nobody had read (a record left behind
// would set the voice back).
TEST(EngineRealtime, OneFrameBlocksLeaveTheVoicesWholeToReadersBetweenThem) {
    constexpr int kFrames = 3000;
    std::vector<float> outs[2];
    for (int reads = 0; reads < 2; ++reads) {
        // Both runs draw the same noise and drift seeds.
        drawState = 1;
        mv::SetPatchRandom(SequenceDraw);
        EngineKit kit(kSingle, 44100.0f, 1);
        mv::InstallControlModules();
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error);
        kit.synth->UnlockEngine();
        mv::SetPatchRandom(nullptr);
        ASSERT_TRUE(loaded) << error;
        mv::XPatch& p = *kit.synth->Parts[0]->Patch;
        for (int k = 0; k < 8; ++k) kit.note(0, 48 + 5 * k, 100, 0);
        int lagging = 0;
        for (int f = 0; f < kFrames; ++f) {
            // Off the control ticks' frames, after a few frames' packs went on.
            if (reads && f % 53 == 40) {
                if (p.Render.KeptAhead.load(std::memory_order_relaxed) != 0) ++lagging;
                switch (f / 53 % 3) {
                case 0:
                    kit.synth->LockPartEngine(1);
                    kit.synth->UnlockPartEngine(1);
                    break;
                case 1:
                    kit.synth->LockEngine();
                    kit.synth->UnlockEngine();
                    break;
                default:
                    for (int k = 0; k <= p.LastVoice; ++k)
                        if (mv::XVoice* v = p.BoundVoices[k])
                            mv::VoiceLockGuard lock(*v, mv::VoiceLockNoteOn);
                }
            }
            kit.render();
            outs[reads].push_back(kit.out(0)[0]);
        }
        if (reads) {
            EXPECT_GT(lagging, kFrames / 53 / 2) << "the records seldom lagged their packs";
        }
    }
    for (int f = 0; f < kFrames; ++f) ASSERT_EQ(outs[1][size_t(f)], outs[0][size_t(f)]) << "frame " << f;
}

} // namespace
