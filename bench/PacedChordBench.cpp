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
// usage: paced_chord_bench [SECONDS per side, default 120] [single] [multi] [amsynth] [--queue N]
// [--phases]. --queue gives the multi mode's ring (the engine's Queue setting; negative: that many
// times two blocks, the default -1), --phases prints where in the strike cycle the late blocks fell.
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

#include "engine/plugin/MultiChunk.h"
#include "platform/os/Thread.h"
#include "tools/vsthost/PluginHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 64;
constexpr int64_t kBlockNs = int64_t(kBlock * 1e9 / kRate); // 1,333,333 ns
constexpr int kStrikeEvery = 200;
constexpr int kReleaseAfter = 100;
constexpr int kNotes = 16;
constexpr int kMultiParts = 8;
constexpr int kFifoPriority = 70;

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

double Median(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void SleepUntil(int64_t ns) {
    timespec t{};
    t.tv_sec = time_t(ns / 1'000'000'000);
    t.tv_nsec = long(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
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

// The side's run on the calling thread (already in its scheduling class).
void Run(const Side& side, double seconds, Result& r) {
    vsthost::PluginHost host;
    if (!host.load(side.Path, r.Error)) return;
    host.setup(kRate, kBlock, vsthost::SetupOrder::OpenFirst);
    if (side.Engine && side.Multi) {
        std::vector<uint8_t> chunk = EngineChunk(side.Path);
        host.dispatch(vst::effSetChunk, 0, intptr_t(chunk.size()), chunk.data());
    }
    vst::AEffect* e = host.effect();
    if (e == nullptr || e->processReplacing == nullptr) {
        r.Error = "cannot process with replacing";
        return;
    }
    const int parts = side.Multi ? kMultiParts : 1;
    std::vector<std::vector<float>> in(size_t(std::max(e->numInputs, 0)), std::vector<float>(kBlock));
    std::vector<std::vector<float>> out(size_t(std::max(e->numOutputs, 0)), std::vector<float>(kBlock));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());
    // Two event lists made up front: the loop allocates nothing.
    vst::VstMidiEvent on[kNotes]{}, off[kNotes]{};
    for (int k = 0; k < kNotes; ++k) {
        const int channel = k % parts;
        const int key = 48 + k * 2;
        for (vst::VstMidiEvent* m : {&on[k], &off[k]}) {
            m->type = vst::kVstMidiType;
            m->byteSize = sizeof(vst::VstMidiEvent) - 8;
            m->midiData[1] = char(key);
        }
        on[k].midiData[0] = char(0x90 | channel);
        on[k].midiData[2] = char(100);
        off[k].midiData[0] = char(0x80 | channel);
    }
    std::vector<char> onList(sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * kNotes);
    std::vector<char> offList(onList.size());
    for (auto [list, events] : {std::pair{&onList, on}, std::pair{&offList, off}}) {
        auto* head = reinterpret_cast<vst::VstEvents*>(list->data());
        head->numEvents = kNotes;
        auto** slots = reinterpret_cast<vst::VstEvent**>(list->data() + offsetof(vst::VstEvents, events));
        for (int k = 0; k < kNotes; ++k) slots[k] = reinterpret_cast<vst::VstEvent*>(&events[k]);
    }

    // Half a second unmeasured: first blocks, the workers' start, the rings filling.
    const int64_t warm = int64_t(0.5 * kRate / kBlock);
    const int64_t blocks = warm + int64_t(seconds * kRate / kBlock);
    int64_t next = Now() + kBlockNs;
    double strikeSum = 0.0, otherSum = 0.0;
    std::vector<double> strikeMs, nextMs; // the strike blocks and the blocks right after them
    strikeMs.reserve(size_t(blocks / kStrikeEvery + 1));
    nextMs.reserve(size_t(blocks / kStrikeEvery + 1));
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t phase = b % kStrikeEvery;
        os::ThreadStalls before{}, after{};
        os::currentThreadStalls(before);
        const int64_t start = Now();
        if (phase == 0) e->dispatcher(e, vst::effProcessEvents, 0, 0, onList.data(), 0.0f);
        if (phase == kReleaseAfter) e->dispatcher(e, vst::effProcessEvents, 0, 0, offList.data(), 0.0f);
        e->processReplacing(e, inPtr.data(), outPtr.data(), kBlock);
        const int64_t end = Now();
        os::currentThreadStalls(after);
        if (b >= warm) {
            const double ms = double(end - start) * 1e-6;
            const bool over = end - start > kBlockNs;
            ++r.Blocks;
            r.Over += over;
            r.OverWaited += over && after.waits != before.waits;
            r.OverPreempted += over && after.preemptions != before.preemptions;
            r.OverAtPhase[phase] += over;
            if (phase == 0) {
                ++r.Strikes;
                r.OverAtStrike += over;
                strikeSum += ms;
                strikeMs.push_back(ms);
                r.SlowestStrikeMs = std::max(r.SlowestStrikeMs, ms);
            } else {
                if (phase == 1) nextMs.push_back(ms);
                if (phase <= 3) r.OverAfterStrike += over;
                otherSum += ms;
                r.SlowestOtherMs = std::max(r.SlowestOtherMs, ms);
            }
        }
        // The next block is due one block after this one was; a thread that fell behind starts
        // again from now rather than rendering a burst to catch up.
        if (end > next) {
            if (b >= warm) ++r.Behind;
            next = end;
        }
        SleepUntil(next);
        next += kBlockNs;
    }
    r.MeanStrikeMs = r.Strikes ? strikeSum / double(r.Strikes) : 0.0;
    r.MeanOtherMs = r.Blocks > r.Strikes ? otherSum / double(r.Blocks - r.Strikes) : 0.0;
    r.NoteStartUs = (Median(strikeMs) - Median(nextMs)) * 1000.0 / kNotes;
    host.dispatch(vst::effMainsChanged, 0, 0);
    host.shutdown();
    r.Ok = true;
}

// Runs the side on a thread of its own at SCHED_FIFO where the system allows it.
Result RunPaced(const Side& side, double seconds) {
    Result r;
    std::thread audio([&] {
        r.Fifo = os::setCurrentThreadRealtime(kFifoPriority);
        if (!r.Fifo)
            std::fprintf(stderr, "paced_chord_bench: SCHED_FIFO refused: %s runs at normal priority\n",
                         side.Name);
        Run(side, seconds, r);
    });
    audio.join();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 120.0;
    int queue = 0;
    bool want[3] = {false, false, false};
    bool any = false, usage = false, phases = false;
    const char* names[] = {"single", "multi", "amsynth"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool named = false;
        for (int k = 0; k < 3; ++k)
            if (arg == names[k]) want[k] = any = named = true;
        if (named) continue;
        if (arg == "--queue" && i + 1 < argc)
            queue = std::atoi(argv[++i]);
        else if (arg == "--phases")
            phases = true;
        else if (!arg.empty() && arg[0] != '-')
            seconds = std::atof(arg.c_str());
        else
            usage = true;
    }
    if (usage || !(seconds > 0.0)) {
        std::fprintf(
            stderr, "usage: paced_chord_bench [SECONDS] [single] [multi] [amsynth] [--queue N] [--phases]\n");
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
    std::printf("%.0f s per side at %.0f Hz in %d-frame blocks (budget %.3f ms), %d notes struck every %d "
                "blocks\n\n",
                seconds, kRate, kBlock, double(kBlockNs) * 1e-6, kNotes, kStrikeEvery);
    std::printf("%-8s %-6s %8s %8s %8s %9s %10s %10s %8s %12s %12s %12s %12s\n", "side", "class", "blocks",
                "over", "waited", "preempted", "at strike", "strike+1-3", "behind", "strike mean",
                "strike max", "other mean", "other max");
    std::string startRow;
    for (int k = 0; k < 3; ++k) {
        if (!want[k]) continue;
        const Side& side = sides[k];
        if (!std::filesystem::exists(side.Path)) {
            std::printf("%-8s not installed (%s)\n", side.Name, side.Path.c_str());
            continue;
        }
        if (side.Engine) EngineMode(home / "data", side.Multi, queue);
        const Result r = RunPaced(side, seconds);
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
        std::fflush(stdout);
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
