#pragma once
// What the oscillators' packed control ticks share: lane 0 of up to four voices gathered into one
// vector (lane n the first lane of voice n) and scattered back, the patch's lane-0 values in every
// lane, and whether nothing hears a module's lanes past the first.
#include <cstdint>
#include <type_traits>

#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv::osc {

// Up to four voices, one a lane; lanes past `n` repeat the first voice (their results are dropped).
struct PackedVoices {
    XVoice* v[4];
    int n;
    PackedVoices(XVoice* const* voices, int count) : n(count) {
        for (int i = 0; i < 4; ++i) v[i] = voices[i < count ? i : 0];
    }

    // Lane 0 of a voice field from each voice.
    template <class Get>
    [[gnu::always_inline]] F4 First(Get get) const {
        return F4(get(*v[0])[0], get(*v[1])[0], get(*v[2])[0], get(*v[3])[0]);
    }
    template <class Get>
    [[gnu::always_inline]] I4 FirstInt(Get get) const {
        return I4(int32_t(get(*v[0])[0]), int32_t(get(*v[1])[0]), int32_t(get(*v[2])[0]),
                  int32_t(get(*v[3])[0]));
    }
    // Lane i back to lane 0 of voice i.
    template <class T, class Get>
    [[gnu::always_inline]] void ToFirst(T x, Get get) const {
        alignas(16) std::remove_reference_t<decltype(get(*v[0])[0])> lanes[4];
        x.Store(lanes);
        for (int i = 0; i < n; ++i) get(*v[i])[0] = lanes[i];
    }
};

// The patch's and the preparation's lane-0 values in every lane.
inline F4 Cell0(const float* cells) {
    return Broadcast0(LoadLanesRelaxed(cells));
}
inline I4 IntCell0(const int32_t* cells) {
    return I4(LoadRelaxed(cells[0]));
}
inline F4 Derived0(const float* lanes) {
    return F4(lanes[0]);
}
inline I4 IntDerived0(const int32_t* lanes) {
    return I4(lanes[0]);
}

// Whether nothing hears an oscillator's lanes past the first whatever its control step leaves
// there: `mute` (the module's mixer mute) mutes them and no other stage takes them (ring
// modulation, operators, mixer modes, sync to or from them) - the patch's part, the same for every
// voice of a group - nor does a source read the voice's generator states (FM inputs and matrix
// sources mark kReadsRunState when bound).
inline bool PatchLeavesLaterLanesUnheard(const XPatch& p, const int32_t* mute) {
    const XPatchDerived& d = p.Derived;
    const I4 m = LoadLanesRelaxed(mute);
    return (M4(m == I4::Zero()).Lanes() & 0xE) == 0xE && LoadRelaxed(p.RingModMode) == 0 &&
           LoadRelaxed(p.OperatorMode) == 0 && LoadRelaxed(p.MixerMode) == 0 && !d.OscSyncUsed &&
           !d.AuxOscSyncUsed;
}
inline bool VoiceLeavesLaterLanesUnheard(const XVoice& v) {
    return (v.Bind.ReadMarks & kReadsRunState) == 0;
}

// A control step's group form: `packed` on the voices whose later lanes nothing hears (one
// vector, two or more of them), `own` on each of the others.
template <void (*Own)(XVoice*, XPatch*, XSynthGlobals*), void (*Packed)(XVoice* const*, int, XPatch*)>
inline void GroupTick(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals,
                      const int32_t* mute) {
    XVoice* packed[4];
    int n = 0;
    const bool patchFits = count > 1 && PatchLeavesLaterLanesUnheard(*patch, mute);
    for (int32_t i = 0; i < count; ++i) {
        if (patchFits && n < 4 && VoiceLeavesLaterLanesUnheard(*voices[i]))
            packed[n++] = voices[i];
        else
            Own(voices[i], patch, globals);
    }
    if (n == 1) Own(packed[0], patch, globals);
    if (n > 1) Packed(packed, n, patch);
}

} // namespace mv::osc
