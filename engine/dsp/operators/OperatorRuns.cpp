// The operators' run forms (OperatorRuns.h): one group's keys read once and its states in locals
// over a run, each operation the render step's own in its order; the voice's four or eight
// operators over a run; and the four-operator plain routine for 2..4 voices of a part at once,
// one voice a lane, where their inputs take the same sources.
#include "engine/dsp/operators/OperatorRuns.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "common/RelaxedCells.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/VoiceGather.h"
#include "engine/patch/TuningTables.h"

namespace mv::oprun {

using namespace osc;
using control::L;

// One group of the plain or matrix routines over a run: RenderGroup's keys read once, its states
// in locals, each operation the step's own in its order. An input that takes an operator's output
// or FM sum takes it from the run's locals (XVoiceBindings::OpInputRoute: route words that are the
// byte shuffle's control); the other lanes read their cells once, as nothing moves them within a
// run. Sources: how many of the source vectors (outputs 1..4, FM sums 1..4, outputs 5..8, FM sums
// 5..8) the run moves, 0 where no input takes one.
template <bool Matrix, int Sources>
struct GroupRun {
    XOpGroup& o;
    F4 level1, level2, extra, delay2, oversample;
    I4 input2Mask;
    M4 trueFM;
    I4 increment, frameBase;
    F4 amp, carrier;
    WaveReader reader;
    F4 routes[4]; // the matrix: what operator s feeds each lane of the group
    I4 words1[4], words2[4];
    F4 held1, held2;
    int32_t reads; // bit k: a lane of an input with a level other than 0 takes source k
    I4 phase;
    F4 previous2, fm, out;

    GroupRun(XVoice& v, const XPatch& p, int g)
        : o(v.Op.Group[g]), reader{TableOrigin(), L(p.Derived.OpIndexScale[g]),
                                   LoadLanesRelaxed(p.OPQuantize[g]), I4::Load(p.Derived.OpFracMask[g]),
                                   L(p.Derived.OpFracScale[g])} {
        const XPatchDerived& d = p.Derived;
        level1 = L(p.OPFMLevel1[g]) + L(o.FMLevel1Mod);
        level2 = L(p.OPFMLevel2[g]) + L(o.FMLevel2Mod);
        extra = L(o.FMExtra);
        delay2 = L(p.OPFMDelay2[g]);
        oversample = L(d.OversampleFactor);
        input2Mask = I4::Load(d.OpInput2Mask[g]);
        trueFM = LoadMaskRelaxed(d.OpTrueFMMask[g]);
        increment = I4::Load(o.Increment);
        frameBase = I4::Load(o.FrameBase);
        amp = L(o.Amp);
        carrier = L(o.CarrierMix);
        if constexpr (Matrix)
            for (int s = 0; s < 4; ++s)
                routes[s] = F4(LoadRelaxed(p.OPFMRoute1[g][s]) + o.FMRouteMod[0][s],
                               LoadRelaxed(p.OPFMRoute2[g][s]) + o.FMRouteMod[1][s],
                               LoadRelaxed(p.OPFMRoute3[g][s]) + o.FMRouteMod[2][s],
                               LoadRelaxed(p.OPFMRoute4[g][s]) + o.FMRouteMod[3][s]);
        reads = 0;
        held1 = Inputs(v.Bind.OpInputRoute[g][0], v.Bind.OpFMInput1[g], level1, words1, reads);
        held2 = Inputs(v.Bind.OpInputRoute[g][1], v.Bind.OpFMInput2[g], level2, words2, reads);
        phase = I4::Load(o.Phase);
        previous2 = L(o.PrevInput2);
        fm = L(o.FM.Lanes);
        out = L(o.Output.Lanes);
    }

    // The input's route words of the run's sources; returns what its other lanes read.
    static F4 Inputs(const int32_t (&route)[4][4], const float* const (&cells)[4], F4 level, I4 (&words)[4],
                     int32_t& reads) {
        M4 routed = M4::None();
        const M4 heard = ~(level == F4::Zero());
        for (int k = 0; k < Sources; ++k) {
            words[k] = I4::Load(route[k]);
            const M4 some = ~(words[k] == I4(int32_t(0x80808080u)));
            routed = routed | some;
            if ((some & heard).Any()) reads |= 1 << k;
        }
        return ReadInputs(cells) & ~routed;
    }

