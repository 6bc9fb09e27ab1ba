// The engine as a real-time host drives it: MIDI reaches every engine on its frame, nothing
// queued is lost at a block's end, a late or failing worker never stalls the audio thread, and
// the workers follow an audio thread in the real-time class (its blocks' times are the bench's).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/RelaxedCells.h"
#include "engine/core/DefaultPatchText.h"
#include "engine/core/PartGuiEvents.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/PartRender.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/PatchInit.h"
#include "platform/os/ChildProcess.h"
#include "platform/os/Cpu.h"
#include "platform/os/Sanitizers.h"
#include "platform/os/Thread.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mvtest::EngineKit;
using mvtest::PartLevel;

// Timings mean something only in a build without sanitizers.
constexpr bool kTimed = !(MV_ADDRESS_SANITIZER || MV_THREAD_SANITIZER);
// ThreadSanitizer maps the shadow of memory as the program first touches it: those page faults land
// on the first blocks of a fresh process too, and are the checker's, not the engine's.
constexpr bool kFaultsCounted = !MV_THREAD_SANITIZER;

const char* const kSingle = "";
const char* const kMulti = "[Engine]\nDAWThreading=1\nQueue=64\nLatency=-1\n";

int onset(const std::vector<float>& signal, size_t from = 0) {
    for (size_t i = from; i < signal.size(); ++i)
        if (std::fabs(signal[i]) > 1e-6f) return int(i);
    return -1;
}

// Renders `blocks` blocks and returns channel c of all of them.
std::vector<float> renderBlocks(EngineKit& kit, int blocks, int c = 0) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        kit.render();
        out.insert(out.end(), kit.out(c).begin(), kit.out(c).end());
    }
    return out;
}

// Touches 256 KiB of the calling thread's stack below its caller's frame, where the frames of the
// calls that follow will lie.
[[gnu::noinline]] void touchStack() {
    volatile char stack[256 * 1024];
    for (size_t i = 0; i < sizeof stack; i += 1024) stack[i] = 0;
}

// What one block of the single-mode performance cost its audio thread.
struct BlockCost {
    double ms = 0.0, cpuMs = -1.0; // cpuMs -1: the system does not tell a thread's processor time
    int64_t faults = 0, waits = 0;
    long allocations = 0;
};
struct Performance {
    bool refused = false; // the process may not raise a thread to the real-time class
    std::vector<std::vector<BlockCost>> runs;
    std::vector<int> sounding; // voices of part 1 after each run
};

constexpr int32_t kRealtimeFrames = 64;
constexpr int kRealtimeBlocks = 3000;
constexpr int kRealtimeRuns = 3;
// Processor time no block of this performance comes near (its slowest take 1 to 3 ms).
constexpr double kBlockCpuBoundMs = 25.0;
// Set in the fresh process that plays the performance again: it names its stalled blocks.
const char* const kReplayVariable = "MV_REALTIME_REPLAY";

// The voices' start phases, drift and noise seeds from one sequence, so every run (and a replay
// in another process) plays the same performance.
uint32_t drawState = 1;
uint32_t SequenceDraw(uint32_t range) {
    drawState = drawState * 1664525u + 1013904223u;
    return range ? (drawState >> 8) % range : 0;
}

// The single-engine mode as a DAW drives it: 64-frame blocks (1.33 ms) from a thread in the
// real-time class, sixteen notes of the default patch held and notes starting and ending over four
// seconds, in three runs; what each block cost its thread.
Performance PlaySingleMode() {
    Performance result;
    const auto period = std::chrono::nanoseconds(int64_t(kRealtimeFrames) * 1000000000 / 48000);
    struct Events {
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[18];
    };
    for (int run = 0; run < kRealtimeRuns; ++run) {
        drawState = 1;
        mv::SetPatchRandom(SequenceDraw);
        EngineKit kit(kSingle, 48000.0f, kRealtimeFrames);
        mv::InstallControlModules();
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error);
        kit.synth->UnlockEngine();
        if (!loaded) throw std::runtime_error("the default patch did not load: " + error);

        std::vector<vst::VstMidiEvent> midi(18);
        Events list{};
        for (size_t i = 0; i < midi.size(); ++i) {
            midi[i].type = vst::kVstMidiType;
            midi[i].byteSize = sizeof(vst::VstMidiEvent) - 8;
            list.events[i] = reinterpret_cast<vst::VstEvent*>(&midi[i]);
        }
        auto note = [&](size_t i, uint8_t status, int key) {
            midi[i].midiData[0] = char(status);
            midi[i].midiData[1] = char(key);
            midi[i].midiData[2] = 100;
        };
        std::vector<BlockCost> blocks(kRealtimeBlocks);
        std::thread audio([&] {
            if (!os::setCurrentThreadRealtime(10)) {
                result.refused = true;
                return;
            }
            touchStack(); // as real-time hosts do before their audio thread runs
            for (int b = 0; b < 16; ++b) kit.renderOnly(); // the engine's first blocks
            auto next = std::chrono::steady_clock::now();
            for (int b = 0; b < kRealtimeBlocks; ++b) {
                list.numEvents = 0;
                if (b == 0) {
                    for (int k = 0; k < 16; ++k) note(size_t(k), 0x90, 40 + 3 * k);
                    list.numEvents = 16;
                } else if (b % 20 == 0) { // one note starts, a held one ends
                    note(0, 0x90, 30 + (b / 20) % 60);
                    note(1, 0x80, 30 + (b / 20 + 44) % 60);
                    list.numEvents = 2;
                }
                os::ThreadStalls before, after;
                os::currentThreadStalls(before);
                const long allocated = mvtest::ThreadAllocations();
                const int64_t cpuStart = os::currentThreadCpuNs();
                const auto start = std::chrono::steady_clock::now();
                if (list.numEvents) kit.dispatch(vst::effProcessEvents, 0, 0, &list);
                kit.renderOnly();
                const auto end = std::chrono::steady_clock::now();
                const int64_t cpuEnd = os::currentThreadCpuNs();
                const long allocations = mvtest::ThreadAllocations() - allocated;
                os::currentThreadStalls(after);
                BlockCost& cost = blocks[size_t(b)];
                cost.ms = std::chrono::duration<double, std::milli>(end - start).count();
                cost.cpuMs = cpuStart < 0 || cpuEnd < 0 ? -1.0 : double(cpuEnd - cpuStart) / 1e6;
                cost.faults = after.pageFaults - before.pageFaults;
                cost.waits = after.waits - before.waits;
                cost.allocations = allocations;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        audio.join();
        mv::SetPatchRandom(nullptr);
        if (result.refused) return result;
        result.sounding.push_back(kit.sounding(1));
        result.runs.push_back(std::move(blocks));
    }
    return result;
}

// A block that faulted, waited or worked past the bound. The machine causes such blocks too: under
// load the kernel moves a page being compacted (the thread faults and waits for the move), drops a
// clean page of the program it must read again, or takes the processor away while the thread's
// clock runs. Those land on any block; what the engine does (an allocation's fresh memory, a lazy
// build, a path run for the first time, a lock, a sleep, a spin) comes with the performance, at the
// same block when it is played again.
struct Stalled {
    int run, block;
    bool operator==(const Stalled&) const = default;
};
std::vector<Stalled> StalledBlocks(const Performance& p, bool cpuChecked) {
    std::vector<Stalled> stalled;
    for (size_t r = 0; r < p.runs.size(); ++r)
        for (size_t b = 0; b < p.runs[r].size(); ++b) {
            const BlockCost& k = p.runs[r][b];
            if ((kFaultsCounted && k.faults) || k.waits || (cpuChecked && k.cpuMs >= kBlockCpuBoundMs))
                stalled.push_back({int(r), int(b)});
        }
    return stalled;
}

// The stalled blocks of the same performance in a fresh process (its first open is its own too).
std::vector<Stalled> ReplayStalledBlocks(std::string& output) {
    os::ChildOptions options;
    options.environment = {{kReplayVariable, "1"}};
    options.timeoutSeconds = 300.0;
    const os::ChildResult child = os::runChild(
        os::executablePath(), {"--gtest_filter=EngineRealtime.SingleModeBlocksNeitherWaitNorFault"}, options);
    output = child.output + child.errors;
    std::vector<Stalled> stalled;
    std::istringstream lines(child.output);
    bool done = false;
    for (std::string line; std::getline(lines, line);) {
        Stalled s{};
        if (std::sscanf(line.c_str(), "stalled run %d block %d", &s.run, &s.block) == 2) stalled.push_back(s);
        done = done || line == "replay done";
    }
    if (!done) throw std::runtime_error("the replay did not finish");
    return stalled;
}

// No block of the performance allocates, waits (a voluntary context switch: a lock, a sleep, a
// timed wait) or takes a page fault (memory or code touched for the first time: a commit, a lazy
// build, a page of the program not yet mapped, which may wait for the disk), and none works longer
// than the bound on its own thread. A stalled block counts against the engine when a fresh process
// playing the same performance stalls at that block too. It comes first, so the process's first
// open is its own.
TEST(EngineRealtime, SingleModeBlocksNeitherWaitNorFault) {
    if (os::ThreadStalls probe; !os::currentThreadStalls(probe))
        GTEST_SKIP() << "this system does not count a thread's waits and page faults";
    const Performance played = PlaySingleMode();
    if (played.refused) GTEST_SKIP() << "this process may not raise a thread to the real-time class";
    // Wall-clock figures are the benchmarks' (engine_render_bench): the machine that runs the tests
    // is shared, and under load it stopped a block for up to 9 ms, once past 25 ms, whatever the
    // thread's class. What is left is a block that works too long on its own thread (a lazy build, a
    // spin), which its processor time shows however long the thread was preempted.
    // An emulator maps the guest's memory lazily and counts its own faults and waits: there only the
    // allocations are the engine's.
    const bool stallsChecked = !mvtest::UnderEmulator();
    const std::vector<Stalled> stalled =
        stallsChecked ? StalledBlocks(played, kTimed) : std::vector<Stalled>{};
    if (std::getenv(kReplayVariable)) {
        for (const Stalled& s : stalled) std::printf("stalled run %d block %d\n", s.run, s.block);
        std::printf("replay done\n");
        return;
    }
    double worst = 0.0, worstCpu = -1.0;
    int over = 0;
    const double blockMs = kRealtimeFrames * 1000.0 / 48000.0;
    for (size_t r = 0; r < played.runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r + 1));
        EXPECT_GT(played.sounding[r], 0);
        for (size_t b = 0; b < played.runs[r].size(); ++b) {
            const BlockCost& k = played.runs[r][b];
            EXPECT_EQ(k.allocations, 0) << "block " << b << " allocated";
            if (k.allocations) break;
        }
        for (const BlockCost& k : played.runs[r]) {
            worst = std::max(worst, k.ms);
            worstCpu = std::max(worstCpu, k.cpuMs);
            over += k.ms >= blockMs;
        }
    }
    if (!stalled.empty()) {
        std::string output;
        const std::vector<Stalled> again = ReplayStalledBlocks(output);
        for (const Stalled& s : stalled) {
            const BlockCost& k = played.runs[size_t(s.run)][size_t(s.block)];
            const bool engine = std::find(again.begin(), again.end(), s) != again.end();
            std::printf(
                "run %d block %d: %lld page faults, %lld waits, %.3f ms of processor time in %.3f ms; %s\n",
                s.run + 1, s.block, (long long)k.faults, (long long)k.waits, k.cpuMs, k.ms,
                engine ? "again in a fresh process" : "not in a fresh process: the machine's");
            EXPECT_FALSE(engine) << "run " << s.run + 1 << " block " << s.block << ": " << k.faults
                                 << " page faults, " << k.waits << " waits, " << k.cpuMs
                                 << " ms of processor time; it stalled in a fresh process too";
        }
    }
    std::printf("worst block %.3f ms of %.3f (%.3f ms of processor time); %d of %d over their duration\n",
                worst, blockMs, worstCpu, over, kRealtimeRuns * kRealtimeBlocks);
    RecordProperty("slowest_block_us", int(worst * 1000));
    RecordProperty("blocks_over_their_duration", over);
}

