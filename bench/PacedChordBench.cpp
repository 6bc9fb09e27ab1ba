// Real-time chords: each plug-in renders 64-frame blocks at 48 kHz on a SCHED_FIFO thread, paced
// to the wall clock (one block every 1.333 ms), and 16 notes are struck together every 200 blocks
// (released 100 blocks later). A block whose events and render take longer than the block lasts is
// over budget: a real-time host would play a dropout there. Counted per side, with how many of them
// were strike blocks, and the slowest strike and other block.
//
// Sides: the engine in its single-engine mode (16 notes on part 1), in its multi mode (two notes on
// each of parts 1 to 8, a project chunk giving each part the default patch; engines 2 to 4 on
// worker threads, which follow the audio thread into its real-time class), and amsynth beside them
// where Debian's VST is installed.
//
// "waited": blocks over budget in which the audio thread slept (a voluntary switch: it waited for
// a worker's frames), as against blocks that were slow or preempted on their own. "preempted": over
// budget with an involuntary switch (another thread of equal or higher priority took the processor).
// The rest ran long on their own, or their processor did not run them (on a virtual machine the
// host can hold it for milliseconds; the thread's processor time still counts that).
//
// Last comes a row of what a note start costs the audio thread per side: the median strike block
// less the median of the blocks right after a strike (the same voices sounding, none starting),
// over the 16 notes. In the multi mode the notes of engines 2 to 4 start on their workers, so the
// audio thread's share is the four notes of engine 1 and handing the others over.
//
// Run as root (or with a real-time limit) for SCHED_FIFO; otherwise the program says so and runs at
// normal priority, where the figures follow the machine's load.
//
// The sides are open together in one process and take turns on one SCHED_FIFO thread (--slice
// seconds each, default 5) until each has played SECONDS: a stall of the machine (a busy neighbour,
// the hypervisor holding a processor) falls on every side alike, so the sides' counts compare.
//
// usage: paced_chord_bench [SECONDS per side, default 120] [single] [multi] [amsynth] [--slice S]
// [--queue N] [--phases] [--late] [--count CYCLES [--pause MS]]. --queue gives the multi mode's ring (the
// engine's Queue setting; negative: that many times two blocks, the default -1), --phases prints where in the
// strike cycle the late blocks fell, --late lists the first 200 of them: when each began (the monotonic
// clock, as `perf record -k mono` stamps a trace of the run), its wall and processor time (a processor the
// machine's host holds still counts as running), the processors it began and ended on and its switches.
//
// --count CYCLES plays each chosen side's blocks back to back instead, unpaced, at normal priority, as
// an offline host (the engine then waits for its workers and never takes their frames over): one
// strike cycle to settle, then CYCLES measured ones, and prints nothing. Under callgrind
// (scripts/paced-block-instructions) the strike blocks are the instructions inside StrikeBlock and
// the others those inside OtherBlock. With --pause MS it is a real-time host that pauses MS
// milliseconds after each block instead, time enough for the workers to fill their rings under
// callgrind: the engine then chooses which engines the audio thread renders as in real time.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/PacedClock.h"
#include "engine/plugin/MultiChunk.h"
#include "platform/os/Thread.h"
#include "tools/vsthost/PluginHost.h"

