// The runs of a part: whether a part renders a run voice after voice (PartRendersRuns), the run
// itself (RenderPartRun) and its lean one-frame forms for a plain part at the host's shortest
// blocks (PlainFrame, KeptPartFrame).
#include "engine/core/PartRender.h"

#include "engine/core/PartRenderStages.h"

namespace mv {

namespace {
int32_t loadRelaxed(const int32_t& cell) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(cell)).load(std::memory_order_relaxed);
}
} // namespace

bool PartRendersRuns(XMulti& part, int32_t frames) {
    const XPatch& p = *part.Patch;
    XPartRender& r = part.Patch->Render;
    // What the voices of one frame would see change within the run, or what would change the
    // frame's course between the voices and the output, keeps the part frame by frame.
    if (frames < 1 || p.Undersample != 0 || r.FxModOn || ReadsPartOutputs(p)) return false;
    // A single frame pays a run's set-up where the voices' packed groups can go on from the run
    // before; elsewhere the frame by itself costs less.
    if (frames == 1 && !p.VoicePlan.ChainPackedRun) return false;
    if (r.Silenced.load(std::memory_order_relaxed) != 0) return false;
    if (p.Voicing.SharedLfoActive && partModules.PartLfoControl) return false;
    if (loadRelaxed(p.Voicing.FrameCells) != 0) return false;
    // A part that may come to rest within the run decides it frame by frame.
    if (loadRelaxed(r.QuietFrames) + frames >= kSettleFrames) return false;
    // Acquire: a count that moved past a marking (MarkPartVoicesForRebind counts after its flags,
    // releasing them) shows the flags it set, so a look at this count misses none of them.
    const uint32_t touches = r.VoiceTouches.load(std::memory_order_acquire);
    if (r.RunsCheckedValid != 0 && r.RunsCheckedTouches == touches) return true;
    for (int v = p.LastVoice; v >= 0; --v) {
        const XVoice* voice = p.BoundVoices[v];
        // A sounding voice that takes new routes in its next frame may take ones that name such
        // cells (a free one takes them when it starts, before a run).
        if (voice && !VoiceIsFree(*voice) &&
            std::atomic_ref<int32_t>(const_cast<int32_t&>(voice->Bind.Rebind))
                    .load(std::memory_order_acquire) != 0)
            return false;
    }
    r.RunsCheckedTouches = touches;
    r.RunsCheckedValid = 1;
    return true;
}