// Sixteen controllers and a note-off at a block's last frame: the note-off spills past the
// block's cells and must still end the note, on the audio thread's engine and on a worker's.
// Whatever SSE mode the host's audio thread is in, the voices render in the engine's (flush to
// zero, denormals are zero, rounding to nearest), the host's time callback runs in the host's own
// (the engine asks before it loads its mode) and the host has its mode back after every block.
TEST(EngineRealtime, EveryBlockRendersInTheEnginesModeAndLeavesTheHostsOwn) {
    static std::atomic<uint32_t> voiceMode{0};
    struct Recording {
        static void kernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
            voiceMode.store(os::getMxcsr() & os::MxcsrGuard::kControlBits, std::memory_order_relaxed);
            mvtest::TestKernel(v, p, g);
        }
    };
    const uint32_t saved = os::getMxcsr();
    for (const int block : {1, 64})
        for (const uint32_t host : {0x1F80u, 0x9FC0u, 0x7F80u}) { // default, the engine's, toward zero
            SCOPED_TRACE(testing::Message() << block << "-frame blocks, host 0x" << std::hex << host);
            EngineKit kit(kSingle, 44100.0f, block);
            kit.preparePart(1, true, false);
            kit.synth->LockEngine();
            kit.synth->Parts[0]->Patch->DspSlots.Kernel = Recording::kernel;
            kit.synth->UnlockEngine();
            kit.note(0, 60, 100, 0);
            kit.render();
            voiceMode = 0;
            mvtest::KitHost::timeMxcsr() = 0;
            uint32_t after[3] = {};
            for (uint32_t& a : after) {
                os::setMxcsr(host);
                kit.renderOnly();
                a = os::getMxcsr() & os::MxcsrGuard::kControlBits;
            }
            os::setMxcsr(saved);
            EXPECT_EQ(voiceMode.load(), 0x9FC0u);
            EXPECT_EQ(mvtest::KitHost::timeMxcsr().load(), host);
            for (const uint32_t a : after) EXPECT_EQ(a, host);
        }
}

TEST(EngineRealtime, SeventeenMessagesAtTheLastFrameEndWithTheNoteOff) {
    for (const char* settings : {kSingle, kMulti}) {
        for (int part : {1, 2}) {
            if (settings == kSingle && part == 2) continue;
            SCOPED_TRACE(std::string(settings) + " part " + std::to_string(part));
            EngineKit kit(settings, 44100.0f, 64);
            kit.preparePart(part, true, false);
            kit.setSteps(part, 1); // no decimator to ring after the note
            const uint8_t channel = uint8_t(part - 1);
            kit.note(channel, 60, 100, 0);
            renderBlocks(kit, 2);
            for (int i = 0; i < 16; ++i) kit.send(uint8_t(0xB0 | channel), uint8_t(20 + i), 64, 63);
            kit.send(uint8_t(0x80 | channel), 60, 0, 63);
            renderBlocks(kit, 4); // the worker delivers it when it renders that frame
            EXPECT_EQ(kit.sounding(part), 0) << "the note sounds for ever";
            // A note stamped past the block sounds at the block's last frame.
            kit.note(channel, 62, 100, 1 << 30);
            std::vector<float> out = renderBlocks(kit, 3);
            EXPECT_EQ(onset(out), 63 + kit.effect->initialDelay);
        }
    }
}

// Notes for every worker engine at several frames of a block sound exactly the reported
// latency after their frames, with blocks shorter and longer than the rings.
TEST(EngineRealtime, WorkerEnginesTakeMidiOnTheirFrames) {
    for (int32_t block : {32, 256}) {
        SCOPED_TRACE("block " + std::to_string(block));
        EngineKit kit("[Engine]\nDAWThreading=1\nMultithreading=0\nQueue=96\nLatency=-1\n", 44100.0f, block);
        const int latency = kit.effect->initialDelay;
        ASSERT_EQ(latency, 96);
        for (int part = 1; part <= 4; ++part) kit.preparePart(part, false, true);
        renderBlocks(kit, 3);
        const int frames[4] = {0, 7, block / 2, block - 1};
        for (int part = 1; part <= 4; ++part) kit.note(part - 1, 60, 100, frames[part - 1]);
        std::vector<std::vector<float>> out(4);
        for (int b = 0; b < 1 + (latency + block) / block; ++b) {
            kit.render();
            for (int e = 1; e <= 4; ++e)
                out[size_t(e - 1)].insert(out[size_t(e - 1)].end(), kit.out(2 * e).begin(),
                                          kit.out(2 * e).end());
        }
        for (int e = 1; e <= 4; ++e) {
            EXPECT_EQ(onset(out[size_t(e - 1)]), frames[e - 1] + latency) << "engine " << e;
            EXPECT_NEAR(out[size_t(e - 1)].back(), PartLevel(e), 1e-2f) << "engine " << e;
        }
    }
}

