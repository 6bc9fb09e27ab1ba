#pragma once
// Up to four voices packed one a lane: lane l of a vector holds lane 0 of voice l. The oscillators'
// packed run forms (XGeneratorPackedRun) and packed control ticks read their keys and states so
// where nothing hears the voices' later lanes, and one pass renders or ticks four voices. Lanes past
// the count repeat the first voice; what they compute is dropped.
#include <cstdint>
#include <type_traits>

#include "common/RelaxedCells.h"
#include "engine/dsp/voice/XVoice.h"
#include "platform/simd/Lanes.h"

namespace mv::osc {

struct VoicePack {
    XVoice* const* Voices;
    int N; // 1..4

    XVoice& operator[](int l) const { return *Voices[l < N ? l : 0]; }

    // Lane 0 of a four-lane voice field (`get` gives its address) from each voice.
    template <class Get>
    [[gnu::always_inline]] F4 Lanes(Get get) const {
        return FirstLanes(F4::Load(get((*this)[0])), F4::Load(get((*this)[1])), F4::Load(get((*this)[2])),
                          F4::Load(get((*this)[3])));
    }
    template <class Get>
    [[gnu::always_inline]] I4 IntLanes(Get get) const {
        const auto at = [&](int l) { return AsFloat(I4::Load(get((*this)[l]))); };
        return AsInt(FirstLanes(at(0), at(1), at(2), at(3)));
    }

    // Lane l back to lane 0 of voice l; the voices' other lanes keep what they hold.
    template <class Get>
    [[gnu::always_inline]] void Put(F4 x, Get get) const {
        Scatter(x, get);
    }
    template <class Get>
    [[gnu::always_inline]] void PutInt(I4 x, Get get) const {
        Scatter(x, get);
    }

private:
    // Through the field's own element type: an integer lane is copied as an integer, whatever
    // float it would spell.
    template <class V, class Get>
    [[gnu::always_inline]] void Scatter(V x, Get get) const {
        using T = std::remove_pointer_t<decltype(get(*Voices[0]))>;
        alignas(16) T lanes[4];
        x.Store(lanes);
        for (int l = 0; l < N; ++l) get(*Voices[l])[0] = lanes[l];
    }
};

// A patch cell's lane 0 in every lane, read relaxed: the editor and the host store cells while
// voices play.
inline F4 LaneZeroCell(const float* cells) {
    return F4(LoadRelaxed(cells[0]));
}
inline I4 LaneZeroIntCell(const int32_t* cells) {
    return I4(LoadRelaxed(cells[0]));
}
// A key's effective value for the pack: the patch's lane-0 value plus each voice's modulation.
template <class Get>
[[gnu::always_inline]] inline F4 PackedEffective(const VoicePack& pack, const float* key, Get mod) {
    return LaneZeroCell(key) + pack.Lanes(mod);
}

} // namespace mv::osc
