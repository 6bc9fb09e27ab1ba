#include "engine/dsp/voice/XVoice.h"

#include <cstring>

#include "common/CommonUnit.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/XPatch.h"

namespace mv {

void TakeVoiceLock(XVoice& v, XVoiceLock by) {
    for (;;) {
        while (v.Lock.load(std::memory_order_relaxed) != VoiceLockFree) SpinPause();
        uint8_t expected = VoiceLockFree;
        if (v.Lock.compare_exchange_weak(expected, by, std::memory_order_seq_cst,
                                         std::memory_order_relaxed)) {
            // The holder finds the states the part's kept pack moved on to.
            if (XPatch* kept = v.KeptIn) kept->Render.KeptWriteBack(*kept, &v);
            return;
        }
    }
}

void EnsureVoiceLaneBuffers(XVoice& v, const XPatch& owner) {
    for (int l = 0; l < 4; ++l) {
        int32_t floats = TruncToInt(owner.Voicing.CombBufferLength[l]);
        if (floats <= 0) continue;
        // A voice lent by a part with shorter combs gets a buffer that fits its new part.
        if (v.LaneBuffer[l] && v.LaneBufferFloats[l] >= floats) continue;
        FreeBlock(v.LaneBlock[l]);
        v.LaneBuffer[l] = static_cast<float*>(AlignedAlloc(v.LaneBlock[l], size_t(floats) * 4 + 16));
        v.LaneBufferFloats[l] = v.LaneBuffer[l] ? floats : 0;
    }
}

void ReleaseVoiceLaneBuffers(XVoice& v) {
    for (int l = 0; l < 4; ++l) {
        FreeBlock(v.LaneBlock[l]);
        v.LaneBuffer[l] = nullptr;
        v.LaneBufferFloats[l] = 0;
    }
}

void InitVoice(XVoice& v, XPatch* owner) {
    if (owner && owner->CombMode) EnsureVoiceLaneBuffers(v, *owner);
    ClearVoice(v, owner);
}

void ClearVoice(XVoice& v, XPatch* owner) {
    // The comb lines too: what they hold would sound into the next note.
    for (int l = 0; l < 4; ++l)
        if (v.LaneBuffer[l]) std::memset(v.LaneBuffer[l], 0, size_t(v.LaneBufferFloats[l]) * sizeof(float));
    std::memset(static_cast<void*>(&v), 0, offsetof(XVoice, Owner));
    if (owner) TouchVoices(owner->Render);
    v.Lock.store(VoiceLockFree);
    v.Owner = owner;
    SetVoiceState(v, kStageFree);
    v.HeldNote = kNoHeldNote;
    v.Sign = 1.0f;
    // Until the modulation is bound the level reads 1.0 and the pressure 0.
    v.VolumeSource = UnityCell();
    v.PolyPressureSource = FallbackCell();
    if (!owner) return;
    VoiceModules().SeedVoice(&v, owner, owner->Globals);
    VoiceModules().BindVoiceModulation(&v, owner, owner->Globals);
}

} // namespace mv
