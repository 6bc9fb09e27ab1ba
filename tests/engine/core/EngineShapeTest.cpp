// The engine driven through its VST 2 surface: a test routine in the voice slots gives each part
// a known level, which must arrive at the outputs its routing names, with the latency the
// engine reports, whichever thread renders it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dsp/voice/XVoice.h"
#include "engine/frame/WorkerMidiQueue.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"
#include "platform/os/VirtualMemory.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mvtest::EngineKit;
using mvtest::PartLevel;

struct Route {
    int part;
    bool main, individual;
};

struct Mode {
    const char* name;
    const char* settings;
    int workers;
};

const Mode kModes[] = {
    {"single engine", "", 0},
    {"audio thread and three workers", "[Engine]\nDAWThreading=1\nQueue=64\nLatency=-1\n", 3},
    {"four workers", "[Engine]\nDAWThreading=1\nMultithreading=0\nQueue=64\nLatency=-1\n", 4},
};

// Frames rendered until the first non-silent sample of channel c.
int onset(const std::vector<float>& signal) {
    for (size_t i = 0; i < signal.size(); ++i)
        if (std::fabs(signal[i]) > 1e-6f) return int(i);
    return -1;
}

TEST(EngineShape, PartsReachTheirOutputsWithTheReportedLatency) {
    for (const Mode& mode : kModes) {
        for (int steps : {1, 2, 4}) {
            SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(steps) + " render steps");
            EngineKit kit(mode.settings, 44100.0f, 128);
            const bool multi = mode.workers > 0;
            const int latency = kit.effect->initialDelay;
            EXPECT_EQ(latency, multi ? 64 : 0);
            EXPECT_EQ(kit.synth->EngineCount - kit.synth->FirstWorkerEngine + 1, mode.workers);

            std::vector<Route> routes = {{1, true, false}};
            if (multi) // engine 1 holds parts 1 and 5, engine 2 parts 2 and 6, ...
                routes = {
                    {1, true, false}, {2, false, true}, {3, false, false}, {4, true, true}, {5, true, false}};
            for (const Route& r : routes) {
                kit.preparePart(r.part, r.main, r.individual);
                kit.setSteps(r.part, steps);
            }
            kit.renderOnly(); // a block before the notes
            const int channels = kit.synth->OutputChannels();
            std::vector<std::vector<float>> out(static_cast<size_t>(channels));
            // Part n listens on channel n - 1; the notes start at frame 0 of the next block.
            for (const Route& r : routes) kit.note(r.part - 1, 60, 100, 0);
            kit.render();
            for (int b = 0; b < 8; ++b) {
                for (int c = 0; c < channels; ++c)
                    out[size_t(c)].insert(out[size_t(c)].end(), kit.out(c).begin(), kit.out(c).end());
                kit.renderOnly();
            }

            float main = 0, individual[5] = {};
            for (const Route& r : routes) {
                if (r.main) main += PartLevel(r.part);
                if (r.individual) individual[(r.part - 1) % 4 + 1] += PartLevel(r.part);
            }
            EXPECT_EQ(onset(out[0]), latency);
            const size_t settled = out[0].size() - 1; // the decimators have settled by then
            EXPECT_NEAR(out[0][settled], main, 1e-3f);
            EXPECT_NEAR(out[1][settled], -main, 1e-3f);
            for (int e = 1; multi && e <= 4; ++e) {
                SCOPED_TRACE("engine " + std::to_string(e));
                EXPECT_NEAR(out[size_t(2 * e)][settled], individual[e], 1e-3f);
                EXPECT_NEAR(out[size_t(2 * e + 1)][settled], -individual[e], 1e-3f);
                if (individual[e] != 0) {
                    EXPECT_EQ(onset(out[size_t(2 * e)]), latency);
                }
            }
        }
    }
}

