// The default chain's run (Wave oscillator, Saw/Wave aux oscillator and kernel A) for one voice
// and for two voices side by side, in the forms DefaultChainVoice holds; the usual plain form of a
// pair reads its tables through one origin (UsualFramePairs).
#include <atomic>

#include "engine/dsp/chain/ChainRuns.h"
#include "engine/dsp/chain/DefaultChainVoice.h"
#include "engine/dsp/chain/RunForms.h"
#include "engine/dsp/filters/StretchFrames.h"
#include "engine/dsp/voice/KernelTables.h"

namespace mv::chain {

// One voice over `count` frames from `from`; a pending binding ends the stretch before its frame.
// OneStep: one render step a frame, the common case, without the step loop.
// Aux: as DefaultChainVoice::Generators.
template <bool OneStep, bool AuxOneRead, bool Plain, bool Usual, bool Aux = true>
int32_t WaveSawKernelAFrames(DefaultChainVoice<AuxOneRead, Plain>& s, XVoiceRun& run, int32_t from,
                             int32_t count) {
    const int steps = OneStep ? 1 : run.Steps;
    return StretchFrames(
        count, [&] { return s.Rebinding(); },
        [&](int32_t done, auto keep) __attribute__((always_inline)) {
            constexpr bool Keep = decltype(keep)::value;
            const int32_t frame = from + done;
            const F4 noise = F4::Load(run.ScaledNoise[frame]);
            for (int step = 0; step < steps; ++step)
                (F4::Load(run.Sums[frame][step]) + s.template Step<Usual, Keep, Aux>(noise))
                    .Store(run.Sums[frame][step]);
            run.LevelSums[frame] += s.Volume();
        });
}

template <bool OneStep, bool AuxOneRead, bool Plain>
int32_t WaveSawKernelAFrames(XVoice& v, XPatch& p, XVoiceRun& run, int32_t from, int32_t count) {
    DefaultChainVoice<AuxOneRead, Plain> s(v, p);
    s.auxHeard = AuxHeard(v, p);
    int32_t done;
    // Mutes that pass every lane are the usual form's: an unheard aux oscillator takes the other.
    if (!s.auxHeard)
        done = WaveSawKernelAFrames<OneStep, AuxOneRead, Plain, false, false>(s, run, from, count);
    else if constexpr (Plain)
        done = s.Usual() ? WaveSawKernelAFrames<OneStep, AuxOneRead, Plain, true>(s, run, from, count)
                         : WaveSawKernelAFrames<OneStep, AuxOneRead, Plain, false>(s, run, from, count);
    else
        done = WaveSawKernelAFrames<OneStep, AuxOneRead, Plain, false>(s, run, from, count);
    s.Finish(p);
    return done;
}

// osc::WaveReader::Read through an origin the caller holds (every table counts from the one
// origin, KernelTables().Origin).
[[gnu::always_inline]] inline F4 ReadFrom(const float* origin, const osc::WaveReader& r, I4 base, I4 phase) {
    const I4 index = TruncToInt(ToFloat(ShiftRightLogical(phase, 19)) * r.IndexScale) & r.Quantize;
    const F4 fraction = ToFloat(phase & r.FractionMask) * r.FractionScale;
    const float* points[4];
    GatherPointers(origin, base + index, points);
    F4 lo, hi;
    GatherPairsRelaxed(points, lo, hi);
    return lo + (hi - lo) * fraction;
}

// DefaultChainVoice::Generators<Keep, true> of the plain form, reading its tables through
// `origin`. `feedbackScale` is the aux feedback amount times 2^31: the power of two scales the
// product exactly, whichever factor takes it.
template <bool Keep, class Voice>
[[gnu::always_inline]] inline F4 UsualGenerators(Voice& s, const float* origin, F4 feedbackScale) {
    const I4 oOld = s.oPhase;
    s.oPhase = oOld + s.oIncrement;
    const M4 newCycle((oOld & (oOld ^ s.oPhase)) >> 31);
    s.oSequence = s.oSequence + (F4(1.0f) & newCycle);
    const F4 ra = ReadFrom(origin, s.oReader, s.oBase, s.oPhase + s.oPm);
    const F4 sum = ra * s.oLevel + s.sampleShare;
    s.aPhase = s.aPhase + s.aIncrement;
    const F4 m = s.fbA;
    const F4 value = ReadFrom(origin, s.aReader, s.aBase, s.aPhase + s.aPm + TruncToInt(feedbackScale * m));
    s.fbA = (value + m) * F4(0.5f);
    const F4 xa = F4(2.5f) * s.fbA - F4(1.5f) * m + s.aDcOffset;
    const F4 signal = xa * s.aGain - s.aDc;
    s.aDc = s.aDc + signal * s.aDcK;
    if constexpr (Keep) {
        s.oWave = ra;
        s.oOut = ra;
        s.oSum = sum;
        s.aSaw = xa;
        s.aSignal = signal;
    }
    return s.template Mix<true, Keep, true>(sum, signal, s.operators);
}

// PlainFilter<true, Keep> and PlainOutBy<Keep, true> of the plain form, reading the feedback curve
// through `origin`, on bus weights that carry the output's sign flip: a flip of both products
// flips their sum exactly, but for the sign of an exact zero.
template <bool Keep, class Voice>
[[gnu::always_inline]] inline F4 UsualFilter(Voice& s, const float* origin, F4 x, F4 noise, float volume) {
    const F4 in = x * s.filterGain + noise;
    const F4 y4 = LadderFourth(s.ls, s.g, s.terms, in);
    const F4 v = ((in & s.feedIn) - (y4 - s.ls.Q) * s.k) * s.fb.Feedback;
    const F4 curve = CurveLookupInRange(origin, s.fb.Curve, Abs(v));
    const F4 u = (curve ^ M4(SignBits(v).v)) + (in & s.fb.PostFeed);
    LadderAdvance(s.ls, s.g, s.terms.G1, u, y4);
    const F4 amp = y4 - s.ampDc;
    // The bus weights carry the output's sign flip (UsualFramePairs).
    const F4 flipped = s.Buses(amp & s.gate);
    if constexpr (Keep) {
        s.fOut = y4;
        s.ampOut = amp;
        s.output = flipped ^ s.sign;
    }
    const float level = s.heldVolume * volume * s.heldVolumeMod;
    s.smoothed = s.smoothed + (level - s.smoothed) * s.smoothing;
    return (flipped * F4(s.smoothed)) & s.enable;
}

// Two voices' stretch as WaveSawKernelAFramePairs (below) takes it, in the plain form's usual case
// (Usual()): the one table origin, the voices' binding cells and level sources held apart from the
// records, which the sums' stores may alias, and each level source read once a frame.
template <bool OneStep, class Voice>
[[gnu::noinline]] int32_t UsualFramePairs(Voice& a, Voice& b, XVoiceRun& run, int32_t from, int32_t count) {
    const int steps = OneStep ? 1 : run.Steps;
    const float* const origin = KernelTables().Origin;
    XVoice* const va = &a.v;
    XVoice* const vb = &b.v;
    const float* const volumeA = a.volumeSource;
    const float* const volumeB = b.volumeSource;
    const F4 scaleA = a.amountA * F4(osc::kTwoPow31), scaleB = b.amountA * F4(osc::kTwoPow31);
    // The run's copies of the bus weights end with it: the voice's own (XVoice::Bus) stay as they are.
    for (Voice* s : {&a, &b}) {
        s->bus12 = s->bus12 ^ s->sign;
        s->bus34 = s->bus34 ^ s->sign;
    }
    return StretchFrames(
        count,
        [&] {
            // Both cells read and tested once: a binding of either ends the stretch.
            const auto cell = [](XVoice* v) {
                return std::atomic_ref<int32_t>(v->Bind.Rebind).load(std::memory_order_acquire);
            };
            return (cell(va) | cell(vb)) != 0;
        },
        [&](int32_t done, auto keep) __attribute__((always_inline)) {
            constexpr bool Keep = decltype(keep)::value;
            const int32_t frame = from + done;
            const F4 noise = F4::Load(run.ScaledNoise[frame]);
            const float levelA = LoadRelaxed(*volumeA), levelB = LoadRelaxed(*volumeB);
            for (int step = 0; step < steps; ++step) {
                const F4 xa = UsualGenerators<Keep>(a, origin, scaleA);
                const F4 xb = UsualGenerators<Keep>(b, origin, scaleB);
                const F4 first =
                    F4::Load(run.Sums[frame][step]) + UsualFilter<Keep>(a, origin, xa, noise, levelA);
                (first + UsualFilter<Keep>(b, origin, xb, noise, levelB)).Store(run.Sums[frame][step]);
            }
            run.LevelSums[frame] = (run.LevelSums[frame] + levelA) + levelB;
        });
}

// Two voices of one part over the same frames, a step of each in turn: the ladder's feedback is a
// chain of dependent operations each step, and the other voice's step fills the processor while
// one waits. Each frame's sums take the first voice's share and then the second's, as the voice
// loop adds them one voice after the other. A pending binding of either ends the stretch.
template <bool OneStep, bool AuxOneRead, bool Plain, bool Usual, bool Aux = true>
int32_t WaveSawKernelAFramePairs(DefaultChainVoice<AuxOneRead, Plain>& a,
                                 DefaultChainVoice<AuxOneRead, Plain>& b, XVoiceRun& run, int32_t from,
                                 int32_t count) {
    const int steps = OneStep ? 1 : run.Steps;
    return StretchFrames(
        count, [&] { return a.Rebinding() || b.Rebinding(); },
        [&](int32_t done, auto keep) __attribute__((always_inline)) {
            constexpr bool Keep = decltype(keep)::value;
            const int32_t frame = from + done;
            const F4 noise = F4::Load(run.ScaledNoise[frame]);
            for (int step = 0; step < steps; ++step) {
                // Each voice's generators, then each one's filter: the filters' chains stand side by
                // side.
                const F4 xa = a.template Generators<Keep, Usual, Aux>(),
                         xb = b.template Generators<Keep, Usual, Aux>();
                const F4 first = F4::Load(run.Sums[frame][step]) + a.template Filter<Usual, Keep>(xa, noise);
                (first + b.template Filter<Usual, Keep>(xb, noise)).Store(run.Sums[frame][step]);
            }
            run.LevelSums[frame] = (run.LevelSums[frame] + a.Volume()) + b.Volume();
        });
}

template <bool OneStep, bool AuxOneRead, bool Plain>
int32_t WaveSawKernelAFramePairs(XVoice& va, XVoice& vb, XPatch& p, XVoiceRun& run, int32_t from,
                                 int32_t count) {
    DefaultChainVoice<AuxOneRead, Plain> a(va, p), b(vb, p);
    a.auxHeard = AuxHeard(va, p);
    b.auxHeard = AuxHeard(vb, p);
    int32_t done;
    if (!a.auxHeard && !b.auxHeard)
        done = WaveSawKernelAFramePairs<OneStep, AuxOneRead, Plain, false, false>(a, b, run, from, count);
    else if constexpr (Plain)
        done = a.Usual() && b.Usual()
                   ? UsualFramePairs<OneStep>(a, b, run, from, count)
                   : WaveSawKernelAFramePairs<OneStep, AuxOneRead, Plain, false>(a, b, run, from, count);
    else
        done = WaveSawKernelAFramePairs<OneStep, AuxOneRead, Plain, false>(a, b, run, from, count);
    a.Finish(p);
    b.Finish(p);
    return done;
}

// Where the default chain's run leaves the oscillators out (their crossfades, the aux pulse and
// ramp), the kernel's run may still cover the patch, calling the oscillators' slots.
int32_t WaveSawKernelARun(XVoice* vp, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp, int32_t from,
                          int32_t count) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    if (!RunReady<DefaultChainFits>(v, p)) return KernelRun(vp, pp, g, rp, from, count);
    const RunShape shape = RunShapeOf(v, p);
    if (rp->Steps == 1) {
        if (shape.Plain) return WaveSawKernelAFrames<true, true, true>(v, p, *rp, from, count);
        if (shape.AuxOneRead) return WaveSawKernelAFrames<true, true, false>(v, p, *rp, from, count);
        return WaveSawKernelAFrames<true, false, false>(v, p, *rp, from, count);
    }
    if (shape.Plain) return WaveSawKernelAFrames<false, true, true>(v, p, *rp, from, count);
    if (shape.AuxOneRead) return WaveSawKernelAFrames<false, true, false>(v, p, *rp, from, count);
    return WaveSawKernelAFrames<false, false, false>(v, p, *rp, from, count);
}

