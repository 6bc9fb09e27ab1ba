// The part's effects: whatever a file, a chunk or a host can set (each value held to its field's
// limits, as those paths hold it; fields without limits take NaN, huge, zero and negative times,
// counts past 16), at any rate and effect oversampling, created, reset and rendered, their output
// stays finite and every line access inside its line.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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
#include "engine/patch/XPatchFields.h"
#include "engine/patch/XPatchLimits.h"
#include "platform/os/Cpu.h"

namespace {

bool Has(std::string_view name, std::string_view part) {
    return name.find(part) != std::string_view::npos;
}

// The effect settings, and whether each one is a plain gain (a gain is not held by the effects:
// its values stay moderate so the output can stay finite).
struct Field {
    const mv::XPatchField* Info;
    bool Gain;
};

std::vector<Field> EffectFields() {
    std::vector<Field> out;
    for (const mv::XPatchField& f : mv::SoundParameterFields()) {
        const std::string_view n = f.Name;
        if (!(Has(n, "Chorus") || Has(n, "Delay") || Has(n, "Phaser") || Has(n, "Reverb") ||
              Has(n, "Timeverb")) ||
            Has(n, "FM") || (Has(n, "Comb") && !Has(n, "Reverb")))
            continue;
        bool gain = false;
        for (std::string_view g : {"Wet", "Dry", "Level", "Mix", "Input", "Gain", "Output", "Pass", "Thru",
                                   "Routing", "Out", "Cross", "Width", "Pan", "Late", "Mod"})
            gain =
                gain || (Has(n, g) && !Has(n, "CrossFeedback") && !Has(n, "Flanger") && !Has(n, "ReverbMod"));
        out.push_back({&f, gain});
    }
    return out;
}

constexpr float kHostile[16] = {NAN,  1e30f, -1e30f, 0.0f,  -1.0f, -0.5f,  0.25f, 0.5f,
                                1.0f, 2.0f,  3.0f,   16.0f, 17.0f, 1e-30f, 5.0f,  0.999f};
constexpr float kGains[8] = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 0.25f, -0.3f, 1.5f};
constexpr float kRates[8] = {22050.0f,  44100.0f, 48000.0f, 96000.0f,
                             192000.0f, 32000.0f, 88200.0f, 176400.0f};
constexpr int32_t kOversample[4] = {0, 1, 8, 10};

struct Setup {
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 256 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    // The lines come from the heap: sizes vary from run to run, and a pool keeps every size it gave.
    mv::XHeapWaveMemory lines;
    std::unique_ptr<mv::XDspTables> tables;
    mv::XPatch* patch = mv::NewPatchRecord();
    mv::XEngineRates rates{44100.0f, 22050.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    alignas(16) float tempo[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float autoMod[128] = {};
    std::vector<Field> fields;

    Setup() {
        mv::InitNoteFrequencies();
        mv::XDspTableSettings settings;
        settings.MaxWindow = 31;
        tables = std::make_unique<mv::XDspTables>(memory, settings, std::string());
        mv::SetPreparationTables(tables.get());
        mv::InstallPatchPreparation();
        mv::InstallEffects();
        mv::SetupPatchRecord(*patch, nullptr, mv::XEngineCells{zero, autoMod, nullptr, &rates, tempo},
                             &lines);
        mv::InitPartPatch(mv::XPartRouting{-1, 0}, *patch, true);
        fields = EffectFields();
    }
};

void Render(mv::XPatch& p, int frames, uint32_t& noise) {
    os::MxcsrGuard mxcsr(0x9FC0);
    mv::XFxChain& fx = p.DspSlots.FxChain;
    for (int n = 0; n < frames; ++n) {
        if (n % 32 == 0)
            for (int s = 0; s < 4; ++s) fx.Control[s](fx.State[s], &p);
        for (float& x : p.Render.FxSample) {
            noise = noise * 1664525u + 1013904223u;
            x = float(int32_t(noise)) * 4.6e-10f;
        }
        for (int s = 0; s < 4; ++s) fx.Process[s](fx.State[s], &p);
        for (float x : p.Render.FxSample)
            if (!std::isfinite(x)) std::abort();
    }
}

// Built before the first input (the tables take seconds under the sanitizers), so the run's
// time goes to inputs; released at exit.
Setup& Shared() {
    static Setup s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& s = Shared();
    mv::XPatch& p = *s.patch;
    if (size < 2) return 0;
    mv::InitPartPatch(mv::XPartRouting{-1, 0}, p, false);
    s.rates.SampleRate = kRates[data[0] & 7];
    p.Oversample = kOversample[data[0] >> 3 & 3];
    p.FXControlRate = 1 + (data[1] & 63);
    // Every effect on, so that every routine runs.
    for (int l = 0; l < 4; ++l) {
        p.ChorusWet[l] = p.DelayWet[l] = p.PhaserWet[l] = p.ReverbWet[l] = 0.5f;
        p.TimeverbWet[l] = 1.0f;
    }
    // Then four bytes per setting: the field (two bytes), its element and the value's choice.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&p);
    for (std::size_t i = 2; i + 4 <= size; i += 4) {
        const Field& f = s.fields[(std::size_t(data[i]) | std::size_t(data[i + 1]) << 8) % s.fields.size()];
        const std::uint32_t element = data[i + 2] % f.Info->Count;
        const std::uint8_t v = data[i + 3];
        std::uint8_t* at = bytes + f.Info->Offset + 4 * element;
        if (f.Info->Kind != mv::XFieldKind::Float) {
            const int32_t values[8] = {0, 1, -1, 16, 17, 1000, -100, 4};
            std::memcpy(at, &values[v & 7], 4);
        } else {
            const float x = f.Gain ? kGains[v & 7] : kHostile[v & 15];
            std::memcpy(at, &x, 4);
        }
        mv::HoldPatchCell(p, at);
    }
    mv::PreparePatch(p);
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::CreatePatchEffects(p, true);
    uint32_t noise = 12345;
    Render(p, 256, noise);
    // The editor's resets and rebuilds (the reverb's keeps the lines that are long enough), and a
    // rate change, between renders.
    p.Chorus->AllocBuffers();
    p.Delay->AllocBuffers();
    p.Reverb->BuildNetwork();
    p.Reverb->UpdateTimeverb();
    p.Phaser->Reset();
    Render(p, 128, noise);
    s.rates.SampleRate = kRates[(data[0] + 3) & 7];
    mv::PrepareRateChange(p);
    Render(p, 128, noise);
    mv::ReleasePatchEffects(p);
    return 0;
}
