// Rendering on the audio thread and three workers while another thread takes and releases the
// engine lock and the editor's part locks, changes what the renderers read under them, and
// changes the sample rate. Built under ThreadSanitizer by scripts/test-threads; the sanitizer
// reports any race, so a lock that fails to exclude the renderers fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/EngineTestKit.h"

namespace {

void AltKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    mvtest::TestKernel(v, p, g);
    for (float& x : v->Output) x *= 0.5f;
}

TEST(EngineThreads, LocksAndRateChangesWhileRendering) {
    for (const char* settings : {"[Engine]\nDAWThreading=1\nQueue=128\n",
                                 "[Engine]\nDAWThreading=1\nMultithreading=0\nQueue=32\n"}) {
        SCOPED_TRACE(settings);
        mvtest::EngineKit kit(settings, 44100.0f, 64);
        for (int n = 1; n <= 8; ++n) kit.preparePart(n, true, n % 2 == 0, 8);

        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        std::thread audio([&] {
            int key = 0;
            while (!stop.load()) {
                if (blocks.load() % 8 == 0) // rate changes silence the voices: keep notes coming
                    for (int n = 1; n <= 8; ++n, ++key) kit.note(n - 1, 40 + key % 40, 100, key % 64);
                kit.render();
                blocks.fetch_add(1);
            }
        });
        // Three seconds, and at least 101 rounds: a rate change rebuilds every part's effects, which
        // takes long under a sanitizer on a busy machine.
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(3);
        const auto limit = start + std::chrono::seconds(60);
        int round = 0;
        while ((std::chrono::steady_clock::now() < end || round <= 100 || blocks.load() <= 100) &&
               std::chrono::steady_clock::now() < limit) {
            kit.synth->LockEngine();
            kit.synth->UnlockEngine();
            const int part = 1 + round % 8;
            kit.synth->LockPartEngine(part);
            // What an edit changes: values every render reads, the routines and the routing.
            mv::XPatch& p = *kit.synth->Parts[part - 1]->Patch;
            p.Volume = round % 2 ? 1.0f : 0.5f;
            p.DspSlots.Kernel = round % 3 ? mvtest::TestKernel : AltKernel;
            for (int l = 0; l < 4; ++l) {
                p.Render.OutputGain[l] = p.Volume;
                p.MainMask[l] = round % 5 ? -1 : 0;
                p.SecondMask[l] = part % 2 == 0 ? -1 : 0;
            }
            p.Oversample = round % 4 == 0 ? 2 : 1;
            kit.synth->Parts[part - 1]->InitHalfbandFilters();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            kit.synth->UnlockPartEngine(part);
            if (round % 50 == 0)
                kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, round % 100 ? 48000.0f : 44100.0f);
            ++round;
        }
        stop = true;
        audio.join();
        EXPECT_GT(blocks.load(), 100);
        EXPECT_GT(round, 100);
        for (int n = 1; n <= 8; ++n) EXPECT_EQ(kit.synth->Parts[n - 1]->Patch->EditLock.load(), 0);
    }
}

// Free voices of a worker's part run their idle routine while the audio thread keeps sending
// the part notes: the note starts reach the voices on the worker, between its frames.
void IdleRoutine(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    for (uint32_t& phase : v->OscPhase) phase += 1;
    v->Output[0] = 0.0f;
}

TEST(EngineThreads, IdleRoutineOnAWorkerWhileNotesStart) {
    mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 64);
    for (int n : {2, 6}) kit.preparePart(n, true, false, 16);
    kit.synth->LockEngine();
    for (int n : {2, 6}) kit.synth->Parts[n - 1]->Patch->DspSlots.Idle = IdleRoutine;
    kit.synth->UnlockEngine();
    float loudest = 0.0f;
    for (int b = 0; b < 300; ++b) {
        for (int k = 0; k < 4; ++k) {
            kit.note(1, 40 + (b + k) % 40, 100, (b * 7 + k * 13) % 64);
            kit.note(5, 40 + (b + k) % 40, 0, (b * 5 + k * 11) % 64); // note-offs as velocity 0
        }
        kit.render();
        for (float x : kit.out(0)) loudest = std::max(loudest, std::fabs(x));
    }
    EXPECT_GT(loudest, 0.0f) << "the notes sounded";
    // The workers stay out while the voices are read: a worker the unlock wakes may still be
    // starting the last block's notes, each under its voice's lock for that moment.
    kit.synth->LockEngine();
    uint32_t idled = 0;
    for (int k = 0; k <= kit.synth->Parts[5]->Patch->LastVoice; ++k)
        idled = std::max(idled, kit.synth->Parts[5]->Voice(k)->OscPhase[0]);
    for (int n : {2, 6})
        for (int k = 0; k <= kit.synth->Parts[n - 1]->Patch->LastVoice; ++k)
            EXPECT_EQ(kit.synth->Parts[n - 1]->Voice(k)->Lock.load(), mv::VoiceLockFree);
    kit.synth->UnlockEngine();
    EXPECT_GT(idled, 0u) << "free voices ran the idle routine";
}