// The single engine's part reaches the main pair only where its routing sends it, in blocks of one
// frame (their own way from the host's call to the part) as in longer ones.
TEST(EngineShape, TheSingleEnginesPartFollowsItsRoutingAtEveryBlockSize) {
    for (const int32_t block : {1, 128}) {
        for (const bool main : {true, false}) {
            SCOPED_TRACE("block " + std::to_string(block) + (main ? ", routed" : ", not routed"));
            EngineKit kit("", 44100.0f, block);
            kit.preparePart(1, main, false);
            kit.note(0, 60, 100, 0);
            kit.render();
            for (int32_t f = 0; f < 1024; f += block) kit.renderOnly();
            const float level = main ? PartLevel(1) : 0.0f;
            EXPECT_NEAR(kit.out(0)[size_t(block - 1)], level, 1e-3f);
            EXPECT_NEAR(kit.out(1)[size_t(block - 1)], -level, 1e-3f);
        }
    }
}

// A fault thrown while the single engine renders leaves the call silent and is kept for the
// editor, in blocks of one frame (the engine's own entry in the plug-in record) as in longer ones.
TEST(EngineShape, AFaultWhileRenderingLeavesSilenceAndIsKept) {
    for (const int32_t block : {1, 64}) {
        SCOPED_TRACE("block " + std::to_string(block));
        EngineKit kit("", 44100.0f, block);
        kit.preparePart(1, true, false);
        kit.synth->LockEngine();
        kit.synth->Parts[0]->Patch->DspSlots.Kernel = [](mv::XVoice*, mv::XPatch*, mv::XSynthGlobals*) {
            throw std::runtime_error("kernel fault");
        };
        kit.synth->UnlockEngine();
        kit.note(0, 60, 100, 0);
        kit.fillOutputs(1.0f); // what the host's buffers held: the failed call writes over it
        kit.render();
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(std::count(kit.out(c).begin(), kit.out(c).end(), 0.0f), block) << "channel " << c;
        EXPECT_NE(kit.synth->TakeRenderError().find("kernel fault"), std::string::npos);
    }
}

// A note stamped with a frame inside the block sounds at that frame (plus the latency).
TEST(EngineShape, DeltaFramesPlaceNotesInTheBlock) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        EngineKit kit(mode.settings, 44100.0f, 128);
        const bool multi = mode.workers > 0;
        const int part = multi ? 2 : 1; // a worker's engine where there are workers
        kit.preparePart(part, true, false);
        kit.renderOnly();
        kit.note(part - 1, 64, 100, 10);
        kit.render();
        std::vector<float> main(kit.out(0));
        kit.renderOnly();
        main.insert(main.end(), kit.out(0).begin(), kit.out(0).end());
        EXPECT_EQ(onset(main), 10 + kit.effect->initialDelay);
    }
}

// A note that comes while its part is locked (an editor's edit, a patch load) is not lost: it waits
// in the queue and sounds once the lock has gone, in every threading, also where the host's frame
// stamps are not used (the multi mode then plays MIDI at once, but holds it for a locked part).
TEST(EngineShape, ANoteForALockedPartSoundsOnceTheLockGoes) {
    const Mode modes[] = {
        kModes[0],
        kModes[1],
        kModes[2],
        {"single engine, no DeltaFrames", "[MIDI]\nDeltaFrames=0\n", 0},
        {"audio thread and three workers, no DeltaFrames",
         "[Engine]\nDAWThreading=1\nQueue=64\nLatency=-1\n[MIDI]\nDeltaFrames=0\n", 3},
        {"four workers, no DeltaFrames",
         "[Engine]\nDAWThreading=1\nMultithreading=0\nQueue=64\nLatency=-1\n[MIDI]\nDeltaFrames=0\n", 4},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        EngineKit kit(mode.settings, 44100.0f, 128);
        const int part = mode.workers > 0 ? 2 : 1; // a worker's engine where there are workers
        kit.preparePart(part, true, false);
        kit.renderOnly();
        // The locked block gives up on the part soon.
        kit.synth->RenderDeadlineNs = 1'000'000;
        kit.synth->LockPartEngine(part);
        kit.note(part - 1, 64, 100, 10);
        kit.render();
        kit.synth->UnlockPartEngine(part);
        bool heard = false;
        for (int b = 0; b < 400 && !heard; ++b) {
            kit.renderOnly();
            heard = onset(kit.out(0)) >= 0;
        }
        EXPECT_TRUE(heard) << "the note sounds after the lock";
    }
}

