// The part's effects against peers: 10 s of stereo noise at 48 kHz in 256-frame blocks through
// each of our effects and through ZynChorus, ZynEcho, ZynPhaser, ZynReverb, the Dragonfly reverbs
// and LSP art-delay, in CPU seconds of the rendering thread per audio second.
//
// Our effects always run four lanes (the main and the aux stereo pair) and a peer runs one stereo
// pair, so where a peer's work can be set it is set to ours (stages, delay lines, feedback, filters)
// and each row also counts its work in units (chorus taps, delay lines, all-pass sections, reverb
// lines a sample): "per unit" is the CPU per audio second of one unit. Both sides run a second
// before the clock starts, at the same rate, block and floating-point mode. Both sides' settings are
// printed: ours as the rows name them, a peer's as its parameters show them after the set-up.
//
//   effects_bench [--only TEXT]   rows and peers whose name holds TEXT (=TEXT: is TEXT)
// Peers that are not installed are skipped.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/patch/PatchInit.h"
#include "host/audio/TVstHost.h"
#include "platform/os/Cpu.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 256;
constexpr int kSeconds = 10;

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::vector<float> Noise(int frames) {
    std::vector<float> v(size_t(frames) * 2);
    uint32_t s = 1;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = float(int32_t(s)) * 2.3e-10f;
    }
    return v;
}

