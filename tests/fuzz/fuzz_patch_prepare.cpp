// Patch preparation: whatever a patch's sound parameters hold, preparing it, binding voices to it,
// creating its effects and optimizing it stay inside every table and record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzPart.h"
#include "common/CommonUnit.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchOptimizer.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patch/XWaveMemory.h"

namespace {

struct Setup : mv::fuzz::FuzzPart {
    mv::XVoice voice{};

    Setup() : FuzzPart([] {}, 44100.0f) {}
};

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
    mv::InitPartPatch(mv::XPartRouting{-1, 0}, p, false);
    // Every seven bytes write one value: a field of the sound parameters (two bytes), an element of
    // it (one byte) and the 32 bits to store; the first four bytes also give the sample rate.
    const auto fields = mv::SoundParameterFields();
    auto* bytes = reinterpret_cast<std::uint8_t*>(&p);
    for (std::size_t i = 0; i + 7 <= size; i += 7) {
        const mv::XPatchField& f =
            fields[(std::size_t(data[i]) | std::size_t(data[i + 1]) << 8) % fields.size()];
        const std::uint32_t element = data[i + 2] % f.Count;
        std::memcpy(bytes + f.Offset + 4 * element, data + i + 3, 4);
    }
    if (size >= 4) {
        float rate;
        std::memcpy(&rate, data, 4);
        s.rates.SampleRate = std::fabs(rate) < 1.0e7f ? std::fabs(rate) : 44100.0f;
    }
    mv::PreparePatch(p);
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::CreatePatchEffects(p, false);
    mv::InitVoice(s.voice, &p);
    mv::OptimizePatch(p);
    mv::PreparePatch(p);
    mv::BindVoiceModulation(&s.voice, &p, nullptr);
    return 0;
}