// The multi mode's voice records, and the ring of the worker engine a part belongs to, are in
// memory once the part has voices (a patch, a chunk, its polyphony), before a renderer reaches
// them; a part that has none holds 16 records and an engine without voices a ring that take no
// memory (the pool's records; the 32-bit heap's are in memory from the start).
TEST(EngineShape, APartsVoicesAreInMemoryOnceItHasThem) {
    if (mvtest::UnderEmulator()) GTEST_SKIP() << "the emulator maps the guest's memory its own way";
    EngineKit kit(kModes[1].settings);
    const auto resident = [&](int n) {
        const mv::XPatch& p = *kit.synth->Parts[n - 1]->Patch;
        int64_t bytes = 0;
        for (int k = 0; k < 16; ++k) bytes += os::residentBytes(p.BoundVoices[k], sizeof(mv::XVoice));
        return bytes;
    };
    const int64_t whole = 16 * int64_t(sizeof(mv::XVoice));
    if (resident(1) < 0) GTEST_SKIP() << "this system does not tell which pages are in memory";
    EXPECT_GE(resident(1), whole) << "the first part plays from the open";
    const mv::RenderRing& ring = kit.synth->Engine(3).ring;
    const auto ringBytes = int64_t(sizeof(float)) * mv::RenderRing::kInputs * mv::RenderRing::kMaxFrames;
    const auto ringResident = [&] { return os::residentBytes(ring.inputRows(0), size_t(ringBytes)); };
    if (sizeof(void*) == 8) {
        EXPECT_LT(resident(3), whole / 2) << "part 3 has no voices yet";
        EXPECT_LT(ringResident(), ringBytes / 2) << "engine 3 has no voices yet";
    }
    kit.preparePart(3, true, false);
    EXPECT_GE(resident(3), whole);
    EXPECT_GE(ringResident(), ringBytes);
}

// A worker engine's thread, ring and MIDI queue (192 KiB) come with its parts' first voices. Before
// that the audio thread queues nothing for them (a part without voices drops every message); after
// it, a note for the part sounds.
TEST(EngineShape, AWorkersThreadAndMidiQueueComeWithItsFirstVoices) {
    if (mvtest::UnderEmulator()) GTEST_SKIP() << "the emulator maps the guest's memory its own way";
    EngineKit kit(kModes[1].settings);
    mv::EngineState& engine = kit.synth->Engine(3);
    const auto whole = int64_t(sizeof(mv::WorkerMidi)) * mv::WorkerMidiQueue::kCapacity;
    const auto resident = [&] { return os::residentBytes(engine.midi.storage(), size_t(whole)); };
    if (resident() < 0) GTEST_SKIP() << "this system does not tell which pages are in memory";
    const int channel = kit.synth->Parts[2]->Channels[0] & 15;
    kit.send(uint8_t(0xB0 | channel), 1, 127, 0);
    kit.note(channel, 60, 100, 1);
    for (int b = 0; b < 4; ++b) kit.render();
    EXPECT_EQ(engine.workerRuns.load(), 0) << "no part of engine 3 has voices";
    EXPECT_EQ(engine.midiDropped.load(), 0);
    EXPECT_EQ(resident(), 0) << "the audio thread met none of the queue's pages";
    kit.preparePart(3, true, false);
    EXPECT_EQ(engine.workerRuns.load(), 1);
    EXPECT_GE(resident(), whole);
    kit.note(channel, 62, 100, 0);
    const int64_t until = os::counterNow() + EngineKit::kPatientDeadlineNs;
    do kit.render();
    while (kit.sounding(3) == 0 && os::counterNow() < until);
    EXPECT_EQ(kit.sounding(3), 1) << "the note reached part 3 through its worker";
}

