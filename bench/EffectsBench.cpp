// The part's effects against peers: 10 s of stereo noise at 48 kHz in 256-frame blocks through
// each of our effects (chorus, delay, matrix delay, phaser at 6 and 16 stages, reverb, reverb with
// the Timeverb, the whole chain) and through ZynChorus, ZynEcho, ZynPhaser, ZynReverb, the
// Dragonfly reverbs and LSP art-delay; CPU seconds of the rendering thread per audio second, and
// each one's ratio to our effect of its kind. Peers that are not installed are skipped.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XEffects.h"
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
        int tick = 0;
        const double start = ThreadSeconds();
        for (int n = 0; n < frames; ++n) {
            if (tick-- == 0) {
                for (int s = 0; s < 4; ++s) fx.Control[s](fx.State[s], p);
                tick = p->FXControlRate;
            }
            float* x = p->Render.FxSample;
            x[0] = x[2] = noise[2 * size_t(n)];
            x[1] = x[3] = noise[2 * size_t(n) + 1];
            for (int s = 0; s < 4; ++s) fx.Process[s](fx.State[s], p);
        }
        const double cpu = ThreadSeconds() - start;
        mv::ReleasePatchEffects(*p);
        mv::DeletePatchRecord(p);
        return cpu / kSeconds;
    }
};

// A peer VST 2 effect, or a negative value when it cannot be loaded.
double Peer(const char* file, const std::vector<float>& noise) {
    try {
        dv::TVstHost host;
        dv::TVstPlugin& p = host.VstPlugins(0);
        host.SetBlockSize(kBlock);
        host.VstTimeInfo.SetSampleRate(kRate);
        p.LoadPluginDll(file);
        p.SetActive(true);
        std::vector<float> in(4 * kBlock), out(4 * kBlock);
        float* ins[2] = {in.data(), in.data() + 2 * kBlock};
        float* outs[2] = {out.data(), out.data() + 2 * kBlock};
        const int frames = int(kRate) * kSeconds;
        const double start = ThreadSeconds();
        for (int n = 0; n + kBlock <= frames; n += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                ins[0][i] = noise[2 * size_t(n + i)];
                ins[1][i] = noise[2 * size_t(n + i) + 1];
            }
            p.ProcessReplacing(ins, outs, kBlock);
        }
        return (ThreadSeconds() - start) / kSeconds;
    } catch (...) {
        return -1.0;
    }
}

template <size_t N>
void Wet(float (&v)[N], float x) {
    for (float& f : v) f = x;
}

} // namespace

int main() {
    const std::vector<float> noise = Noise(int(kRate) * kSeconds);
    Ours ours;
    struct Row {
        const char* Name;
        std::function<void(mv::XPatch&)> Set;
    };
    auto none = [](mv::XPatch& p) {
        Wet(p.ChorusWet, 0.0f), Wet(p.DelayWet, 0.0f), Wet(p.PhaserWet, 0.0f), Wet(p.ReverbWet, 0.0f);
    };
    const Row rows[] = {
        {"chorus", [&](mv::XPatch& p) { none(p), Wet(p.ChorusWet, 0.5f); }},
        {"delay", [&](mv::XPatch& p) { none(p), Wet(p.DelayWet, 0.5f); }},
        {"matrix delay", [&](mv::XPatch& p) { none(p), Wet(p.DelayWet, 0.5f), p.MatrixDelay = 1; }},
        {"phaser 6 stages", [&](mv::XPatch& p) { none(p), Wet(p.PhaserWet, 0.5f), p.PhaserStages = 6; }},
        {"phaser 16 stages", [&](mv::XPatch& p) { none(p), Wet(p.PhaserWet, 0.5f), p.PhaserStages = 16; }},
        {"reverb", [&](mv::XPatch& p) { none(p), Wet(p.ReverbWet, 0.5f), Wet(p.TimeverbWet, 0.0f); }},
        {"reverb with Timeverb",
         [&](mv::XPatch& p) { none(p), Wet(p.ReverbWet, 0.5f), Wet(p.TimeverbWet, 1.0f); }},
        {"whole chain",
         [&](mv::XPatch& p) {
             Wet(p.ChorusWet, 0.5f), Wet(p.DelayWet, 0.5f), Wet(p.PhaserWet, 0.5f), Wet(p.ReverbWet, 0.5f);
             Wet(p.TimeverbWet, 1.0f);
         }},
    };
    std::printf("%-24s %12s\n", "effect", "CPU s / s");
    double own[8] = {};
    for (size_t i = 0; i < std::size(rows); ++i) {
        own[i] = ours.Run(rows[i].Set, noise);
        std::printf("%-24s %12.5f\n", rows[i].Name, own[i]);
    }
    struct PeerRow {
        const char* Name;
        const char* File;
        int Kind; // the row of ours it compares with
    };
    const PeerRow peers[] = {
        {"ZynChorus", "/usr/lib/vst/ZynChorus.so", 0},
        {"ZynEcho", "/usr/lib/vst/ZynEcho.so", 1},
        {"LSP art-delay stereo", "/usr/lib/vst/lsp-plugins/art-delay-stereo.so", 1},
        {"ZynPhaser", "/usr/lib/vst/ZynPhaser.so", 3},
        {"ZynReverb", "/usr/lib/vst/ZynReverb.so", 5},
        {"Dragonfly Room", "/usr/lib/lxvst/DragonflyRoomReverb-vst.so", 5},
        {"Dragonfly Hall", "/usr/lib/lxvst/DragonflyHallReverb-vst.so", 5},
        {"Dragonfly Plate", "/usr/lib/lxvst/DragonflyPlateReverb-vst.so", 5},
        {"Dragonfly Early", "/usr/lib/lxvst/DragonflyEarlyReflections-vst.so", 5},
    };
    std::printf("\n%-24s %12s %14s\n", "peer", "CPU s / s", "peer / ours");
    for (const PeerRow& r : peers) {
        const double t = Peer(r.File, noise);
        if (t < 0.0)
            std::printf("%-24s %12s\n", r.Name, "not loaded");
        else
            std::printf("%-24s %12.5f %14.2f  (vs %s)\n", r.Name, t, t / own[r.Kind], rows[r.Kind].Name);
    }
    return 0;
}