    [[gnu::always_inline]] static F4 Input(const I4 (&words)[4], F4 held, const F4 (&sources)[4]) {
        I4 x = AsInt(held);
        for (int k = 0; k < Sources; ++k) x = x | AsInt(TakeLanes(sources[k], words[k]));
        return AsFloat(x);
    }

    // One step on the sources as they stand (outputs and FM sums of the groups); the carrier-
    // weighted sum. Without Heard the step leaves its table read and sum out (nothing hears them),
    // keeping every state but the output.
    template <bool Heard>
    [[gnu::always_inline]] F4 Step(const F4 (&sources)[4]) {
        const F4 s1 = Input(words1, held1, sources);
        const F4 s2 = Input(words2, held2, sources);
        const F4 t2 = AsFloat(AsInt(s2 + previous2 * delay2) & input2Mask);
        previous2 = s2;
        F4 m = s1 * level1 + extra + t2 * level2;
        if constexpr (Matrix) {
            m = m + routes[0] * Shuffle<0, 0, 0, 0>(out);
            m = m + routes[1] * Shuffle<1, 1, 1, 1>(out);
            m = m + routes[2] * Shuffle<2, 2, 2, 2>(out);
            m = m + routes[3] * Shuffle<3, 3, 3, 3>(out);
        }
        fm = m;
        const F4 scaled = m * F4(kTwoPow28);
        const I4 pm = (TruncToInt(scaled) << 3) & ~trueFM;
        phase = phase + increment + (TruncToInt(scaled * oversample) & trueFM);
        if constexpr (!Heard) return F4::Zero();
        out = reader.Read(frameBase, phase + pm) * amp;
        return F4(SumLanes(out * carrier));
    }

    // Whether the group's outputs reach nothing within the run: no carrier weight that the mixer
    // hears, no input that hears them (`readBy`), no matrix.
    bool Unheard(const XPatch& p, bool readBy) const {
        if (Matrix || readBy) return false;
        return (carrier == F4::Zero()).Lanes() == 0xF || !LoadMaskRelaxed(p.OperatorMix).Any();
    }

    void Finish() {
        phase.Store(o.Phase);
        previous2.Store(o.PrevInput2);
        StoreSignal(o.FM, fm);
        StoreSignal(o.Output, out);
    }
};

// The four-operator routines' run form: each step's operator sum (all lanes) into out. Where the
// group's outputs reach nothing, only the run's last two steps read the tables (its outputs, and
// the second inputs' memories of them, stand as the steps leave them); the phases and FM sums
// move as every step moves them.
template <bool Matrix, int Sources>
void FourRunOf(XVoice& v, const XPatch& p, float (*out)[4], int32_t steps) {
    GroupRun<Matrix, Sources> a(v, p, 0);
    const bool unheard = a.Unheard(p, a.reads & 1);
    F4 sum = F4::Zero();
    int32_t i = 0;
    if (unheard)
        for (; i < steps - 2; ++i) a.template Step<false>({a.out, a.fm}).Store(out[i]);
    for (; i < steps; ++i) {
        sum = a.template Step<true>({a.out, a.fm});
        sum.Store(out[i]);
    }
    sum.Store(v.Op.Operators);
    a.Finish();
}

// The eight-operator routines' run form: the second group first, as RenderEight.
template <bool Matrix, int Sources>
void EightRunOf(XVoice& v, const XPatch& p, float (*out)[4], int32_t steps) {
    GroupRun<Matrix, Sources> lo(v, p, 0), hi(v, p, 1);
    const bool loUnheard = lo.Unheard(p, (lo.reads | hi.reads) & 1);
    const bool hiUnheard = hi.Unheard(p, (lo.reads | hi.reads) & 4);
    F4 high = F4::Zero(), low = F4::Zero();
    for (int32_t i = 0; i < steps; ++i) {
        const bool last = i >= steps - 2;
        high = hiUnheard && !last ? hi.template Step<false>({lo.out, lo.fm, hi.out, hi.fm})
                                  : hi.template Step<true>({lo.out, lo.fm, hi.out, hi.fm});
        low = loUnheard && !last ? lo.template Step<false>({lo.out, lo.fm, hi.out, hi.fm})
                                 : lo.template Step<true>({lo.out, lo.fm, hi.out, hi.fm});
        (low + high).Store(out[i]);
    }
    high.Store(v.Op.SumHigh);
    low.Store(v.Op.SumLow);
    (low + high).Store(v.Op.Operators);
    lo.Finish();
    hi.Finish();
}

// Whether an input of a group the run renders takes one of the run's sources (the bits of
// XVoiceBindings::OpInputRoute's second index): else the inputs read their cells alone.
bool TakesSources(const XVoice& v, int groups, int sources) {
    for (int g = 0; g < groups; ++g)
        for (const auto& route : v.Bind.OpInputRoute[g])
            for (int k = 0; k < sources; ++k)
                if ((I4::Load(route[k]) == I4(int32_t(0x80808080u))).Lanes() != 0xF) return true;
    return false;
}

template <bool Matrix>
void FourRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    if (steps <= 0) return;
    if (TakesSources(*v, 1, 2)) return FourRunOf<Matrix, 2>(*v, *p, out, steps);
    FourRunOf<Matrix, 0>(*v, *p, out, steps);
}