// Parts silent long enough come to rest; a note wakes its part on its frame, and a part at
// rest puts out nothing.
TEST(EngineRealtime, APartAtRestWakesOnItsNote) {
    for (const char* settings : {kSingle, kMulti}) {
        SCOPED_TRACE(settings);
        EngineKit kit(settings, 44100.0f, 512);
        const int part = settings == kSingle ? 1 : 2;
        kit.preparePart(part, true, false);
        kit.note(part - 1, 60, 100, 0);
        renderBlocks(kit, 4);
        kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
        std::vector<float> silence = renderBlocks(kit, 48); // more than enough to settle and rest
        EXPECT_EQ(std::atomic_ref<int32_t>(kit.synth->Parts[part - 1]->Patch->Render.QuietFrames).load(),
                  16384)
            << "the part rests";
        for (size_t i = silence.size() - 4096; i < silence.size(); ++i) ASSERT_EQ(silence[i], 0.0f) << i;
        kit.note(part - 1, 64, 100, 100);
        std::vector<float> out = renderBlocks(kit, 2);
        EXPECT_EQ(onset(out), 100 + kit.effect->initialDelay);
        EXPECT_NEAR(out.back(), PartLevel(part), 1e-2f);
    }
}

// A worker engine whose parts rest stops: the audio thread takes its zeros without the ring and
// without waking the worker. A note (at a block's first, a middle or its last frame) or a sound at
// the host's inputs, which its parts hear, ends the rest on its frame: it comes out exactly the
// reported latency later, as from an engine that never rested.
TEST(EngineRealtime, AWorkerEngineAtRestWakesOnItsFrame) {
    constexpr int32_t kBlock = 512;
    const struct {
        const char* name;
        int32_t frame;
        bool input; // woken by the host's input instead of a note
    } cases[] = {
        {"note at the first frame", 0, false},
        {"note in the block", 100, false},
        {"note at the last frame", kBlock - 1, false},
        {"input in the block", 37, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineKit kit(kMulti, 44100.0f, kBlock);
        const int part = 2;
        const int latency = kit.effect->initialDelay;
        kit.preparePart(part, false, true);
        kit.setSteps(part, 1);
        if (c.input) {
            kit.synth->LockEngine();
            mv::XPatch& p = *kit.synth->Parts[part - 1]->Patch;
            p.InputSelectorA = 0; // host inputs 1 and 2
            for (float& gain : p.Render.InputGainA) gain = 1.0f;
            kit.synth->UnlockEngine();
        }
        mv::EngineState& engine = kit.synth->Engine(2);
        kit.note(part - 1, 60, 100, 0);
        renderBlocks(kit, 4, 4);
        ASSERT_EQ(kit.sounding(part), 1);
        kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
        // The part rests after its settling time, the engine a ring of rested frames later.
        for (int b = 0; b < 2000 && !engine.resting.load(); ++b) kit.render();
        ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";
        const int32_t ready = engine.ring.ready();
        std::vector<float> rest = renderBlocks(kit, 8, 4);
        EXPECT_EQ(std::count(rest.begin(), rest.end(), 0.0f), std::ptrdiff_t(rest.size()));
        EXPECT_EQ(engine.resting.load(), 1);
        EXPECT_EQ(engine.ring.ready(), ready) << "a resting engine's ring is collected";

        if (c.input) {
            kit.in(0)[size_t(c.frame)] = 0.5f;
        } else {
            kit.note(part - 1, 64, 100, c.frame);
        }
        std::vector<float> out;
        for (int b = 0; b < 2 + (c.frame + latency) / kBlock; ++b) {
            kit.render();
            out.insert(out.end(), kit.out(4).begin(), kit.out(4).end());
            kit.in(0)[size_t(c.frame)] = 0.0f;
        }
        EXPECT_EQ(onset(out), c.frame + latency);
        if (!c.input) {
            EXPECT_NEAR(out.back(), PartLevel(part), 1e-2f);
        }
    }
}

// A worker held up between finding its ring full and saying it rests, while the audio thread
// takes every frame of the ring: the audio thread, waiting for the next frame, sees the rest and
// takes the engine's silence instead of waiting out its deadline for a frame the resting worker
// never renders (offline that was ten seconds and a frame counted late). A note then ends the rest
// and sounds exactly the reported latency after its frame.
std::atomic<int> restPauses{0};

TEST(EngineRealtime, AWorkerThatRestsAfterItsRingRanDryCostsNoFrame) {
    constexpr int32_t kBlock = 256; // longer than the ring (64 frames): a block empties it
    constexpr int32_t kFrame = 100;
    EngineKit kit(kMulti, 44100.0f, kBlock);
    kit.synth->RenderDeadlineNs = 2'000'000'000; // a wait for the frame fails in 2 s, not 10
    kit.synth->InlineVoices = 0;                 // the worker renders its one voice
    const int part = 2;
    const int latency = kit.effect->initialDelay;
    kit.preparePart(part, false, true);
    kit.setSteps(part, 1);
    mv::EngineState& engine = kit.synth->Engine(2);
    kit.note(part - 1, 60, 100, 0);
    renderBlocks(kit, 4, 4);
    ASSERT_EQ(kit.sounding(part), 1);
    kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
    restPauses = 0;
    kit.synth->WorkerRestPause = [](int) {
        ++restPauses;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    for (int b = 0; b < 2000 && !engine.resting.load(); ++b) kit.render();
    ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";
    kit.synth->WorkerRestPause = nullptr;
    ASSERT_EQ(restPauses.load(), 1);
    renderBlocks(kit, 4, 4);
    EXPECT_EQ(kit.synth->EngineXruns(2), 0)
        << "the audio thread waited out its deadline for a resting worker";
    EXPECT_EQ(engine.resting.load(), 1);

    kit.note(part - 1, 64, 100, kFrame);
    std::vector<float> out;
    for (int b = 0; b < 2 + (kFrame + latency) / kBlock; ++b) {
        kit.render();
        out.insert(out.end(), kit.out(4).begin(), kit.out(4).end());
    }
    EXPECT_EQ(onset(out), kFrame + latency);
    EXPECT_NEAR(out.back(), PartLevel(part), 1e-2f);
    EXPECT_EQ(kit.synth->EngineXruns(2), 0);
}

// A worker engine is handed only the messages its parts listen to: notes and controllers for
// another engine's part or for a channel no part hears leave a resting engine at rest (its ring
// is not collected), while the part they are for plays them. Blocks as long as the ring: a rest
// ended inside a block cannot begin again before the block's end.
TEST(EngineRealtime, MessagesForOtherChannelsLeaveAWorkerEngineAtRest) {
    constexpr int32_t kBlock = 64;
    EngineKit kit(kMulti, 44100.0f, kBlock);
    const int resting = 2, playing = 3;
    kit.preparePart(resting, false, true);
    kit.preparePart(playing, false, true);
    kit.setSteps(resting, 1);
    mv::EngineState& engine = kit.synth->Engine(resting);
    kit.note(resting - 1, 60, 100, 0);
    renderBlocks(kit, 4, 4);
    kit.send(uint8_t(0x80 | (resting - 1)), 60, 0, 0);
    for (int b = 0; b < 8000 && !engine.resting.load(); ++b) kit.render();
    ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";
    const int32_t ready = engine.ring.ready();
    const struct {
        const char* name;
        uint8_t status, data1, data2;
        int sounding; // the playing part's voices after it
    } messages[] = {
        {"another part's note", uint8_t(0x90 | (playing - 1)), 64, 100, 1},
        {"another part's controller", uint8_t(0xB0 | (playing - 1)), 1, 90, 1},
        {"a note no part hears", 0x99, 67, 100, 1},
        {"another part's second note", uint8_t(0x90 | (playing - 1)), 67, 100, 2},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.name);
        kit.send(m.status, m.data1, m.data2, 10);
        // The playing part's worker takes the message a ring later.
        for (int b = 0; b < 2; ++b) {
            kit.render();
            EXPECT_EQ(engine.resting.load(), 1) << "the message woke the engine";
            EXPECT_EQ(engine.ring.ready(), ready) << "a resting engine's ring is collected";
        }
        EXPECT_EQ(kit.sounding(playing), m.sounding);
    }
}

// An edit that takes no lock and lets a resting part compute again (undersampling, effect
// modulation) ends its worker engine's rest at the next block, as a note would, and the engine stays
// awake while the edit holds.
TEST(EngineRealtime, AnUnlockedEditThatWakesAPartEndsItsEnginesRest) {
    const struct {
        const char* name;
        void (*edit)(mv::XPatch&);
    } cases[] = {
        {"undersampling", [](mv::XPatch& p) { mv::StoreRelaxed(p.Undersample, 1); }},
        {"effect modulation", [](mv::XPatch& p) { mv::StoreRelaxed(p.Render.FxModOn, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineKit kit(kMulti, 44100.0f, 512);
        const int part = 2;
        kit.preparePart(part, false, true);
        kit.setSteps(part, 1);
        mv::EngineState& engine = kit.synth->Engine(2);
        mv::XPatch& p = *kit.synth->Parts[part - 1]->Patch;
        kit.note(part - 1, 60, 100, 0);
        renderBlocks(kit, 4, 4);
        kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
        for (int b = 0; b < 2000 && !engine.resting.load(); ++b) kit.render();
        ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";
        renderBlocks(kit, 4, 4);
        ASSERT_EQ(engine.resting.load(), 1);

        c.edit(p);
        kit.render();
        EXPECT_EQ(engine.resting.load(), 0) << "the edit leaves the engine resting";
        renderBlocks(kit, 8, 4);
        EXPECT_EQ(engine.resting.load(), 0) << "the engine rests again while the edit holds";
    }
}

// A companion part that sends only into its leader's effects is heard through a leader that rests
// (the leader without notes came to rest while the engine was silent; the companion's note then
// reaches the leader's effect stage as an input). Engine 1 renders on the audio thread in runs,
// engine 2 on its worker frame by frame.
TEST(EngineRealtime, ACompanionsSendWakesItsRestingLeader) {
    for (const int engine : {1, 2}) {
        SCOPED_TRACE("engine " + std::to_string(engine));
        EngineKit kit(kMulti, 44100.0f, 512);
        const int leader = engine, companion = engine + 4;
        kit.preparePart(leader, false, true);
        kit.preparePart(companion, false, false);
        kit.synth->LockEngine();
        for (int32_t& mask : kit.synth->Parts[companion - 1]->Patch->SecondMask) mask = -1; // the send
        kit.synth->UnlockEngine();
        kit.setSteps(leader, 1);
        kit.setSteps(companion, 1);
        mv::XPatch& l = *kit.synth->Parts[leader - 1]->Patch;
        auto leaderRests = [&] {
            return std::atomic_ref<int32_t>(l.Render.QuietFrames).load() >= 16384 &&
                   l.Render.FxClear.load() == 1;
        };
        // The send as an awake leader passes it, then through the leader at rest.
        kit.note(companion - 1, 60, 100, 0);
        const float awake = renderBlocks(kit, 4, 2 * engine).back();
        ASSERT_GT(std::fabs(awake), 0.1f) << "the send is heard";
        kit.send(uint8_t(0x80 | (companion - 1)), 60, 0, 0);
        for (int b = 0; b < 2000 && !leaderRests(); ++b) kit.render();
        ASSERT_TRUE(leaderRests()) << "the leader never rests";
        kit.note(companion - 1, 60, 100, 0);
        const std::vector<float> out = renderBlocks(kit, 4, 2 * engine);
        EXPECT_EQ(out.back(), awake) << "the send is lost in the resting leader";
    }
}

// Every line of the part's effects (up to its length in use) and every signal state is exact zero.
::testing::AssertionResult EffectsHoldNothing(const mv::XPatch& p) {
    // An effect that is off holds no lines (it takes them when it is switched on).
    auto zero = [](const float* f, int32_t n) {
        return f == nullptr || std::all_of(f, f + n, [](float x) { return x == 0.0f; });
    };
    const mv::ChorusState& c = p.Chorus->State();
    for (int i = 0; i < 8; ++i)
        if (!zero(c.Line[i], c.Length)) return ::testing::AssertionFailure() << "chorus line " << i;
    for (const mv::ChorusGroup& g : c.Group)
        if (!zero(g.DampState, 4) || !zero(g.InterpState, 4))
            return ::testing::AssertionFailure() << "chorus state";
    const mv::DelayState& d = p.Delay->State();
    for (int l = 0; l < 4; ++l)
        if (!zero(d.Line[l], d.LineLength[l])) return ::testing::AssertionFailure() << "delay line " << l;
    for (const float* f :
         {d.InLowState, d.InHighState, d.OutLowState, d.OutHighState, d.DampState, d.InterpState})
        if (!zero(f, 4)) return ::testing::AssertionFailure() << "delay state";
    const mv::PhaserState& h = p.Phaser->State();
    if (!zero(&h.StagesA[0][0], 4 * mv::kMaxPhaserStages) ||
        !zero(&h.StagesB[0][0], 4 * mv::kMaxPhaserStages) || !zero(h.FeedbackMemory, 4))
        return ::testing::AssertionFailure() << "phaser state";
    const mv::ReverbState& r = p.Reverb->State();
    auto lines = [&](const auto* set, int count, const char* name) -> ::testing::AssertionResult {
        for (int k = 0; k < count; ++k)
            for (int l = 0; l < 4; ++l)
                if (!zero(set[k].Buffer[l], set[k].Length[l]))
                    return ::testing::AssertionFailure() << "reverb " << name << " line " << k;
        return ::testing::AssertionSuccess();
    };
    if (auto e = lines(r.Early, r.EarlyCount, "early"); !e) return e;
    if (auto e = lines(r.Comb, r.CombCount, "comb"); !e) return e;
    if (auto e = lines(r.AllPass, r.AllPassCount, "all-pass"); !e) return e;
    for (const mv::TimeverbTank& t : r.Tank)
        for (int l = 0; l < 4; ++l)
            if (!zero(t.Delay[l], t.DelayLength[l]) || !zero(t.Diffusor[l], t.DiffusorLength[l]))
                return ::testing::AssertionFailure() << "Timeverb line " << l;
    return ::testing::AssertionSuccess();
}

// A note of the shipped default patch (its real envelopes, filter and DC filter): after the release
// the output comes back to exact zero and the part rests, so an instance that has played costs what
// a fresh one does. Once a one-pole state held a value near 2.6e-34 for ever and the part never
// rested. Resting shows as a frame not computed: the effect chain is not asked again (a computed
// frame takes its clear mark back). With effects (whose filters and lines held such values too)
// the part rests once their tails are over.
TEST(EngineRealtime, AfterANoteOfTheDefaultPatchThePartComesToRest) {
    const struct {
        const char* name;
        std::string extra;
    } cases[] = {
        {"default patch", ""},
        {"with chorus", "[Chorus]\r\nChorusWet=0.5\r\n"},
        {"with phaser", "[Phaser]\r\nPhaserWet=0.5\r\n"},
        {"with reverb", "[Reverb]\r\nReverbWet=0.5\r\n"},
        {"with delay", "[Delay]\r\nDelayWet=0.5\r\nDelayInterpolate=0.5\r\n"},
        // At the default whole-sample times a full all-pass read has its pole at half the rate: a
        // rounding residue there once rang for ever, about -183 dB, and the part never rested.
        {"with delay, a full all-pass read", "[Delay]\r\nDelayWet=0.5\r\nDelayInterpolate=1\r\n"},
        // One echo eight seconds on: before it the delay's states die out while its line still
        // holds it.
        {"with a long delay", "[Delay]\r\nDelayWet=0.5\r\nDelayInterpolate=0.5\r\nDelayLength=10\r\n"
                              "DelayTimeL=8\r\nDelayTimeR=8\r\nDelayFeedbackL=0\r\nDelayFeedbackR=0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineKit kit(kSingle, 48000.0f, 512);
        mv::InstallControlModules(); // the real envelopes instead of the kit's constant ones
        mvtest::TempDir dir;
        const std::string file = dir.write("Patch.zq", std::string(mv::DefaultPatchText()) + c.extra);
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadPartPatchFile(*kit.synth, 1, file, false, error);
        kit.synth->UnlockEngine();
        ASSERT_TRUE(loaded) << error;
        mv::XMulti& part = *kit.synth->Parts[0];
        mv::XPatch& p = *part.Patch;
        auto computed = [&] { return p.Render.FxClear.load() == 0; };

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("note " + std::to_string(round + 1));
            kit.note(0, 60, 100, 0);
            std::vector<float> held = renderBlocks(kit, 40);
            float peak = 0.0f;
            for (float x : held) peak = std::max(peak, std::fabs(x));
            ASSERT_GT(peak, 1e-2f) << "the note sounds";
            kit.send(0x80, 60, 0, 0);
            // Two minutes at most; the release, the effect tails and the filters' settling take a
            // few seconds.
            float last = 0.0f;
            for (int b = 0; b < 2 * 60 * 48000 / 512 && !mv::PartRests(part); ++b) {
                kit.render();
                last = kit.out(0).back();
            }
            ASSERT_TRUE(mv::PartRests(part)) << "the part never rests; the last sample is " << last;
            EXPECT_TRUE(EffectsHoldNothing(p)) << "the part rests with a tail in its effects";
            std::vector<float> rest = renderBlocks(kit, 8);
            EXPECT_FALSE(computed()) << "a resting part's frames are computed";
            EXPECT_EQ(std::count(rest.begin(), rest.end(), 0.0f), std::ptrdiff_t(rest.size()));
        }
    }
}

// A part with every effect on rests after a note's tail, once every line and state of its effects
// is exact zero (a rest that began on a silent stretch of a tail would lose the rest of it), puts
// out zeros while it rests (its effect chain not asked again), and a later note wakes it on its
// frame, as a twin's note wakes the twin in the block where the rest began.
TEST(EngineRealtime, APartWithEveryEffectRestsAndWakesAsIfItNeverRested) {
    constexpr int32_t kBlock = 64;
    const std::string effects = "[Chorus]\r\nChorusWet=0.5\r\n[Phaser]\r\nPhaserWet=0.5\r\n[Delay]"
                                "\r\nDelayWet=0.5\r\nDelayInterpolate=0.5\r\n"
                                "[Reverb]\r\nReverbWet=0.5\r\n[Timeverb]\r\nTimeverbWet=0.3\r\n";
    mvtest::TempDir dir;
    const std::string file = dir.write("Patch.zq", std::string(mv::DefaultPatchText()) + effects);
    auto open = [&](EngineKit& kit) {
        mv::InstallControlModules();
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadPartPatchFile(*kit.synth, 1, file, false, error);
        kit.synth->UnlockEngine();
        EXPECT_TRUE(loaded) << error;
        const mv::XPatch& p = *kit.synth->Parts[0]->Patch;
        for (int s = 0; s < 4; ++s)
            EXPECT_NE(p.DspSlots.FxChain.Quiet[s], nullptr) << "stage " << s << " is off";
        EXPECT_NE(p.TimeverbWet[0], 0.0f);
    };
    EngineKit resting(kSingle, 48000.0f, kBlock), twin(kSingle, 48000.0f, kBlock);
    open(resting);
    open(twin);
    if (HasFatalFailure()) return;
    mv::XMulti& part = *resting.synth->Parts[0];
    for (EngineKit* kit : {&resting, &twin}) {
        kit->note(0, 60, 100, 5);
        renderBlocks(*kit, 300);
        kit->send(0x80, 60, 0, 9);
    }
    int blocks = 0; // up to the block in which the rest begins
    for (; blocks < 2 * 60 * 48000 / kBlock && !mv::PartRests(part); ++blocks) resting.render();
    ASSERT_TRUE(mv::PartRests(part)) << "the part never rests";
    EXPECT_TRUE(EffectsHoldNothing(*part.Patch)) << "the part rests with a tail in its effects";

    const std::vector<float> rest = renderBlocks(resting, 200);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), 0.0f), std::ptrdiff_t(rest.size()))
        << "a resting part sounds";
    EXPECT_TRUE(mv::PartRests(part));
    EXPECT_EQ(part.Patch->Render.FxClear.load(), 1) << "a resting part's frames are computed";

    // The twin takes its note at the start of the block where the rest began; the resting part
    // 200 blocks and 17 frames later.
    renderBlocks(twin, blocks - 1);
    twin.note(0, 64, 100, 0);
    resting.note(0, 64, 100, 17);
    const int32_t length = 4096;
    std::vector<float> a = renderBlocks(resting, length / kBlock + 2),
                       b = renderBlocks(twin, length / kBlock + 2);
    a.erase(a.begin(), a.begin() + 17);
    a.resize(size_t(length));
    b.resize(size_t(length));
    ASSERT_GT(*std::max_element(a.begin(), a.end()), 1e-2f) << "the note sounds";
    EXPECT_EQ(onset(a), onset(b)) << "the note wakes the part late";
    EXPECT_LT(onset(b), 64);
}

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

// A rest's frames skipped at once (a worker engine that rested) leave the part's noise and control
// countdowns where skipping them one by one (a part that rests frame by frame) leaves them.
TEST(EngineRealtime, SkippingARestAtOnceEqualsSkippingItFrameByFrame) {
    const struct {
        int32_t midiCountdown, midiPeriod, fxCountdown, fxPeriod;
        int64_t frames;
    } cases[] = {
        {5, 8, 3, 4, 2},     {1, 8, 0, 4, 1000}, {0, 1, 0, 0, 777},         {8, 8, 4, 4, 8},
        {3, 64, 63, 64, 65}, {2, 3, 1, 2, 4},    {-2, 5, 7, 16, 1'000'003},
    };
    EngineKit kit(kSingle, 44100.0f, 64);
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    mv::XPartRender& r = p.Render;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, countdowns " + std::to_string(c.midiCountdown) +
                     "/" + std::to_string(c.midiPeriod) + " and " + std::to_string(c.fxCountdown) + "/" +
                     std::to_string(c.fxPeriod));
        auto start = [&] {
            const uint32_t seeds[4] = {1u, 0x9E3779B9u, 0xDEADBEEFu, 0x80000000u};
            std::copy(std::begin(seeds), std::end(seeds), r.NoiseState);
            r.MidiModCountdown = c.midiCountdown;
            r.MidiModPeriod = c.midiPeriod;
            r.FxControlCountdown = c.fxCountdown;
            r.FxControlPeriod = c.fxPeriod;
        };
        auto state = [&] {
            std::vector<double> cells(r.NoiseState, r.NoiseState + 4);
            cells.insert(cells.end(), p.Noise, p.Noise + 4);
            cells.push_back(r.MidiModCountdown);
            cells.push_back(r.FxControlCountdown);
            return cells;
        };
        start();
        for (int64_t k = 0; k < c.frames; ++k) mv::SkipRestingFrames(p, 1);
        const std::vector<double> stepped = state();
        start();
        mv::SkipRestingFrames(p, c.frames);
        EXPECT_EQ(state(), stepped);
    }
}