namespace {

// The run of RenderPartRun where the part allows it; Single: a run of one frame (the host's
// shortest blocks), its loops and stretches known to hold one frame.
template <bool Single>
void PartRun(XMulti& part, XSynthGlobals* globals, const float* in, int32_t inStride, int32_t runFrames,
             const float (*fxBus)[4], const XPartMix& mix, float (*main)[4], XVoiceRun& run) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    const int32_t frames = Single ? 1 : runFrames;
    // What the part supplies per frame, ahead of the voices.
    run.Frames = frames;
    run.Steps = RenderSteps(LoadRelaxed(p.Oversample));
    run.MidiMod = VoiceModules().MidiModControl;
    // The slow vocoder's coefficient step belongs to the MIDI-modulation tick.
    run.Vocoder = p.Derived.VocoderSlowSpan ? VoiceModules().VocoderControl : EmptyVoiceRoutine;
    const bool midiTick = run.MidiMod != EmptyVoiceRoutine || run.Vocoder != EmptyVoiceRoutine;
    static_assert(XVoiceRun::kMaxFrames <= 64);
    uint64_t fxTicks = 0; // bit k: the effect control tick falls on frame k
    // Read only where the frame loop set it; cleared, as GCC cannot see that.
    bool still[XVoiceRun::kMaxFrames] = {};
    const F4 filterNoise = LoadLanesRelaxed(p.FilterNoise);
    // The countdowns and the noise in locals over the run, and the part's inputs: the host pairs
    // its selectors name (-1 none; none without rows: in null holds the host's inputs zero over
    // the run, so their cells stay zero), plus the internal pairs, which hold still over a run (a
    // part that reads a part's output renders frame by frame).
    const int32_t hostA = in && HostPair(p.InputSelectorA) ? p.InputSelectorA / 4 : -1;
    const int32_t hostB = in && HostPair(p.InputSelectorB) ? p.InputSelectorB / 4 : -1;
    const float* internalA = p.InputPointerA;
    const float* internalB = p.InputPointerB;
    alignas(16)
        const float internalCells[4] = {internalA ? internalA[0] : 0.0f, internalA ? internalA[1] : 0.0f,
                                        internalB ? internalB[0] : 0.0f, internalB ? internalB[1] : 0.0f};
    const F4 internal = F4::Load(internalCells);
    alignas(16) float ext[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The host cells of a frame whose inputs start at `host`.
    const auto hostCells = [&](const float* host) __attribute__((always_inline)) {
        if (hostA >= 0) {
            ext[0] = host[hostA];
            ext[1] = host[hostA + 1];
        }
        if (hostB >= 0) {
            ext[2] = host[hostB];
            ext[3] = host[hostB + 1];
        }
    };
    // Inputs that are zero over the whole run (no audio coming in, the silence source, a silent
    // part) add nothing: the frames then take zero without looking.
    bool inputs = (internal != F4::Zero()).Any();
    if (!inputs && (hostA >= 0 || hostB >= 0)) {
        // Only the pairs the selectors name count (each sample's magnitude bits), two frames a step.
        alignas(16) int32_t heard[8] = {};
        for (const int32_t h : {hostA, hostB})
            if (h >= 0) heard[h] = heard[h + 1] = 0x7FFFFFFF;
        const auto scan = [&](int32_t half) {
            const I4 mask = I4::Load(heard + half);
            if ((mask == I4::Zero()).AllSet()) return false;
            I4 bits = I4::Zero();
            const float* host = in + half;
            int32_t k = 0;
            for (; k + 2 <= frames; k += 2, host += 2 * inStride)
                bits = bits | AsInt(F4::LoadUnaligned(host)) | AsInt(F4::LoadUnaligned(host + inStride));
            if (k < frames) bits = bits | AsInt(F4::LoadUnaligned(host));
            return !((bits & mask) == I4::Zero()).AllSet();
        };
        inputs = scan(0) || scan(4);
        // The cells as the frames would leave them.
        hostCells(in + (frames - 1) * inStride);
    }
    const bool stillWithout = p.VoicePlan.StillWithoutVoices;
    const int32_t steps = run.Steps;
    // The two countdowns give their ticks' frames at once: the MIDI-modulation one ticks where it
    // reaches 0 and restarts at its period; the effect control one ticks at 0 and restarts at its
    // period a frame later (a negative count never reaches 0 again).
    std::memset(run.MidiTick, 0, size_t(frames));
    {
        const int32_t period = LoadRelaxed(r.MidiModPeriod), countdown = r.MidiModCountdown;
        int32_t k = countdown > 0 ? countdown - 1 : 0;
        if (k < frames) {
            const int32_t spacing = period > 0 ? period : 1;
            for (; k < frames; k += spacing) run.MidiTick[k] = midiTick;
            r.MidiModCountdown = period - (frames - 1 - (k - spacing));
        } else {
            r.MidiModCountdown = countdown - frames;
        }
    }
    {
        const int32_t period = LoadRelaxed(r.FxControlPeriod), countdown = r.FxControlCountdown;
        if (countdown >= 0 && countdown < frames) {
            int32_t k = countdown, last = countdown;
            for (; k < frames; k += period + 1) {
                fxTicks |= uint64_t(1) << k;
                last = k;
                if (period < 0) break;
            }
            r.FxControlCountdown = period - (frames - 1 - last);
        } else {
            r.FxControlCountdown = countdown - frames;
        }
    }
    // What the voices add to, and the part's inputs where nothing comes in.
    std::memset(run.LevelSums, 0, sizeof(run.LevelSums[0]) * size_t(frames));
    std::memset(run.Sounding, 0, sizeof(run.Sounding[0]) * size_t(frames));
    I4 noiseState = I4::Load(r.NoiseState);
    // The frames' loop in four forms: with or without anything coming in (inputs or the leader's
    // effect bus), with one render step a frame or more.
    auto frameLoop = [&]<bool Incoming, bool OneStep>() __attribute__((always_inline)) {
        if constexpr (!Incoming) {
            std::memset(run.InputVector, 0, sizeof(run.InputVector[0]) * size_t(frames));
        }
        for (int32_t k = 0; k < frames; ++k) {
            if constexpr (Incoming) {
                F4 input = F4::Zero();
                if (inputs) {
                    hostCells(in + k * inStride);
                    input = F4::Load(ext) + internal;
                }
                input.Store(run.InputVector[k]);
                still[k] = stillWithout && !(inputs && (input != F4::Zero()).Any()) &&
                           !(fxBus && (F4::Load(fxBus[k]) != F4::Zero()).Any());
            }
            noiseState = XorShiftLanes(noiseState);
            const F4 noise = UniformOfState(noiseState);
            noise.Store(run.Noise[k]);
            (noise * filterNoise).Store(run.ScaledNoise[k]);
            // The voices add to the steps' sums only.
            F4::Zero().Store(run.Sums[k][0]);
            if constexpr (!OneStep)
                for (int s = 1; s < steps; ++s) F4::Zero().Store(run.Sums[k][s]);
        }
    };
    const bool incoming = inputs || fxBus;
    // Whether frame k is still without voices; with nothing coming in, as the patch says.
    const auto isStill = [&](int32_t k) { return incoming ? still[k] : stillWithout; };
    if (incoming)
        steps == 1 ? frameLoop.template operator()<true, true>()
                   : frameLoop.template operator()<true, false>();
    else
        steps == 1 ? frameLoop.template operator()<false, true>()
                   : frameLoop.template operator()<false, false>();
    RunVoices(p, globals, run, ext, noiseState);
    // The cells as the last frame leaves them (note-ons copy the part noise).
    F4::Load(run.InputVector[frames - 1]).Store(p.InputVector);
    F4::Load(run.ScaledNoise[frames - 1]).Store(r.ScaledNoise);
    for (int l = 0; l < 4; ++l)
        std::atomic_ref<float>(p.Noise[l]).store(run.Noise[frames - 1][l], std::memory_order_relaxed);

    // From the voices' sums to the outputs, a stretch of frames between two effect control ticks at
    // a time: the stage samples, each effect through the stretch, then the frames' outputs with the
    // DC filter, the quiet count and the guard in locals. The part's cells take what the stretch's
    // last frame leaves.
    XFxChain& fx = p.DspSlots.FxChain;
    auto frameCells = [&](int32_t k) {
        const int sounding = run.Sounding[k];
        StoreRelaxed(p.SoundingVoices, sounding);
        const float n = float(sounding > 0 ? sounding : 1);
        p.VoiceScale[0] = RcpFast(n);
        p.VoiceScale[1] = n;
        F4::Load(run.InputVector[k]).Store(p.InputVector);
        r.VoiceLevelSum = run.LevelSums[k];
    };
    alignas(16) float x[kFxRunSamples][4];
    const bool perStep = fxPerStep(p);
    static_assert(kFxRunSamples >= 4 * XVoiceRun::kMaxFrames);
    std::atomic_ref<int32_t> quietCell(r.QuietFrames);
    // The quiet floor, the sign and the infinity, held for the frames' loop.
    const F4 tailFloor(kTailFloor), infinity(std::numeric_limits<float>::infinity());
    const M4 magnitude(AsFloat(I4(0x7FFFFFFF)).v);
    // A frame's Main (Low + High per side) as the engine takes it, into main[k].
    const F4 mixGain = F4::Load(mix.Gain);
    const M4 mixRouting = M4::Load(mix.Routing);
    const auto put = [&](int32_t k, F4 y) __attribute__((always_inline)) {
        (Bounded((y + swapPairs(y)) * mixGain) & mixRouting).Store(main[k]);
    };
    for (int32_t from = 0; from < frames;) {
        const uint64_t later = from + 1 < frames ? fxTicks >> (from + 1) : 0;
        const int32_t to = later ? from + 1 + std::countr_zero(later) : frames;
        if ((fxTicks >> from) & 1) {
            frameCells(from);
            for (int s = 0; s < 4; ++s) fx.Control[s](fx.State[s], &p);
        }
        const PreStage pre(p);
        int32_t samples = 0;
        // The stage samples the frames' outputs take, perFrame rows apart.
        const float(*stage)[4] = x;
        int32_t perFrame;
        if (!perStep && run.Steps == 1 && !incoming && pre.Identity() && FxPassesThrough(p)) {
            // Nothing comes in, no shaper and no effect: the frames take the voices' sums as they are.
            stage = run.Sums[from];
            perFrame = 4;
        } else {
            if (!perStep && run.Steps == 1 && !incoming) {
                // Nothing comes in: the frames' inputs are zero and there is no effect bus.
                for (int32_t k = from; k < to; ++k, ++samples)
                    pre.shape(F4::Load(run.Sums[k][0])).Store(x[samples]);
            } else if (!perStep && run.Steps == 1) {
                for (int32_t k = from; k < to; ++k, ++samples)
                    pre(F4::Load(run.Sums[k][0]), fxBus ? fxBus[k] : nullptr, run.InputVector[k])
                        .Store(x[samples]);
            } else {
                for (int32_t k = from; k < to; ++k)
                    samples += stageSamples(part, pre, perStep, run.Sums[k], run.Steps,
                                            fxBus ? fxBus[k] : nullptr, run.InputVector[k], x + samples);
            }
            fxRun(p, x, samples);
            perFrame = Single ? samples : samples / (to - from);
        }
        bool silenced = r.Silenced.load(std::memory_order_relaxed) != 0;
        int32_t quiet = quietCell.load(std::memory_order_relaxed);
        const F4 dcCoefficient = F4::Load(r.DcCoefficient);
        F4 dc = F4::Load(r.DcState), out = F4::Zero();
        int32_t live = -1; // the stretch's last frame that was not silenced
        // A stretch whose last frame has voices sounding or is not still ends with its quiet count
        // set by that frame alone, and one without a non-finite frame silences nothing: the frames
        // then take no count and no guard of their own, and the tail floor only where the stretch
        // ends (below it a sample or a state is -300 dB off the one it holds, far under hearing;
        // the quiet count and the rest see only the last frame). A non-finite frame leaves the DC
        // state non-finite for the rest of the stretch (its step adds the frame times a coefficient
        // of 0 to 1: infinity or NaN, which no finite frame brings back), so the state at the end
        // finds it and sends the stretch back through the frame-by-frame loop from the DC state it
        // began with.
        if (!silenced && (run.Sounding[to - 1] != 0 || !isStill(to - 1))) {
            const F4 dcStart = dc;
            // With the effects at the output rate a frame's sample is its stage sample.
            auto stretch = [&]<bool PerStep>() __attribute__((always_inline)) {
                const float(*xk)[4] = stage;
                for (int32_t k = from; k < to; ++k, xk += perFrame) {
                    const F4 y = (PerStep ? decimate(part, xk, run.Steps) : F4::Load(xk[0])) - dc;
                    dc = dc + y * dcCoefficient;
                    put(k, y);
                    out = y;
                }
            };
            perStep ? stretch.template operator()<true>() : stretch.template operator()<false>();
            if (((dc & magnitude) < infinity).AllSet()) {
                dc = dc & ((dc & magnitude) >= tailFloor);
                out = out & ((out & magnitude) >= tailFloor);
                put(to - 1, out);
                quiet = (out != F4::Zero()).Any() ? 0 : 1;
                live = to - 1;
            } else {
                dc = dcStart;
                out = F4::Zero();
            }
        }
        for (int32_t k = live < 0 ? from : to; k < to; ++k) {
            if (silenced) {
                put(k, F4::Zero());
                continue;
            }
            if (run.Sounding[k] != 0 || !isStill(k)) quiet = 0;
            F4 y = frameOut(part, perStep, stage + (k - from) * perFrame, run.Steps) - dc;
            // FlushTail and Finite with their constants held.
            const F4 next = dc + y * dcCoefficient;
            dc = next & ((next & magnitude) >= tailFloor);
            const F4 size = y & magnitude;
            if (!(size < infinity).AllSet()) {
                // Silent from here until the control side clears the part (publish).
                silenced = true;
                put(k, F4::Zero());
                continue;
            }
            y = y & (size >= tailFloor);
            if ((y != F4::Zero()).Any())
                quiet = 0;
            else if (quiet < kSettleFrames)
                ++quiet;
            put(k, y);
            out = y;
            live = k;
        }
        dc.Store(r.DcState);
        quietCell.store(quiet, std::memory_order_relaxed);
        if (live >= 0) {
            frameCells(live);
            for (int s = 0; s < 4; ++s)
                (s < run.Steps ? F4::Load(run.Sums[live][s]) : F4::Zero()).Store(r.StepSums[s]);
            out.Store(r.Output4);
            (out + swapPairs(out)).Store(r.Main);
        }
        if (silenced) SilenceFrame(p);
        from = to;
    }
}

// The host pairs' cells of a one-frame call as the frame leaves them (in null: zero); true where
// they hold nothing (only their magnitude bits count as input).
bool NoHostInput(const XPatch& p, const float* in, float* ext) {
    if (in && HostPair(p.InputSelectorA)) {
        ext[0] = in[p.InputSelectorA / 4];
        ext[1] = in[p.InputSelectorA / 4 + 1];
    }
    if (in && HostPair(p.InputSelectorB)) {
        ext[2] = in[p.InputSelectorB / 4];
        ext[3] = in[p.InputSelectorB / 4 + 1];
    }
    return ((AsInt(F4::Load(ext)) & I4(0x7FFFFFFF)) == I4::Zero()).AllSet();
}

bool NoInternalInput(const XPatch& p) {
    const float* internalA = p.InputPointerA;
    const float* internalB = p.InputPointerB;
    return !((internalA && (internalA[0] != 0.0f || internalA[1] != 0.0f)) ||
             (internalB && (internalB[0] != 0.0f || internalB[1] != 0.0f)));
}

// A one-frame run's part cells where nothing comes in: the frame's noise (its state returned),
// zero inputs and zero sums.
I4 PlainFrameCells(XPatch& p, XVoiceRun& run) {
    run.Frames = 1;
    run.Steps = 1;
    run.LevelSums[0] = 0.0f;
    run.Sounding[0] = 0;
    F4::Zero().Store(run.InputVector[0]);
    F4::Zero().Store(run.Sums[0][0]);
    const I4 noiseState = XorShiftLanes(I4::Load(p.Render.NoiseState));
    const F4 noise = UniformOfState(noiseState);
    noise.Store(run.Noise[0]);
    (noise * LoadLanesRelaxed(p.FilterNoise)).Store(run.ScaledNoise[0]);
    return noiseState;
}

// The output of a plain one-frame run from the voices' sum as it is: the DC filter, the quiet count
// and the guard, as PartRun's frame loop takes them, the frame's cells (an effect control tick
// takes them even where the frame is silenced), and its Main as the engine takes it.
void PlainFrameOut(XPatch& p, const XVoiceRun& run, bool fxTick, const XPartMix& mix, float (*main)[4]) {
    XPartRender& r = p.Render;
    const auto put = [&](F4 x) {
        (Bounded((x + swapPairs(x)) * F4::Load(mix.Gain)) & M4::Load(mix.Routing)).Store(main[0]);
    };
    std::atomic_ref<int32_t> quietCell(r.QuietFrames);
    bool silenced = r.Silenced.load(std::memory_order_relaxed) != 0;
    int32_t quiet = quietCell.load(std::memory_order_relaxed);
    F4 dc = F4::Load(r.DcState);
    const F4 sum = F4::Load(run.Sums[0][0]);
    F4 y = F4::Zero();
    if (silenced) {
        put(F4::Zero());
    } else {
        if (run.Sounding[0] != 0 || !p.VoicePlan.StillWithoutVoices) quiet = 0;
        y = sum - dc;
        const F4 next = dc + y * F4::Load(r.DcCoefficient);
        dc = FlushTail(next);
        if (!Finite(y)) {
            // Silent from here until the control side clears the part (publish).
            silenced = true;
            put(F4::Zero());
        } else {
            y = FlushTail(y);
            if ((y != F4::Zero()).Any())
                quiet = 0;
            else if (quiet < kSettleFrames)
                ++quiet;
            put(y);
        }
    }
    dc.Store(r.DcState);
    quietCell.store(quiet, std::memory_order_relaxed);
    if (fxTick || !silenced) {
        const int sounding = run.Sounding[0];
        StoreRelaxed(p.SoundingVoices, sounding);
        const float n = float(sounding > 0 ? sounding : 1);
        p.VoiceScale[0] = RcpFast(n);
        p.VoiceScale[1] = n;
        r.VoiceLevelSum = run.LevelSums[0];
    }
    if (silenced) {
        SilenceFrame(p);
        return;
    }
    sum.Store(r.StepSums[0]);
    for (int s = 1; s < 4; ++s) F4::Zero().Store(r.StepSums[s]);
    y.Store(r.Output4);
    (y + swapPairs(y)).Store(r.Main);
}

// A run of one frame where nothing comes in (the host pairs the selectors name and the internal
// inputs zero, no effect bus), one render step, no MIDI tick falls on it and nothing stands between
// the voices' sum and the output (no shaper, no effect, cross-fades straight, no limiter): the
// host's shortest blocks on a plain part. It does what PartRun<true> does there, without the
// set-up of what cannot happen. False: it does not apply, and nothing was done. What of it holds
// until a touch is noted against `touches`, read before the part's checks (KeptPartFrame).
bool PlainFrame(XMulti& part, XSynthGlobals* globals, const float* in, const XPartMix& mix, float (*main)[4],
                XVoiceRun& run, uint32_t touches) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    const bool plain = RenderSteps(LoadRelaxed(p.Oversample)) == 1 && !fxPerStep(p) &&
                       PreStage(p).Identity() && FxPassesThrough(p);
    r.PlainValid = plain;
    r.PlainTouches = touches;
    if (!plain) return false;
    alignas(16) float ext[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!NoHostInput(p, in, ext)) return false;
    // An effect control tick runs no effect's control here (FxPassesThrough leaves none that
    // processes, and one that controls alone is taken the long way).
    const XFxChain& fx = p.DspSlots.FxChain;
    const bool fxTick = r.FxControlCountdown == 0;
    if (fxTick)
        for (int s = 0; s < 4; ++s)
            if (fx.Control[s] != EmptyFxRoutine) return false;
    // The MIDI-modulation countdown reaches 0 on a later frame.
    const int32_t midiCountdown = r.MidiModCountdown;
    if (midiCountdown <= 1 || !NoInternalInput(p)) return false;