template <bool Matrix>
void EightRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    if (steps <= 0) return;
    if (TakesSources(*v, 2, 4)) return EightRunOf<Matrix, 4>(*v, *p, out, steps);
    EightRunOf<Matrix, 0>(*v, *p, out, steps);
}

// The four-operator plain routine's run form for 2..4 voices of a part over the same steps: one
// voice a lane, a vector for each operator that some voice hears (a carrier weight other than 0),
// that an input takes (its output or FM sum) or whose input takes one; every voice's inputs take
// the same sources, which the vectors then hand each other as the voices' own steps do. The other
// operators' steps depend on their own lane alone: they move their phases by the run's steps at
// once and read their tables at the last step alone (FourUnheard). Each voice's samples and states
// are its own run form's (FourRunOf), up to the sign of an exact zero in its sum.
// Routed: some input takes a source.
template <bool Routed>
using FourRunState = GroupRun<false, Routed ? 2 : 0>;

// The bits of a lane vector of any kind.
inline I4 BitsOf(F4 x) {
    return AsInt(x);
}
inline I4 BitsOf(I4 x) {
    return x;
}
inline I4 BitsOf(M4 x) {
    return AsInt(F4(x.v));
}

// One operator of every voice of a group, voice n in lane n: the states and keys of FourRunState's
// step, taken from the operator's lane of each voice's.
template <bool Routed>
struct OperatorColumn {
    using State = FourRunState<Routed>;
    F4 s1, s2, level1, level2, extra, delay2, oversample, amp, carrier;
    I4 input2Mask, increment, frameBase;
    M4 trueFM;
    WaveReader reader;
    I4 phase;
    F4 previous2, fm, out;

    // Lane L of each voice's field, voice n in lane n.
    template <int L>
    OperatorColumn(State* const (&a)[4], std::integral_constant<int, L>) {
        // Lane L of each voice's record read alone: a scalar load a voice, not a vector and a shuffle.
        const auto column = [&](auto field) {
            const auto lane = [&](int n) { return AsFloat(BitsOf(field(*a[n]))).v[L]; };
            return AsInt(F4(lane(0), lane(1), lane(2), lane(3)));
        };
#define MV_COLUMN_F(x) AsFloat(column([](const State& r) { return r.x; }))
#define MV_COLUMN_I(x) column([](const State& r) { return r.x; })
        s1 = MV_COLUMN_F(held1);
        s2 = MV_COLUMN_F(held2);
        level1 = MV_COLUMN_F(level1);
        level2 = MV_COLUMN_F(level2);
        extra = MV_COLUMN_F(extra);
        delay2 = MV_COLUMN_F(delay2);
        oversample = MV_COLUMN_F(oversample);
        amp = MV_COLUMN_F(amp);
        carrier = MV_COLUMN_F(carrier);
        input2Mask = MV_COLUMN_I(input2Mask);
        increment = MV_COLUMN_I(increment);
        frameBase = MV_COLUMN_I(frameBase);
        trueFM = M4(MV_COLUMN_I(trueFM));
        reader = WaveReader{a[0]->reader.Origin, MV_COLUMN_F(reader.IndexScale), MV_COLUMN_I(reader.Quantize),
                            MV_COLUMN_I(reader.FractionMask), MV_COLUMN_F(reader.FractionScale)};
        phase = MV_COLUMN_I(phase);
        previous2 = MV_COLUMN_F(previous2);
        fm = MV_COLUMN_F(fm);
        out = MV_COLUMN_F(out);
#undef MV_COLUMN_F
#undef MV_COLUMN_I
    }

