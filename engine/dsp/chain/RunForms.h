#pragma once
// Which run form a voice takes, and the pieces the forms share: whether the kernel's run or the
// default chain's covers the patch, the shortened forms its terms allow (RunShape), the plain
// shaping, the synced phase step, the in-range curve read and the plain ladder step, all held in
// registers across a run's frames. The tests are the patch's and the voice's, taken once a
// stretch; the forms give the bits the render step gives.
#include <atomic>

#include "common/RelaxedCells.h"
#include "engine/dsp/chain/KernelStep.h"
#include "engine/dsp/filters/VoiceFilters.h"
#include "engine/dsp/stages/SawSteps.h"
#include "engine/dsp/stages/WaveSteps.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv::chain {

// Whether the kernel's run (KernelRunState) covers the patch as it stands: every stage the run
// leaves out is off or neutral (the modulation signals, filter A, the diode, FM and side inputs,
// comb, morph bank, vocoder, driver curve, ring modulator, FM slots, routers, shaper, compressor,
// the mixer's inputs, vector, derater, resolution, balancer, noise, low-pass and extra call), and
// nothing holds the generators between steps.
inline bool KernelRunFits(const XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    const XDspSlots& s = p.DspSlots;
    // The four routers against the identity in one mask: every stretch of every voice asks.
    const I4 identity(0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);
    const M4 same = (LoadLanesRelaxed(p.PostFilterRouter) == identity) &
                    (LoadLanesRelaxed(p.AmplifierRouter) == identity) &
                    (LoadLanesRelaxed(p.MixerRouter) == identity) &
                    (LoadLanesRelaxed(p.PreFilterRouter) == identity);
    return LoadRelaxed(p.Reductor) == 0 && v.ReductionCountdown <= 0 && same.Lanes() == 0xF &&
           !d.SyncModActive && !d.TransModActive && !d.EnvModActive && !d.AuxEnvModActive &&
           !d.AveragerActive && !d.AuxAveragerActive && d.AuxFilterModeWord == 0 &&
           d.FilterModeWord == kFilterLadder && d.MorphBankSpan == 0 && d.VocoderPreSpan == 0 &&
           d.VocoderPostSpan == 0 && LoadRelaxed(p.DriverMode) == 0 && d.CombModeWord == 0 &&
           LoadRelaxed(p.RingModMode) == 0 && s.OscFm == EmptyVoiceRoutine &&
           s.AuxOscFm == EmptyVoiceRoutine && s.AuxOscExtra == EmptyVoiceRoutine &&
           LoadRelaxed(p.ShaperMode) == 0 && !d.PostFilterInputActive && LoadRelaxed(p.CompressorMode) == 0 &&
           LoadRelaxed(p.MixerMode) == 0 && (LoadRelaxed(p.VectorMode) & 2) == 0 && !d.DeraterActive &&
           !d.ResolutionActive && LoadRelaxed(p.BalancerMode) == 0 && LoadRelaxed(p.NoiseMode) == 0 &&
           !d.MixerFilterActive;
}

// Whether the default chain's run covers the patch: the kernel's run does, the oscillator runs its
// plain shaping without crossfade and the aux oscillator its plain Saw/Wave member.
inline bool DefaultChainFits(const XVoice& v, const XPatch& p) {
    return LoadRelaxed(p.OscMode) == 1 && LoadRelaxed(p.AuxOscMode) != 3 && KernelRunFits(v, p);
}
// DefaultChainFits or KernelRunFits of another voice of the part where it held for one: the
// voice's own part of either.
inline bool ChainFitsVoice(const XVoice& v, const XPatch&) {
    return v.ReductionCountdown <= 0;
}

// The generators whose output nothing hears where the kernel's run covers the patch
// (KernelRunFits): the mixer mutes every lane of theirs, no operator may take them as an input and
// no control-rate source reads a generator's state. kUnheardAuxOscillator, and kUnheardOscillator
// where besides no aux oscillator (whose link modes read its phase) nor sample oscillator (which
// reads its FM signal) runs; 0 where both are heard. Such a generator need not run: its outputs
// and states rest.
int32_t UnheardGenerators(const XVoice& v, const XPatch& p);
// Whether the aux oscillator is heard, asked without a call where the mixer hears one of its lanes.
inline bool AuxHeard(const XVoice& v, const XPatch& p) {
    return LoadMaskRelaxed(p.AuxOscMute).Lanes() != 0 || !(UnheardGenerators(v, p) & kUnheardAuxOscillator);
}

// The plain shaping of one step with the keys' control-rate parts taken once (Shape<Plain>).
struct PlainShaping {
    F4 Skew, Sigma1, Sigma2, Pole, Restore;
    PlainShaping() = default;
    explicit PlainShaping(const osc::ShapeKeys& k)
        : Skew(k.Skew), Sigma1(k.Sigma1), Sigma2(k.Sigma2), Pole(Min(Abs(k.Shape), F4(0.9999f))),
          Restore(F4(1.0f) - Min(Pole, F4(0.99f))) {}
    [[gnu::always_inline]] F4 operator()(F4& w, F4 a, F4 b) const {
        const F4 skew = Skew * a * b;
        w = Pole * w + Sigma1 * a + Sigma2 * b;
        return Restore * w + skew;
    }
};