    run.MidiMod = VoiceModules().MidiModControl;
    run.Vocoder = p.Derived.VocoderSlowSpan ? VoiceModules().VocoderControl : EmptyVoiceRoutine;
    run.MidiTick[0] = 0;
    r.MidiModCountdown = midiCountdown - 1;
    r.FxControlCountdown = fxTick ? LoadRelaxed(r.FxControlPeriod) : r.FxControlCountdown - 1;
    const I4 noiseState = PlainFrameCells(p, run);
    RunVoices(p, globals, run, ext, noiseState);
    // The cells as the frame leaves them (note-ons copy the part noise).
    F4::Zero().Store(p.InputVector);
    F4::Load(run.ScaledNoise[0]).Store(r.ScaledNoise);
    for (int l = 0; l < 4; ++l)
        std::atomic_ref<float>(p.Noise[l]).store(run.Noise[0][l], std::memory_order_relaxed);
    PlainFrameOut(p, run, fxTick, mix, main);
    return true;
}

// The one-frame call of a plain part (PlainFrame, as the last one found it at `touches`) whose
// voices all go on in their kept packs (XPartRender::KeptFrame): what PlainFrame and the voice pass
// do there, without looking again at what holds until a touch. False: it does not apply, and
// nothing was done.
bool KeptPartFrame(XMulti& part, const float* in, const XPartMix& mix, float (*main)[4], XVoiceRun& run,
                   uint32_t touches) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    // What PartRendersRuns and PlainFrame look at anew every frame: the silence, the rest, the
    // ticks and the inputs (an effect control tick is taken the long way).
    const int32_t midiCountdown = r.MidiModCountdown;
    if (!r.PlainValid || r.PlainTouches != touches || !r.KeptFrame || midiCountdown <= 1 ||
        r.FxControlCountdown == 0 || r.Silenced.load(std::memory_order_relaxed) != 0 ||
        loadRelaxed(r.QuietFrames) + 1 >= kSettleFrames)
        return false;
    alignas(16) float ext[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!NoHostInput(p, in, ext) || !NoInternalInput(p)) return false;
    const I4 noiseState = PlainFrameCells(p, run);
    // The voices may read the host cells.
    F4::Load(ext).Store(r.ExtInput);
    if (r.VoiceRequests.load(std::memory_order_relaxed) != 0 || !r.KeptFrame(p, run, touches)) return false;
    noiseState.Store(r.NoiseState);
    r.FxClear.store(0, std::memory_order_relaxed);
    r.MidiModCountdown = midiCountdown - 1;
    --r.FxControlCountdown;
    PlainFrameOut(p, run, false, mix, main);
    return true;
}

} // namespace