    // The FM sum of the inputs `in1` and `in2` after `before`, the second input's memory.
    [[gnu::always_inline]] F4 Sum(F4 in1, F4 in2, F4 before) const {
        const F4 t2 = AsFloat(AsInt(in2 + before * delay2) & input2Mask);
        return in1 * level1 + extra + t2 * level2;
    }

    // FourRunState::Step on the inputs `in1` and `in2`: the carrier-weighted output.
    [[gnu::always_inline]] F4 Step(F4 in1, F4 in2) {
        const F4 m = Sum(in1, in2, previous2);
        previous2 = in2;
        fm = m;
        const F4 scaled = m * F4(kTwoPow28);
        const I4 pm = (TruncToInt(scaled) << 3) & ~trueFM;
        phase = phase + increment + (TruncToInt(scaled * oversample) & trueFM);
        out = reader.Read(frameBase, phase + pm) * amp;
        return out * carrier;
    }

    // Where both inputs hold their cells and one step has run, the second input remembers itself:
    // the FM sum, its phase offset and the phase's advance hold from step to step (FourUnheard).
    struct Held {
        F4 m;
        I4 pm, advance;
    };
    [[gnu::always_inline]] Held Hold() const {
        const F4 m = Sum(s1, s2, s2);
        const F4 scaled = m * F4(kTwoPow28);
        return {m, (TruncToInt(scaled) << 3) & ~trueFM,
                increment + (TruncToInt(scaled * oversample) & trueFM)};
    }
    // Step on the held sum: the same phase (the sums wrap alike in either order) and output.
    [[gnu::always_inline]] F4 HeldStep(const Held& h) {
        phase = phase + h.advance;
        out = reader.Read(frameBase, phase + h.pm) * amp;
        return out * carrier;
    }
};

// Lane n of x in every lane.
template <class T>
[[gnu::always_inline]] inline T LaneOf(T x, int n) {
    const F4 f = AsFloat(BitsOf(x));
    const F4 b = n == 0   ? Shuffle<0, 0, 0, 0>(f)
                 : n == 1 ? Shuffle<1, 1, 1, 1>(f)
                 : n == 2 ? Shuffle<2, 2, 2, 2>(f)
                          : Shuffle<3, 3, 3, 3>(f);
    if constexpr (std::is_same_v<T, F4>)
        return b;
    else
        return AsInt(b);
}

// x times k in each lane, wrapping as the phase's sums wrap.
I4 TimesWrapping(I4 x, int32_t k) {
    alignas(16) uint32_t lanes[4];
    x.Store(reinterpret_cast<int32_t*>(lanes));
    for (uint32_t& l : lanes) l *= uint32_t(k);
    return I4::Load(lanes);
}

// The operators of one voice over `steps` steps at once where every input holds still: the second
// input remembers the step before the run in the first step and itself after it, so the FM sum,
// and with it the true-FM increment, holds from the second step on. The table is read at the last
// step alone, for the output the run leaves. The heard lanes are the caller's.
template <class State>
void FourUnheard(State& a, int32_t steps) {
    const auto sumOf = [&](F4 previous2) {
        const F4 t2 = AsFloat(AsInt(a.held2 + previous2 * a.delay2) & a.input2Mask);
        return a.held1 * a.level1 + a.extra + t2 * a.level2;
    };
    const auto advance = [&](F4 m) {
        return a.increment + (TruncToInt(m * F4(kTwoPow28) * a.oversample) & a.trueFM);
    };
    const F4 first = sumOf(a.previous2);
    const F4 later = sumOf(a.held2);
    a.phase = a.phase + advance(first);
    if (steps > 1) a.phase = a.phase + TimesWrapping(advance(later), steps - 1);
    a.fm = steps > 1 ? later : first;
    a.previous2 = a.held2;
    const I4 pm = (TruncToInt(a.fm * F4(kTwoPow28)) << 3) & ~a.trueFM;
    a.out = a.reader.Read(a.frameBase, a.phase + pm) * a.amp;
}

// Where each input of an operator takes its source: -1 its held cells, k (0..3) operator k + 1's
// output, 4 + k its FM sum (XVoiceBindings::OpInputRoute, the same for every voice of the group).
struct ColumnInputs {
    int8_t From[2][4];
};