// The hard-synced phase step on phase and sync phase held in registers (osc::AdvancePhase).
struct SyncedStep {
    I4 Old, Phase;
    M4 Reset;
};
[[gnu::always_inline]] inline SyncedStep AdvanceSynced(I4& phase, I4& sync, I4 increment, I4 syncIncrement) {
    const I4 old = phase;
    I4 next = old + increment;
    I4 s = sync + syncIncrement;
    const M4 reset = s < I4::Zero();
    phase = Select(reset, I4::Zero(), next);
    sync = Select(reset, I4::Zero(), s);
    return {old, phase, reset};
}
// The same where no lane's sync phase moves or stands past its reset: the phase alone steps.
template <bool Unsynced>
[[gnu::always_inline]] inline SyncedStep Advance(I4& phase, I4& sync, I4 increment, I4 syncIncrement) {
    if constexpr (!Unsynced) return AdvanceSynced(phase, sync, increment, syncIncrement);
    const I4 old = phase;
    phase = old + increment;
    return {old, phase, M4::None()};
}

// Whether each lane's curve top converts to an index (0 <= top < 2^31): then the position held to
// 0..top truncates into 0..CurveLast, and CurveLookupInRange reads what CurveLookup reads.
inline M4 CurveTopInRange(const XCurveLanes& c) {
    const F4 top = F4::Load(c.Size);
    return (top >= F4::Zero()) & (top < F4(2147483648.0f));
}
[[gnu::always_inline]] inline F4 CurveLookupInRange(const float* origin, const XTransferCurve& c, F4 v) {
    const F4 position = Clamp(v * c.Scale, F4::Zero(), c.Top); // NaN goes to 0
    const I4 i = TruncToInt(position);
    const F4 f = (position - ToFloat(i)) & c.Smooth;
    const float* at[4];
    GatherPointers(origin, c.Base + i, at);
    F4 a, b;
    GatherPairs(at, a, b);
    return a + (b - a) * f;
}

// LadderStep where the feedback path has no normalisation, resonance path or shift and the pole
// mix is the fourth stage alone: the terms that weigh nothing are left out. The feedback curve's
// top is in range (CurveTopInRange); `feedIn` is ~fb.PostFeed. Odd: the symmetry is -1 in every
// lane and the curve reads 0 at 0 (KernelRunState::Usual), and the product with the symmetry is
// the sign flip it makes.
template <bool Odd>
[[gnu::always_inline]] inline F4 PlainLadderStep(XLadderState& s, const XLadderFeedback& fb, M4 feedIn, F4 g,
                                                 const XLadderTerms& t, F4 k, F4 x) {
    const F4 y4 = LadderFourth(s, g, t, x);
    const F4 v = ((x & feedIn) - (y4 - s.Q) * k) * fb.Feedback;
    const F4 curve = CurveLookupInRange(fb.Origin, fb.Curve, Abs(v));
    F4 shaped;
    if constexpr (Odd)
        shaped = curve ^ M4(SignBits(v).v);
    else
        shaped = curve * Select(v < F4::Zero(), fb.Symmetry, F4(1.0f));
    const F4 u = shaped + (x & fb.PostFeed);
    LadderAdvance(s, g, t.G1, u, y4);
    return y4;
}

// Which of the run's shortened forms the voice's terms allow for this stretch. A stage is left
// out only where it adds or multiplies exactly nothing: the samples are the full run's up to the
// sign of an exact zero.
struct RunShape {
    bool AuxOneRead; // the aux shaping weighs no pulse-width read
    bool Plain;      // all of the below, and no sync
};
// The lanes where the kernel's run may take its plain form: the mixer, ladder and amplifier stages
// around the ladder add and weigh nothing.
M4 KernelPlainLanes(const XVoice& v, const XPatch& p);
RunShape RunShapeOf(const XVoice& v, const XPatch& p);

// The level under which a lane that nothing reaches counts as silent (-160 dB): the filters' noise
// floor (2e-10 as patches start) lies well below it.
constexpr float kQuietLane = 1e-8f;
// The small-signal loop gain under which a later lane's ladder rings down, not up: the four poles
// pass 1/4 where they turn the phase half a cycle, so 4 is the onset of oscillation; 3.6 keeps
// the resonance's peak gain (1/(4 - gain)) at 2.5.
constexpr float kSelfOscillation = 3.6f;

// A preparation changed the part's ids: the frame loop binds the voice before the frame.
[[gnu::always_inline]] inline bool Rebinding(XVoice& v) {
    return std::atomic_ref<int32_t>(v.Bind.Rebind).load(std::memory_order_acquire) != 0;
}

// Whether the voice's run can start: it holds its terms (taken here after a tick) and the run
// covers the patch (Fits).
template <bool (*Fits)(const XVoice&, const XPatch&)>
inline bool RunReady(XVoice& v, XPatch& p) {
    if (v.HeldTerms == 0 || !Fits(v, p)) return false;
    if (v.HeldTerms == 1) {
        TakeKernelTerms(v, p);
        v.HeldTerms = 2;
    }
    return true;
}

// How many frames from `from` (of `count`) bring the lanes past the first no more than a noise
// floor: the filter noise the part adds (2e-10 as patches start) keeps filters off denormals.
int32_t QuietLaterNoise(const XVoiceRun& run, int32_t from, int32_t count);

// Whether the mixer takes an oscillator in a lane past the first: no voice's later lanes are silent
// then (LaterLanesSilent), and a group need not load one to learn it.
bool LaterLanesHeard(const XPatch& p);

} // namespace mv::chain