// Both voices through one stretch where both take the run in the same form; 0 otherwise, and
// neither has rendered (each may have taken its terms, as its own run would).
int32_t WaveSawKernelAPairRun(XVoice* ap, XVoice* bp, XPatch* pp, XSynthGlobals*, XVoiceRun* rp, int32_t from,
                              int32_t count) {
    XVoice& a = *ap;
    XVoice& b = *bp;
    XPatch& p = *pp;
    // The patch's part of the fit holds for both where it holds for one.
    if (!RunReady<DefaultChainFits>(a, p) || !RunReady<ChainFitsVoice>(b, p)) return 0;
    const RunShape shape = RunShapeOf(a, p);
    const RunShape other = RunShapeOf(b, p);
    if (shape.Plain != other.Plain || shape.AuxOneRead != other.AuxOneRead) return 0;
    if (rp->Steps == 1) {
        if (shape.Plain) return WaveSawKernelAFramePairs<true, true, true>(a, b, p, *rp, from, count);
        if (shape.AuxOneRead) return WaveSawKernelAFramePairs<true, true, false>(a, b, p, *rp, from, count);
        return WaveSawKernelAFramePairs<true, false, false>(a, b, p, *rp, from, count);
    }
    if (shape.Plain) return WaveSawKernelAFramePairs<false, true, true>(a, b, p, *rp, from, count);
    if (shape.AuxOneRead) return WaveSawKernelAFramePairs<false, true, false>(a, b, p, *rp, from, count);
    return WaveSawKernelAFramePairs<false, false, false>(a, b, p, *rp, from, count);
}

} // namespace mv::chain