namespace {

using paced::Now;
using paced::SleepUntil;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 64;
constexpr int64_t kBlockNs = int64_t(kBlock * 1e9 / kRate); // 1,333,333 ns
constexpr int kStrikeEvery = 200;
constexpr int kReleaseAfter = 100;
constexpr int kNotes = 16;
constexpr int kMultiParts = 8;
constexpr int kFifoPriority = 70;
constexpr size_t kLateKept = 200;

struct Side {
    const char* Name;
    std::string Path;
    bool Engine; // ours: the settings file chooses the mode
    bool Multi;
};

struct Result {
    bool Ok = false;
    bool Fifo = false;
    int64_t Blocks = 0, Strikes = 0;
    int64_t Over = 0, OverAtStrike = 0, OverAfterStrike = 0; // after: the 3 blocks following a strike
    int64_t Behind = 0;                                      // blocks started late (the thread did not run)
    int64_t OverWaited = 0;    // over budget with a wait of the audio thread inside (for a worker's frames)
    int64_t OverPreempted = 0; // over budget with an involuntary switch: another thread took the processor
    int64_t OverAtPhase[kStrikeEvery] = {}; // where in the strike cycle they fell
    double SlowestStrikeMs = 0.0, SlowestOtherMs = 0.0, MeanStrikeMs = 0.0, MeanOtherMs = 0.0;
    double NoteStartUs = 0.0; // per note, on the audio thread
    std::string Error;
};

// An over-budget block as --late lists it: where in the cycle, its wall and processor time, the
// processors it began and ended on and its switches.
struct LateBlock {
    int64_t Phase = 0, StartNs = 0, WallNs = 0, CpuNs = 0, Waits = 0, Preemptions = 0;
    int CpuFirst = -1, CpuLast = -1;
};

double Median(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

std::vector<uint8_t> EngineChunk(const std::string& library) {
    mv::MultiChunkData data;
    const std::string patch =
        (std::filesystem::path(library).parent_path() / "MervalundaPatches" / "Mervalunda.zq").string();
    for (int n = 0; n < kMultiParts; ++n) {
        mv::ChunkPart p;
        p.PartId = n;
        p.LastVoice = 7;
        p.Path = patch;
        data.Parts.push_back(p);
    }
    std::vector<uint8_t> bytes;
    mv::EncodeMultiChunk(data, 8, false, bytes);
    return bytes;
}

// The engine reads its settings from $XDG_DATA_HOME/Mervalunda/Mervalunda.ini when it opens; queue
// (the multi mode's ring, "Queue") stays at the engine's default when 0.
void EngineMode(const std::filesystem::path& data, bool multi, int queue) {
    std::filesystem::create_directories(data / "Mervalunda");
    std::ofstream ini((data / "Mervalunda" / "Mervalunda.ini").string());
    ini << (multi ? "[Engine]\r\nDAWThreading=1\r\n" : "[Engine]\r\n");
    if (multi && queue != 0) ini << "Queue=" << queue << "\r\n";
}

// One side's plug-in, its buffers and event lists, and what its measured blocks showed.
struct Lane {
    const Side* side = nullptr;
    vsthost::PluginHost host;
    vst::AEffect* e = nullptr;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;
    vst::VstMidiEvent on[kNotes]{}, off[kNotes]{};
    std::vector<char> onList, offList;
    int64_t block = 0; // the side's own block count: its strike cycle goes on across slices
    double strikeSum = 0.0, otherSum = 0.0;
    std::vector<double> strikeMs, nextMs; // the strike blocks and the blocks right after them
    std::vector<LateBlock> late;          // --late: the first over-budget blocks, room made up front
    Result r;
};

// Opens the side's plug-in in its mode and prepares everything the loop needs: the loop allocates
// nothing.
bool Open(Lane& lane, const std::filesystem::path& data, int queue, int64_t measured) {
    const Side& side = *lane.side;
    Result& r = lane.r;
    if (side.Engine) EngineMode(data, side.Multi, queue);
    if (!lane.host.load(side.Path, r.Error)) return false;
    lane.host.setup(kRate, kBlock, vsthost::SetupOrder::OpenFirst);
    if (side.Engine && side.Multi) {
        std::vector<uint8_t> chunk = EngineChunk(side.Path);
        lane.host.dispatch(vst::effSetChunk, 0, intptr_t(chunk.size()), chunk.data());
    }
    lane.e = lane.host.effect();
    if (lane.e == nullptr || lane.e->processReplacing == nullptr) {
        r.Error = "cannot process with replacing";
        return false;
    }
    const int parts = side.Multi ? kMultiParts : 1;
    lane.in.assign(size_t(std::max(lane.e->numInputs, 0)), std::vector<float>(kBlock));
    lane.out.assign(size_t(std::max(lane.e->numOutputs, 0)), std::vector<float>(kBlock));
    for (auto& c : lane.in) lane.inPtr.push_back(c.data());
    for (auto& c : lane.out) lane.outPtr.push_back(c.data());
    for (int k = 0; k < kNotes; ++k) {
        const int channel = k % parts;
        const int key = 48 + k * 2;
        for (vst::VstMidiEvent* m : {&lane.on[k], &lane.off[k]}) {
            m->type = vst::kVstMidiType;
            m->byteSize = sizeof(vst::VstMidiEvent) - 8;
            m->midiData[1] = char(key);
        }
        lane.on[k].midiData[0] = char(0x90 | channel);
        lane.on[k].midiData[2] = char(100);
        lane.off[k].midiData[0] = char(0x80 | channel);
    }
    lane.onList.assign(sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * kNotes, 0);
    lane.offList.assign(lane.onList.size(), 0);
    for (auto [list, events] : {std::pair{&lane.onList, lane.on}, std::pair{&lane.offList, lane.off}}) {
        auto* head = reinterpret_cast<vst::VstEvents*>(list->data());
        head->numEvents = kNotes;
        auto** slots = reinterpret_cast<vst::VstEvent**>(list->data() + offsetof(vst::VstEvents, events));
        for (int k = 0; k < kNotes; ++k) slots[k] = reinterpret_cast<vst::VstEvent*>(&events[k]);
    }
    lane.strikeMs.reserve(size_t(measured / kStrikeEvery + 1));
    lane.nextMs.reserve(size_t(measured / kStrikeEvery + 1));
    lane.late.reserve(kLateKept);
    return true;
}

// One paced block of the side; `measure` false for the blocks that settle a side after a switch.
void Block(Lane& lane, bool measure, int64_t& next) {
    Result& r = lane.r;
    vst::AEffect* e = lane.e;
    const int64_t phase = lane.block++ % kStrikeEvery;
    os::ThreadStalls before{}, after{};
    os::currentThreadStalls(before);
    const int cpuFirst = os::currentProcessor();
    const int64_t cpuStart = os::currentThreadCpuNs();
    const int64_t start = Now();
    if (phase == 0) e->dispatcher(e, vst::effProcessEvents, 0, 0, lane.onList.data(), 0.0f);
    if (phase == kReleaseAfter) e->dispatcher(e, vst::effProcessEvents, 0, 0, lane.offList.data(), 0.0f);
    e->processReplacing(e, lane.inPtr.data(), lane.outPtr.data(), kBlock);
    const int64_t end = Now();
    const int64_t cpuEnd = os::currentThreadCpuNs();
    const int cpuLast = os::currentProcessor();
    os::currentThreadStalls(after);
    if (measure) {
        const double ms = double(end - start) * 1e-6;
        const bool over = end - start > kBlockNs;
        ++r.Blocks;
        r.Over += over;
        r.OverWaited += over && after.waits != before.waits;
        r.OverPreempted += over && after.preemptions != before.preemptions;
        r.OverAtPhase[phase] += over;
        if (over && lane.late.size() < kLateKept)
            lane.late.push_back({phase, start, end - start, cpuEnd - cpuStart, after.waits - before.waits,
                                 after.preemptions - before.preemptions, cpuFirst, cpuLast});
        if (phase == 0) {
            ++r.Strikes;
            r.OverAtStrike += over;
            lane.strikeSum += ms;
            lane.strikeMs.push_back(ms);
            r.SlowestStrikeMs = std::max(r.SlowestStrikeMs, ms);
        } else {
            if (phase == 1) lane.nextMs.push_back(ms);
            if (phase <= 3) r.OverAfterStrike += over;
            lane.otherSum += ms;
            r.SlowestOtherMs = std::max(r.SlowestOtherMs, ms);
        }
    }
    // The next block is due one block after this one was; a thread that fell behind starts
    // again from now rather than rendering a burst to catch up.
    if (end > next) {
        if (measure) ++r.Behind;
        next = end;
    }
    SleepUntil(next);
    next += kBlockNs;
}

// The unpaced blocks of --count, apart by kind so that a profiler counts each kind on its own.
[[gnu::noinline]] void StrikeBlock(Lane& lane) {
    vst::AEffect* e = lane.e;
    e->dispatcher(e, vst::effProcessEvents, 0, 0, lane.onList.data(), 0.0f);
    e->processReplacing(e, lane.inPtr.data(), lane.outPtr.data(), kBlock);
}

[[gnu::noinline]] void OtherBlock(Lane& lane, bool release) {
    vst::AEffect* e = lane.e;
    if (release) e->dispatcher(e, vst::effProcessEvents, 0, 0, lane.offList.data(), 0.0f);
    e->processReplacing(e, lane.inPtr.data(), lane.outPtr.data(), kBlock);
}

[[gnu::noinline]] void SettleBlock(Lane& lane, int64_t phase) {
    vst::AEffect* e = lane.e;
    if (phase == 0) e->dispatcher(e, vst::effProcessEvents, 0, 0, lane.onList.data(), 0.0f);
    if (phase == kReleaseAfter) e->dispatcher(e, vst::effProcessEvents, 0, 0, lane.offList.data(), 0.0f);
    e->processReplacing(e, lane.inPtr.data(), lane.outPtr.data(), kBlock);
}

// --count: each side on its own, a settling cycle and then `cycles` measured ones.
void RunCounted(std::vector<Lane*>& lanes, int cycles, double pauseMs, const std::filesystem::path& data,
                int queue) {
    const auto pause = [pauseMs] {
        if (pauseMs > 0.0) SleepUntil(Now() + int64_t(pauseMs * 1e6));
    };
    for (Lane* lane : lanes) {
        if (!Open(*lane, data, queue, 0)) continue;
        if (!(pauseMs > 0.0)) lane->host.setProcessLevel(vst::kVstProcessLevelOffline);
        for (int64_t b = 0; b < kStrikeEvery; ++b) {
            SettleBlock(*lane, b);
            pause();
        }
        for (int64_t b = 0; b < int64_t(cycles) * kStrikeEvery; ++b) {
            const int64_t phase = b % kStrikeEvery;
            if (phase == 0)
                StrikeBlock(*lane);
            else
                OtherBlock(*lane, phase == kReleaseAfter);
            pause();
        }
        lane->host.dispatch(vst::effMainsChanged, 0, 0);
        lane->host.shutdown();
    }
}

void Close(Lane& lane) {
    Result& r = lane.r;
    r.MeanStrikeMs = r.Strikes ? lane.strikeSum / double(r.Strikes) : 0.0;
    r.MeanOtherMs = r.Blocks > r.Strikes ? lane.otherSum / double(r.Blocks - r.Strikes) : 0.0;
    r.NoteStartUs = (Median(lane.strikeMs) - Median(lane.nextMs)) * 1000.0 / kNotes;
    lane.host.dispatch(vst::effMainsChanged, 0, 0);
    lane.host.shutdown();
    r.Ok = true;
}

// Runs the sides in turns of `slice` seconds on one thread at SCHED_FIFO (where the system allows
// it) until each has played `seconds`: the machine's stalls fall on every side alike, where sides
// run one after the other meet different moments of the machine. After each switch a side plays
// a quarter of a second unmeasured (its workers wake, its caches refill).
void RunPaced(std::vector<Lane*>& lanes, double seconds, double slice, const std::filesystem::path& data,
              int queue) {
    std::thread audio([&] {
        const bool fifo = os::setCurrentThreadRealtime(kFifoPriority);
        if (!fifo)
            std::fprintf(stderr, "paced_chord_bench: SCHED_FIFO refused: the sides run at normal priority\n");
        const int64_t measured = int64_t(seconds * kRate / kBlock);
        const int64_t perSlice = std::max<int64_t>(1, int64_t(slice * kRate / kBlock));
        const int64_t settle = int64_t(0.25 * kRate / kBlock);
        std::vector<Lane*> open;
        for (Lane* lane : lanes) {
            lane->r.Fifo = fifo;
            if (Open(*lane, data, queue, measured)) open.push_back(lane);
        }
        // Half a second unmeasured first: first blocks, the workers' start, the rings filling.
        int64_t next = Now() + kBlockNs;
        for (Lane* lane : open)
            for (int64_t b = 0; b < 2 * settle; ++b) Block(*lane, false, next);
        for (bool more = true; more;) {
            more = false;
            for (Lane* lane : open) {
                const int64_t left = measured - lane->r.Blocks;
                if (left <= 0) continue;
                if (open.size() > 1)
                    for (int64_t b = 0; b < settle; ++b) Block(*lane, false, next);
                for (int64_t b = std::min(left, perSlice); b > 0; --b) Block(*lane, true, next);
                more |= lane->r.Blocks < measured;
            }
        }
        for (Lane* lane : open) Close(*lane);
    });
    audio.join();
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 120.0;
    double slice = 5.0;
    int queue = 0;
    int cycles = 0;
    double pauseMs = 0.0;
    bool want[3] = {false, false, false};
    bool any = false, usage = false, phases = false, late = false;
    const char* names[] = {"single", "multi", "amsynth"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool named = false;
        for (int k = 0; k < 3; ++k)
            if (arg == names[k]) want[k] = any = named = true;
        if (named) continue;
        if (arg == "--queue" && i + 1 < argc)
            queue = std::atoi(argv[++i]);
        else if (arg == "--slice" && i + 1 < argc)
            slice = std::atof(argv[++i]);
        else if (arg == "--phases")
            phases = true;
        else if (arg == "--late")
            late = true;
        else if (arg == "--count" && i + 1 < argc)
            cycles = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--pause" && i + 1 < argc)
            pauseMs = std::atof(argv[++i]);
        else if (!arg.empty() && arg[0] != '-')
            seconds = std::atof(arg.c_str());
        else
            usage = true;
    }
    if (usage || !(seconds > 0.0) || !(slice > 0.0)) {
        std::fprintf(stderr,
                     "usage: paced_chord_bench [SECONDS] [single] [multi] [amsynth] [--slice S] [--queue N] "
                     "[--phases] [--late] [--count CYCLES [--pause MS]]\n");
        return 2;
    }
    if (!any) want[0] = want[1] = want[2] = true;

    // A private data folder: the settings and logs of the plug-ins go there, not to the user's.
    std::random_device random;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mv-paced-" + std::to_string(random()));
    std::filesystem::create_directories(home / "config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    const Side sides[] = {{"single", MV_ENGINE_LIBRARY, true, false},
                          {"multi", MV_ENGINE_LIBRARY, true, true},
                          {"amsynth", "/usr/lib/vst/amsynth_vst.so", false, false}};
    if (cycles > 0) {
        Lane counted[3];
        std::vector<Lane*> run;
        for (int k = 0; k < 3; ++k) {
            if (!want[k] || !std::filesystem::exists(sides[k].Path)) continue;
            counted[k].side = &sides[k];
            run.push_back(&counted[k]);
        }
        RunCounted(run, cycles, pauseMs, home / "data", queue);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        return 0;
    }
    std::printf("%.0f s per side in turns of %.0f s at %.0f Hz in %d-frame blocks (budget %.3f ms), %d notes "
                "struck every %d blocks\n\n",
                seconds, slice, kRate, kBlock, double(kBlockNs) * 1e-6, kNotes, kStrikeEvery);
    Lane lanes[3];
    std::vector<Lane*> run;
    for (int k = 0; k < 3; ++k) {
        if (!want[k]) continue;
        lanes[k].side = &sides[k];
        if (std::filesystem::exists(sides[k].Path))
            run.push_back(&lanes[k]);
        else
            std::printf("%-8s not installed (%s)\n", sides[k].Name, sides[k].Path.c_str());
    }
    RunPaced(run, seconds, slice, home / "data", queue);
    std::printf("%-8s %-6s %8s %8s %8s %9s %10s %10s %8s %12s %12s %12s %12s\n", "side", "class", "blocks",
                "over", "waited", "preempted", "at strike", "strike+1-3", "behind", "strike mean",
                "strike max", "other mean", "other max");
    std::string startRow;
    for (Lane* lane : run) {
        const Side& side = *lane->side;
        const Result& r = lane->r;
        if (!r.Ok) {
            std::printf("%-8s failed: %s\n", side.Name, r.Error.c_str());
            continue;
        }
        std::printf("%-8s %-6s %8lld %8lld %8lld %9lld %10lld %10lld %8lld %9.3f ms %9.3f ms %9.3f ms "
                    "%9.3f ms\n",
                    side.Name, r.Fifo ? "FIFO" : "other", (long long)r.Blocks, (long long)r.Over,
                    (long long)r.OverWaited, (long long)r.OverPreempted, (long long)r.OverAtStrike,
                    (long long)r.OverAfterStrike, (long long)r.Behind, r.MeanStrikeMs, r.SlowestStrikeMs,
                    r.MeanOtherMs, r.SlowestOtherMs);
        char cell[64];
        std::snprintf(cell, sizeof cell, "  %s %.1f", side.Name, r.NoteStartUs);
        startRow += cell;
        if (phases) {
            std::printf("  over budget by block of the cycle:");
            for (int p = 0; p < kStrikeEvery; ++p)
                if (r.OverAtPhase[p]) std::printf(" %d:%lld", p, (long long)r.OverAtPhase[p]);
            std::printf("\n");
        }
        if (late)
            for (const LateBlock& b : lane->late)
                std::printf("  late: at %.6f block %3lld wall %8.3f ms cpu %8.3f ms on %d..%d waits %lld "
                            "preempted %lld\n",
                            double(b.StartNs) * 1e-9, (long long)b.Phase, double(b.WallNs) * 1e-6,
                            double(b.CpuNs) * 1e-6, b.CpuFirst, b.CpuLast, (long long)b.Waits,
                            (long long)b.Preemptions);
    }
    if (!startRow.empty())
        std::printf(
            "\nnote start on the audio thread, us per note (median strike block less the block after, "
            "/ %d):\n%s\n",
            kNotes, startRow.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