// The steps of the group whose stepped operators are the lanes of Stepped (1..15 of them); Routed:
// some input takes a source.
template <int Stepped, bool Routed>
[[gnu::flatten]] void FourGroupSteps(FourRunState<Routed>* const (&a)[4], int32_t n,
                                     const ColumnInputs& inputs, XVoice* const* voices,
                                     float (*const* out)[4], int32_t steps) {
    using OperatorColumn = OperatorColumn<Routed>;
    constexpr int kCount = std::popcount(unsigned(Stepped));
    constexpr auto lanes = [] {
        std::array<int, kCount> l{};
        for (int i = 0, k = 0; i < 4; ++i)
            if (Stepped & (1 << i)) l[k++] = i;
        return l;
    }();
    alignas(OperatorColumn) unsigned char bytes[kCount][sizeof(OperatorColumn)];
    OperatorColumn* c[kCount];
    [&]<size_t... K>(std::index_sequence<K...>) {
        ((c[K] = new (bytes[K]) OperatorColumn(a, std::integral_constant<int, lanes[K]>())), ...);
    }
    (std::make_index_sequence<kCount>());
    // The sources as the step before leaves them (outputs, then FM sums), and each input's place
    // among them or its held cells.
    F4 sources[8];
    const F4* from[kCount][2];
    for (int k = 0; k < kCount; ++k)
        for (int i = 0; i < 2; ++i) {
            const int at = inputs.From[i][lanes[k]];
            from[k][i] = Routed && at >= 0 ? &sources[at] : i == 0 ? &c[k]->s1 : &c[k]->s2;
        }
    // Each voice's chunk, in registers, with no test of the count a step: a lane past the voices
    // stores into a lower voice's chunk first, and that voice's own lane then overwrites it.
    float(*const chunk[4])[4] = {out[0], out[1], n > 2 ? out[2] : out[1], n > 3 ? out[3] : out[0]};
    F4 sum = F4::Zero();
    // One step of every stepped column (`step` of a column's place) into chunk step i.
    const auto stepAll = [&](int32_t i, auto step) {
        // SumLanes's order on the lanes' carrier-weighted outputs; 0 for the lanes not stepped.
        F4 x[4] = {F4::Zero(), F4::Zero(), F4::Zero(), F4::Zero()};
        [&]<size_t... K>(std::index_sequence<K...>) {
            ((x[lanes[K]] = step(std::integral_constant<size_t, K>())), ...);
        }
        (std::make_index_sequence<kCount>());
        sum = (x[0] + x[1]) + (x[2] + x[3]);
        Shuffle<3, 3, 3, 3>(sum).Store(chunk[3][i]);
        Shuffle<2, 2, 2, 2>(sum).Store(chunk[2][i]);
        Shuffle<1, 1, 1, 1>(sum).Store(chunk[1][i]);
        Shuffle<0, 0, 0, 0>(sum).Store(chunk[0][i]);
    };
    const auto full = [&](auto k) { return c[k]->Step(*from[k][0], *from[k][1]); };
    if constexpr (Routed) {
        for (int32_t i = 0; i < steps; ++i) {
            for (int k = 0; k < kCount; ++k) {
                sources[lanes[k]] = c[k]->out;
                sources[4 + lanes[k]] = c[k]->fm;
            }
            stepAll(i, full);
        }
    } else if (steps > 0) {
        // The inputs read their cells alone: after the first step the sums hold.
        stepAll(0, full);
        typename OperatorColumn::Held held[kCount];
        for (int k = 0; k < kCount; ++k) held[k] = c[k]->Hold();
        for (int32_t i = 1; i < steps; ++i) stepAll(i, [&](auto k) { return c[k]->HeldStep(held[k]); });
        if (steps > 1)
            for (int k = 0; k < kCount; ++k) c[k]->fm = held[k].m;
    }
    for (int v = 0; v < n; ++v) {
        FourRunState<Routed>& r = *a[v];
        FourUnheard(r, steps);
        for (int k = 0; k < kCount; ++k) {
            const M4 lane = M4(I4(lanes[k] == 0 ? -1 : 0, lanes[k] == 1 ? -1 : 0, lanes[k] == 2 ? -1 : 0,
                                  lanes[k] == 3 ? -1 : 0));
            r.phase = Select(lane, LaneOf(c[k]->phase, v), r.phase);
            r.previous2 = Select(lane, LaneOf(c[k]->previous2, v), r.previous2);
            r.fm = Select(lane, LaneOf(c[k]->fm, v), r.fm);
            r.out = Select(lane, LaneOf(c[k]->out, v), r.out);
        }
        r.Finish();
        F4(sum[v]).Store(voices[v]->Op.Operators);
    }
}

