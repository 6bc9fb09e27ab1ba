// Page 6, Reverb/FX: the tap tables of both reverbs' line networks (16 lines each: tap and output
// levels in views 0 and 1, the stereo taps in view 2) with their base lengths, and the Timeverb
// stage's delay and diffusor taps (column 2) and outputs (column 6) in view 1.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

#define F(name) int32_t(offsetof(XPatch, name))

constexpr int16_t kValue = 4; // the next line's value

constexpr XPageRow Tap(const char* caption, int32_t field, double limit, double def = 0.5) {
    return Slider(caption, field, false)
        .Every(kValue)
        .Range(0, 1)
        .Limits(-limit, limit)
        .Def(def)
        .OnChange(H::ReverbTapLevelsChanged);
}
// A tap's length factor on one channel: a length the network takes as it is built, as the taps'.
constexpr XPageRow Stereo(const char* caption, int32_t field) {
    return Slider(caption, field, false)
        .Every(kValue)
        .Range(0, 1)
        .Def(0.5)
        .Extra()
        .OnChange(H::ReverbTapLevelsChanged);
}
constexpr XPageRow Base(const char* caption, int32_t field) {
    return Slider(caption, field, false).Range(1, 8).Def(2).OnChange(H::ReverbNetworkChanged);
}
// A Timeverb row of lines 1..8 (first = 1) or 9..16 (first = 9, the field's value n - 8).
constexpr XPageRow Timeverb(const char* caption, int32_t field, int first, double lo, double hi, double limLo,
                            double limHi) {
    return Slider(caption, field - (first - 1) * 4, false)
        .Every(kValue)
        .Range(lo, hi)
        .Limits(limLo, limHi)
        .InitialDefault()
        .AltOnly();
}

// The four columns of a reverb; aux the field prefix, timeverb1 and timeverb2 the Timeverb rows
// column 2 (Reverb #1) or column 2 of Reverb #2 (the page's column 6) shows in view 1.
#define MV_REVERB_TAPS(n, aux, timeverb1, timeverb2, interpolate)                                            \
    Step(S::Column), Section("Reverb #" #n).Wide({.W = 4, .Px = 12}), Mark(0, true), Repeat(16),             \
        Tap("EarlyTap{n}", F(aux##ReverbEarlyCombTap), 1).Main(),                                            \
        Tap("EarlyOut{n}", F(aux##ReverbEarlyCombOut), 8).AltOnly(),                                         \
        Stereo("EarlyTapL{n}", F(aux##ReverbEarlyCombTapL)), Step(S::EndRepeat),                             \
        Base("EarlyBase", F(aux##ReverbEarlyCombBase)), Step(S::Column), ToMark(0, {}), Repeat(8),           \
        Tap("DelayTap{n}", F(aux##ReverbCombTap), 1).Main(), timeverb1,                                      \
        Stereo("EarlyTapR{n}", F(aux##ReverbEarlyCombTapR)), Step(S::EndRepeat), Repeat(8, 2),               \
        Tap("DelayTap{n}", F(aux##ReverbCombTap), 1).Main(), timeverb2,                                      \
        Stereo("EarlyTapR{n}", F(aux##ReverbEarlyCombTapR)), Step(S::EndRepeat),                             \
        Base("DelayBase", F(aux##ReverbCombBase)), Step(S::Column), ToMark(0, {}), Repeat(16),               \
        Tap("DelayOut{n}", F(aux##ReverbCombOut), 8).Main(),                                                 \
        Tap("FilterTapOut{n}", F(aux##ReverbAllPassTapOut), 8, 1).AltOnly(),                                 \
        Stereo("DelayTapL{n}", F(aux##ReverbCombTapL)), Step(S::EndRepeat),                                  \
        Base("FilterBase", F(aux##ReverbAllPassBase)), Step(S::Column), ToMark(0, {}), Repeat(16),           \
        Tap("FilterTap{n}", F(aux##ReverbAllPassTap), 1).Main(),                                             \
        Tap("FilterOut{n}", F(aux##ReverbAllPassOut), 8).AltOnly(),                                          \
        Stereo("DelayTapR{n}", F(aux##ReverbCombTapR)), Step(S::EndRepeat),                                  \
        Slider("Interpolate", F(ReverbInterpolate) + interpolate, false)                                     \
            .Range(0, 1)                                                                                     \
            .Limits(-8, 8)                                                                                   \
            .Def(1)                                                                                          \
            .OnChange(H::ReverbModulationChanged)

constexpr XPageRow kRows[] = {
    Columns(1, 2),
    MV_REVERB_TAPS(1, , Timeverb("AuxDelay{n}", F(TimeverbDelayTap), 1, 0, 0.5, 0, 1),
                   Timeverb("AuxDiffusor{n-8}", F(TimeverbDiffusorTap), 9, 0, 0.1, 0, 1), 0),
    Columns(5, 2),
    MV_REVERB_TAPS(2, Aux, Timeverb("AuxOutputL{n}", F(TimeverbOutputL), 1, -1, 1, -8, 8),
                   Timeverb("AuxOutputR{n-8}", F(TimeverbOutputR), 9, -1, 1, -8, 8), 8),
    Step(S::Merge),
};

#undef MV_REVERB_TAPS
#undef F

} // namespace

std::span<const XPageRow> ReverbFxRows() {
    return kRows;
}

} // namespace mv