// A draw sequence of its own for each render: the voices' start (phases, drifts) the same in both.
uint32_t restDraw = 1;
uint32_t RestDraw(uint32_t range) {
    restDraw = restDraw * 1664525u + 1013904223u;
    return range ? (restDraw >> 8) % range : 0;
}

// A part woken from a rest sounds as one that never rested: its noise (which a note takes at its
// start, and which the filters hear) and its control ticks go on through the rest. The twin that
// never rests hears a host input at gain 0, which keeps it computing and adds nothing; so the
// twins also show that an input at gain 0 changes nothing. In the multi mode the part's worker
// engine rests as a whole and skips the frames of its rest.
TEST(EngineRealtime, APartWokenFromARestSoundsAsOneThatNeverRested) {
    const struct {
        const char* name;
        const char* settings;
        int part;
    } cases[] = {{"single mode", kSingle, 1}, {"multi mode, a worker's part", kMulti, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int silentBlocks = 0; // the release, the settling and a ring, as the resting twin takes them
        auto render = [&](bool hearsInput) {
            restDraw = 1;
            mv::SetPatchRandom(RestDraw);
            EngineKit kit(c.settings, 44100.0f, 512);
            mv::InstallControlModules();
            if (c.part != 1) kit.preparePart(c.part, true, false, 8, true);
            std::string error;
            kit.synth->LockEngine();
            const bool loaded = mv::LoadBuiltInDefaultPatch(*kit.synth, c.part, "Mervalunda.zq", error);
            mv::XPatch& p = *kit.synth->Parts[c.part - 1]->Patch;
            p.InputSelectorA = 0; // host inputs 1 and 2, mixed in at gain 0
            for (float& gain : p.Render.InputGainA) gain = 0.0f;
            kit.synth->UnlockEngine();
            EXPECT_TRUE(loaded) << error;
            std::fill(kit.in(0).begin(), kit.in(0).end(), hearsInput ? 0.25f : 0.0f);
            kit.note(c.part - 1, 60, 100, 30);
            renderBlocks(kit, 20);
            kit.send(uint8_t(0x80 | (c.part - 1)), 60, 0, 0);
            const mv::XPatch& record = *kit.synth->Parts[c.part - 1]->Patch;
            auto rests = [&] {
                return c.part == 1 ? record.Render.FxClear.load() == 1
                                   : kit.synth->Engine(2).resting.load() == 1;
            };
            if (!hearsInput)
                for (silentBlocks = 0; silentBlocks < 60 * 44100 / 512 && !rests(); ++silentBlocks)
                    kit.render();
            renderBlocks(kit, hearsInput ? silentBlocks + 40 : 40);
            EXPECT_EQ(rests(), !hearsInput) << "the part rests without input, never with one";
            kit.note(c.part - 1, 64, 100, 100);
            std::vector<float> out = renderBlocks(kit, 40);
            mv::SetPatchRandom(nullptr);
            return out;
        };
        const std::vector<float> woken = render(false), awake = render(true);
        float peak = 0.0f, diff = 0.0f;
        for (size_t i = 0; i < woken.size(); ++i) {
            peak = std::max(peak, std::fabs(awake[i]));
            diff = std::max(diff, std::fabs(woken[i] - awake[i]));
        }
        EXPECT_GT(peak, 1e-2f) << "the note sounds";
        EXPECT_EQ(diff, 0.0f) << "the woken part differs by " << diff / peak << " of the peak";
    }
}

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

// An overflow part on a worker places what its free voices hold; the note it cannot place goes
// on to the next part on the channel, on another engine.
TEST(EngineRealtime, OverflowAcrossEnginesPassesTheNoteOn) {
    EngineKit kit(kMulti, 44100.0f, 64);
    kit.preparePart(2, true, false, 2);
    kit.preparePart(3, true, false, 4);
    kit.synth->LockEngine();
    kit.synth->Parts[1]->Overflow = true;
    mv::XPatch& third = *kit.synth->Parts[2]->Patch;
    for (int l = 0; l < 4; ++l) third.Channel[l] = 15; // base channel 2 + 15: channel 1
    kit.synth->Parts[2]->AssignPartChannels();
    kit.synth->UnlockEngine();
    for (int k = 0; k < 3; ++k) kit.note(1, 60 + k, 100, k);
    renderBlocks(kit, 4);
    EXPECT_EQ(kit.sounding(2), 2);
    EXPECT_EQ(kit.sounding(3), 1);
    EXPECT_EQ(kit.synth->Parts[1]->ReservedVoices.load(), 0);
}

struct Posted {
    int32_t kind, value;
    std::string payload;
    void* window;
};
std::vector<Posted>& posted() {
    static std::vector<Posted> list;
    return list;
}
void RecordPost(void* window, int32_t kind, int32_t value, const void* payload, int32_t length, void*) {
    posted().push_back({kind, value, std::string(static_cast<const char*>(payload), size_t(length)), window});
}

// The own host's system-exclusive message reaches the editor window of every part with the
// address it names, and no other.
TEST(EngineRealtime, OwnHostSystemExclusiveReachesTheAddressedParts) {
    EngineKit kit(kMulti, 44100.0f, 64);
    kit.synth->Values.OwnHostPortMask = 0xF0; // as under the own host
    int windows[8] = {};
    for (int n = 1; n <= 8; ++n) kit.synth->Parts[n - 1]->EditorForm = &windows[n - 1];
    kit.synth->Parts[2]->PartId = 1; // part 3 shares part 2's address
    const mv::GuiEventPoster previous = mv::SetGuiEventPoster(RecordPost);
    posted().clear();

    alignas(8) uint8_t event[100] = {};
    const int32_t type = vst::kVstMidiType, size = 100 - 8, length = 8;
    std::memcpy(event, &type, 4);
    std::memcpy(event + 4, &size, 4);
    const uint8_t head[4] = {0xF0, 'Z', 'Q', 0x00};
    std::memcpy(event + 24, head, 4);
    std::memcpy(event + 32, &length, 4);
    const uint8_t body[8] = {'Z', 'Q', 0x01, 'a', 'b', 'c', 'd', 'e'}; // address: port 0, channel 1
    std::memcpy(event + 36, body, 8);
    std::vector<char> block(sizeof(vst::VstEvents) + sizeof(void*));
    auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
    list->numEvents = 1;
    reinterpret_cast<vst::VstEvent**>(block.data() + offsetof(vst::VstEvents, events))[0] =
        reinterpret_cast<vst::VstEvent*>(event);
    kit.dispatch(vst::effProcessEvents, 0, 0, list);
    mv::SetGuiEventPoster(previous);

    ASSERT_EQ(posted().size(), 2u);
    EXPECT_EQ(posted()[0].window, &windows[1]);
    EXPECT_EQ(posted()[1].window, &windows[2]);
    for (const Posted& p : posted()) {
        EXPECT_EQ(p.kind, mv::kGuiParameterMessage);
        EXPECT_EQ(p.payload, "abcde");
    }
    for (int n = 1; n <= 8; ++n) kit.synth->Parts[n - 1]->EditorForm = nullptr;
}

std::atomic<bool> failNow{false};
void FailingKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    if (failNow.load()) throw std::runtime_error("kernel failed");
    mvtest::TestKernel(v, p, g);
}
void FailingNoteOn(mv::XVoice*, mv::XPatch*, mv::XSynthGlobals*) {
    throw std::runtime_error("note-on failed");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A worker that throws halts its own engine and keeps the message; the host goes on, the other
// engines sound, the message reaches the log, and a rate change starts the engine again.
TEST(EngineRealtime, AWorkerThatThrowsHaltsItsEngineOnly) {
    EngineKit kit(kMulti, 44100.0f, 64);
    kit.preparePart(1, true, false);
    kit.preparePart(2, false, true);
    kit.synth->LockEngine();
    kit.synth->Parts[1]->Patch->DspSlots.Kernel = FailingKernel;
    kit.synth->UnlockEngine();
    kit.note(0, 60, 100, 0);
    kit.note(1, 60, 100, 0);
    renderBlocks(kit, 4);
    EXPECT_NEAR(kit.out(4).back(), PartLevel(2), 1e-3f);
    failNow = true;
    for (int b = 0; b < 200 && kit.synth->Parts[1]->Patch->EditLock.load() < mv::XPlugin::kSuspended; ++b)
        renderBlocks(kit, 1);
    failNow = false;
    EXPECT_GE(kit.synth->Parts[1]->Patch->EditLock.load(), mv::XPlugin::kSuspended);
    EXPECT_GE(kit.synth->Parts[5]->Patch->EditLock.load(), mv::XPlugin::kSuspended);
    EXPECT_EQ(kit.synth->Parts[0]->Patch->EditLock.load(), 0);
    renderBlocks(kit, 3);
    EXPECT_EQ(kit.out(4).back(), 0.0f) << "the halted engine is silent";
    EXPECT_NEAR(kit.out(0).back(), PartLevel(1), 1e-3f) << "engine 1 goes on";

    kit.dispatch(vst::effGetVendorVersion); // any dispatcher call writes the waiting message
    EXPECT_NE(readFile(mv::CurrentPluginPaths().LogFilePath).find("kernel failed"), std::string::npos);
    EXPECT_EQ(kit.synth->TakeRenderError(), "kernel failed");
    EXPECT_EQ(kit.synth->TakeRenderError(), "");

    kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(kit.synth->Parts[1]->Patch->EditLock.load(), 0);
    kit.note(1, 64, 100, 0);
    renderBlocks(kit, 4);
    EXPECT_NEAR(kit.out(4).back(), PartLevel(2), 1e-2f) << "the engine renders again";
}

// A note-on that throws on the audio thread halts the engine without leaving the MIDI flag
// raised, so the next engine lock returns; a rate change brings the engine back, and no audio
// from before it plays afterwards (rings and the engine-1 delay start empty).
TEST(EngineRealtime, AHaltFollowedByARateChange) {
    EngineKit kit(kMulti, 44100.0f, 64);
    kit.preparePart(1, true, false);
    kit.preparePart(2, true, false);
    kit.setSteps(1, 1); // without decimators, whatever sounds after the change is old audio
    kit.setSteps(2, 1);
    kit.note(0, 60, 100, 0);
    kit.note(1, 60, 100, 0);
    renderBlocks(kit, 4);
    ASSERT_NEAR(kit.out(0).back(), PartLevel(1) + PartLevel(2), 1e-3f);

    mv::VoiceModules().EnvNoteOn = FailingNoteOn;
    kit.note(0, 62, 100, 0);
    kit.render();
    mv::VoiceModules().EnvNoteOn = mvtest::TestEnvOn;
    EXPECT_EQ(kit.synth->MidiBusy.load(), 0);
    EXPECT_EQ(kit.synth->TakeRenderError(), "note-on failed");
    kit.synth->LockEngine(); // returns: nothing is left inside
    kit.synth->UnlockEngine();

    kit.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    kit.dispatch(vst::effMainsChanged, 0, 1);
    std::vector<float> after = renderBlocks(kit, 4);
    EXPECT_EQ(onset(after), -1) << "old audio played after the rate change";
    kit.note(0, 60, 100, 0);
    kit.note(1, 60, 100, 0);
    after = renderBlocks(kit, 4);
    EXPECT_EQ(onset(after), kit.effect->initialDelay);
}

std::atomic<bool> nanNow{false};
void NanKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    mvtest::TestKernel(v, p, g);
    if (nanNow.load()) v->Output[0] = std::numeric_limits<float>::quiet_NaN();
}

