// Random operator patches rendered through the operator slots: every OperatorMode (and values
// that select none), every FOPMode, any key and velocity, any value (NaN and infinities
// included) in the operator keys and the operators' modulation inputs. With the output levels
// finite, every operator and the sums stay finite and bounded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>
#include <xmmintrin.h>

#include "FuzzVoiceSetup.h"
#include "common/CommonUnit.h"
#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patch/XWaveMemory.h"

namespace {

constexpr int32_t kModes[] = {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x22,
                              0x32, 0x13, 0x14, 0x24, 0x34, 0x05, -1};

// The operators' modulation destinations (ranges of ids, inclusive); the carrier inputs, which
// scale the sums as OPCarrier does, stay out.
constexpr int32_t kDestinations[][2] = {{719, 792}, {809, 816}, {1006, 1013}, {1182, 1213}, {1218, 1225}};

struct Setup : mv::fuzz::VoiceSetup {
    std::vector<mv::XPatchField> fields; // the operator keys
    std::vector<int32_t> destinations;

    Setup() {
        for (const mv::XPatchField& f : mv::SoundParameterFields()) {
            const std::string_view name = f.Name;
            if (name.starts_with("OP") || name.starts_with("FOP")) fields.push_back(f);
        }
        for (const auto& r : kDestinations)
            for (int32_t id = r[0]; id <= r[1]; ++id) destinations.push_back(id);
    }
};

float Finite(float x, float limit) {
    return std::isfinite(x) ? std::clamp(x, -limit, limit) : 0.0f;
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
    if (size < 4) return 0;
    mv::XPatch& p = *s.patch;
    mv::XVoice& v = *s.voice;
    mv::InitPartPatch(mv::XPartRouting{-1, 0}, p, false);
    p.OperatorMode = kModes[data[0] % std::size(kModes)];
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l)
            p.FOPMode[g][l] = int32_t(data[1] >> (g * 4 + l) & 1) * (data[2] % 21) - 1;
    // Seven bytes per edit: top bit of the first byte clear, an operator key (two bytes), an
    // element (one byte) and 32 bits; set, a modulation input of the operators and its 32 bits.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&p);
    for (std::size_t i = 4; i + 7 <= size; i += 7) {
        if (data[i] & 0x80) continue;
        const mv::XPatchField& f = s.fields[(std::size_t(data[i]) << 8 | data[i + 1]) % s.fields.size()];
        std::memcpy(bytes + f.Offset + 4 * (data[i + 2] % f.Count), data + i + 3, 4);
    }
    // The output levels and the interpolation weight (which scales the step between two wave
    // points) stay finite: the bound below is theirs.
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            p.OPLeveler[g][l] = Finite(p.OPLeveler[g][l], 8.0f);
            p.OPLoweler[g][l] = Finite(p.OPLoweler[g][l], 8.0f);
            p.OPCarrier[g][l] = Finite(p.OPCarrier[g][l], 8.0f);
            p.OPInterpolate[g][l] = Finite(p.OPInterpolate[g][l], 8.0f);
        }
    mv::PreparePatch(p);
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::InitVoice(v, &p);
    mv::VoiceNoteOn(v, data[3] & 127, data[3] & 128 ? 127 : 1);
    mv::SetVoiceState(v, 0);

    const mv::ParameterOffsetTables& ids = mv::PreparationIds();
    for (std::size_t i = 4; i + 7 <= size; i += 7) {
        if (!(data[i] & 0x80)) continue;
        const int32_t id =
            s.destinations[(std::size_t(data[i] & 0x7F) << 8 | data[i + 1]) % s.destinations.size()];
        std::memcpy(ids.ResolveModDest(&v, p, id), data + i + 3, 4);
    }

    const unsigned mxcsr = _mm_getcsr();
    _mm_setcsr(0x9FC0); // the render threads' flush-to-zero, every exception masked
    // Every operator at most its clamp times the largest wave point and the widest interpolation
    // step; eight carriers of weight 8.
    constexpr float kOperatorBound = 8.0f * 4.0f * (1.0f + 2.0f * 8.0f);
    constexpr float kSumBound = 8.0f * 8.0f * kOperatorBound;
    for (int step = 0; step < 512; ++step) {
        if (step % 16 == 0) {
            _mm_store_ps(v.PitchOffset, _mm_set1_ps(v.Pitch));
            p.DspSlots.OpEnvelopes(&v, &p, nullptr);
            p.DspSlots.OpControl(&v, &p, nullptr);
        }
        p.DspSlots.OpRender(&v, &p, nullptr);
        for (const mv::XOpGroup& o : v.Op.Group)
            for (float x : o.Output.Lanes)
                if (!(std::fabs(x) <= kOperatorBound)) std::abort();
        for (const float* sum : {v.Op.Operators, v.Op.SumLow, v.Op.SumHigh})
            for (int l = 0; l < 4; ++l)
                if (!(std::fabs(sum[l]) <= kSumBound)) std::abort();
    }
    _mm_setcsr(mxcsr);
    return 0;
}
