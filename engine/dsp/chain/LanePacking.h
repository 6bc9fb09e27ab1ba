#pragma once
// Lane packing for the packed forms: the bits of any lane vector, and a record's fields gathered
// lane by lane from several voices' first lanes and handed back to them.
#include <type_traits>

#include "platform/simd/Lanes.h"

namespace mv::chain {

// The bits of a lane vector of any kind, and back.
[[gnu::always_inline]] inline F4 BitsOf(F4 x) {
    return x;
}
[[gnu::always_inline]] inline F4 BitsOf(M4 x) {
    return x.v;
}
[[gnu::always_inline]] inline F4 BitsOf(I4 x) {
    return AsFloat(x);
}
template <class T>
[[gnu::always_inline]] inline T FromBits(F4 x) {
    if constexpr (std::is_same_v<T, I4>)
        return AsInt(x);
    else
        return T(x.v);
}

// Packs one field: lane n from the first lane of voice n.
template <class Voice>
[[gnu::always_inline]] inline auto FirstLanesOf(Voice& packed, Voice* const (&s)[4]) {
    return [&packed, &s](auto field) {
        auto& out = field(packed);
        using T = std::remove_reference_t<decltype(out)>;
        out = FromBits<T>(FirstLanes(BitsOf(field(*s[0])), BitsOf(field(*s[1])), BitsOf(field(*s[2])),
                                     BitsOf(field(*s[3]))));
    };
}

// Lane n of every field the run's plain form reads (Voice::Read) from the first lane of voice n;
// a field the part alone sets (Voice::Shared) holds the first voice's lane 0 in every lane, which
// is every voice's.
template <class Voice>
[[gnu::always_inline]] inline void PackFirstLanes(Voice& packed, Voice* const (&s)[4]) {
    Voice::Read(FirstLanesOf(packed, s));
    Voice::Shared([&](auto field) {
        auto& out = field(packed);
        using T = std::remove_reference_t<decltype(out)>;
        out = FromBits<T>(Broadcast0(BitsOf(field(*s[0]))));
    });
}

// Each of the `n` voices' first lane of the states the plain form moves (Voice::Moved) back from its
// lane of the pack.
template <class Voice>
[[gnu::always_inline]] inline void UnpackFirstLanes(const Voice& packed, Voice* const (&s)[4], int n) {
    Voice::Moved([&](auto field) {
        const F4 x = BitsOf(field(const_cast<Voice&>(packed)));
        auto put = [&](Voice& v, F4 lane) {
            auto& to = field(v);
            using T = std::remove_reference_t<decltype(to)>;
            to = FromBits<T>(WithLane0(BitsOf(to), lane));
        };
        put(*s[0], x);
        put(*s[1], Shuffle<1, 0, 0, 0>(x));
        if (n > 2) put(*s[2], Shuffle<2, 0, 0, 0>(x));
        if (n > 3) put(*s[3], Shuffle<3, 0, 0, 0>(x));
    });
}

} // namespace mv::chain