void RenderPartRun(XMulti& part, XSynthGlobals* globals, const float* in, int32_t inStride, int32_t frames,
                   const float (*fxBus)[4], const XPartMix& mix, float (*out)[4], XVoiceRun& run) {
    // Read before the part is looked at: a touch meanwhile is seen by the next call.
    const uint32_t touches = part.Patch->Render.VoiceTouches.load(std::memory_order_acquire);
    if (frames == 1 && !fxBus && KeptPartFrame(part, in, mix, out, run, touches)) return;
    if (frames > XVoiceRun::kMaxFrames || !PartRendersRuns(part, frames)) {
        // Host inputs that are zero over the run: one row of zeros for every frame.
        alignas(16) static constexpr float kNoInputs[8] = {};
        if (!in) {
            in = kNoInputs;
            inStride = 0;
        }
        const XPartRender& r = part.Patch->Render;
        const F4 gain = F4::Load(mix.Gain);
        const M4 routing = M4::Load(mix.Routing);
        for (int32_t k = 0; k < frames; ++k) {
            RenderPartFrame(part, globals, in + k * inStride, fxBus ? fxBus[k] : nullptr);
            ((F4::Load(r.Main) * gain) & routing).Store(out[k]);
        }
        return;
    }
    if (frames == 1) {
        if (!fxBus && PlainFrame(part, globals, in, mix, out, run, touches)) return;
        PartRun<true>(part, globals, in, inStride, 1, fxBus, mix, out, run);
    } else {
        PartRun<false>(part, globals, in, inStride, frames, fxBus, mix, out, run);
    }
}

} // namespace mv