#pragma once
// What the four effects share: the lane shuffles of the effect signal (lanes 1-2 the main pair,
// 3-4 the aux pair), the modulation cells by effect destination id, the one-pole filters, the
// phase wrap of the effect LFOs and the per-lane reads of delay lines.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <atomic>

#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/tables/XorShiftSkip.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/patch/GatherOrigin.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv::fx {

static_assert(sizeof(XFxModCells) == (kFxModDestCount + 1) * sizeof(float));

// Left and right exchanged within each pair; the two pairs exchanged.
inline F4 PairSwap(F4 x) {
    return Shuffle<1, 0, 3, 2>(x);
}
inline F4 HalfSwap(F4 x) {
    return Shuffle<2, 3, 0, 1>(x);
}

// The effect modulation cell of a destination id (1..217).
inline float Cell(const XPatch& p, int id) {
    return reinterpret_cast<const float*>(&p.FxMod)[id];
}
// [cell a, cell a, cell b, cell b]: one cell per effect half.
inline F4 CellPair(const XPatch& p, int a, int b) {
    return F4(Cell(p, a), Cell(p, a), Cell(p, b), Cell(p, b));
}
inline F4 CellLanes(const XPatch& p, int a, int b, int c, int d) {
    return F4(Cell(p, a), Cell(p, b), Cell(p, c), Cell(p, d));
}
inline F4 Zero() {
    return F4::Zero();
}
inline F4 Load(const float (&v)[4]) {
    return F4::Load(v);
}

// (clamp(x * scale, 0, 1))^2: the coefficient of an effect's one-pole filters.
inline F4 FilterCoefficient(F4 setting, F4 scale) {
    const F4 c = Clamp(setting * scale, 0.0f, 1.0f);
    return c * c;
}
// (1 - p) / 2, (1 + p) / 2 per pair, held to -1..1.
inline F4 PanGains(F4 pan) {
    const F4 sign(-1.0f, 1.0f, -1.0f, 1.0f);
    return Clamp((F4(1.0f) + sign * pan) * 0.5f, -1.0f, 1.0f);
}

// The fraction of a phase with its integer part cut toward zero; lanes that are not finite, or so
// large that they hold no fraction, give 0.
inline F4 WrapPhase(F4 x) {
    const M4 small = Abs(x) < F4(8388608.0f); // false for NaN and infinities
    return (x - ToFloat(TruncToInt(x & small))) & small;
}

// A value in [lo, hi]; NaN gives lo.
inline float Hold(float x, float lo, float hi) {
    return x > lo ? (x < hi ? x : hi) : lo;
}
// A length in seconds that is not finite or negative is 0.
inline float Seconds(float x) {
    return std::isfinite(x) && x > 0.0f ? x : 0.0f;
}

// Positions k >= -n of lines of n floats wrapped into 0..n - 1, per lane.
inline I4 WrapBelow(I4 k, I4 n) {
    return k + (n & (k < I4::Zero()));
}
// Write positions one on, back to 0 at the end of their lines of n floats.
inline I4 NextWrite(I4 w, I4 n) {
    const I4 v = w + I4(1);
    return v & (v < n);
}

// Lane k of v into lines[k] at position at[k].
inline void Scatter(float* const (&lines)[4], I4 at, F4 v) {
    alignas(16) int32_t i[4];
    alignas(16) float x[4];
    at.Store(i);
    v.Store(x);
    for (int l = 0; l < 4; ++l) lines[l][i[l]] = x[l];
}

// The two neighbouring floats from lines[k] + offset[k] per lane: lo the first of each, hi the
// second.
template <class P>
[[gnu::always_inline]] inline void GatherPairsAt(const P (&lines)[4], I4 offset, F4& lo, F4& hi) {
    alignas(16) std::int32_t at[4];
    offset.Store(at);
    const float* const pairs[4] = {lines[0] + at[0], lines[1] + at[1], lines[2] + at[2], lines[3] + at[3]};
    GatherPairs(pairs, lo, hi);
}

// Lane k of v into lines[k] at position at[k]; a lane that writes position 0 also writes its copy
// after the line's end, at n[k].
[[gnu::always_inline]] inline void ScatterWithCopy(float* const (&lines)[4], I4 at, I4 n, F4 v) {
    alignas(16) int32_t i[4], end[4];
    at.Store(i);
    alignas(16) float x[4];
    n.Store(end);
    v.Store(x);
    for (int l = 0; l < 4; ++l) {
        lines[l][i[l]] = x[l];
        if (i[l] == 0) lines[l][end[l]] = x[l];
    }
}

// n steps of xorshift32 (13, 17, 5) per lane from x, none for n <= 0: a few one by one, more by the
// powers of the step's matrix.
inline I4 XorShiftAhead(I4 x, int32_t n) {
    if (n <= 32) {
        for (int32_t k = 0; k < n; ++k) x = XorShift32(x);
        return x;
    }
    alignas(16) uint32_t lanes[4];
    x.Store(lanes);
    for (uint32_t& v : lanes) v = XorShiftJump(v, n);
    return I4::Load(lanes);
}

