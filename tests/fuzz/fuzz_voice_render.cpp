// A note rendered through a voice whatever its patch and its modulation inputs hold: preparing the
// patch, starting the note and running the control stages, the oscillators, the mixer stage and
// the kernel never leave a table or a record, and every oscillator table base stays on a level of
// its lane's table.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xmmintrin.h>

#include "FuzzVoiceSetup.h"
#include "common/CommonUnit.h"
#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patch/XWaveMemory.h"
#include "platform/simd/Lanes.h"

namespace {

// A base is good when it starts a level of the lane's table (or is 0 without a table set).
bool OnALevel(int64_t base, const void* data, int64_t levels, int64_t size) {
    const int64_t offset = base - mv::GatherBaseOf(data);
    return offset >= 0 && offset % (size + 1) == 0 && offset / (size + 1) < std::max<int64_t>(levels, 1);
}

void CheckBases(mv::XVoice& v, mv::XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        const mv::XWaveSource src = mv::ResolveOscillatorWave(p, p.OscWaveform[l], false);
        if (src.Table && src.Channel == 0) {
            const mv::XWaveTable& t = *src.Table;
            const int64_t levels = int64_t(std::max(t.Count, 1)) * (std::max(t.Last, t.First) - t.First + 1);
            for (const int32_t* b : {v.Bind.OscTableBase, v.Bind.OscPreviousBase})
                if (!OnALevel(b[l], t.Data, levels, t.Size)) std::abort();
        }
        // The aux base is the control routine's: only a routine that sets it reads through it.
        if (p.DspSlots.AuxOscControl != mv::AuxOscSawWaveControl) continue;
        const mv::XSlotSource aux = mv::ResolveSlotWave(p, p.AuxOscWaveform[l], p.AuxOscOvertone[l], false);
        if (aux.Channel == 0 && !OnALevel(v.AuxOsc.TableBase[l], aux.Data, aux.HighLevel + 1,
                                          int64_t(1) << std::clamp(aux.Log2Size, 0, 13)))
            std::abort();
    }
    // Every operator frame base starts a frame of the operator's wave (0 without a table set).
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            const mv::XSlotSource op = mv::ResolveSlotWave(p, p.OPWaveform[g][l], p.OPOvertone[g][l], false);
            if (op.Channel != 0 || p.DspSlots.OpControl == mv::EmptyVoiceRoutine) continue;
            const int64_t size = int64_t(1) << std::clamp(op.Log2Size, 0, 13);
            if (v.Op.Group[g].FrameBase[l] != 0 &&
                !OnALevel(v.Op.Group[g].FrameBase[l], op.Data, std::max(op.HighLevel, 0) + 1, size))
                std::abort();
        }
}

// Built before the first input (the tables take seconds under the sanitizers), so the run's
// time goes to inputs; released at exit.
mv::fuzz::VoiceSetup& Shared() {
    static mv::fuzz::VoiceSetup s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mv::fuzz::VoiceSetup& s = Shared();
    mv::XPatch& p = *s.patch;
    mv::XVoice& v = *s.voice;
    mv::InitPartPatch(mv::XPartRouting{-1, 0}, p, false);
    // Seven bytes per edit. Top bit of the first byte clear: a field of the sound parameters (two
    // bytes), an element of it (one byte) and the 32 bits to store. Set: a modulation input of the
    // voice, by destination id (two bytes), and its 32 bits after the note starts.
    const auto fields = mv::SoundParameterFields();
    auto* bytes = reinterpret_cast<std::uint8_t*>(&p);
    for (std::size_t i = 0; i + 7 <= size; i += 7) {
        if (data[i] & 0x80) continue;
        const mv::XPatchField& f =
            fields[(std::size_t(data[i]) | std::size_t(data[i + 1]) << 8) % fields.size()];
        std::memcpy(bytes + f.Offset + 4 * (data[i + 2] % f.Count), data + i + 3, 4);
    }
    if (size >= 4) {
        float rate;
        std::memcpy(&rate, data, 4);
        s.rates.SampleRate = std::fabs(rate) < 2.0e5f ? std::max(std::fabs(rate), 8000.0f) : 44100.0f;
    }
    mv::PreparePatch(p);
    mv::PrepareSampleRates(p);
    mv::PrepareRateScaling(p);
    mv::InitVoice(v, &p);
    mv::VoiceNoteOn(v, size > 4 ? data[4] & 127 : 60, size > 5 ? data[5] & 127 : 100);
    mv::SetVoiceState(v, 0);

    const mv::ParameterOffsetTables& ids = mv::PreparationIds();
    for (std::size_t i = 0; i + 7 <= size; i += 7) {
        if (!(data[i] & 0x80)) continue;
        const int32_t id = 1 + int32_t((std::size_t(data[i] & 0x7F) << 8 | data[i + 1]) % mv::kFxInModDest);
        std::memcpy(ids.ResolveModDest(&v, p, id), data + i + 3, 4);
    }

    const unsigned mxcsr = _mm_getcsr();
    _mm_setcsr(0x9FC0); // the render threads' flush-to-zero, every exception masked
    mv::F4 sums[4];
    const int steps = mv::RenderSteps(p.Oversample);
    for (int frame = 0; frame < 64; ++frame) {
        for (mv::F4& x : sums) x = mv::F4::Zero();
        if (frame % 16 == 0) {
            // The control stages of the oscillators, as a control tick runs them.
            _mm_store_ps(v.PitchOffset, _mm_set1_ps(v.Pitch));
            p.DspSlots.OscControl(&v, &p, nullptr);
            p.DspSlots.AuxOscControl(&v, &p, nullptr);
            p.DspSlots.OpControl(&v, &p, nullptr);
            CheckBases(v, p);
        }
        mv::VoiceFrame(v, p, nullptr, sums, steps, nullptr);
    }
    CheckBases(v, p);
    _mm_setcsr(mxcsr);
    return 0;
}
