#pragma once
// The generators' run forms as the kernel's run takes them: each generator renders a chunk of
// steps into a buffer on the stack, then the kernel takes the chunk's steps (KernelChunk). The
// lanes a voice takes of a chunk are its own four, or its lane where the chunk is packed.
#include "engine/dsp/chain/KernelRunState.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv::chain {

// The frames of one generator run: a run hands its samples over through a buffer on the stack.
constexpr int32_t kGeneratorRunFrames = 16;

// KernelFrames where every generator of the part has a run form (XVoicePlan::GeneratorRuns): each
// runs a chunk of steps with its state in locals, then the kernel takes the chunk's steps. Nothing
// in the run reads the generators' states or the kernel's signals between steps (KernelRunFits), so
// the samples are the step-by-step ones. A pending binding ends the stretch before a chunk.
// The lanes of a generator's chunk a voice takes: its own four, or where the chunk is packed (one
// voice a lane) its lane in all four, which the mixer's mute keeps to the first.
alignas(16) constexpr int32_t kOwnLanes[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
inline I4 ChunkLanes(bool packed, int voice) {
    return packed ? I4(0x03020100 + 0x04040404 * voice) : I4::Load(kOwnLanes);
}

// The generators' outputs of one chunk of a voice's run and what a generator without a render
// routine holds.
struct GeneratorChunk {
    const float (*Osc)[4];
    const float (*Aux)[4];
    const float (*Ops)[4];
    F4 OscHeld, AuxHeld, OpsHeld, SampleShare;
    I4 OscLanes = I4::Load(kOwnLanes), AuxLanes = I4::Load(kOwnLanes);
    // Whether the oscillators' runs fill their chunks (a run form, heard: UnheardGenerators), where
    // the kernel's chunk does not take every generator's run (AllRuns).
    bool OscRuns = true, AuxRuns = true;
    // The sample oscillator's chunk where it runs (its output, which the oscillator sum takes in the
    // lanes of SampleMix), or null: its share then holds.
    const float (*Sample)[4] = nullptr;
    M4 SampleMix = M4::None();

    GeneratorChunk(const XVoice& v, const XPatch& p, const KernelRunState& s)
        : OscHeld(F4::Load(v.OscOutput)), AuxHeld(F4::Load(v.AuxOsc.Signal.Lanes)),
          OpsHeld(F4::Load(v.Op.Operators) & s.opMix),
          SampleShare(F4::Load(v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix)) {}
};

// The kernel's steps of one chunk of `frames` frames from `frame` on the generators' outputs;
// `sum` ends as the last step's oscillator sum. Taken: the oscillators' chunks go through
// GeneratorChunk::OscLanes and AuxLanes.
template <bool OneStep, bool Plain, bool Taken = false, bool AllRuns = false>
[[gnu::always_inline]] inline void KernelChunk(KernelRunState& s, const XVoicePlan& plan,
                                               const GeneratorChunk& c, XVoiceRun& run, int32_t frame,
                                               int32_t frames, F4& sum) {
    const int steps = OneStep ? 1 : run.Steps;
    const auto take = [](const float* x, I4 lanes) {
        if constexpr (Taken)
            return TakeLanes(F4::Load(x), lanes);
        else
            return F4::Load(x);
    };
    const auto shareAt = [&](int32_t i) {
        return c.Sample ? F4::Load(c.Sample[i]) & c.SampleMix : c.SampleShare;
    };
    const auto oscAt = [&](int32_t i) {
        if (AllRuns || (plan.OscRun && c.OscRuns)) return take(c.Osc[i], c.OscLanes) + shareAt(i);
        // Without an oscillator the step's sum is the sample's share alone.
        return c.Sample ? F4::Zero() + shareAt(i) : c.OscHeld;
    };
    const auto auxAt = [&](int32_t i) {
        return AllRuns || (plan.AuxOscRun && c.AuxRuns) ? take(c.Aux[i], c.AuxLanes) : c.AuxHeld;
    };
    const auto opsAt = [&](int32_t i) {
        return AllRuns || plan.OpRun ? F4::Load(c.Ops[i]) & s.opMix : c.OpsHeld;
    };
    int32_t i = 0;
    for (int32_t k = 0; k < frames; ++k, ++frame) {
        const F4 noise = F4::Load(run.ScaledNoise[frame]);
        for (int step = 0; step < steps; ++step, ++i) {
            const F4 x = s.Mix<Plain>(oscAt(i), auxAt(i), opsAt(i));
            (F4::Load(run.Sums[frame][step]) + s.Filter<Plain>(x, noise)).Store(run.Sums[frame][step]);
        }
        run.LevelSums[frame] += s.Volume();
    }
    // The last step's oscillator sum, and the plain mixer's states (its inputs' sums alone) as that
    // step leaves them: taken once here, the frames keep none of them.
    if (i == 0) return;
    sum = oscAt(i - 1);
    if constexpr (Plain) s.Mix<true>(sum, auxAt(i - 1), opsAt(i - 1));
}

// The oscillator sum a run leaves, as the step leaves it.
inline void FinishOscillatorSum(XVoice& v, F4 sum) {
    sum.Store(v.OscSum);
    sum.Store(v.OscOutput);
    v.OscOutputScalar = sum.Lane0();
}

} // namespace mv::chain