// A part that grows past its 16 voices borrows its partner's spare ones, and gives them back when
// it shrinks: also voices that never played (never brought into memory), lent and returned under
// one lock (a chunk or patch load that sets the polyphony twice).
TEST(EngineShape, VoicesThatNeverPlayedGoBackToTheirLender) {
    EngineKit kit(kModes[1].settings);
    mv::XMulti& part = *kit.synth->Parts[0];
    const mv::XPatch& lender = *kit.synth->Parts[4]->Patch; // part 1's partner, without voices
    ASSERT_EQ(lender.LastVoice, -1);
    ASSERT_EQ(lender.BoundVoiceCount, 16);
    kit.synth->LockEngine();
    for (const int32_t last : {23, 15}) {
        const int32_t old = part.Patch->LastVoice;
        part.Patch->LastVoice = part.Patch->LastVoiceCopy = last;
        part.SetPartVoiceCount(old, false);
        if (last == 23) EXPECT_EQ(lender.BoundVoiceCount, 8) << "eight lent";
    }
    kit.synth->UnlockEngine();
    EXPECT_EQ(lender.BoundVoiceCount, 16) << "every lent voice went home";
    for (int k = 8; k < 16; ++k)
        EXPECT_EQ(lender.BoundVoices[k]->Owner, &lender) << "lent from the top: " << k;
}

// The kernels' aligned loads need every record on 16 bytes, whatever alignment the target's
// allocator gives (8 bytes on 32-bit systems).
TEST(EngineShape, RecordsStartOnSixteenBytes) {
    EngineKit kit(kModes[1].settings);
    const mv::XSynthGlobals* g = kit.synth->Globals();
    auto aligned = [](const void* p) { return p != nullptr && reinterpret_cast<uintptr_t>(p) % 16 == 0; };
    EXPECT_TRUE(aligned(g));
    for (int n = 0; n < kit.synth->PartCount; ++n)
        EXPECT_TRUE(aligned(kit.synth->Parts[n]->Patch)) << "part " << n + 1;
    ASSERT_EQ(kit.synth->VoiceCount, 128);
    for (int v = 0; v < kit.synth->VoiceCount; ++v) EXPECT_TRUE(aligned(g->Voices[v])) << "voice " << v;
}

// A part record is large: an engine holds the records of the parts its mode runs, not all 32.
TEST(EngineShape, PartRecordsOnlyForThePartsInUse) {
    const struct {
        const char* settings;
        int records;
    } cases[] = {{kModes[0].settings, 1}, {kModes[1].settings, 8}};
    for (const auto& c : cases) {
        EngineKit kit(c.settings);
        const mv::XSynthGlobals* g = kit.synth->Globals();
        for (int n = 0; n < kit.synth->PartCount; ++n) {
            const mv::XPatch* record = kit.synth->Parts[n]->Patch;
            EXPECT_NE(std::find(g->PartRecords, g->PartRecords + c.records, record),
                      g->PartRecords + c.records)
                << c.settings << " part " << n + 1;
        }
        for (int r = 0; r < mv::kMaxParts; ++r)
            EXPECT_EQ(g->PartRecords[r] != nullptr, r < c.records) << c.settings << " record " << r + 1;
    }
}

// A worker engine's thread starts when one of its parts first has voices (at the open, part 1's
// when engine 1 is a worker) and ends with the engine.
TEST(EngineShape, WorkerThreadsComeAndGoWithTheEngine) {
    auto threads = [] { return os::processThreadCount(); };
    const int before = threads();
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        {
            EngineKit kit(mode.settings);
            const int atOpen = mode.workers == 4 ? 1 : 0;
            EXPECT_EQ(threads(), before + atOpen);
            for (int n = 1; n <= std::min(4, kit.synth->PartCount); ++n) kit.preparePart(n, true, false);
            EXPECT_EQ(threads(), before + mode.workers);
        }
        EXPECT_EQ(threads(), before);
    }
}

// Nested locks leave every counter where it was; a lock stops rendering of all engines.
TEST(EngineShape, EngineLockNestsAndSilences) {
    EngineKit kit(kModes[1].settings, 44100.0f, 64);
    kit.preparePart(1, true, false);
    kit.note(0, 60, 100, 0);
    for (int b = 0; b < 4; ++b) kit.render();
    EXPECT_NE(kit.out(0)[10], 0.0f);
    const int32_t suspend = kit.synth->SuspendCounter.load();
    kit.synth->LockEngine();
    kit.synth->LockEngine();
    kit.renderOnly();
    for (float x : kit.out(0)) ASSERT_EQ(x, 0.0f); // cleared and not rendered
    kit.synth->UnlockEngine();
    kit.synth->UnlockEngine();
    kit.synth->UnlockEngine(); // one too many: counters never go below zero
    EXPECT_EQ(kit.synth->SuspendCounter.load(), suspend);
    for (int n = 1; n <= kit.synth->PartCount; ++n)
        EXPECT_EQ(kit.synth->Parts[n - 1]->Patch->EditLock.load(), 0);
    kit.renderOnly();
    EXPECT_NE(kit.out(0)[10], 0.0f);
}

