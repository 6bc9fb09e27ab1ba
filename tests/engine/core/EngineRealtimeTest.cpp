// The engine as a real-time host drives it: no block of a single-mode performance allocates, waits
// or faults, every block renders in the engine's SSE mode and leaves the host's own, MIDI reaches
// every engine on its frame and the parts it addresses, the workers follow an audio thread in the
// real-time class (its blocks' times are the bench's), and the host's inputs reach the parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PartGuiEvents.h"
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
#include "platform/os/ChildProcess.h"
#include "platform/os/Cpu.h"
#include "platform/os/Thread.h"
#include "tests/engine/core/EngineRealtimeKit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace enginert;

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
