#pragma once
// The render steps of the main oscillator's table members, inline: OscWave.cpp makes its routines
// of them, and a chain step that runs a whole voice step in one call (VoiceKernel.cpp) inlines the
// same code, so both give the same samples.
#include "engine/dsp/stages/OscStages.h"

namespace mv::osc {

// How a wave member picks the frames it reads: the current table as it is, the table latched at
// the last cycle start (star members), or the current frame blended with the next (bracket members).
enum class WaveFrames { Current, Latched, Bracket };

// One generator step of a wave member: phase step with sync and cycle counter, the reads of the
// table (and, while a crossfade runs, of the previous one), the shaping, and the output times the
// level added to the oscillator sum.
template <bool Crossfade, Shaping S, WaveFrames R>
[[gnu::always_inline]] inline void WaveStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    const I4 increment = I4::Load(v.OscIncrement) + I4::Load(o.FmIncrement);
    const PhaseStep step = AdvancePhase(v.OscPhase, o.SyncPhase, increment, I4::Load(o.SyncIncrement));
    (F4::Load(o.Sequence) + (F4(1.0f) & NewCycle(step))).Store(o.Sequence);
    const I4 phase = step.Phase + I4::Load(o.PmOffset);
    const WaveReader reader = MainReader(p);
    I4 base = I4::Load(v.Bind.OscTableBase);
    if constexpr (R == WaveFrames::Latched) {
        // A new table takes over where the phase itself starts a cycle; a sync reset does not latch.
        const I4 free = step.Old + increment;
        const M4 latch = (step.Old < I4::Zero()) & ~(free < I4::Zero());
        base = Select(latch, base, I4::Load(v.Bind.OscLatchedBase));
        base.Store(v.Bind.OscLatchedBase);
    }
    const auto readCurrent = [&](I4 at) {
        if constexpr (R == WaveFrames::Bracket)
            return F4::Load(o.FrameWeight) * reader.Read(base, at) +
                   F4::Load(o.NextFrameWeight) * reader.Read(base + I4::Load(o.NextFrameOffset), at);
        else
            return reader.Read(base, at);
    };
    const ShapeKeys keys = WaveShapeKeys(p, o);
    // The plain shaping weighs the pulse-width read by Sigma2 and the skew alone: where both are 0
    // in every lane the read adds exactly nothing and is left out.
    bool twoReads = S != Shaping::OneRead;
    if constexpr (S == Shaping::Plain)
        twoReads = ((keys.Sigma2 != F4::Zero()) | (keys.Skew != F4::Zero())).Any();
    I4 phase2 = phase;
    F4 a = readCurrent(phase);
    F4 b = F4::Zero();
    if (twoReads) {
        phase2 = phase + TruncToInt(Effective(p.OscPW, o.PWMod) * F4(kTwoPow31));
        b = readCurrent(phase2);
    }
    if constexpr (Crossfade) {
        const F4 x = F4(1.0f) + F4::Load(o.XFadeMod);
        const F4 g = RcpFast(x) & (x != F4::Zero());
        // Held to [0, 1]: a negative fade time or input must not drive the blend past its ends.
        const F4 position = Clamp(F4::Load(o.CrossfadePosition) + F4::Load(d.CrossfadeStep) * g, 0.0f, 1.0f);
        position.Store(o.CrossfadePosition);
        if ((position < F4(1.0f)).Any()) {
            const I4 previous = I4::Load(v.Bind.OscPreviousBase);
            const auto readPrevious = [&](I4 at) {
                if constexpr (R == WaveFrames::Bracket)
                    return F4::Load(o.PrevFrameWeight) * reader.Read(previous, at) +
                           F4::Load(o.PrevNextFrameWeight) *
                               reader.Read(previous + I4::Load(o.PrevNextFrameOffset), at);
                else
                    return reader.Read(previous, at);
            };
            const F4 rest = F4(1.0f) - position;
            a = a * position + rest * readPrevious(phase);
            if (twoReads) b = b * position + rest * readPrevious(phase2);
        }
    }
    const F4 out = Shape<S>(keys, o.WaveState, o.PulseState, o.RampState, a, b);
    out.Store(o.Output);
    (F4::Load(v.OscSum) + out * Effective(p.OscLevel, o.LevelMod)).Store(v.OscSum);
}

// The renders of the wave members that make two reads: even modes crossfade, the mode from
// `pulseFrom` on adds the pulse and ramp outputs.
template <WaveFrames R>
[[gnu::always_inline]] inline void TwoReadWaveStep(XVoice& v, XPatch& p, int32_t pulseFrom) {
    const bool crossfade = R != WaveFrames::Latched && (LoadRelaxed(p.OscMode) & 1) == 0;
    const bool pulse = LoadRelaxed(p.OscMode) >= pulseFrom;
    if (crossfade)
        pulse ? WaveStep<true, Shaping::PulseRamp, R>(v, p) : WaveStep<true, Shaping::Plain, R>(v, p);
    else
        pulse ? WaveStep<false, Shaping::PulseRamp, R>(v, p) : WaveStep<false, Shaping::Plain, R>(v, p);
}

template <WaveFrames R>
inline void OneReadWaveStep(XVoice& v, XPatch& p) {
    if ((LoadRelaxed(p.OscMode) & 1) == 0)
        WaveStep<true, Shaping::OneRead, R>(v, p);
    else
        WaveStep<false, Shaping::OneRead, R>(v, p);
}

// The Wave member's step (OscWaveRender).
[[gnu::always_inline]] inline void WaveRenderStep(XVoice& v, XPatch& p) {
    TwoReadWaveStep<WaveFrames::Current>(v, p, 3);
}

} // namespace mv::osc
