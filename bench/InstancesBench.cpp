// What many instances of one process cost, beside amsynth in the same run: instances opened one after
// another (48 kHz, 256-frame blocks, resumed, one block rendered each), resident memory after 1, 16 and
// 64 of them, the first and a later open's time, and where the memory of the engine's first and of a
// later instance goes: by kind of page (the reservation, the heap, files, threads) for each
// synthesizer, and by owner (records, lines, editor, queues; pool and heap apart) for the engine.
// Each synthesizer runs in a child process of its own, so neither sees the other's pages. Run by
// hand:
//   build/bench/bench/instances_bench [--library FILE] [--count N] [--multi]
// --multi runs the engine in the multi mode (DAWThreading=1); amsynth's row stays as it is.
// Without --library it installs the build into a scratch folder first (cmake --install).
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/SharedTables.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/MemoryOwners.h"
#include "engine/patch/XWaveMemory.h"
#include "engine/plugin/MervalundaUnit.h"
#include "engine/plugin/ToolkitServices.h"
#include "engine/plugin/XSynthesizer.h"
#include "platform/os/ChildProcess.h"
#include "platform/os/VirtualMemory.h"
#include "platform/vst2/AudioEffect.h"
#include "tools/vsthost/PluginHost.h"

// The heap by owner: in the child that breaks the memory down (kHeapByOwner in its environment)
// every block carries the owner its thread named when it was asked for (the engine's memory-owner
// scopes) and its size, so what an open leaves in the heap sums by owner. A block is laid out as
// [base, size and owner][the caller's bytes]. The children that measure resident memory allocate
// as the system does, without the headers.
namespace {

constexpr const char* kHeapByOwner = "MV_BENCH_HEAP_BY_OWNER";
std::atomic<std::int64_t> heapByOwner[mv::kMemoryOwners] = {};

bool countingHeap() {
    static const bool counting = std::getenv(kHeapByOwner) != nullptr;
    return counting;
}

struct BlockHeader {
    void* base;
    std::uint64_t sizeAndOwner; // size << 8 | owner
};
static_assert(sizeof(BlockHeader) == 16);

void* allocate(std::size_t size, std::size_t alignment) {
    if (!countingHeap()) {
        void* p = alignment <= alignof(std::max_align_t)
                      ? std::malloc(std::max<std::size_t>(size, 1))
                      : std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) /
                                                          alignment * alignment);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
    alignment = std::max<std::size_t>(alignment, alignof(std::max_align_t));
    const std::size_t offset = std::max<std::size_t>(alignment, sizeof(BlockHeader));
    void* base = std::malloc(size + offset + alignment);
    if (base == nullptr) throw std::bad_alloc();
    auto at = (reinterpret_cast<std::uintptr_t>(base) + offset + alignment - 1) / alignment * alignment;
    auto* header = reinterpret_cast<BlockHeader*>(at) - 1;
    const auto owner = std::uint64_t(mv::CurrentMemoryOwner());
    header->base = base;
    header->sizeAndOwner = std::uint64_t(size) << 8 | owner;
    heapByOwner[owner].fetch_add(std::int64_t(size), std::memory_order_relaxed);
    return reinterpret_cast<void*>(at);
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    if (!countingHeap()) {
        std::free(p);
        return;
    }
    const BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
    heapByOwner[header->sizeAndOwner & 0xFF].fetch_sub(std::int64_t(header->sizeAndOwner >> 8),
                                                       std::memory_order_relaxed);
    std::free(header->base);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate(size, std::size_t(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kAmsynth = "/usr/lib/vst/amsynth_vst.so";

// Resident memory in MiB: the whole process; the part of it in mappings of at least 4 GiB (the
// engine's address reservation, which holds its shared tables and every instance's pool); the
// other anonymous pages (the allocator's arenas and large blocks, thread stacks) and file pages
// (libraries); the allocator's bytes in use; and the process's threads.
struct Resident {
    double total = 0, reservation = 0, anonymous = 0, files = 0, heap = 0;
    int threads = 0;
};

int threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

Resident resident() {
    struct Mapping {
        unsigned long long from, to;
        double rssMiB;
        bool file;
    };
    std::vector<Mapping> maps;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.find('-') != std::string::npos && first.back() != ':') {
            const auto dash = first.find('-');
            std::string permissions, offset, device, inode, path;
            words >> permissions >> offset >> device >> inode >> path;
            maps.push_back({std::stoull(first.substr(0, dash), nullptr, 16),
                            std::stoull(first.substr(dash + 1), nullptr, 16), 0.0, inode != "0"});
        } else if (first == "Rss:" && !maps.empty()) {
            double kib = 0;
            words >> kib;
            maps.back().rssMiB = kib / 1024.0;
        }
    }
    Resident r;
    // Committed pages split the reservation into many mappings, and the system places new mappings
    // (heap arenas, thread stacks) right below it: the reservation is the top 16 GiB of a run of
    // adjoining mappings that spans that much.
    constexpr unsigned long long kReservation = 16ull << 30;
    for (std::size_t i = 0; i < maps.size();) {
        std::size_t j = i;
        while (j + 1 < maps.size() && maps[j + 1].from == maps[j].to) ++j;
        const bool reservation = maps[j].to - maps[i].from >= kReservation;
        for (std::size_t k = i; k <= j; ++k) {
            r.total += maps[k].rssMiB;
            if (reservation && maps[k].from >= maps[j].to - kReservation)
                r.reservation += maps[k].rssMiB;
            else if (maps[k].file)
                r.files += maps[k].rssMiB;
            else
                r.anonymous += maps[k].rssMiB;
        }
        i = j + 1;
    }
    // Blocks in the arenas and blocks the allocator mapped apart (the large ones).
    const struct mallinfo2 m = mallinfo2();
    r.heap = double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
    r.threads = threadCount();
    return r;
}

struct Instance {
    std::unique_ptr<vsthost::PluginHost> host;
};

// Loads, opens, resumes and renders one block; returns the milliseconds that took.
double open(const std::string& library, std::vector<Instance>& instances, bool note, float& peak) {
    const auto start = std::chrono::steady_clock::now();
    auto host = std::make_unique<vsthost::PluginHost>();
    std::string error;
    if (!host->load(library, error)) {
        std::fprintf(stderr, "instances_bench: %s\n", error.c_str());
        std::exit(1);
    }
    host->setup(48000.0, 256, vsthost::SetupOrder::OpenFirst);
    std::vector<vsthost::Note> notes;
    if (note) notes.push_back({60, 100, 0.0, -1.0, 0});
    vsthost::WavData audio;
    vsthost::RenderStats stats;
    if (!host->render(notes, (note ? 2048 : 256) / 48000.0, 2, audio, stats, error)) {
        std::fprintf(stderr, "instances_bench: %s\n", error.c_str());
        std::exit(1);
    }
    peak = stats.peak.empty() ? 0.0f : stats.peak[0];
    const auto end = std::chrono::steady_clock::now();
    instances.push_back({std::move(host)});
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// One synthesizer's row: run in a child so its pages are its own.
void measure(const char* name, const std::string& library, int count) {
    std::vector<Instance> instances;
    instances.reserve(count);
    const Resident start = resident();
    double firstMs = 0, laterMs = 0;
    Resident at1{}, at2{}, at16{}, atCount{};
    float firstPeak = 0, laterPeak = 0, peak = 0;
    for (int i = 0; i < count; ++i) {
        // The first and the last instance play a note: every instance must be able to at once.
        const bool note = i == 0 || i == count - 1;
        const double ms = open(library, instances, note, peak);
        if (i == 0) firstPeak = peak;
        if (i == count - 1) laterPeak = peak;
        if (i == 0) {
            firstMs = ms;
            at1 = resident();
        } else if (i == 1) {
            laterMs = ms;
            at2 = resident();
        } else if (i > 1 && i < 9) {
            laterMs = std::min(laterMs, ms);
        }
        if (i == 15) at16 = resident();
        if (i == count - 1) atCount = resident();
    }
    std::printf("%-12s %+9.1f %+9.1f %+9.1f %+9.1f %10.1f %10.1f   peak %.3f / %.3f\n", name,
                at1.total - start.total, at2.total - at1.total, at16.total - start.total,
                atCount.total - start.total, firstMs, laterMs, firstPeak, laterPeak);
    // A later instance: the second, and the mean of all after the first (what 64 instances grow by
    // beyond the second's figure: arenas, stacks, the allocator's spread).
    const double later = count > 1 ? 1.0 / (count - 1) : 0.0;
    std::printf("  by kind, MiB        first   second  mean later\n");
    auto kind = [&](const char* what, double Resident::*field) {
        std::printf("    %-16s %+8.2f %+8.2f %+8.2f\n", what, at1.*field - start.*field,
                    at2.*field - at1.*field, (atCount.*field - at1.*field) * later);
    };
    kind("resident", &Resident::total);
    kind("reservation", &Resident::reservation);
    kind("anonymous", &Resident::anonymous);
    kind("  heap in use", &Resident::heap);
    kind("files", &Resident::files);
    std::printf("    %-16s %+8d %+8d %+8.2f\n", "threads", at1.threads - start.threads,
                at2.threads - at1.threads, (atCount.threads - at1.threads) * later);
    std::fflush(stdout);
    for (auto& i : instances) i.host->shutdown();
}

intptr_t VST_CALL breakdownHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// MiB of [p, p + bytes) in memory now (the table set's pages appear when a table is built).
double residentMiB(const void* p, std::int64_t bytes) {
    return double(os::residentBytes(p, std::size_t(std::max<std::int64_t>(bytes, 0)))) / (1024.0 * 1024.0);
}

// The shared table set table by table: its place (MiB of address space), what of it is in memory
// after the instances opened, and who reads it.
double tableBreakdown() {
    const mv::XDspTables* t = mv::SharedTablesIfBuilt();
    if (t == nullptr) return 0.0;
    using L = mv::XLookupTables;
    const L& l = t->Lookup();
    struct Row {
        const char* name;
        const void* data;
        std::int64_t bytes;
        const char* users;
    };
    const std::int64_t f = 4;
    const Row lookup[] = {
        {"Pow2Table", l.Pow2Table, L::kPow2Entries * f, "pitch of every oscillator, operator and filter"},
        {"SineTable", l.SineTable, L::kCycleEntries * f, "sine wave 251, LFO/curve registries, formants"},
        {"OpWaveTables", l.OpWaveTables, 8 * L::kOpWaveStride * f, "FM operators' wave shapes"},
        {"Ramp/Saw/Square/Tri", l.RampTable, 4 * L::kCycleEntries * f, "LFO shapes, mod and shaper curves"},
        {"Log/ExpCurves", l.LogCurves, 20 * L::kCurveStride * f, "envelope, lag, mod curves, velocity"},
        {"TanhTable", l.TanhTable, L::kCurveEntries * f, "part limiter, shapers, filter drive"},
        {"RatioCurves", l.RatioCurves, 15 * L::kRatioStride * f, "mod curves 26..40 (pitch ratios)"},
        {"BasicWaves (cycles)", l.BasicWaves, L::kBasicWaveCount * L::kBasicWaveSize * f,
         "source of TG Waves"},
        {"SaturatorCurves", l.SaturatorCurves, 8 * L::kCurveStride * f, "driver and shaper curves 744..751"},
        {"Tan/DecayTable", l.TanTable, (L::kTanEntries + L::kCurveEntries) * f, "filter cutoff, formants"},
        {"PowerSineTables", l.PowerSineTables, 9 * L::kCurveStride * f, "formant and morph aux oscillators"},
    };
    static const char* const builtInUsers[mv::XDspTables::BuiltInCount] = {
        "osc wave 0 (all main modes), slot 1 (aux osc, operators), registries",
        "osc wave 1, slot 2, registries",
        "osc wave 46 and 2/4, slots 3..35, part wavetables, registries",
        "osc wave 47 and 3/5, slots 36..68, part wavetables, registries",
        "osc wave 48, slots 69..368, part wavetables, registries",
        "osc wave 49, slots 369..624, part wavetables, registries",
        "osc wave 50, slots 625..719, part wavetables, registries",
        "osc wave 252, slots 820..834, part wavetables, registries",
    };
    std::printf("  the shared table set by table, MiB (address / in memory), and its readers:\n");
    double reserved = 0, present = 0;
    auto row = [&](const char* name, const void* data, std::int64_t bytes, const char* users) {
        const double mib = double(bytes) / (1024.0 * 1024.0), in = residentMiB(data, bytes);
        reserved += mib;
        present += in;
        std::printf("    %-20s %8.2f %8.2f  %s\n", name, mib, in, users);
    };
    for (const Row& r : lookup) row(r.name, r.data, r.bytes, r.users);
    for (int k = 0; k < mv::XDspTables::BuiltInCount; ++k) {
        const auto b = mv::XDspTables::BuiltIn(k);
        row(mv::XDspTables::BuiltInName(b), t->BuiltInTable(b).Data, t->BuiltInFloats(b) * f,
            builtInUsers[k]);
    }
    std::printf("    %-20s %8.2f %8.2f  (grain windows: %.2f MiB of the heap, built at the first grain "
                "sample)\n",
                "all of the above", reserved, present, 9.0 * 8193 * 4 / (1024.0 * 1024.0));
    return present;
}

double heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

struct Owned {
    double mib[mv::kMemoryOwners] = {};
    double heapMib[mv::kMemoryOwners] = {};
    double heap = 0, committed = 0;
};

// The engine built into this program (not the installed library: its internals are hidden) opens
// two instances as a host does; each one's memory says what its owners took, the shared table
// set's memory what the tables took, the heap what the rest took.
void breakdown() {
    std::vector<vst::AEffect*> effects;
    std::vector<std::vector<float>> buffers(64, std::vector<float>(256, 0.0f));
    std::vector<float*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    Owned owned[2];
    // The sound editor, as the library installs it when it loads.
    mv::SoundEditorMaker.store(&mv::MakeSoundEditor);
    for (int i = 0; i < 2; ++i) {
        const double heapBefore = heapInUse();
        std::int64_t heapOwnedBefore[mv::kMemoryOwners];
        for (int o = 0; o < mv::kMemoryOwners; ++o) heapOwnedBefore[o] = heapByOwner[o].load();
        auto* e = static_cast<vst::AEffect*>(
            mv::CreatePluginInstance(mv::kProductName, &breakdownHost, &mv::CreateSplash, false));
        if (e == nullptr) {
            std::fprintf(stderr, "instances_bench: the built-in engine did not open\n");
            std::exit(1);
        }
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        e->dispatcher(e, vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
        e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        e->dispatcher(e, vst::effStartProcess, 0, 0, nullptr, 0.0f);
        if (e->numInputs + e->numOutputs > int(pointers.size())) std::exit(1);
        e->processReplacing(e, pointers.data(), pointers.data() + e->numInputs, 256);
        effects.push_back(e);
        auto* synth = dynamic_cast<mv::XSynthesizer*>(static_cast<vst::AudioEffect*>(e->object));
        for (int o = 0; o < mv::kMemoryOwners; ++o)
            owned[i].mib[o] = double(synth->Memory()->OwnedBytes(mv::MemoryOwner(o))) / (1024.0 * 1024.0);
        owned[i].heap = (heapInUse() - heapBefore) / (1024.0 * 1024.0);
        for (int o = 0; o < mv::kMemoryOwners; ++o)
            owned[i].heapMib[o] = double(heapByOwner[o].load() - heapOwnedBefore[o]) / (1024.0 * 1024.0);
        if (auto* pool = dynamic_cast<mv::XPoolWaveMemory*>(synth->Memory()))
            owned[i].committed = double(pool->Pool().Committed()) / (1024.0 * 1024.0);
    }
    const mv::XWaveMemory* shared = mv::SharedTableMemory();
    double tables = 0;
    if (shared != nullptr)
        if (auto* pool = dynamic_cast<const mv::XPoolWaveMemory*>(shared))
            tables = double(pool->Pool().Committed()) / (1024.0 * 1024.0);
    std::printf("Mervalunda's memory by owner, MiB (the engine built into this program, its built-in "
                "default patch):\n  %-16s %17s %17s\n  %-16s %8s %8s %8s %8s\n",
                "", "first", "second", "", "pool", "heap", "pool", "heap");
    for (int o = 0; o < mv::kMemoryOwners; ++o)
        if (o != int(mv::MemoryOwner::Tables))
            std::printf("  %-16s %8.2f %8.2f %8.2f %8.2f\n", mv::MemoryOwnerName(mv::MemoryOwner(o)),
                        owned[0].mib[o], owned[0].heapMib[o], owned[1].mib[o], owned[1].heapMib[o]);
    std::printf("  %-16s %17.2f %17.2f\n", "heap in all", owned[0].heap, owned[1].heap);
    std::printf("  %-16s %17.2f %17.2f\n", "pool committed", owned[0].committed, owned[1].committed);
    const double tablesIn = tableBreakdown();
    std::printf("  shared tables in memory %.2f MiB, of %.2f MiB of the set's address space\n", tablesIn,
                tables);
    std::fflush(stdout);
    for (vst::AEffect* e : effects) {
        e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    }
}

// The parent: the three children one after another, their lines in one table.
void printTable(const std::string& library, int count, bool multi) {
    std::printf("%d instances opened one after another, 48 kHz, 256-frame blocks, one block rendered each "
                "(the first and the last play a note)%s\n",
                count, multi ? "; Mervalunda in the multi mode" : "");
    std::printf("resident MiB    first    second  after 16  after %-3d first ms   later ms\n", count);
    for (const char* child : {"breakdown", "mervalunda", "amsynth"}) {
        os::ChildOptions options;
        options.timeoutSeconds = 1800.0;
        if (std::strcmp(child, "breakdown") == 0) options.environment.push_back({kHeapByOwner, "1"});
        std::vector<std::string> arguments = {"--side", child,     "--library",
                                              library,  "--count", std::to_string(count)};
        if (multi) arguments.push_back("--multi");
        const os::ChildResult r = os::runChild(os::executablePath(), arguments, options);
        std::fputs(r.output.c_str(), stdout);
        if (r.exitCode != 0) std::printf("(%s: ended with %d, signal %d)\n", child, r.exitCode, r.signal);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string library;
    int count = 64;
    std::string side;
    bool multi = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc)
            library = argv[++i];
        else if (std::strcmp(argv[i], "--side") == 0 && i + 1 < argc)
            side = argv[++i];
        else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
            count = std::max(2, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--multi") == 0)
            multi = true;
        else {
            std::fprintf(stderr, "usage: instances_bench [--library FILE] [--count N] [--multi]\n");
            return 2;
        }
    }
    std::random_device random;
    const fs::path scratch = fs::temp_directory_path() / ("mv-instances-" + std::to_string(random()));
    fs::create_directories(scratch);
    setenv("HOME", scratch.c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    fs::create_directories(scratch / "data" / "amsynth");
    // The engine reads its settings from $XDG_DATA_HOME/Mervalunda/Mervalunda.ini when it opens.
    if (multi) {
        fs::create_directories(scratch / "data" / "Mervalunda");
        std::ofstream((scratch / "data" / "Mervalunda" / "Mervalunda.ini").string())
            << "[Engine]\r\nDAWThreading=1\r\n";
    }
    if (library.empty()) {
        const std::string install = std::string("\"") + MV_CMAKE + "\" --install \"" + MV_BINARY_DIR +
                                    "\" --component engine --prefix \"" + (scratch / "vst").string() +
                                    "\" > /dev/null";
        if (std::system(install.c_str()) != 0) {
            std::fprintf(stderr, "instances_bench: %s failed\n", install.c_str());
            return 1;
        }
        library = (scratch / "vst" / "Mervalunda.so").string();
    }
    if (side == "mervalunda" || side == "amsynth")
        measure(side == "amsynth" ? "amsynth" : "Mervalunda", side == "amsynth" ? kAmsynth : library, count);
    else if (side == "breakdown")
        breakdown();
    else
        printTable(library, count, multi);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