// A part whose output turns non-finite is silenced (no NaN reaches the host) and not left stuck:
// the control side logs it once at its next call, clears the part's voices and signal state, and
// the part stays silent until its next note, which sounds; on the audio thread's engine and on a
// worker's.
TEST(EngineRealtime, APartSilencedForANonFiniteOutputPlaysAgainFromItsNextNote) {
    for (const char* settings : {kSingle, kMulti}) {
        const int part = settings == kSingle ? 1 : 2;
        SCOPED_TRACE("part " + std::to_string(part));
        EngineKit kit(settings, 44100.0f, 64);
        kit.preparePart(part, true, false);
        kit.synth->LockEngine();
        kit.synth->Parts[part - 1]->Patch->DspSlots.Kernel = NanKernel;
        kit.synth->UnlockEngine();
        const uint8_t channel = uint8_t(part - 1);
        kit.note(channel, 60, 100, 0);
        std::vector<float> out = renderBlocks(kit, 4);
        ASSERT_NEAR(out.back(), PartLevel(part), 1e-3f);

        nanNow = true;
        out = renderBlocks(kit, 4);
        nanNow = false;
        EXPECT_EQ(std::count_if(out.begin(), out.end(), [](float x) { return !std::isfinite(x); }), 0);
        EXPECT_EQ(out.back(), 0.0f) << "the part is silenced";
        const std::string logFile = mv::CurrentPluginPaths().LogFilePath;
        const std::string before = readFile(logFile);
        kit.dispatch(vst::effGetVendorVersion); // any call of the control side
        kit.dispatch(vst::effGetVendorVersion);
        const std::string added = readFile(logFile).substr(before.size());
        const std::string line = "Part " + std::to_string(part) + ": its output turned non-finite";
        EXPECT_NE(added.find(line), std::string::npos) << added;
        EXPECT_EQ(added.find(line), added.rfind(line)) << "logged once:\n" << added;

        out = renderBlocks(kit, 4);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), std::ptrdiff_t(out.size()))
            << "silent until a note: the old note does not come back";
        EXPECT_EQ(kit.sounding(part), 0);
        kit.note(channel, 64, 100, 0);
        out = renderBlocks(kit, 4);
        EXPECT_NEAR(out.back(), PartLevel(part), 1e-3f) << "the next note sounds";
    }
}

