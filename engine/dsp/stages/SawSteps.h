#pragma once
// The render step of the aux oscillator's saw members, inline: AuxOscSaw.cpp makes its routines of
// it, and a chain step that runs a whole voice step in one call (VoiceKernel.cpp) inlines the same
// code, so both give the same samples.
#include "engine/dsp/stages/OscStages.h"

namespace mv::osc {

// One feedback read: the memory (0 where the sync restarted the phase), the read at the phase
// moved by amount x memory, the memory's new average, and the read with its treble restored.
[[gnu::always_inline]] inline F4 FeedbackRead(const WaveReader& reader, I4 base, I4 phase, F4 amount,
                                              float* memory, M4 reset, F4 dcOffset) {
    const F4 m = F4::Load(memory) & ~reset;
    const F4 value = reader.Read(base, phase + TruncToInt(amount * m * F4(kTwoPow31)));
    const F4 average = (value + m) * F4(0.5f);
    average.Store(memory);
    return F4(2.5f) * average - F4(1.5f) * m + dcOffset;
}

// The link members run without the sync phase.
enum class SawSync { Hard, None };

template <Shaping S, SawSync Y>
[[gnu::always_inline]] inline void SawStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    const I4 increment = I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement);
    const PhaseStep step =
        Y == SawSync::Hard ? AdvancePhase(v.AuxOscPhase, a.SyncPhase, increment, I4::Load(a.SyncIncrement))
                           : AdvanceFree(v.AuxOscPhase, increment);
    const I4 phase = step.Phase + I4::Load(a.PmOffset);
    const WaveReader reader = AuxReader(p);
    const I4 base = I4::Load(a.TableBase);
    const F4 dcOffset = F4::Load(a.DcOffset);
    const F4 ra = FeedbackRead(reader, base, phase, F4::Load(a.AmountA), a.FeedbackA, step.Reset, dcOffset);
    F4 rb = F4::Zero();
    if constexpr (S != Shaping::OneRead) {
        const I4 phase2 = phase + TruncToInt(Effective(p.AuxOscPW, a.PWMod) * F4(kTwoPow31));
        rb = FeedbackRead(reader, base, phase2, F4::Load(a.AmountB), a.FeedbackB, step.Reset, dcOffset);
    }
    const F4 out = Shape<S>(SawShapeKeys(p, a), a.SawState, a.PulseState, a.RampState, ra, rb);
    // The DC filter's coefficient is held to [0, 1], where the one-pole stays stable.
    const F4 dc = F4::Load(a.DcState);
    const F4 y = out * F4::Load(a.OutputGain) - dc;
    (dc + y * Clamp(LoadLanesRelaxed(d.AuxOscDCCoefficient), 0.0f, 1.0f)).Store(a.DcState);
    StoreSignal(a.Signal, y);
    if constexpr (Y == SawSync::None) AddToOscillators(v, y);
}

// The Saw/Wave members' step (AuxOscSawWaveRender).
[[gnu::always_inline]] inline void SawWaveRenderStep(XVoice& v, XPatch& p) {
    if (LoadRelaxed(p.AuxOscMode) == 3)
        SawStep<Shaping::PulseRamp, SawSync::Hard>(v, p);
    else
        SawStep<Shaping::Plain, SawSync::Hard>(v, p);
}

} // namespace mv::osc
