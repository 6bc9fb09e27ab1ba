// Host automation at real time beside busy loops: the engine library, loaded as a DAW loads it,
// holds a three-note chord while one parameter of each hook family moves on a ramp before every
// block (each effect's wet level, a filter's cutoff, an oscillator's detune, a matrix amount, the
// voices' modulation rate, a comb's feedback) and structural moves step, one value a block (an
// oscillator mode, wave selections with a contour and a generator wave, a matrix row's routing).
// The patch is the shipped default with the comb on. Blocks are paced to the wall clock on a SCHED_FIFO
// thread (when the system allows) pinned to two processors, and BUSY threads spin on the same two. A block of
// the chord whose peak is below -80 dB is silent: a dropout a listener hears. A first second sets the ramps'
// starting values (the effects switch on and take their lines). Per block size, per run: the silent blocks of
// that second (switch-on); then, over the ramp, the silent blocks, the longest run of them, the first one's
// block, and blocks over budget (the render took longer than the block lasts).
//
// usage: paced_automation_bench [SECONDS per run, default 10] [--runs N, default 3]
// [--busy N, default 6] [--blocks 64,256]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/PacedClock.h"
#include "platform/os/Thread.h"
#include "tests/support/PatchText.h"
#include "tools/vsthost/PluginHost.h"