// A NaN from one render step only: the kernel's call `nanAtCall` after it was set (0: never).
std::atomic<int> nanAtCall{0};
void OneNanKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    mvtest::TestKernel(v, p, g);
    if (nanAtCall.load() > 0 && nanAtCall.fetch_sub(1) == 1)
        v->Output[0] = std::numeric_limits<float>::quiet_NaN();
}

// A part renders the frames between MIDI events as one run: a frame inside such a run that turns
// non-finite silences the part from that very frame, and the finite frames after it stay silent
// too, as when the part renders frame by frame.
TEST(EngineRealtime, ANonFiniteFrameInsideARunSilencesThePartFromThatFrameOn) {
    for (const char* settings : {kSingle, kMulti}) {
        const int part = settings == kSingle ? 1 : 2;
        SCOPED_TRACE("part " + std::to_string(part));
        EngineKit kit(settings, 44100.0f, 64);
        kit.preparePart(part, true, false);
        kit.synth->LockEngine();
        kit.synth->Parts[part - 1]->Patch->DspSlots.Kernel = OneNanKernel;
        // One render step a frame: no decimator holds the NaN, only the silence can.
        kit.synth->Parts[part - 1]->Patch->Oversample = 0;
        kit.synth->UnlockEngine();
        kit.note(uint8_t(part - 1), 60, 100, 0);
        std::vector<float> out = renderBlocks(kit, 4);
        ASSERT_NEAR(out.back(), PartLevel(part), 1e-3f);
        nanAtCall = 100;
        out = renderBlocks(kit, 8);
        ASSERT_EQ(nanAtCall.load(), 0) << "the NaN frame was not rendered";
        const auto first = std::find(out.begin(), out.end(), 0.0f);
        ASSERT_NE(first, out.end()) << "never silenced";
        const size_t at = size_t(first - out.begin());
        // The audio thread's engine renders the block's frames as they come; a worker renders
        // ahead, so its frames are counted from where it stood.
        ASSERT_EQ(mv::RenderSteps(kit.synth->Parts[part - 1]->Patch->Oversample), 1);
        if (settings == kSingle) {
            EXPECT_EQ(at, 99u) << "silenced at another frame than the NaN's";
        }
        for (size_t k = 0; k < at; ++k) ASSERT_NEAR(out[k], PartLevel(part), 1e-3f) << "frame " << k;
        EXPECT_EQ(std::count(first, out.end(), 0.0f), out.end() - first)
            << "the frames after the NaN sound again";
    }
}