// LFO shape reads, one per lane: |phase| x scale held to 0..size, linear between the two
// neighbours where the lane's mask is set. Every lane needs a table: BindShape gives an empty
// shape a flat pair read at position 0.
inline F4 ReadShapes(const float* const (&tables)[4], F4 scale, I4 mask, F4 size, F4 phase) {
    // Max then Min as Hold: a NaN product gives 0.
    const F4 u = Min(Max(Abs(phase) * scale, F4::Zero()), size);
    const I4 i = TruncToInt(u);
    const F4 f = AsFloat(AsInt(u - ToFloat(i)) & mask);
    F4 a, b;
    GatherPairsAt(tables, i, a, b);
    return a + (b - a) * f;
}

// The wet end two effects share: output band filters, DC filter, then the wet signal
// direct and crossed, panned, plus the dry input. Its states stay in locals across a run and go
// back to the effect's record at its end.
struct WetOutput {
    F4 lowCoef, highCoef, dcCoef, wetDirect, wetCross, panGain, dry;
    F4 low, high, dc;

    template <class State>
    WetOutput(const State& s, const float (&dcCoefficient)[4])
        : lowCoef(Load(s.OutLowCoef)), highCoef(Load(s.OutHighCoef)), dcCoef(Load(dcCoefficient)),
          wetDirect(Load(s.WetDirect)), wetCross(Load(s.WetCross)), panGain(Load(s.PanGain)),
          dry(Load(s.Dry)), low(Load(s.OutLowState)), high(Load(s.OutHighState)), dc(Load(s.DCState)) {}

    F4 operator()(F4 y, F4 inputMix) {
        low = low + (y - low) * lowCoef;
        const F4 band = low - high;
        high = high + band * highCoef;
        const F4 wet = band - dc;
        dc = dc + wet * dcCoef;
        return (wet * wetDirect + PairSwap(wet * wetCross)) * panGain + inputMix * dry;
    }

    template <class State>
    void Store(State& s) const {
        low.Store(s.OutLowState);
        high.Store(s.OutHighState);
        dc.Store(s.DCState);
    }
};

// An effect's tail ends where its lines and states fall below this (-300 dB, the part's own floor):
// one-pole states stop decaying under flush-to-zero far above zero, and a loop through them would
// keep its lines busy for ever.
inline constexpr float kTailFloor = 1e-15f;
inline constexpr int32_t kQuietCap = 1 << 30;

// A line write, taken to zero below the floor; `heard` collects the lanes that write more.
inline F4 Heard(F4 v, M4& heard) {
    const M4 m = Abs(v) >= F4(kTailFloor);
    heard = heard | m;
    return v & m;
}
// The count of samples in a row whose line writes were all zero: a line of n samples is clear
// once it reaches n.
inline void CountQuiet(int32_t& run, M4 heard) {
    run = heard.Any() ? 0 : run + (run < kQuietCap);
}
// The signal states of an effect (four lanes each) at the end of its tail: all zero already
// (Clear), all below the floor and now zeroed (Settled), or some still sounding (Loud).
inline XFxQuiet SettleStates(float* const* states, int count) {
    M4 loud = M4::None(), any = M4::None();
    for (int k = 0; k < count; ++k) {
        const F4 v = F4::Load(states[k]);
        loud = loud | (Abs(v) >= F4(kTailFloor));
        any = any | (v != F4::Zero());
    }
    if (loud.Any()) return XFxQuiet::Loud;
    if (!any.Any()) return XFxQuiet::Clear;
    for (int k = 0; k < count; ++k) F4::Zero().Store(states[k]);
    return XFxQuiet::Settled;
}

// The rate the part's effect chain runs at (samples per second). A host may set any rate; the
// effects' lines and sample counts stay those of four times 192 kHz at most.
inline float EffectRate(const XPatch& p) {
    const float v = p.Derived.FxRate[0];
    return std::isfinite(v) && v >= 1.0f ? std::min(v, 768000.0f) : 44100.0f;
}

// The host tempo in whole notes per second (120 BPM without an engine).
inline float Tempo(const XPatch& p) {
    if (!p.Cells.Tempo) return 0.5f;
    return std::atomic_ref<float>(const_cast<float&>(*p.Cells.Tempo)).load(std::memory_order_relaxed);
}

// A part LFO shape for an effect: the table, its position scale under the limit, the highest
// position a read may start at, and the interpolation mask (all ones for a limit of 0 or above).
struct Shape {
    const float* Table = nullptr;
    float Scale = 0.0f;
    float Size = 0.0f;
    int32_t Mask = 0;
};
// What an empty shape reads: 0 wherever its position is held.
inline constexpr float kFlatShape[2] = {0.0f, 0.0f};
inline Shape BindShape(XPatch& p, int32_t id, float limit) {
    const XCurveBinding b = BindPartLfoShape(p, id, 1.0f);
    Shape s;
    s.Table = GatherAddress(KernelTables().Origin, b.Base);
    s.Mask = limit >= 0.0f ? -1 : 0;
    if (!s.Table) {
        s.Table = kFlatShape;
        return s;
    }
    s.Size = std::isfinite(b.Size) && b.Size > 0.0f ? b.Size : 0.0f;
    const float scale = ShapeLimitScale(limit, s.Size);
    s.Scale = std::isfinite(scale) ? scale : 0.0f;
    return s;
}

} // namespace mv::fx
