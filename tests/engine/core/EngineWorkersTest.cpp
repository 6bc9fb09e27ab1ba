// The audio thread and the workers share the engines: a worker's part plays as the audio thread's
// does, a stalled or held worker costs no frame and no deadline, small work stays on the audio
// thread, and workers poll, nap and doze so that the audio thread never wakes one with a system call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/DefaultPatchText.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/patch/PatchInit.h"
#include "platform/os/Thread.h"
#include "tests/engine/core/EngineRealtimeKit.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace enginert;

// A worker engine renders the frames its ring has free as runs, each up to the next frame that
// brings its parts MIDI; the audio thread renders engine 1 in runs of its own and delays it by the
// ring. So the default patch plays the same on part 1 and on a worker's part 2: notes start and
// end at their frames (inside blocks, on block edges, two on one frame), whatever runs the
// worker's timing makes of its free slots.
TEST(EngineRealtime, AWorkersPartPlaysAsTheAudioThreadsPartDoes) {
    struct Note {
        uint8_t status, key, velocity;
        int32_t block, frame;
    };
    const Note score[] = {
        {0x90, 60, 100, 0, 5},  {0x90, 64, 90, 1, 0},  {0x90, 67, 110, 1, 0}, {0x90, 72, 80, 3, 63},
        {0x80, 64, 0, 6, 17},   {0x90, 48, 100, 9, 1}, {0x80, 60, 0, 12, 40}, {0x80, 67, 0, 15, 0},
        {0x90, 79, 70, 15, 33}, {0x80, 72, 0, 20, 62}, {0x80, 48, 0, 24, 9},  {0x80, 79, 0, 30, 30},
    };
    constexpr int kBlocks = 48;
    // The default patch without the noise and drift each part draws for itself.
    mvtest::TempDir dir;
    std::string text(mv::DefaultPatchText());
    for (int l = 1; l <= 4; ++l)
        text += "[Noise." + std::to_string(l) +
                "]\r\nFilterNoise=0\r\nOscDrift=0\r\nAuxOscDrift=0\r\nFilterDrift=0\r\n";
    const std::string patch = dir.write("still.zq", text);
    auto render = [&](int part) {
        restDraw = 1;
        mv::SetPatchRandom(RestDraw);
        EngineKit kit(kMulti, 44100.0f, 64);
        mv::InstallControlModules();
        kit.preparePart(part, true, false, 16, true);
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadPartPatchFile(*kit.synth, part, patch, true, error);
        kit.synth->UnlockEngine();
        EXPECT_TRUE(loaded) << error;
        std::vector<float> out;
        for (int b = 0; b < kBlocks; ++b) {
            for (const Note& n : score)
                if (n.block == b) kit.send(uint8_t(n.status | (part - 1)), n.key, n.velocity, n.frame);
            kit.render();
            out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
        }
        mv::SetPatchRandom(nullptr);
        return out;
    };
    const std::vector<float> audioThread = render(1), worker = render(2);
    float peak = 0.0f, diff = 0.0f;
    size_t at = 0;
    for (size_t i = 0; i < audioThread.size(); ++i) {
        peak = std::max(peak, std::fabs(audioThread[i]));
        if (std::fabs(worker[i] - audioThread[i]) > diff) {
            diff = std::fabs(worker[i] - audioThread[i]);
            at = i;
        }
    }
    EXPECT_GT(peak, 1e-2f) << "the notes sound";
    EXPECT_LE(diff, 2e-5f) << "the worker's part differs at frame " << at << " (peak " << peak << ")";
}