// The frames of a run ahead of a non-finite one come out as they would without it: the part's DC
// filter, on here, takes them from the state the run began with.
TEST(EngineRealtime, TheFramesOfARunBeforeANonFiniteOneSoundAsWithoutIt) {
    for (const char* settings : {kSingle, kMulti}) {
        const int part = settings == kSingle ? 1 : 2;
        SCOPED_TRACE("part " + std::to_string(part));
        auto render = [&](int nanAt) {
            EngineKit kit(settings, 44100.0f, 64);
            kit.preparePart(part, true, false);
            kit.synth->LockEngine();
            mv::XPatch& patch = *kit.synth->Parts[part - 1]->Patch;
            patch.DspSlots.Kernel = OneNanKernel;
            patch.Oversample = 0;
            for (float& c : patch.Render.DcCoefficient) c = 0.002f;
            kit.synth->UnlockEngine();
            kit.note(uint8_t(part - 1), 60, 100, 0);
            renderBlocks(kit, 4);
            nanAtCall = nanAt;
            return renderBlocks(kit, 8);
        };
        const std::vector<float> clean = render(0), broken = render(100);
        ASSERT_EQ(nanAtCall.load(), 0) << "the NaN frame was not rendered";
        const auto first = std::find(broken.begin(), broken.end(), 0.0f);
        ASSERT_NE(first, broken.end()) << "never silenced";
        const size_t at = size_t(first - broken.begin());
        ASSERT_GT(at, 0u);
        for (size_t k = 0; k < at; ++k) ASSERT_EQ(broken[k], clean[k]) << "frame " << k;
        EXPECT_NE(clean[at], 0.0f);
    }
}