// A part lock held by the editor survives a sample-rate change; the set-up lock does not.
TEST(EngineShape, RateChangeKeepsTheEditorsLocks) {
    EngineKit kit(kModes[1].settings);
    kit.synth->LockPartEngine(2);
    kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(kit.synth->Parts[1]->Patch->EditLock.load(), 1);
    EXPECT_EQ(kit.synth->Parts[5]->Patch->EditLock.load(), 1);
    EXPECT_EQ(kit.synth->Parts[0]->Patch->EditLock.load(), 0);
    kit.synth->UnlockPartEngine(2);
    EXPECT_EQ(kit.synth->Parts[1]->Patch->EditLock.load(), 0);
}

TEST(EngineShape, SampleRateBlockSizeAndLatency) {
    {
        EngineKit kit("[Engine]\nDAWThreading=1\nQueue=-2\nLatency=-1\n", 44100.0f, 512);
        EXPECT_EQ(kit.synth->RingFrames, 2048);
        EXPECT_EQ(kit.effect->initialDelay, 2048);
        kit.dispatch(vst::effSetBlockSize, 0, 4096);
        EXPECT_EQ(kit.synth->RingFrames, 4096); // held to the ring's size
        EXPECT_EQ(kit.effect->initialDelay, 4096);
        const int32_t cells = kit.synth->MidiQueueCells;
        kit.dispatch(vst::effSetBlockSize, 0, 8192);
        EXPECT_EQ(kit.synth->MidiQueueCells, 32 * 8192);
        kit.dispatch(vst::effSetBlockSize, 0, 256);
        EXPECT_EQ(kit.synth->MidiQueueCells, 32 * 8192); // never shrinks
        EXPECT_GT(kit.synth->MidiQueueCells, cells);
    }
    {
        EngineKit kit("[Engine]\nDAWThreading=1\nLatency=0\n");
        EXPECT_EQ(kit.effect->initialDelay, 0);
    }
    const struct {
        float rate, engineRate, limit;
    } rates[] = {{0.0f, 44100.0f, 22050.0f}, {48000.0f, 48000.0f, 24000.0f}, {47999.0f, 47999.0f, 22050.0f}};
    EngineKit kit("");
    for (const auto& r : rates) {
        kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, r.rate);
        EXPECT_EQ(kit.synth->EngineSampleRate, r.engineRate);
        EXPECT_EQ(kit.synth->FrequencyLimit, r.limit);
        EXPECT_EQ(mv::ConstantLane(*kit.synth->Globals(), mv::kSampleRate, 3), r.engineRate);
    }
    kit.synth->ApplyTempo(0);
    EXPECT_FLOAT_EQ(mv::ConstantLane(*kit.synth->Globals(), mv::kTempo, 0), 125.0f / 240.0f);
    kit.synth->ApplyTempo(0.5);
    EXPECT_FLOAT_EQ(mv::ConstantLane(*kit.synth->Globals(), mv::kTempo, 0), 1.0f / 240.0f);
}