// A loader rewrites a part of a resting worker engine under the part's lock (a program change, a
// patch load from the editor) while the audio thread looks at block starts whether the engine's
// parts still rest: the look never reads the record while the loader writes it.
TEST(EngineThreads, ALoaderRewritesAPartOfARestingEngineWhileTheAudioThreadLooks) {
    mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 128);
    const int part = 2;
    kit.preparePart(part, false, true, 4);
    kit.setSteps(part, 1);
    mv::EngineState& engine = kit.synth->Engine(2);
    kit.note(part - 1, 60, 100, 0);
    for (int b = 0; b < 4; ++b) kit.render();
    kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
    for (int b = 0; b < 4000 && !engine.resting.load(); ++b) kit.render();
    ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) kit.renderOnly();
    });
    // Each round waits for the engine to rest again (the unlock wakes it for a ring of frames).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int rounds = 0;
    while (rounds < 100 && std::chrono::steady_clock::now() < limit) {
        if (!engine.resting.load()) {
            std::this_thread::yield();
            continue;
        }
        kit.synth->LockPartEngine(part);
        mv::XPatch& p = *kit.synth->Parts[part - 1]->Patch;
        // What reading a patch writes, plainly, field by field (values that keep the part resting).
        p.Undersample = 0;
        p.Render.FxModOn = 0;
        p.Voicing.SharedLfoActive = 0;
        kit.synth->UnlockPartEngine(part);
        ++rounds;
    }
    stop = true;
    audio.join();
    EXPECT_EQ(rounds, 100) << "the engine came back to rest too rarely";
    EXPECT_EQ(kit.synth->Parts[part - 1]->Patch->EditLock.load(), 0);
}

// Workers held back for a moment before each burst, between its runs and inside them, at
// irregular lengths, while the audio thread renders their frames itself as soon as their rings
// run dry and another thread locks parts: the worker and the audio thread claim an engine one at
// a time, and a lock waits for whichever holds it.
std::atomic<int> stallRound{0};
void StallBriefly(int engine, mv::XSynthCore::StallPoint) {
    const int round = stallRound.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds((round * 37 + engine * 101) % 700));
}

TEST(EngineThreads, TheAudioThreadRendersForLateWorkersWhileLocksComeAndGo) {
    mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 64);
    for (int n = 1; n <= 8; ++n) kit.preparePart(n, true, n % 2 == 0, 8);
    kit.synth->TakeOverNs = 1; // as soon as a ring runs dry
    stallRound = 0;
    kit.synth->WorkerStall = StallBriefly;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    float peak = 0.0f;
    std::thread audio([&] {
        int key = 0;
        while (!stop.load()) {
            if (blocks.load() % 8 == 0)
                for (int n = 1; n <= 8; ++n, ++key)
                    kit.note(n - 1, 40 + key % 40, key % 3 ? 100 : 0, key % 64);
            kit.render();
            for (float x : kit.out(0)) peak = std::max(peak, std::fabs(x));
            blocks.fetch_add(1);
        }
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int round = 0;
    while ((round < 200 || blocks.load() < 300) && std::chrono::steady_clock::now() < limit) {
        const int part = 1 + round % 8;
        kit.synth->LockPartEngine(part);
        mv::XPatch& p = *kit.synth->Parts[part - 1]->Patch;
        p.Volume = round % 2 ? 1.0f : 0.5f;
        for (float& gain : p.Render.OutputGain) gain = p.Volume;
        kit.synth->UnlockPartEngine(part);
        if (round % 20 == 0) {
            kit.synth->LockEngine();
            kit.synth->UnlockEngine();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ++round;
    }
    stop = true;
    audio.join();
    kit.synth->WorkerStall = nullptr;
    EXPECT_GE(blocks.load(), 300);
    EXPECT_GT(peak, 0.0f) << "the notes sounded";
    EXPECT_GT(stallRound.load(), 0) << "the workers were held";
    int64_t taken = 0; // frames the audio thread rendered for engines it took while they were small
    for (int e = 2; e <= 4; ++e) taken += kit.synth->Engine(e).inlineFrames.load();
    EXPECT_GT(taken, 0) << "the audio thread never rendered a worker engine itself";
    // Blocks wait for their workers without a practical limit here: a frame left silent means
    // neither thread rendered it.
    for (int e = 2; e <= 4; ++e) EXPECT_EQ(kit.synth->EngineXruns(e), 0) << "engine " << e;
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(kit.synth->Parts[n - 1]->Patch->EditLock.load(), 0);
}

#if defined(__linux__)
// Voluntary context switches of every thread of the process so far.
long ContextSwitches() {
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
    return total;
}

// Workers of engines without voices wait for their event: an idle multi-mode instance wakes
// none of them (they used to poll every millisecond, about 1,500 wakes in this half second).
TEST(EngineThreads, IdleWorkersWaitForWork) {
    mvtest::EngineKit kit("[Engine]\nDAWThreading=1\nQueue=64\n", 44100.0f, 64);
    for (int b = 0; b < 4; ++b) kit.render(); // every engine silent: no voices
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long before = ContextSwitches();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A busy machine may wake this thread late: the wakes are counted against the time that passed
    // (three workers dozing 100 ms at a time, twice over, and a few of this thread's own).
    const long elapsedMs =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                 .count());
    EXPECT_LT(ContextSwitches() - before, 10 + 6 * elapsedMs / 100) << "in " << elapsedMs << " ms";
    // Still there when wanted: MIDI and voices wake them, and the output follows.
    for (int n = 1; n <= 8; ++n) kit.preparePart(n, true, false, 8);
    for (int n = 1; n <= 8; ++n) kit.note(n - 1, 60, 100, 0);
    float peak = 0.0f;
    for (int b = 0; b < 16; ++b) {
        kit.render();
        for (float x : kit.out(0)) peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 0.0f);
}
#endif

} // namespace