std::atomic<int> slowMicroseconds{0};
void SlowKernel(mv::XVoice* v, mv::XPatch* p, mv::XSynthGlobals* g) {
    if (int us = slowMicroseconds.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
    mvtest::TestKernel(v, p, g);
}

// A worker far too slow for real time: blocks end at their deadline with its frames counted as
// xruns, while the audio thread's own engine keeps sounding.
TEST(EngineRealtime, ALateWorkerCostsItsFramesNotTheBlock) {
    EngineKit kit(kMulti, 44100.0f, 64);
    kit.synth->RenderDeadlineNs = 0; // the real deadline
    kit.synth->InlineVoices = 0;     // the workers render their engines
    kit.preparePart(1, true, false);
    kit.preparePart(2, false, true);
    kit.synth->LockEngine();
    kit.synth->Parts[1]->Patch->DspSlots.Kernel = SlowKernel;
    kit.synth->UnlockEngine();
    kit.note(0, 60, 100, 0);
    kit.note(1, 60, 100, 0);
    renderBlocks(kit, 2);
    // 64 frames of this: 64 ms of work for a block of 1.45 ms. A whole millisecond, as Windows
    // sleeps no shorter.
    slowMicroseconds = 1000;
    std::vector<double> took;
    for (int b = 0; b < 20; ++b) {
        const auto start = std::chrono::steady_clock::now();
        kit.renderOnly();
        took.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        EXPECT_NEAR(kit.out(0)[63], PartLevel(1), 1e-3f);
    }
    // Waiting for the worker would take 64 ms a block; a block ends at its deadline instead (plus
    // what a busy machine takes to wake the thread after its waits: half the worker's time).
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[took.size() / 2], 32.0) << "the audio thread waited for the worker";
    const int32_t xruns = kit.synth->EngineXruns(2);
    EXPECT_GT(xruns, 0);
    EXPECT_EQ(kit.synth->EngineXruns(3), 0);

    // Rendering offline (a bounce), the block waits for the worker instead.
    slowMicroseconds = 50;
    mvtest::KitHost::processLevel() = vst::kVstProcessLevelOffline;
    for (int b = 0; b < 4; ++b) kit.renderOnly();
    mvtest::KitHost::processLevel() = 0;
    slowMicroseconds = 0;
    EXPECT_EQ(kit.synth->EngineXruns(2), xruns);
    EXPECT_NEAR(kit.out(4)[63], PartLevel(2), 1e-3f);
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
    kit.preparePart(part, true, false, 0); // no voices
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
    kit.preparePart(part, true, false, 0);
    renderBlocks(kit, 4);
    AwaitDozes(kit, {part});
    const int32_t before = engine.wakeCalls.load();
    kit.preparePart(part, true, false, 4);
    EXPECT_EQ(engine.wakeCalls.load() - before, 1);
}

// Threads of this process in the first-in-first-out class (policy 1, field 41 of their stat);
// -1 where the system has no such listing.
int threadsInRealtimeClass() {
#if defined(__linux__)
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string stat = readFile(task.path().string() + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 41 && fields >> field; ++i) {}
        count += field == "1";
    }
    return count;
#else
    return -1;
#endif
}

// Rendering from a thread in the real-time class (as a DAW's audio thread runs): the workers
// follow it into that class, and the parts sound.
TEST(EngineRealtime, WorkersFollowAnAudioThreadInTheRealTimeClass) {
    std::atomic<int> refused{0};
    std::vector<double> took;
    EngineKit kit("[Engine]\nDAWThreading=1\nQueue=-1\n", 44100.0f, 128); // rings of two blocks
    kit.synth->RenderDeadlineNs = 0;
    for (int part = 1; part <= 8; ++part) kit.preparePart(part, true, part % 2 == 0);
    for (int part = 1; part <= 8; ++part)
        for (int k = 0; k < 4; ++k) kit.note(part - 1, 40 + 5 * k, 100, 16 * k);
    std::thread audio([&] {
        if (!os::setCurrentThreadRealtime(10)) {
            refused = 1;
            return;
        }
        const auto period = std::chrono::microseconds(128 * 1000000 / 44100);
        auto next = std::chrono::steady_clock::now();
        for (int b = 0; b < 400; ++b) {
            const auto start = std::chrono::steady_clock::now();
            if (b == 0)
                kit.render();
            else
                kit.renderOnly();
            took.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    audio.join();
    if (refused.load()) GTEST_SKIP() << "this process may not raise a thread to the real-time class";
    // A joined thread can stay listed for a moment while the kernel finishes its exit, and a worker
    // a busy machine has not run yet follows when it next looks: the count is read until it
    // settles (the bound against a hang only).
    int inClass = threadsInRealtimeClass();
    for (int i = 0; i < 2000 && inClass >= 0 && inClass != 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        inClass = threadsInRealtimeClass();
    }
    if (inClass >= 0) {
        EXPECT_EQ(inClass, 3) << "the three workers follow the audio thread";
    }
    // Whether the blocks finish within their duration is measured, not asserted: a loaded machine
    // takes the processor from any thread (bench/PacedChordBench.cpp counts the blocks over
    // budget). Recorded here for the log.
    const double blockMs = 128 * 1000.0 / 44100.0;
    const int over = int(std::count_if(took.begin(), took.end(), [&](double ms) { return ms >= blockMs; }));
    RecordProperty("blocks_over_their_duration", over);
    RecordProperty("slowest_block_us", int(*std::max_element(took.begin(), took.end()) * 1000));
    RecordProperty("xrun_frames",
                   kit.synth->EngineXruns(2) + kit.synth->EngineXruns(3) + kit.synth->EngineXruns(4));
    EXPECT_GT(kit.sounding(8), 0);
}

} // namespace

// The host's four inputs reach the part's lanes as they stand in each frame, whether the block
// renders in runs of frames (read four frames at a time) or frame by frame (blocks of one frame);
// a non-finite sample counts as 0 in both. Each lane has its own gain, so a channel read into
// another lane or from another frame changes the outputs.
TEST(EngineRealtime, HostInputsReachThePartAlikeInRunsAndFrameByFrame) {
    const int32_t kLength = 402; // runs of 64 and shorter ones that end in a partial group of four
    const float inf = std::numeric_limits<float>::infinity();
    auto input = [&](int c, int32_t k) {
        if (c == 1 && k % 37 == 5) return std::nanf("");
        if (c == 2 && k % 41 == 9) return inf;
        if (c == 3 && k % 43 == 2) return -inf;
        return 0.01f * float(c + 1) + 1e-4f * float(k) * (c % 2 ? -1.0f : 1.0f);
    };
    auto render = [&](int32_t block) {
        EngineKit kit(kSingle, 48000.0f, block);
        kit.preparePart(1, true, false, 4, true);
        kit.synth->LockEngine();
        mv::XPatch& p = *kit.synth->Parts[0]->Patch;
        p.InputSelectorA = 0; // host inputs 1 and 2 into lanes 1 and 2
        p.InputSelectorB = 8; // host inputs 3 and 4 into lanes 3 and 4
        const float gains[4] = {1.0f, 2.0f, 4.0f, 8.0f};
        std::copy(std::begin(gains), std::end(gains), p.Render.InputGainA);
        kit.synth->UnlockEngine();
        std::vector<float> out[2];
        for (int32_t from = 0; from < kLength; from += block) {
            for (int c = 0; c < 4; ++c)
                for (int32_t k = 0; k < block; ++k) kit.in(c)[size_t(k)] = input(c, from + k);
            kit.render();
            for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), kit.out(c).begin(), kit.out(c).end());
        }
        // Left, then right, each kLength frames.
        out[0].resize(size_t(kLength));
        out[0].insert(out[0].end(), out[1].begin(), out[1].begin() + kLength);
        return out[0];
    };
    const std::vector<float> frames = render(1);
    for (int32_t block : {67, 256}) {
        SCOPED_TRACE("block of " + std::to_string(block));
        const std::vector<float> runs = render(block);
        float peak = 0.0f;
        for (size_t i = 0; i < frames.size(); ++i) {
            peak = std::max(peak, std::fabs(runs[i]));
            ASSERT_EQ(runs[i], frames[i])
                << (i < size_t(kLength) ? "left" : "right") << ", frame " << i % size_t(kLength);
        }
        EXPECT_GT(peak, 0.05f) << "the inputs reach the outputs";
    }
}