// Events the host gets wrong are dropped, never read or written past their records.
TEST(EngineShape, HostileEventsAreDropped) {
    EngineKit kit("", 44100.0f, 64);
    kit.preparePart(1, true, false);
    std::vector<vst::VstMidiEvent> bad(4);
    for (auto& e : bad) {
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent) - 8;
        e.midiData[0] = char(0x90);
        e.midiData[1] = 60;
        e.midiData[2] = 100;
    }
    bad[0].byteSize = 4; // too short to be a MIDI event
    bad[1].type = 99;
    bad[2].midiData[0] = 0x10;       // not a status byte
    bad[3].midiData[0] = char(0xF0); // a system exclusive from a foreign host
    std::vector<char> block(sizeof(vst::VstEvents) + sizeof(void*) * (bad.size() + 1));
    auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
    list->numEvents = int32_t(bad.size() + 1);
    auto** slots = reinterpret_cast<vst::VstEvent**>(block.data() + offsetof(vst::VstEvents, events));
    for (size_t i = 0; i < bad.size(); ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&bad[i]);
    slots[bad.size()] = nullptr; // a hole in the list
    EXPECT_EQ(kit.dispatch(vst::effProcessEvents, 0, 0, list), 1);
    list->numEvents = -3;
    EXPECT_EQ(kit.dispatch(vst::effProcessEvents, 0, 0, list), 1);
    kit.dispatch(vst::effProcessEvents, 0, 0, nullptr);
    for (int b = 0; b < 3; ++b) {
        kit.renderOnly();
        for (float x : kit.out(0)) ASSERT_EQ(x, 0.0f);
    }
}

// A transposing chord on part 1 does not change what part 2 receives.
TEST(EngineShape, EachPartGetsTheMessageAsSent) {
    EngineKit kit("[Engine]\nDAWThreading=1\nQueue=32\n[MIDI]\nDeltaFrames=0\n", 44100.0f, 64);
    for (int n : {1, 2}) kit.preparePart(n, true, false);
    mv::XPatch& p1 = *kit.synth->Parts[0]->Patch;
    mv::XPatch& p2 = *kit.synth->Parts[1]->Patch;
    kit.synth->LockEngine();
    p1.ChordMemNote[0] = 7;                         // part 1 plays the key a fifth up
    for (int l = 0; l < 4; ++l) p2.Channel[l] = 15; // part 2 (base channel 1) listens on channel 0
    kit.synth->Parts[1]->AssignPartChannels();
    kit.synth->UnlockEngine();
    kit.note(0, 60, 100, 0);
    kit.render();
    auto sounding = [](mv::XMulti& part) {
        for (int k = 0; k <= part.Patch->LastVoice; ++k)
            if (mv::XVoice* v = part.Voice(k); v && !mv::VoiceIsFree(*v)) return v->RawNote;
        return -1;
    };
    EXPECT_EQ(sounding(*kit.synth->Parts[0]), 67);
    EXPECT_EQ(sounding(*kit.synth->Parts[1]), 60);
}

// Whatever state the engine is in, every output of every call is written: silence while it does
// not render. The buffers hold NaN before each call, so an output left alone shows.
TEST(EngineOutputs, EveryOutputIsWrittenOnEveryCall) {
    for (const char* settings : {"", "[Engine]\nDAWThreading=1\nClearOutput=0\nQueue=32\n"}) {
        SCOPED_TRACE(settings);
        mvtest::EngineSettings scope(settings);
        auto* synth = new mv::XSynthesizer(&mvtest::KitHost::callback);
        vst::AEffect* e = synth->getAeffect();
        const int channels = e->numOutputs;
        std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(64));
        std::vector<float*> outs;
        for (auto& c : out) outs.push_back(c.data());
        // Counts the samples left unwritten by one call of the entry.
        auto unwritten = [&](vst::ProcessProc entry) {
            for (auto& c : out) std::fill(c.begin(), c.end(), NAN);
            entry(e, nullptr, outs.data(), 64);
            int n = 0;
            for (auto& c : out)
                n += int(std::count_if(c.begin(), c.end(), [](float x) { return std::isnan(x); }));
            return n;
        };
        auto dispatch = [e](int32_t opcode, intptr_t value = 0) {
            return e->dispatcher(e, opcode, 0, value, nullptr, 0.0f);
        };
        EXPECT_EQ(unwritten(e->processReplacing), 0) << "created, not open";
        dispatch(vst::effOpen); // no sample rate: the engine runs at the default one
        EXPECT_EQ(synth->EngineSampleRate, 44100.0f);
        EXPECT_EQ(unwritten(e->processReplacing), 0) << "open";
        dispatch(vst::effMainsChanged, 1);
        synth->FramesRendered = std::int64_t(INT32_MAX) - 10; // 13.5 hours at 44.1 kHz
        EXPECT_EQ(unwritten(e->processReplacing), 0) << "rendering";
        EXPECT_GT(synth->FramesRendered.load(), std::int64_t(INT32_MAX)) << "the frame count does not wrap";
        EXPECT_EQ(unwritten(e->process), 0) << "the accumulating entry renders as processReplacing";
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 1e10f); // held: no wrap of the frame rate
        EXPECT_EQ(synth->FramesPerSecond, 384000);
        EXPECT_EQ(unwritten(e->processReplacing), 0) << "at an absurd rate";
        synth->LockEngine();
        EXPECT_EQ(unwritten(e->processReplacing), 0) << "locked";
        synth->UnlockEngine();
        synth->HaltEngine();
        EXPECT_EQ(unwritten(e->processReplacing), 0) << "halted";
        dispatch(vst::effMainsChanged, 0);
        EXPECT_EQ(unwritten(e->processReplacing), 0) << "suspended";
        dispatch(vst::effClose);
    }
}