// How the worker of the next test is held back, phase by phase: where, and for how long (< 0:
// until the phase ends). Held before a burst or between two runs of one, the audio thread renders
// what the block needs at once; held inside a run, it waits for that run until its take-over
// point and renders from the next run on.
using mv::XSynthCore;
struct WorkerHold {
    bool held;
    XSynthCore::StallPoint where;
    int micros;
};
constexpr WorkerHold kWorkerHolds[] = {
    {true, XSynthCore::StallPoint::Burst, -1},   {false, XSynthCore::StallPoint::Burst, 0},
    {true, XSynthCore::StallPoint::Burst, 1000}, {true, XSynthCore::StallPoint::BetweenRuns, -1},
    {true, XSynthCore::StallPoint::InRun, 1500}, {true, XSynthCore::StallPoint::BetweenRuns, 400},
    {true, XSynthCore::StallPoint::InRun, 300},
};
constexpr int kHoldPhases = int(std::size(kWorkerHolds));
std::atomic<int> holdPhase{-1}; // -1: the worker runs free
std::atomic<int> holds[kHoldPhases];
void StallWorker(int, XSynthCore::StallPoint where) {
    const int phase = holdPhase.load();
    if (phase < 0 || !kWorkerHolds[phase].held || kWorkerHolds[phase].where != where) return;
    holds[phase].fetch_add(1);
    if (kWorkerHolds[phase].micros >= 0)
        std::this_thread::sleep_for(std::chrono::microseconds(kWorkerHolds[phase].micros));
    else
        while (holdPhase.load() == phase) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A worker whose processor the system does not run: the audio thread renders the frames the
// block needs itself, and the block neither loses them nor waits for its deadline. The worker
// lets go of its engine between runs, so it holds up the audio thread only while inside one.
// Whatever the hold, the output is the one the worker gives alone, whichever thread renders
// which run: none is rendered twice or left out.
TEST(EngineRealtime, AStalledWorkerCostsTheBlockNeitherFramesNorItsDeadline) {
    constexpr int kPhaseBlocks = 20;
    auto render = [&](bool stalled) {
        restDraw = 1;
        mv::SetPatchRandom(RestDraw);
        EngineKit kit(kMulti, 44100.0f, 64);
        kit.synth->InlineVoices = 0; // the worker renders its engine, held or not
        mv::InstallControlModules();
        kit.preparePart(2, true, false, 16, true);
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadBuiltInDefaultPatch(*kit.synth, 2, "Mervalunda.zq", error);
        kit.synth->UnlockEngine();
        EXPECT_TRUE(loaded) << error;
        if (stalled) {
            // Waiting out the worker would take this long a block; the take-over comes first.
            kit.synth->RenderDeadlineNs = 100'000'000;
            kit.synth->TakeOverNs = 300'000;
            for (auto& count : holds) count = 0;
            kit.synth->WorkerStall = StallWorker;
        }
        // The worker's thread starts with the part's first voices: the blocks begin once it has run
        // (rendered its ring full), which a thread just made may take a while to on a busy machine.
        const mv::RenderRing& ring = kit.synth->Engine(2).ring;
        for (int k = 0; k < 10000 && !ring.full(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(ring.full()) << "the worker never ran";
        std::vector<float> out;
        for (int b = 0; b < kHoldPhases * kPhaseBlocks; ++b) {
            if (stalled && b % kPhaseBlocks == 0) holdPhase = b / kPhaseBlocks;
            if (b % 7 == 0) // chords struck and released inside blocks
                for (int k = 0; k < 4; ++k)
                    kit.note(1, 48 + 3 * k + b % 5, b % 14 ? 0 : 100, (b * 11 + k) % 64);
            kit.render();
            out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
            // Paced about as a host calls: a worker that is free renders ahead and so comes to
            // each hold (the audio thread renders what is missing at once, as fast as it calls).
            if (stalled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        holdPhase = -1;
        kit.synth->WorkerStall = nullptr;
        if (stalled)
            for (int phase = 0; phase < kHoldPhases; ++phase)
                if (kWorkerHolds[phase].held) {
                    EXPECT_GT(holds[phase].load(), 0) << "held in phase " << phase;
                }
        EXPECT_EQ(kit.synth->EngineXruns(2), 0) << (stalled ? "stalled" : "free");
        mv::SetPatchRandom(nullptr);
        return out;
    };
    const std::vector<float> alone = render(false), stalled = render(true);
    ASSERT_EQ(alone.size(), stalled.size());
    EXPECT_GT(*std::max_element(alone.begin(), alone.end()), 1e-2f) << "the notes sound";
    size_t differ = 0;
    while (differ < alone.size() && alone[differ] == stalled[differ]) ++differ;
    EXPECT_EQ(differ, alone.size()) << "first differs at frame " << differ << " (block " << differ / 64
                                    << ", phase " << differ / 64 / kPhaseBlocks << ")";
}

// The audio thread renders a worker engine itself while the work is small and hands it to the
// worker once it grows; neither choice changes the output. Parts start with two voices (the audio
// thread takes them), chords struck inside blocks grow them past its share (the workers take
// over within the block), the notes end, the engines come to rest and a note wakes one: every
// output, bit for bit, as when every engine renders on its worker. Offline, so that no frame is
// late either way.
TEST(EngineRealtime, AWorkerEngineSoundsAlikeRenderedByTheAudioThreadOrItsWorker) {
    constexpr int kBlocks = 5420;
    constexpr int kChordAt = 40, kReleaseAt = 80, kWakeAt = 5400; // engine 2 rests after about 4,600 blocks
    struct Run {
        std::vector<std::vector<float>> out = std::vector<std::vector<float>>(10);
        int64_t inlineFrames[3] = {}; // engine 2's frames the audio thread rendered, by phase
        int restedAt = -1;
    };
    auto render = [&](int32_t inlineVoices) {
        restDraw = 1;
        mv::SetPatchRandom(RestDraw);
        mvtest::KitHost::processLevel() = vst::kVstProcessLevelOffline;
        EngineKit kit(kMulti, 44100.0f, 64);
        kit.synth->InlineVoices = inlineVoices;
        mv::InstallControlModules();
        for (int n = 1; n <= 8; ++n) {
            kit.preparePart(n, true, n <= 4, 8, true);
            std::string error;
            kit.synth->LockEngine();
            const bool loaded = mv::LoadBuiltInDefaultPatch(*kit.synth, n, "Mervalunda.zq", error);
            kit.synth->UnlockEngine();
            EXPECT_TRUE(loaded) << error;
        }
        Run run;
        const mv::EngineState& two = kit.synth->Engine(2);
        for (int b = 0; b < kBlocks; ++b) {
            if (b == 2) // two voices on engine 2 (parts 2 and 6)
                for (int n : {2, 6}) kit.note(n - 1, 50 + n, 100, 9 * n);
            if (b == kChordAt) // four notes on each part, inside the block
                for (int n = 1; n <= 8; ++n)
                    for (int k = 0; k < 4; ++k) kit.note(n - 1, 40 + 5 * k + n, 100, (7 * n + 13 * k) % 64);
            if (b == kReleaseAt)
                for (int n = 1; n <= 8; ++n) {
                    for (int k = 0; k < 4; ++k) kit.note(n - 1, 40 + 5 * k + n, 0, (11 * n + 5 * k) % 64);
                    if (n == 2 || n == 6) kit.note(n - 1, 50 + n, 0, 3);
                }
            if (b == kWakeAt) kit.note(1, 64, 100, 21); // part 2
            const int64_t before = two.inlineFrames.load();
            kit.render();
            run.inlineFrames[b < kChordAt ? 0 : b < kReleaseAt ? 1 : 2] += two.inlineFrames.load() - before;
            if (run.restedAt < 0 && two.resting.load() != 0) run.restedAt = b;
            for (int c = 0; c < 10; ++c)
                run.out[size_t(c)].insert(run.out[size_t(c)].end(), kit.out(c).begin(), kit.out(c).end());
        }
        for (int e = 2; e <= 4; ++e) EXPECT_EQ(kit.synth->EngineXruns(e), 0) << "engine " << e;
        EXPECT_GT(kit.sounding(2), 0) << "the last note sounds";
        mvtest::KitHost::processLevel() = 0;
        mv::SetPatchRandom(nullptr);
        return run;
    };
    const Run workers = render(0), shared = render(mv::XSynthCore::kInlineVoices);
    // Where each engine rendered: the audio thread while the parts were small, the workers while
    // 32 voices sounded, the audio thread again once they ended.
    EXPECT_EQ(workers.inlineFrames[0] + workers.inlineFrames[1] + workers.inlineFrames[2], 0);
    EXPECT_GT(shared.inlineFrames[0], 0);
    EXPECT_LT(shared.inlineFrames[1], 64 * (kReleaseAt - kChordAt) / 4)
        << "the chord stayed on the audio thread";
    EXPECT_GT(shared.inlineFrames[2], 0);
    EXPECT_GT(workers.restedAt, kReleaseAt) << "engine 2 came to rest";
    EXPECT_GT(shared.restedAt, kReleaseAt) << "engine 2 came to rest";
    float peak = 0.0f;
    for (int c = 0; c < 10; ++c) {
        const std::vector<float>& a = workers.out[size_t(c)];
        const std::vector<float>& b = shared.out[size_t(c)];
        ASSERT_EQ(a.size(), b.size());
        size_t differ = 0;
        while (differ < a.size() && a[differ] == b[differ]) ++differ;
        EXPECT_EQ(differ, a.size()) << "output " << c << " first differs at frame " << differ << " (block "
                                    << differ / 64 << ")";
        for (float x : a) peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 1e-2f) << "the notes sound";
}

// Eight parts of up to eight voices with the shipped default patch, rendered past their start.
void LoadDefaultsIntoEightParts(EngineKit& kit) {
    for (int n = 1; n <= 8; ++n) {
        kit.preparePart(n, true, false, 8, true);
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadBuiltInDefaultPatch(*kit.synth, n, "Mervalunda.zq", error);
        kit.synth->UnlockEngine();
        ASSERT_TRUE(loaded) << error;
    }
    for (int b = 0; b < 4; ++b) kit.render();
}

// Sixteen voices of the default patch in eight parts of two (a pack of four lanes each, every
// part with stages of its own) cost the audio thread about twice what sixteen in one part do: in
// real time its share stays within what the single-engine mode renders, so it keeps engine 1 and
// leaves the other engines to their workers. Offline only the voices count, and the audio thread
// renders them all.
TEST(EngineRealtime, InRealTimePartsOfFewVoicesGoToTheWorkers) {
    struct Case {
        const char* name;
        int32_t level;
        bool inlined; // engines 2 to 4 rendered by the audio thread
    };
    const Case cases[] = {
        {"real time", 0, false},
        {"offline", vst::kVstProcessLevelOffline, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvtest::KitHost::processLevel() = c.level;
        EngineKit kit(kMulti, 48000.0f, 64);
        ASSERT_NO_FATAL_FAILURE(LoadDefaultsIntoEightParts(kit));
        for (int n = 1; n <= 8; ++n)
            for (int k = 0; k < 2; ++k) kit.note(n - 1, 48 + 2 * n + 17 * k, 100, 0);
        int64_t inlined[5] = {};
        for (int b = 0; b < 40; ++b) {
            int64_t before[5] = {};
            for (int e = 2; e <= 4; ++e) before[e] = kit.synth->Engine(e).inlineFrames.load();
            kit.render();
            for (int e = 2; e <= 4; ++e) inlined[e] += kit.synth->Engine(e).inlineFrames.load() - before[e];
        }
        for (int n = 1; n <= 8; ++n) EXPECT_EQ(kit.sounding(n), 2) << "part " << n;
        for (int e = 2; e <= 4; ++e)
            if (c.inlined)
                EXPECT_GT(inlined[e], 0) << "engine " << e;
            else
                EXPECT_EQ(inlined[e], 0) << "engine " << e;
        mvtest::KitHost::processLevel() = 0;
    }
}

// A worker held between taking its parts' notes and counting the voices they started (a busy
// machine's scheduler may stop it there): a block meanwhile counts the notes as its engine's work
// still, and in real time leaves the engine to the worker. Counted as nothing, they would bring
// three engines' chords onto the audio thread at once.
std::atomic<mv::XSynthCore*> heldSynth{nullptr};
std::atomic<int> takenHold{0}; // 1 while workers that have taken messages are held
std::atomic<int> takenHeld[5];
void HoldAfterTaking(int e, XSynthCore::StallPoint where) {
    mv::XSynthCore* synth = heldSynth.load();
    if (where != XSynthCore::StallPoint::InRun || synth == nullptr || takenHold.load() != 1) return;
    if (synth->Engine(e).taken.load() <= 0 || takenHeld[e].exchange(1) != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (takenHold.load() == 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

TEST(EngineRealtime, ABlockCountsTheNotesAHeldWorkerHasTakenAsItsEnginesWork) {
    EngineKit kit(kMulti, 48000.0f, 64);
    ASSERT_NO_FATAL_FAILURE(LoadDefaultsIntoEightParts(kit));
    for (auto& held : takenHeld) held = 0;
    heldSynth = kit.synth.get();
    takenHold = 1;
    kit.synth->WorkerStall = HoldAfterTaking;
    for (int n = 1; n <= 8; ++n)
        for (int k = 0; k < 2; ++k) kit.note(n - 1, 48 + 2 * n + 17 * k, 100, 0);
    kit.render(); // the notes go to the workers' queues
    // A worker late with the notes' frames leaves them to the audio thread, which is not held.
    auto heldCount = [] { return takenHeld[2].load() + takenHeld[3].load() + takenHeld[4].load(); };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (heldCount() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int64_t before[5] = {};
    for (int e = 2; e <= 4; ++e) before[e] = kit.synth->Engine(e).inlineBlocks.load();
    // The held workers' frames of this block come late: it waits a little for them, not the kit's
    // patient deadline.
    const int64_t patient = kit.synth->RenderDeadlineNs;
    kit.synth->RenderDeadlineNs = 50'000'000;
    kit.render();
    kit.synth->RenderDeadlineNs = patient;
    takenHold = 2;
    kit.synth->WorkerStall = nullptr;
    ASSERT_GT(heldCount(), 0) << "no worker took the notes";
    for (int e = 2; e <= 4; ++e) {
        if (takenHeld[e].load() != 0) {
            EXPECT_EQ(kit.synth->Engine(e).inlineBlocks.load(), before[e]) << "engine " << e;
        }
    }
    for (int b = 0; b < 8; ++b) kit.render();
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(kit.sounding(n), 2) << "part " << n;
    heldSynth = nullptr;
}

// While a host calls in short blocks, a worker that has filled its ring naps or polls until its
// next wake is due, so the audio thread wakes it without a system call (one can hold the audio
// thread for milliseconds on a virtual machine). When the host stops calling, the workers doze,
// after a second ever longer: no thread polls, and each wakes about ten times a second. The next blocks
// call them without a system call either: the audio thread renders their engines meanwhile.
TEST(EngineRealtime, WorkersPollWhileShortBlocksFollowAndSleepWhenTheyStop) {
    EngineKit kit("[Engine]\nDAWThreading=1\nQueue=-1\n", 48000.0f, 64); // rings of two blocks
    kit.synth->InlineVoices = 0; // one voice an engine: the workers render them
    for (int part = 1; part <= 8; ++part) kit.preparePart(part, true, false);
    for (int part = 1; part <= 8; ++part) kit.note(part - 1, 60, 100, 0);
    auto wakes = [&](int e) { return kit.synth->Engine(e).wakeCalls.load(); };
    auto allWakes = [&] { return wakes(2) + wakes(3) + wakes(4); };
    for (int b = 0; b < 20; ++b) kit.render();

    // Paced in real time from a thread in the real-time class, as a DAW calls (the workers follow
    // it into the class).
    constexpr int kBlocks = 300;
    const int32_t before = allWakes();
    std::atomic<int> refused{0};
    std::thread audio([&] {
        if (!os::setCurrentThreadRealtime(10)) {
            refused = 1;
            return;
        }
        auto next = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocks; ++b) {
            kit.renderOnly();
            next += std::chrono::nanoseconds(64 * 1'000'000'000LL / 48000);
            std::this_thread::sleep_until(next);
        }
    });
    audio.join();
    if (refused.load()) GTEST_SKIP() << "this process may not raise a thread to the real-time class";
    const int32_t polled = allWakes() - before;
    RecordProperty("wake_calls_in_paced_blocks", polled);
    EXPECT_EQ(polled, 0);
    EXPECT_EQ(kit.sounding(8), 1);

    // Stopped: after the late naps the worker dozes 10 ms at a time for a second, then each doze
    // doubles up to 100 ms: a worker that has dozed for a while begins about one in 100 ms (one
    // that polled or napped on would begin none, one that kept to short dozes one in 10 ms). A
    // busy machine runs a worker or this thread late: the window is timed as it came, and each
    // worker's next doze is waited for (the bound against a hang only).
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    int32_t dozes[5] = {};
    for (int e = 2; e <= 4; ++e) dozes[e] = kit.synth->Engine(e).dozes.load();
    const auto windowStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int e = 2; e <= 4; ++e)
        while (kit.synth->Engine(e).dozes.load() == dozes[e] &&
               std::chrono::steady_clock::now() - windowStart < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int64_t windowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - windowStart)
            .count();
    for (int e = 2; e <= 4; ++e) {
        const int32_t begun = kit.synth->Engine(e).dozes.load() - dozes[e];
        EXPECT_GE(begun, 1) << "engine " << e << ": the worker slept without a limit";
        // Dozes of 100 ms, with room for a late one: short dozes would begin six times as many.
        EXPECT_LE(begun, 2 + windowMs / 60)
            << "engine " << e << ": the worker woke too often in " << windowMs << " ms";
    }

    // Called again: back to back, longer than the rings hold, before any doze can end.
    const int32_t was = allWakes();
    float all = 0.0f;
    for (int part = 1; part <= 8; ++part) all += PartLevel(part);
    for (int b = 0; b < 6; ++b) {
        kit.renderOnly();
        EXPECT_NEAR(kit.out(0)[0], all, 1e-3f) << "block " << b;
        EXPECT_NEAR(kit.out(0)[63], all, 1e-3f) << "block " << b;
    }
    EXPECT_EQ(allWakes() - was, 0);
    for (int e = 2; e <= 4; ++e) EXPECT_EQ(kit.synth->EngineXruns(e), 0) << "engine " << e;
}

// A host that calls blocks ahead of their time (back to back here) finds the workers napping until
// their frames are due and their rings short: the audio thread renders what is missing itself and
// leaves the wake to the end of the nap. A system call to wake a napping worker could hold it for
// as long as a virtual machine's host holds that worker's processor. No frame goes missing.
TEST(EngineRealtime, BlocksAheadOfTimeLeaveNappingWorkersToWakeOnTheirOwn) {
    EngineKit kit("[Engine]\nDAWThreading=1\nQueue=-1\n", 48000.0f, 64); // rings of two blocks
    kit.synth->InlineVoices = 0; // one voice an engine: the workers render them
    for (int part = 1; part <= 8; ++part) kit.preparePart(part, true, false);
    for (int part = 1; part <= 8; ++part) kit.note(part - 1, 60, 100, 0);
    float all = 0.0f;
    for (int part = 1; part <= 8; ++part) all += PartLevel(part);
    auto wakes = [&] {
        int32_t n = 0;
        for (int e = 2; e <= 4; ++e) n += kit.synth->Engine(e).wakeCalls.load();
        return n;
    };
    for (int b = 0; b < 20; ++b) kit.render();

    constexpr int kBlocks = 300;
    const int32_t before = wakes();
    int missing = 0;
    for (int b = 0; b < kBlocks; ++b) {
        kit.renderOnly();
        for (float v : kit.out(0)) missing += std::fabs(v - all) > 1e-3f;
    }
    const int32_t woke = wakes() - before;
    RecordProperty("wake_calls_in_blocks_ahead_of_time", woke);
    // Kicked out of their naps, the workers take about one call a block each.
    if (kTimed && !mvtest::UnderEmulator()) {
        EXPECT_LT(woke, kBlocks / 10);
    }
    EXPECT_EQ(missing, 0) << "frames of the " << kBlocks << " blocks away from the parts' sum";
    for (int e = 2; e <= 4; ++e) EXPECT_EQ(kit.synth->EngineXruns(e), 0) << "engine " << e;
}

// Whatever a worker sleeps through (its engine's rest, a lack of voices, a host that stopped
// calling), in real time the audio thread never wakes it with a system call: it renders what it
// needs of the engine itself, and the worker comes back on its own when its doze ends. Offline the
// same moments wake the workers at once (the block waits for them), which shows they slept. Each
// case plays up to its moment, then the moment, and checks what that must sound like; it gives
// the wake calls of the moment.
int32_t WakeCalls(EngineKit& kit) {
    int32_t n = 0;
    for (int e = 2; e <= 4; ++e) n += kit.synth->Engine(e).wakeCalls.load();
    return n;
}

// Waits until the workers of the engines named have each begun a doze since the call (5 s at
// most), then a moment for them to fall asleep in it: a fixed pause leaves a worker that a busy
// machine has not run yet awake, and a call then wakes it without a system call.
void AwaitDozes(EngineKit& kit, std::initializer_list<int> engines) {
    for (int e : engines) {
        const mv::EngineState& engine = kit.synth->Engine(e);
        const int32_t was = engine.dozes.load();
        for (int k = 0; k < 5000 && engine.dozes.load() == was; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_NE(engine.dozes.load(), was) << "the worker of engine " << e << " never dozed";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int32_t StrikeAfterARest(EngineKit& kit, bool) {
    constexpr int part = 2;
    const int latency = kit.effect->initialDelay;
    kit.preparePart(part, false, true);
    kit.setSteps(part, 1);
    mv::EngineState& engine = kit.synth->Engine(2);
    kit.note(part - 1, 60, 100, 0);
    renderBlocks(kit, 4, 4);
    kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
    for (int b = 0; b < 4000 && !engine.resting.load(); ++b) kit.render();
    EXPECT_EQ(engine.resting.load(), 1) << "the engine never rests";
    AwaitDozes(kit, {2});
    const int32_t before = WakeCalls(kit);
    kit.note(part - 1, 64, 100, 10);
    const std::vector<float> out = renderBlocks(kit, 4 + (10 + latency) / kit.block(), 4);
    const int32_t calls = WakeCalls(kit) - before;
    EXPECT_EQ(onset(out), 10 + latency);
    EXPECT_NEAR(out.back(), PartLevel(part), 1e-2f);
    return calls;
}

int32_t MidiForAnEngineWithoutVoices(EngineKit& kit, bool) {
    constexpr int part = 3;
    // Voices start the engine's worker; then it has none.
    kit.preparePart(part, true, false, 4);
    kit.preparePart(part, true, false, 0);
    mv::EngineState& engine = kit.synth->Engine(3);
    renderBlocks(kit, 4);
    AwaitDozes(kit, {3});
    const int32_t before = WakeCalls(kit);
    for (int k = 0; k < 3; ++k) kit.note(part - 1, 60 + k, 100, 10 * k);
    kit.render();
    const int32_t calls = WakeCalls(kit) - before;
    // The worker takes the messages (and drops them) when it looks next: offline at once, else
    // when its doze ends.
    for (int k = 0; k < 500 && engine.midi.waiting() != 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(engine.midi.waiting(), 0u) << "the messages stayed queued";
    return calls;
}

int32_t BlocksAfterAHostPause(EngineKit& kit, bool) {
    for (int part = 1; part <= 8; ++part) kit.preparePart(part, true, false);
    for (int part = 1; part <= 8; ++part) kit.note(part - 1, 60, 100, 0);
    renderBlocks(kit, 20);
    AwaitDozes(kit, {2, 3, 4}); // past the late naps
    float all = 0.0f;
    for (int part = 1; part <= 8; ++part) all += PartLevel(part);
    const int32_t before = WakeCalls(kit);
    int missing = 0;
    for (int b = 0; b < 8; ++b) { // longer than the rings hold
        kit.renderOnly();
        for (float v : kit.out(0)) missing += std::fabs(v - all) > 1e-3f;
    }
    EXPECT_EQ(missing, 0) << "frames away from the parts' sum";
    return WakeCalls(kit) - before;
}

TEST(EngineRealtime, InRealTimeTheAudioThreadWakesNoSleepingWorkerWithASystemCall) {
    const char* const twoBlocks = "[Engine]\nDAWThreading=1\nQueue=-1\n"; // rings of two blocks
    const struct {
        const char* name;
        const char* settings;
        int32_t block;
        int32_t (*play)(EngineKit& kit, bool offline);
    } cases[] = {
        // Blocks longer than the ring: each leaves the worker its whole ring to fill, and rest.
        {"a strike after a rest", kMulti, 512, StrikeAfterARest},
        {"MIDI for an engine without voices", twoBlocks, 64, MidiForAnEngineWithoutVoices},
        {"blocks after a host pause", twoBlocks, 64, BlocksAfterAHostPause},
    };
    for (const auto& c : cases)
        for (const bool offline : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (offline ? ", offline" : ", real time"));
            mvtest::KitHost::processLevel() = offline ? vst::kVstProcessLevelOffline : 0;
            {
                EngineKit kit(c.settings, 48000.0f, c.block);
                kit.synth->InlineVoices = 0; // the workers render their engines
                const int32_t calls = c.play(kit, offline);
                if (offline)
                    EXPECT_GT(calls, 0) << "no worker slept";
                else
                    EXPECT_EQ(calls, 0);
                for (int e = 2; e <= 4; ++e) EXPECT_EQ(kit.synth->EngineXruns(e), 0) << "engine " << e;
            }
            mvtest::KitHost::processLevel() = 0;
        }
}

// A worker whose engine has no voices dozes long; the unlock that gives it voices wakes it from
// the locker's thread (the audio thread would only call it, to come at its doze's end).
TEST(EngineRealtime, AnUnlockWakesAWorkerThatDozesWithoutVoices) {
    EngineKit kit("[Engine]\nDAWThreading=1\nQueue=-1\n", 48000.0f, 64);
    kit.synth->InlineVoices = 0;
    constexpr int part = 3;
    const mv::EngineState& engine = kit.synth->Engine(3);
    // Voices start the engine's worker; then it has none.
    kit.preparePart(part, true, false, 4);
    kit.preparePart(part, true, false, 0);
    renderBlocks(kit, 4);
    AwaitDozes(kit, {part});
    const int32_t before = engine.wakeCalls.load();
    kit.preparePart(part, true, false, 4);
    EXPECT_EQ(engine.wakeCalls.load() - before, 1);
}

} // namespace
