// The kernel's run for one voice (KernelRun): the kernel's share in registers over the stretch
// (KernelRunState), the generators called each step as the render step calls them (per-step
// frames) or, where every generator has a run form, in chunks of steps (GeneratorRunFrames).
#include <algorithm>

#include "engine/dsp/chain/ChainRuns.h"
#include "engine/dsp/chain/GeneratorChunks.h"
#include "engine/dsp/chain/KernelRunState.h"
#include "engine/dsp/chain/RunForms.h"

namespace mv::chain {

// The kernel's run for one voice over `count` frames from `from`, the generators called each step
// as the step calls them; a pending binding ends the stretch before its frame. The kernel hands its
// signals on each step and the part cells stand as in the frame, for generators that read them.
// `generators` runs the generators of one step.
template <bool OneStep, bool Plain, class Generators>
int32_t KernelFramesWith(XVoice& v, XPatch& p, XVoiceRun& run, int32_t from, int32_t count,
                         Generators generators) {
    KernelRunState s(v, p);
    const int steps = OneStep ? 1 : run.Steps;
    int32_t done = 0;
    for (; done < count; ++done) {
        const int32_t frame = from + done;
        if (s.Rebinding()) break;
        F4::Load(run.InputVector[frame]).Store(p.InputVector);
        const F4 noise = F4::Load(run.ScaledNoise[frame]);
        noise.Store(p.Render.ScaledNoise);
        for (int l = 0; l < 4; ++l) StoreRelaxed(p.Noise[l], run.Noise[frame][l]);
        for (int step = 0; step < steps; ++step) {
            generators();
            const F4 x = s.Mix<Plain>(F4::Load(v.OscOutput), F4::Load(v.AuxOsc.Signal.Lanes),
                                      F4::Load(v.Op.Operators) & s.opMix);
            (F4::Load(run.Sums[frame][step]) + s.Filter<Plain>(x, noise)).Store(run.Sums[frame][step]);
            s.Publish();
        }
        run.LevelSums[frame] += s.Volume();
    }
    s.FinishKernel(p);
    return done;
}

// Generators that nothing hears rest (UnheardGenerators).
template <bool OneStep, bool Plain>
int32_t KernelFrames(XVoice& v, XPatch& p, XSynthGlobals* g, XVoiceRun& run, int32_t from, int32_t count) {
    if (const int32_t unheard = UnheardGenerators(v, p); unheard != 0)
        return KernelFramesWith<OneStep, Plain>(v, p, run, from, count,
                                                [&] { VoiceGeneratorsHeard(v, p, g, unheard); });
    return KernelFramesWith<OneStep, Plain>(v, p, run, from, count, [&] { VoiceGenerators(v, p, g); });
}

template <bool OneStep, bool Plain>
int32_t GeneratorRunFrames(XVoice& v, XPatch& p, XVoiceRun& run, int32_t from, int32_t count) {
    const XVoicePlan& plan = p.VoicePlan;
    KernelRunState s(v, p);
    const int steps = OneStep ? 1 : run.Steps;
    alignas(16) float osc[kGeneratorRunFrames * 4][4];
    alignas(16) float aux[kGeneratorRunFrames * 4][4];
    alignas(16) float ops[kGeneratorRunFrames * 4][4];
    alignas(16) float sample[kGeneratorRunFrames * 4][4];
    GeneratorChunk c(v, p, s);
    if (plan.SampleOscRun) {
        c.Sample = sample;
        c.SampleMix = LoadMaskRelaxed(p.SampleOscMix);
    }
    c.Osc = osc;
    c.Aux = aux;
    c.Ops = ops;
    const int32_t unheard = UnheardGenerators(v, p);
    c.OscRuns = plan.OscRun && !(unheard & kUnheardOscillator);
    c.AuxRuns = plan.AuxOscRun && !(unheard & kUnheardAuxOscillator);
    F4 sum = c.OscHeld;
    int32_t done = 0;
    while (done < count) {
        if (s.Rebinding()) break;
        const int32_t frames = std::min(count - done, kGeneratorRunFrames);
        const int32_t n = frames * steps;
        // The sample oscillator first, as the step runs it.
        if (plan.SampleOscRun) plan.SampleOscRun(&v, &p, sample, n);
        if (c.OscRuns) plan.OscRun(&v, &p, osc, n);
        if (c.AuxRuns) plan.AuxOscRun(&v, &p, aux, n);
        if (plan.OpRun) plan.OpRun(&v, &p, ops, n);
        KernelChunk<OneStep, Plain>(s, plan, c, run, from + done, frames, sum);
        done += frames;
    }
    if (done > 0 && (c.OscRuns || c.Sample)) FinishOscillatorSum(v, sum);
    s.FinishKernel(p);
    return done;
}

int32_t KernelRun(XVoice* vp, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp, int32_t from, int32_t count) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    if (!RunReady<KernelRunFits>(v, p)) return 0;
    const bool plain = KernelPlainLanes(v, p).Lanes() == 0xF;
    // Operators whose inputs read a cell that moves within the run take their steps one by one.
    if (p.VoicePlan.GeneratorRuns && (!p.VoicePlan.OpRun || v.Bind.OpInputsHeld)) {
        if (rp->Steps == 1)
            return plain ? GeneratorRunFrames<true, true>(v, p, *rp, from, count)
                         : GeneratorRunFrames<true, false>(v, p, *rp, from, count);
        return plain ? GeneratorRunFrames<false, true>(v, p, *rp, from, count)
                     : GeneratorRunFrames<false, false>(v, p, *rp, from, count);
    }
    if (rp->Steps == 1)
        return plain ? KernelFrames<true, true>(v, p, g, *rp, from, count)
                     : KernelFrames<true, false>(v, p, g, *rp, from, count);
    return plain ? KernelFrames<false, true>(v, p, g, *rp, from, count)
                 : KernelFrames<false, false>(v, p, g, *rp, from, count);
}

} // namespace mv::chain