// Hosts hand over their time record at every call, and the host's tempo holds at every call: a
// new tempo or rate, and a tempo of the engine's own (ApplyTempo, a rate change) stored between
// two calls, give way to the host's at the next. Without a tempo from the host the engine's own
// holds.
TEST(EngineClock, TheHostsTempoHoldsAtEveryCall) {
    constexpr float kRate = 48000.0f;
    const struct {
        const char* name;
        void (*between)(EngineKit& kit, vst::VstTimeInfo& time);
        double bpm; // what the clock runs at after the call
        float rate;
    } cases[] = {
        {"nothing changed", [](EngineKit&, vst::VstTimeInfo&) {}, 120.0, kRate},
        {"the host's new tempo", [](EngineKit&, vst::VstTimeInfo& time) { time.tempo = 90.0; }, 90.0, kRate},
        {"ApplyTempo's own tempo", [](EngineKit& kit, vst::VstTimeInfo&) { kit.synth->ApplyTempo(60.0); },
         120.0, kRate},
        {"the same rate again",
         [](EngineKit& kit, vst::VstTimeInfo&) { kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, kRate); },
         120.0, kRate},
        {"a new rate",
         [](EngineKit& kit, vst::VstTimeInfo&) {
             kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
         },
         120.0, 44100.0f},
        {"no tempo from the host",
         [](EngineKit& kit, vst::VstTimeInfo& time) {
             time.flags = 0;
             kit.synth->ApplyTempo(60.0);
         },
         60.0, kRate},
    };
    vst::VstTimeInfo& time = mvtest::KitHost::time();
    const vst::VstTimeInfo saved = time;
    for (int32_t block : {1, 64}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
            time.tempo = 120.0;
            time.flags = vst::kVstTempoValid;
            EngineKit kit("", kRate, block);
            kit.render();
            c.between(kit, time);
            kit.render();
            EXPECT_EQ(kit.synth->SamplesPerWholeNote.load(), double(c.rate) * 240.0 / c.bpm);
            EXPECT_EQ(mv::LoadTempo(*kit.synth->Globals()), float(c.bpm / 240.0));
        }
    }
    time = saved;
}

// The load meter reads the frames of the calls it timed and their time. Every call from a block
// of 32 frames on is timed; smaller ones one call in every 32 frames or more, whose frames alone
// count. With workers every call is timed.
TEST(EngineLoadMeter, TimesCallsOfEverySize) {
    const struct {
        const char* settings;
        int32_t block;
        int calls;
        int64_t counted; // the frames of the timed calls
    } cases[] = {
        {"", 1, 320, 10},
        {"", 5, 64, 45},
        {"", 31, 4, 62},
        {"", 32, 10, 320},
        {"", 256, 4, 1024},
        {"[Engine]\nDAWThreading=1\n", 1, 64, 64},
        {"[Engine]\nDAWThreading=1\n", 5, 16, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " block " + std::to_string(c.block));
        EngineKit kit(c.settings, 48000.0f, c.block);
        kit.synth->FramesRendered = 0;
        kit.synth->RenderTicks = 0;
        for (int k = 0; k < c.calls; ++k) kit.render();
        EXPECT_EQ(kit.synth->FramesRendered.load(), c.counted);
        EXPECT_GT(kit.synth->RenderTicks.load(), 0);
    }
}

} // namespace