// FourGroupSteps by stepped lanes.
template <bool Routed>
using GroupSteps = void (*)(FourRunState<Routed>* const (&)[4], int32_t, const ColumnInputs&, XVoice* const*,
                            float (*const*)[4], int32_t);
template <int M, bool Routed>
constexpr GroupSteps<Routed> StepsFor() {
    if constexpr (M == 0 || M == 15)
        return nullptr;
    else
        return &FourGroupSteps<M, Routed>;
}
template <bool Routed, int... M>
constexpr std::array<GroupSteps<Routed>, 16> StepsTable(std::integer_sequence<int, M...>) {
    return {StepsFor<M, Routed>()...};
}
template <bool Routed>
constexpr auto kGroupSteps = StepsTable<Routed>(std::make_integer_sequence<int, 16>());

template <bool Routed>
bool FourGroupRunOf(XVoice* const* voices, int32_t n, const XPatch& p, const ColumnInputs& inputs,
                    int stepped, float (*const* out)[4], int32_t steps) {
    // The heard operators only add to those the inputs step: where these alone are as many as the
    // voices, the voices' own forms take the run and reading their states first would be waste.
    if (std::popcount(unsigned(stepped)) >= n) return false;
    alignas(FourRunState<Routed>) unsigned char bytes[4][sizeof(FourRunState<Routed>)];
    FourRunState<Routed>* a[4];
    int heard = 0;
    for (int v = 0; v < 4; ++v) {
        a[v] = v < n ? new (bytes[v]) FourRunState<Routed>(*voices[v], p, 0) : a[0];
        heard |= ~(a[v]->carrier == F4::Zero()).Lanes() & 0xF;
    }
    stepped |= heard;
    // One vector per stepped operator pays where there are fewer of them than voices.
    if (heard == 0 || std::popcount(unsigned(stepped)) >= n) return false;
    kGroupSteps<Routed>[stepped](a, n, inputs, voices, out, steps);
    return true;
}

bool FourGroupRun(XVoice* const* voices, int32_t n, XPatch* pp, float (*const* out)[4], int32_t steps) {
    if (steps <= 0 || n < 2 || n > 4) return false;
    const XPatch& p = *pp;
    // Where the mixer hears no operator the voices' own run form reads no table but at the end.
    if (!LoadMaskRelaxed(p.OperatorMix).Any()) return false;
    // The inputs' sources: the same in every voice, or each voice runs its own form.
    const auto& route = voices[0]->Bind.OpInputRoute[0];
    for (int v = 1; v < n; ++v)
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 2; ++k)
                if ((I4::Load(voices[v]->Bind.OpInputRoute[0][i][k]) == I4::Load(route[i][k])).Lanes() != 0xF)
                    return false;
    // The operators an input takes and those whose inputs take one step with the heard ones.
    ColumnInputs inputs;
    int stepped = 0;
    for (int i = 0; i < 2; ++i)
        for (int l = 0; l < 4; ++l) {
            inputs.From[i][l] = -1;
            for (int k = 0; k < 2; ++k)
                if (const int32_t word = route[i][k][l]; word != int32_t(0x80808080u)) {
                    const int source = (word & 0xFF) >> 2;
                    inputs.From[i][l] = int8_t(4 * k + source);
                    stepped |= 1 << l | 1 << source;
                }
        }
    return stepped != 0 ? FourGroupRunOf<true>(voices, n, p, inputs, stepped, out, steps)
                        : FourGroupRunOf<false>(voices, n, p, inputs, stepped, out, steps);
}

template void FourRun<false>(XVoice*, XPatch*, float (*)[4], int32_t);
template void FourRun<true>(XVoice*, XPatch*, float (*)[4], int32_t);
template void EightRun<false>(XVoice*, XPatch*, float (*)[4], int32_t);
template void EightRun<true>(XVoice*, XPatch*, float (*)[4], int32_t);

} // namespace mv::oprun