struct Ours {
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 1024 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    std::unique_ptr<mv::XDspTables> tables;
    mv::XEngineRates rates{kRate, 24000.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    alignas(16) float tempo[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float autoMod[128] = {};

    Ours() {
        mv::InitNoteFrequencies();
        mv::XDspTableSettings settings;
        settings.MaxWindow = 31;
        tables = std::make_unique<mv::XDspTables>(memory, settings, std::string());
        mv::SetPreparationTables(tables.get());
        mv::InstallPatchPreparation();
        mv::InstallEffects();
    }

    // CPU seconds per audio second of the part's chain with the settings set applies.
    double Run(const std::function<void(mv::XPatch&)>& set, const std::vector<float>& noise) {
        mv::XPatch* p = mv::NewPatchRecord();
        mv::SetupPatchRecord(*p, nullptr, mv::XEngineCells{zero, autoMod, nullptr, &rates, tempo}, &memory);
        mv::InitPartPatch(mv::XPartRouting{-1, 0}, *p, true);
        p->Oversample = 0;
        set(*p);
        mv::PreparePatch(*p);
        mv::PrepareRateScaling(*p);
        mv::CreatePatchEffects(*p, true);
        os::MxcsrGuard mxcsr(0x9FC0);
        mv::XFxChain& fx = p->DspSlots.FxChain;
        const int frames = int(kRate) * kSeconds;
        // As the part runs its chain: each effect takes the samples between two control ticks at
        // once, the phaser's sweep first.
        alignas(16) float x[kBlock][4];
        int untilTick = 0;
        auto run = [&](int first, int last) {
            for (int b = first; b + kBlock <= last; b += kBlock) {
                for (int i = 0; i < kBlock; ++i) {
                    x[i][0] = x[i][2] = noise[2 * size_t(b + i)];
                    x[i][1] = x[i][3] = noise[2 * size_t(b + i) + 1];
                }
                for (int from = 0; from < kBlock;) {
                    if (untilTick == 0) {
                        for (int s = 0; s < 4; ++s) fx.Control[s](fx.State[s], p);
                        untilTick = std::max(p->FXControlRate, 0) + 1;
                    }
                    const int n = std::min(kBlock - from, untilTick);
                    if (fx.Sweep) fx.Sweep(fx.SweepState, p, x + from, n);
                    for (int s = 0; s < 4; ++s)
                        if (fx.Run[s]) fx.Run[s](fx.State[s], p, x + from, n);
                    from += n;
                    untilTick -= n;
                }
            }
        };
        // A second before the clock starts, as the peers get: the lines' pages are touched then,
        // not inside the measured time.
        run(0, int(kRate));
        const double start = ThreadSeconds();
        run(0, frames);
        const double cpu = ThreadSeconds() - start;
        mv::ReleasePatchEffects(*p);
        mv::DeletePatchRecord(p);
        return cpu / kSeconds;
    }
};

// A peer parameter by its name: "on"/"off" for switches, else a number the display should show
// (found by bisection over the normalised value; displays rise with it).
struct PeerSetting {
    const char* Name;
    const char* Value;
};

std::string Text(dv::TVstPlugin& p, int32_t opcode, int32_t index) {
    char text[256] = {};
    p.VstDispatch(opcode, index, 0, text);
    return text;
}

void Apply(dv::TVstPlugin& p, const PeerSetting& s) {
    int index = -1;
    for (int i = 0; i < p.numParams() && index < 0; ++i)
        if (Text(p, vst::effGetParamName, i) == s.Name) index = i;
    if (index < 0) {
        std::printf("    (no parameter %s)\n", s.Name);
        return;
    }
    if (!std::strcmp(s.Value, "on") || !std::strcmp(s.Value, "off")) {
        p.SetParameter(index, std::strcmp(s.Value, "on") ? 0.0f : 1.0f);
        return;
    }
    const double want = std::atof(s.Value);
    float lo = 0.0f, hi = 1.0f;
    for (int k = 0; k < 40; ++k) {
        const float mid = 0.5f * (lo + hi);
        p.SetParameter(index, mid);
        (std::atof(Text(p, vst::effGetParamDisplay, index).c_str()) < want ? lo : hi) = mid;
    }
    p.SetParameter(index, hi);
}

void PrintSettings(dv::TVstPlugin& p) {
    std::string line = "   ";
    for (int i = 0; i < p.numParams(); ++i) {
        std::string item = " " + Text(p, vst::effGetParamName, i) + "=" + Text(p, vst::effGetParamDisplay, i);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (line.size() + item.size() > 110) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += item;
    }
    std::printf("%s\n", line.c_str());
}

// A peer VST 2 effect after its settings, or a negative value when it cannot be loaded. The
// settings are printed after the run (a plug-in may settle a value at its first block).
double Peer(const char* file, const std::vector<PeerSetting>& settings, bool showAll,
            const std::vector<float>& noise) {
    try {
        dv::TVstHost host;
        dv::TVstPlugin& p = host.VstPlugins(0);
        host.SetBlockSize(kBlock);
        host.VstTimeInfo.SetSampleRate(kRate);
        p.LoadPluginDll(file);
        p.SetActive(true);
        for (const PeerSetting& s : settings) Apply(p, s);
        std::vector<float> in(4 * kBlock), out(4 * kBlock);
        float* ins[2] = {in.data(), in.data() + 2 * kBlock};
        float* outs[2] = {out.data(), out.data() + 2 * kBlock};
        // The same floating-point mode as ours; a second before the clock starts, in which a
        // plug-in takes its settings in (some apply them over their first blocks).
        os::MxcsrGuard mxcsr(0x9FC0);
        const int frames = int(kRate) * kSeconds;
        auto run = [&](int from, int to) {
            for (int n = from; n + kBlock <= to; n += kBlock) {
                for (int i = 0; i < kBlock; ++i) {
                    ins[0][i] = noise[2 * size_t(n + i)];
                    ins[1][i] = noise[2 * size_t(n + i) + 1];
                }
                p.ProcessReplacing(ins, outs, kBlock);
            }
        };
        run(0, int(kRate));
        const double start = ThreadSeconds();
        run(0, frames);
        const double cpu = (ThreadSeconds() - start) / kSeconds;
        if (showAll) {
            PrintSettings(p);
        } else {
            std::string line = "   ";
            for (const PeerSetting& s : settings)
                for (int i = 0; i < p.numParams(); ++i)
                    if (Text(p, vst::effGetParamName, i) == s.Name)
                        line += " " + std::string(s.Name) + "=" + Text(p, vst::effGetParamDisplay, i);
            std::printf("%s (the rest as the plug-in starts)\n", line.c_str());
        }
        return cpu;
    } catch (...) {
        return -1.0;
    }
}

template <size_t N, class T>
void Set(T (&v)[N], T x) {
    for (T& f : v) f = x;
}

void NoEffects(mv::XPatch& p) {
    Set(p.ChorusWet, 0.0f), Set(p.DelayWet, 0.0f), Set(p.PhaserWet, 0.0f), Set(p.ReverbWet, 0.0f);
}

// Our reverb with the counts of a Freeverb network (eight combs and four all-passes a side).
void FreeverbCounts(mv::XPatch& p) {
    NoEffects(p), Set(p.ReverbWet, 0.5f), Set(p.TimeverbWet, 0.0f);
    p.ReverbEarlyCombLines = 0;
    p.ReverbCombLines = 8;
    p.ReverbAllPassLines = 4;
}

struct Row {
    const char* Name;
    const char* Settings;
    double Units; // work units a sample
    std::function<void(mv::XPatch&)> Set;
};

struct PeerRow {
    const char* Name;
    const char* File;
    const char* Kind; // the row of ours it compares with
    double Units;     // 0: not counted
    std::vector<PeerSetting> Settings;
    bool ShowAll = true;
};

} // namespace

int main(int argc, char** argv) {
    const char* only = argc > 2 && !std::strcmp(argv[1], "--only") ? argv[2] : "";
    // "=NAME" picks the row or peer of that exact name ("delay" alone, not "matrix delay").
    auto chosen = [&](const char* name) {
        return only[0] == '=' ? !std::strcmp(name, only + 1) : std::strstr(name, only) != nullptr;
    };
    const std::vector<float> noise = Noise(int(kRate) * kSeconds);
    // Other work on the machine shows in the figures: the load beside them.
    double load[3] = {};
    if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    Ours ours;
    const Row rows[] = {
        {"chorus", "8 taps (4 a side), 2 table LFOs a tap, all-pass reads, feedback 0, damping", 8,
         [](mv::XPatch& p) { NoEffects(p), Set(p.ChorusWet, 0.5f); }},
        {"delay",
         "4 lines (2 stereo delays) of 1 s, times .36 .24 .25 .25 s, feedback .5 .5 0 0, in/out filters", 4,
         [](mv::XPatch& p) { NoEffects(p), Set(p.DelayWet, 0.5f); }},
        {"matrix delay", "the delay, feedback mixed across the 4 lines", 4,
         [](mv::XPatch& p) { NoEffects(p), Set(p.DelayWet, 0.5f), p.MatrixDelay = 1; }},
        {"phaser 6 stages", "4 lanes x 2 chains x 6 first-order all-passes, LFO, feedback, filters", 48,
         [](mv::XPatch& p) { NoEffects(p), Set(p.PhaserWet, 0.5f), p.PhaserStages = 6; }},
        {"phaser 12 stages", "4 lanes x 2 chains x 12 all-passes", 96,
         [](mv::XPatch& p) { NoEffects(p), Set(p.PhaserWet, 0.5f), p.PhaserStages = 12; }},
        {"phaser 16 stages", "4 lanes x 2 chains x 16 all-passes", 128,
         [](mv::XPatch& p) { NoEffects(p), Set(p.PhaserWet, 0.5f), p.PhaserStages = 16; }},
        {"reverb", "4 lanes x (1 early + 5 modulated comb + 6 all-pass lines)", 48,
         [](mv::XPatch& p) { NoEffects(p), Set(p.ReverbWet, 0.5f), Set(p.TimeverbWet, 0.0f); }},
        {"reverb 8 combs 4 all-passes", "4 lanes x (8 modulated comb + 4 all-pass lines), no early line", 48,
         FreeverbCounts},
        {"reverb with Timeverb", "the reverb and the 8-line tank with 8 diffusors", 64,
         [](mv::XPatch& p) { NoEffects(p), Set(p.ReverbWet, 0.5f), Set(p.TimeverbWet, 1.0f); }},
        {"whole chain", "all four, the Timeverb on", 0,
         [](mv::XPatch& p) {
             Set(p.ChorusWet, 0.5f), Set(p.DelayWet, 0.5f), Set(p.PhaserWet, 0.5f), Set(p.ReverbWet, 0.5f);
             Set(p.TimeverbWet, 1.0f);
         }},
    };
    std::printf("%-28s %11s %11s  %s\n", "effect", "CPU s / s", "per unit", "settings (units a sample)");
    std::vector<double> own(std::size(rows), -1.0);
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (!chosen(rows[i].Name)) continue;
        own[i] = ours.Run(rows[i].Set, noise);
        const double unit = rows[i].Units > 0 ? own[i] / rows[i].Units : 0.0;
        std::printf("%-28s %11.5f %11.7f  %s (%g)\n", rows[i].Name, own[i], unit, rows[i].Settings,
                    rows[i].Units);
    }
    auto rowOf = [&](const char* name) {
        for (size_t i = 0; i < std::size(rows); ++i)
            if (!std::strcmp(rows[i].Name, name)) return i;
        return size_t(0);
    };
    // Zyn's phaser runs two all-passes a stage in each channel; its reverb 8 combs and 4 all-passes.
    const std::vector<PeerRow> peers = {
        {"ZynChorus", "/usr/lib/vst/ZynChorus.so", "chorus", 2, {}},
        {"ZynEcho", "/usr/lib/vst/ZynEcho.so", "delay", 2, {{"Feedback", "64"}}},
        {"LSP art-delay 2 delays",
         "/usr/lib/vst/lsp-plugins/art-delay-stereo.so",
         "delay",
         4,
         {{"on0", "on"},
          {"dadd0", "0.36"},
          {"fbe0", "on"},
          {"fbg0", "-6"},
          {"on1", "on"},
          {"dadd1", "0.25"},
          {"fbe1", "on"},
          {"fbg1", "-6"}},
         false},
        {"LSP art-delay 2 delays, eq",
         "/usr/lib/vst/lsp-plugins/art-delay-stereo.so",
         "delay",
         4,
         {{"on0", "on"},
          {"dadd0", "0.36"},
          {"eq0", "on"},
          {"lc0", "on"},
          {"hc0", "on"},
          {"fbe0", "on"},
          {"fbg0", "-6"},
          {"on1", "on"},
          {"dadd1", "0.25"},
          {"eq1", "on"},
          {"lc1", "on"},
          {"hc1", "on"},
          {"fbe1", "on"},
          {"fbg1", "-6"}},
         false},
        {"ZynPhaser 6 stages", "/usr/lib/vst/ZynPhaser.so", "phaser 6 stages", 24, {{"Stages", "6"}}},
        {"ZynPhaser 12 stages", "/usr/lib/vst/ZynPhaser.so", "phaser 12 stages", 48, {{"Stages", "12"}}},
        {"ZynReverb", "/usr/lib/vst/ZynReverb.so", "reverb 8 combs 4 all-passes", 24, {}},
        {"Dragonfly Room", "/usr/lib/lxvst/DragonflyRoomReverb-vst.so", "reverb", 0, {}},
        {"Dragonfly Hall", "/usr/lib/lxvst/DragonflyHallReverb-vst.so", "reverb", 0, {}},
        {"Dragonfly Plate", "/usr/lib/lxvst/DragonflyPlateReverb-vst.so", "reverb", 0, {}},
        {"Dragonfly Early", "/usr/lib/lxvst/DragonflyEarlyReflections-vst.so", "reverb", 0, {}},
    };
    std::printf("\n%-28s %11s %11s %12s %12s\n", "peer", "CPU s / s", "per unit", "peer / ours",
                "unit / unit");
    for (const PeerRow& r : peers) {
        if (!chosen(r.Name)) continue;
        const size_t k = rowOf(r.Kind);
        std::printf("%s (units a sample %g; against %s):\n", r.Name, r.Units, rows[k].Name);
        const double t = Peer(r.File, r.Settings, r.ShowAll, noise);
        if (t < 0.0) {
            std::printf("%-28s %11s\n", r.Name, "not loaded");
            continue;
        }
        const double unit = r.Units > 0 ? t / r.Units : 0.0;
        std::printf("%-28s %11.5f %11.7f", r.Name, t, unit);
        if (own[k] > 0.0) {
            std::printf(" %12.2f", t / own[k]);
            if (unit > 0.0 && rows[k].Units > 0) std::printf(" %12.2f", unit / (own[k] / rows[k].Units));
        }
        std::printf("\n");
    }
    return 0;
}