namespace {

using paced::Now;
using paced::SleepUntil;

constexpr double kRate = 48000.0;
constexpr int kFifoPriority = 70;
constexpr uint64_t kTwoProcessors = 0x3;
constexpr float kSilentPeak = 1e-4f;

const char* const kRamped[] = {"Delay1.Wet",    "Reverb1.Wet",     "Chorus.Wet",  "Phaser1.Wet",
                               "Phaser1.Dry",   "FilterB1.Cutoff", "Osc1.Detune", "ModMatrix1.Amount",
                               "Voice.ModRate", "Comb1.Feedback"};

// Structural moves, one value a block: an oscillator mode, wave selections (the second
// oscillator, muted in the patch, steps through a contour and a generator wave, which the preparation draws
// or builds), a matrix row's routing. A value is normalised, or a wave's caption, found once through the
// parameter's display.
struct Stepped {
    const char* Name;
    std::vector<float> Values;
    std::vector<const char*> Captions = {};
};
const Stepped kStepped[] = {
    {"Osc.OscMode", {0.05f, 0.02f, 0.45f, 0.1f}},
    {"Osc1.Waveform", {0.01f, 0.0f, 0.001f, 0.03f}},
    {"Osc2.Waveform", {}, {"Contour 00", "Generator1", "Contour 01", "Generator2"}},
    {"ModMatrix1.Source", {0.001f, 0.01f}},
    {"ModMatrix1.Destination", {0.1f, 0.03f, 0.594f}},
};

// The patch every run plays: the shipped default (its second oscillator muted) with the comb on,
// which every preparation then finds with its lines to size.
const char* const kPatchKeys[] = {"[Modules]", "CombMode=1"};

struct RunResult {
    bool Ok = false, Fifo = false;
    int64_t Blocks = 0, Silent = 0, LongestSilent = 0, Over = 0, FirstSilent = -1, SilentSwitchingOn = 0;
    std::string Error;
};

// The registry's parameter numbers by name (the host's automation lanes find them the same way).
std::vector<int32_t> FindParameters(vsthost::PluginHost& host, vst::AEffect* e,
                                    const std::vector<const char*>& names, std::string& missing) {
    std::vector<int32_t> found;
    for (const char* name : names) {
        int32_t index = -1;
        for (int32_t i = 129; i < e->numParams && index < 0; ++i) {
            char text[256] = {};
            host.dispatch(vst::effGetParamName, i, 0, text);
            if (std::strcmp(text, name) == 0) index = i;
        }
        if (index < 0) missing += std::string(missing.empty() ? "" : ", ") + name;
        found.push_back(index);
    }
    return found;
}

// The value that shows caption (as a host finds an item: setting values, each taken in a block,
// and reading the display back), or -1.
template <class Block>
float ValueShowing(vsthost::PluginHost& host, vst::AEffect* e, int32_t index, const char* caption,
                   Block block) {
    constexpr int kSteps = 4096;
    for (int k = 0; k <= kSteps; ++k) {
        const float v = float(k) / float(kSteps);
        e->setParameter(e, index, v);
        block();
        char text[256] = {};
        host.dispatch(vst::effGetParamDisplay, index, 0, text);
        if (std::strcmp(text, caption) == 0) return v;
    }
    return -1.0f;
}

// Each stepped move's values, captions found; empty with error set when one is not there.
template <class Block>
std::vector<std::vector<float>> SteppedValues(vsthost::PluginHost& host, vst::AEffect* e,
                                              const std::vector<int32_t>& params, Block block,
                                              std::string& error) {
    std::vector<std::vector<float>> values;
    for (size_t k = 0; k < std::size(kStepped); ++k) {
        values.push_back(kStepped[k].Values);
        for (const char* caption : kStepped[k].Captions) {
            const float v = ValueShowing(host, e, params[k], caption, block);
            if (v < 0.0f) {
                error = std::string("no value of ") + kStepped[k].Name + " shows " + caption;
                return {};
            }
            values.back().push_back(v);
        }
    }
    return values;
}

RunResult Run(const std::string& library, int32_t block, double seconds) {
    RunResult r;
    vsthost::PluginHost host;
    if (!host.load(library, r.Error)) return r;
    host.setup(kRate, block, vsthost::SetupOrder::OpenFirst);
    vst::AEffect* e = host.effect();
    if (e == nullptr || e->processReplacing == nullptr) {
        r.Error = "cannot process with replacing";
        return r;
    }
    std::string missing;
    const std::vector<int32_t> params =
        FindParameters(host, e, {std::begin(kRamped), std::end(kRamped)}, missing);
    std::vector<const char*> steppedNames;
    for (const Stepped& m : kStepped) steppedNames.push_back(m.Name);
    const std::vector<int32_t> stepped = FindParameters(host, e, steppedNames, missing);
    if (!missing.empty()) {
        r.Error = "no parameter " + missing;
        return r;
    }
    std::vector<float> bases;
    for (const int32_t p : params) bases.push_back(std::clamp(e->getParameter(e, p), 0.3f, 0.7f));
    std::vector<std::vector<float>> in(size_t(std::max(e->numInputs, 0)), std::vector<float>(size_t(block)));
    std::vector<std::vector<float>> out(size_t(std::max(e->numOutputs, 0)),
                                        std::vector<float>(size_t(block)));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());
    // Found once, in the first run (every run's instance lists the same items).
    static std::vector<std::vector<float>> found;
    if (found.empty())
        found = SteppedValues(
            host, e, stepped,
            [&] {
                // Two blocks: a set the first one leaves queued is in the cell after the second.
                for (int k = 0; k < 2; ++k) e->processReplacing(e, inPtr.data(), outPtr.data(), block);
            },
            r.Error);
    const std::vector<std::vector<float>>& steps = found;
    if (steps.empty()) return r;
    const auto step = [&](int64_t b) {
        for (size_t k = 0; k < stepped.size(); ++k)
            e->setParameter(e, stepped[k], steps[k][size_t(b) % steps[k].size()]);
    };
    vst::VstMidiEvent notes[3]{};
    std::vector<char> list(sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * 3, 0);
    auto* head = reinterpret_cast<vst::VstEvents*>(list.data());
    head->numEvents = 3;
    for (int k = 0; k < 3; ++k) {
        notes[k].type = vst::kVstMidiType;
        notes[k].byteSize = sizeof(vst::VstMidiEvent) - 8;
        notes[k].midiData[0] = char(0x90);
        notes[k].midiData[1] = char(48 + 4 * k);
        notes[k].midiData[2] = char(100);
        head->events[k] = reinterpret_cast<vst::VstEvent*>(&notes[k]);
    }
    const auto peak = [&] {
        float m = 0.0f;
        for (size_t c = 0; c < std::min<size_t>(2, out.size()); ++c)
            for (const float x : out[c]) m = std::max(m, std::fabs(x));
        return m;
    };
    const auto blockNs = int64_t(double(block) * 1e9 / kRate);
    os::setCurrentThreadAffinity(kTwoProcessors);
    r.Fifo = os::setCurrentThreadRealtime(kFifoPriority);
    e->dispatcher(e, vst::effProcessEvents, 0, 0, head, 0.0f);
    const auto blocksPerSecond = int64_t(kRate / double(block));
    const auto total = int64_t(seconds * double(blocksPerSecond));
    // The first second sets every parameter where its ramp starts, switching the effects on (their
    // lines are taken then): counted apart, the ramp follows.
    int64_t next = Now();
    bool heard = false;
    for (int64_t b = 0; b < blocksPerSecond; ++b) {
        SleepUntil(next);
        for (size_t k = 0; k < params.size(); ++k) e->setParameter(e, params[k], bases[k]);
        step(0);
        e->processReplacing(e, inPtr.data(), outPtr.data(), block);
        next += blockNs;
        const bool sounds = peak() > kSilentPeak;
        if (heard && !sounds) ++r.SilentSwitchingOn;
        heard = heard || sounds;
    }
    int64_t run = 0;
    for (int64_t b = 0; b < total; ++b) {
        SleepUntil(next);
        const int64_t began = Now();
        const float ramp = 0.05f * float((b % 8) - 4) / 4.0f;
        for (size_t k = 0; k < params.size(); ++k) e->setParameter(e, params[k], bases[k] + ramp);
        step(b);
        e->processReplacing(e, inPtr.data(), outPtr.data(), block);
        if (Now() - began > blockNs) ++r.Over;
        next += blockNs;
        const bool sounds = peak() > kSilentPeak;
        heard = heard || sounds; // the chord's first block may fall after the latency
        if (!heard) continue;
        ++r.Blocks;
        if (sounds) {
            run = 0;
            continue;
        }
        if (r.Silent++ == 0) r.FirstSilent = r.Blocks - 1;
        r.LongestSilent = std::max(r.LongestSilent, ++run);
    }
    os::setCurrentThreadRealtime(0);
    r.Ok = heard;
    if (!heard) r.Error = "the chord never sounded";
    return r;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    int runs = 3, busy = 6;
    std::vector<int32_t> blocks{64, 256};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--busy" && i + 1 < argc)
            busy = std::atoi(argv[++i]);
        else if (a == "--blocks" && i + 1 < argc) {
            blocks.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) blocks.push_back(std::atoi(item.c_str()));
        } else if (std::atof(a.c_str()) > 0.0)
            seconds = std::atof(a.c_str());
        else {
            std::fprintf(stderr,
                         "usage: paced_automation_bench [SECONDS] [--runs N] [--busy N] [--blocks 64,256]\n");
            return 2;
        }
    }
    // A private data folder: the engine's settings ("Automation" declares the editor's parameters to
    // the host) and logs go there, not to the user's.
    std::random_device random;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mv-automation-" + std::to_string(random()));
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "data" / "Mervalunda");
    std::ofstream((home / "data" / "Mervalunda" / "Mervalunda.ini").string())
        << "[Engine]\r\n[Editor]\r\nAutomation=1\r\n[Editor.DAW]\r\nAutomation=1\r\n";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // A private copy of the library, whose default patch is the one the runs play.
    const std::filesystem::path copy = home / "engine";
    std::filesystem::create_directories(copy / "MervalundaPatches");
    std::filesystem::copy_file(MV_ENGINE_LIBRARY, copy / "Mervalunda.so");
    std::string keys;
    for (const char* line : kPatchKeys) keys += std::string(line) + "\r\n";
    std::ifstream shipped(std::filesystem::path(MV_SHIPPED_PATCHES) / "MervalundaPatches" / "Mervalunda.zq",
                          std::ios::binary);
    const std::string base((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    std::ofstream((copy / "MervalundaPatches" / "Mervalunda.zq").string(), std::ios::binary)
        << mvtest::MergedPatch(base, keys);
    const std::string library = (copy / "Mervalunda.so").string();

    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
    for (int k = 0; k < busy; ++k)
        loops.emplace_back([&stop] {
            os::setCurrentThreadAffinity(kTwoProcessors);
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    std::printf("%d busy loops on processors 0-1, %.0f s per run\n", busy, seconds);
    std::printf("%6s %4s %5s %9s %8s %7s %8s %6s %5s\n", "block", "run", "fifo", "switch-on", "blocks",
                "silent", "longest", "first", "over");
    int failed = 0;
    for (const int32_t block : blocks)
        for (int run = 1; run <= runs; ++run) {
            const RunResult r = Run(library, block, seconds);
            if (!r.Ok) {
                std::printf("%6d %4d  %s\n", block, run, r.Error.c_str());
                ++failed;
                continue;
            }
            std::printf("%6d %4d %5s %9lld %8lld %7lld %8lld %6lld %5lld\n", block, run,
                        r.Fifo ? "yes" : "no", (long long)r.SilentSwitchingOn, (long long)r.Blocks,
                        (long long)r.Silent, (long long)r.LongestSilent, (long long)r.FirstSilent,
                        (long long)r.Over);
        }
    stop.store(true);
    for (std::thread& t : loops) t.join();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return failed == 0 ? 0 : 1;
}
