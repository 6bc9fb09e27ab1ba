#pragma once
// The run forms of the main oscillator's table members (XGeneratorRun and its packed twin): phase,
// sync phase, cycle counter, crossfade position, latched table and shaping states held in registers
// over a run of steps, the keys' control-rate parts taken once. Each operation is the render step's
// own (WaveStep) in its order, for every way a member picks its frames (the current table, the one
// latched at the cycle start, the current frame blended with the next) and shapes (plain, pulse and
// ramp, one read), so a run gives the samples the steps give. The pulse-width read is left out
// where nothing weighs it; the samples then differ at most by the sign of an exact zero.
//
// A run takes its voices through a lane source (RunLanes.h): one voice's four lanes (OwnLanes), or
// the first lanes of up to four voices, one a lane (PackLanes), where nothing hears their later lanes.
#include <cstdint>

#include "common/RelaxedCells.h"
#include "engine/dsp/oscillators/RunLanes.h"
#include "engine/dsp/oscillators/VoicePack.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/stages/WaveSteps.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv::osc {

// The keys and states of a wave run.
struct WaveRun {
    I4 increment, syncIncrement, pm, base, previous, width;
    I4 latched;                    // the table latched at the last cycle start
    I4 nextOffset, prevNextOffset; // the next frame's offsets of the current and previous tables
    F4 frameWeight, nextWeight, prevWeight, prevNextWeight;
    WaveReader reader;
    F4 skew, sigma1, sigma2, cw, restore, level, fadeStep;
    // The pulse and ramp outputs: their weights, poles and gains (level x (restore - 1)).
    F4 pulseSigma1, pulseSigma2, cp, cr, pulseGain, rampGain, waveGain;
    F4 position;
    I4 phase, sync;
    F4 sequence, w, pulse, ramp, y;
    bool twoReads; // the shaping weighs the pulse-width read in some lane
    bool unsynced; // no lane's sync phase moves or stands past its reset
};

// The steps of a run into out[0..steps), each the step's share of the oscillators' sum.
template <bool Crossfade, Shaping S, WaveFrames R, bool TwoReads, bool Unsynced>
[[gnu::always_inline]] inline void WaveRunSteps(WaveRun& r, float (*out)[4], int32_t steps) {
    const I4 increment = r.increment, syncIncrement = r.syncIncrement, pm = r.pm, base = r.base;
    const I4 previous = r.previous, width = r.width;
    const I4 nextBase = base + r.nextOffset, previousNext = previous + r.prevNextOffset;
    const F4 frameWeight = r.frameWeight, nextWeight = r.nextWeight;
    const F4 prevWeight = r.prevWeight, prevNextWeight = r.prevNextWeight;
    const WaveReader reader = r.reader;
    const F4 cw = r.cw, restore = r.restore, level = r.level, fadeStep = r.fadeStep;
    F4 position = r.position;
    I4 phase = r.phase, sync = r.sync, latched = r.latched;
    F4 sequence = r.sequence, w = r.w, pulse = r.pulse, ramp = r.ramp, y = r.y;
    for (int32_t i = 0; i < steps; ++i) {
        const I4 old = phase;
        if constexpr (Unsynced) {
            phase = old + increment;
        } else {
            const I4 s = sync + syncIncrement;
            const M4 reset = s < I4::Zero();
            phase = Select(reset, I4::Zero(), old + increment);
            sync = Select(reset, I4::Zero(), s);
        }
        sequence = sequence + (F4(1.0f) & ((old < I4::Zero()) & ~(phase < I4::Zero())));
        I4 from = base;
        if constexpr (R == WaveFrames::Latched) {
            // Where the phase itself starts a cycle; a sync reset does not latch.
            const I4 free = old + increment;
            latched = Select((old < I4::Zero()) & ~(free < I4::Zero()), base, latched);
            from = latched;
        }
        const auto current = [&](I4 at) {
            if constexpr (R == WaveFrames::Bracket)
                return frameWeight * reader.Read(base, at) + nextWeight * reader.Read(nextBase, at);
            else
                return reader.Read(from, at);
        };
        const I4 at = phase + pm;
        const I4 at2 = at + width;
        F4 a = current(at);
        F4 b = TwoReads ? current(at2) : F4::Zero();
        if constexpr (Crossfade) {
            position = Clamp(position + fadeStep, 0.0f, 1.0f);
            if ((position < F4(1.0f)).Any()) {
                const auto before = [&](I4 at) {
                    if constexpr (R == WaveFrames::Bracket)
                        return prevWeight * reader.Read(previous, at) +
                               prevNextWeight * reader.Read(previousNext, at);
                    else
                        return reader.Read(previous, at);
                };
                const F4 rest = F4(1.0f) - position;
                a = a * position + rest * before(at);
                if constexpr (TwoReads) b = b * position + rest * before(at2);
            }
        }
        if constexpr (S == Shaping::OneRead) {
            w = cw * w + a;
            y = restore * w;
        } else {
            const F4 skew = r.skew * a * b;
            w = cw * w + r.sigma1 * a + r.sigma2 * b;
            if constexpr (S == Shaping::Plain) {
                y = restore * w + skew;
            } else {
                const F4 q = r.pulseSigma1 * a - r.pulseSigma2 * b;
                ramp = r.cr * ramp + q;
                pulse = r.cp * pulse + q;
                y = r.pulseGain * pulse + skew + r.rampGain * ramp + r.waveGain * w;
            }
        }
        (F4::Zero() + y * level).Store(out[i]);
    }
    r.position = position;
    r.phase = phase;
    r.sync = sync;
    r.latched = latched;
    r.sequence = sequence;
    r.w = w;
    r.pulse = pulse;
    r.ramp = ramp;
    r.y = y;
}

// A run's keys and states from its voices.
template <Shaping S, WaveFrames R, class Source>
[[gnu::always_inline]] inline WaveRun TakeWaveRun(const Source& src, bool crossfade) {
    const XPatch& p = src.P;
    const XPatchDerived& d = p.Derived;
    const auto osc = [](auto field) { return [field](XVoice& v) { return field(v.Osc); }; };
    WaveRun r;
    r.increment = src.IntLanes([](XVoice& v) { return v.OscIncrement; }) +
                  src.IntLanes(osc([](XOscBlock& o) { return o.FmIncrement; }));
    r.syncIncrement = src.IntLanes(osc([](XOscBlock& o) { return o.SyncIncrement; }));
    r.pm = src.IntLanes(osc([](XOscBlock& o) { return o.PmOffset; }));
    r.reader = MainReaderOf(src);
    r.base = src.IntLanes([](XVoice& v) { return v.Bind.OscTableBase; });
    r.previous = src.IntLanes([](XVoice& v) { return v.Bind.OscPreviousBase; });
    r.latched =
        R == WaveFrames::Latched ? src.IntLanes([](XVoice& v) { return v.Bind.OscLatchedBase; }) : I4::Zero();
    r.nextOffset = r.prevNextOffset = I4::Zero();
    r.frameWeight = r.nextWeight = r.prevWeight = r.prevNextWeight = F4::Zero();
    if constexpr (R == WaveFrames::Bracket) {
        r.nextOffset = src.IntLanes(osc([](XOscBlock& o) { return o.NextFrameOffset; }));
        r.prevNextOffset = src.IntLanes(osc([](XOscBlock& o) { return o.PrevNextFrameOffset; }));
        r.frameWeight = src.Lanes(osc([](XOscBlock& o) { return o.FrameWeight; }));
        r.nextWeight = src.Lanes(osc([](XOscBlock& o) { return o.NextFrameWeight; }));
        r.prevWeight = src.Lanes(osc([](XOscBlock& o) { return o.PrevFrameWeight; }));
        r.prevNextWeight = src.Lanes(osc([](XOscBlock& o) { return o.PrevNextFrameWeight; }));
    }
    const F4 shape = src.Effective(p.OscWaveShape, osc([](XOscBlock& o) { return o.WaveShapeMod; }));
    r.cw = Min(Abs(shape), F4(0.9999f));
    r.restore = F4(1.0f) - Min(r.cw, F4(0.99f));
    r.skew = r.sigma1 = r.sigma2 = F4::Zero();
    r.pulseSigma1 = r.pulseSigma2 = r.cp = r.cr = r.pulseGain = r.rampGain = r.waveGain = F4::Zero();
    r.twoReads = false;
    if constexpr (S != Shaping::OneRead) {
        r.skew = src.Effective(p.OscSkew, osc([](XOscBlock& o) { return o.SkewMod; }));
        r.sigma1 = src.Effective(p.OscWaveSigma1, osc([](XOscBlock& o) { return o.WaveSigma1Mod; }));
        r.sigma2 = src.Effective(p.OscWaveSigma2, osc([](XOscBlock& o) { return o.WaveSigma2Mod; }));
        M4 weighed = (r.sigma2 != F4::Zero()) | (r.skew != F4::Zero());
        if constexpr (S == Shaping::PulseRamp) {
            r.pulseSigma1 =
                src.Effective(p.OscPulseSigma1, osc([](XOscBlock& o) { return o.PulseSigma1Mod; }));
            r.pulseSigma2 =
                src.Effective(p.OscPulseSigma2, osc([](XOscBlock& o) { return o.PulseSigma2Mod; }));
            weighed = weighed | (r.pulseSigma2 != F4::Zero());
            r.cp = Min(Abs(src.Effective(p.OscPulseShape, osc([](XOscBlock& o) { return o.PulseShapeMod; }))),
                       F4(0.9999f));
            r.cr = Min(Abs(src.Effective(p.OscRampShape, osc([](XOscBlock& o) { return o.RampShapeMod; }))),
                       F4(0.9999f));
            // As the shaping takes them: level x (min(pole, 0.99) - 1), the wave's level x restore.
            r.pulseGain = src.Effective(p.OscPulseLevel, osc([](XOscBlock& o) { return o.PulseLevelMod; })) *
                          (Min(r.cp, F4(0.99f)) - F4(1.0f));
            r.rampGain = src.Effective(p.OscRampLevel, osc([](XOscBlock& o) { return o.RampLevelMod; })) *
                         (Min(r.cr, F4(0.99f)) - F4(1.0f));
            r.waveGain =
                src.Effective(p.OscWaveLevel, osc([](XOscBlock& o) { return o.WaveLevelMod; })) * r.restore;
        }
        r.twoReads = weighed.Any();
    }
    r.width =
        r.twoReads
            ? TruncToInt(src.Effective(p.OscPW, osc([](XOscBlock& o) { return o.PWMod; })) * F4(kTwoPow31))
            : I4::Zero();
    r.fadeStep = F4::Zero();
    if (crossfade) {
        const F4 x = F4(1.0f) + src.Lanes(osc([](XOscBlock& o) { return o.XFadeMod; }));
        r.fadeStep = src.Derived(d.CrossfadeStep) * (RcpFast(x) & (x != F4::Zero()));
    }
    r.level = src.Effective(p.OscLevel, osc([](XOscBlock& o) { return o.LevelMod; }));
    r.position = src.Lanes(osc([](XOscBlock& o) { return o.CrossfadePosition; }));
    r.phase = src.IntLanes([](XVoice& v) { return v.OscPhase; });
    r.sync = src.IntLanes(osc([](XOscBlock& o) { return o.SyncPhase; }));
    r.sequence = src.Lanes(osc([](XOscBlock& o) { return o.Sequence; }));
    r.w = src.Lanes(osc([](XOscBlock& o) { return o.WaveState; }));
    r.pulse = r.ramp = F4::Zero();
    if constexpr (S == Shaping::PulseRamp) {
        r.pulse = src.Lanes(osc([](XOscBlock& o) { return o.PulseState; }));
        r.ramp = src.Lanes(osc([](XOscBlock& o) { return o.RampState; }));
    }
    r.y = src.Lanes(osc([](XOscBlock& o) { return o.Output; }));
    r.unsynced = ((r.syncIncrement == I4::Zero()) & ~(r.sync < I4::Zero())).Lanes() == 0xF;
    return r;
}

// The run's states back to its voices.
template <Shaping S, WaveFrames R, class Source>
[[gnu::always_inline]] inline void PutWaveRun(const Source& src, const WaveRun& r, bool crossfade) {
    const auto osc = [](auto field) { return [field](XVoice& v) { return field(v.Osc); }; };
    src.PutInt(r.phase, [](XVoice& v) { return v.OscPhase; });
    src.PutInt(r.sync, osc([](XOscBlock& o) { return o.SyncPhase; }));
    src.Put(r.sequence, osc([](XOscBlock& o) { return o.Sequence; }));
    src.Put(r.w, osc([](XOscBlock& o) { return o.WaveState; }));
    src.Put(r.y, osc([](XOscBlock& o) { return o.Output; }));
    if constexpr (S == Shaping::PulseRamp) {
        src.Put(r.pulse, osc([](XOscBlock& o) { return o.PulseState; }));
        src.Put(r.ramp, osc([](XOscBlock& o) { return o.RampState; }));
    }
    if constexpr (R == WaveFrames::Latched)
        src.PutInt(r.latched, [](XVoice& v) { return v.Bind.OscLatchedBase; });
    if (crossfade) src.Put(r.position, osc([](XOscBlock& o) { return o.CrossfadePosition; }));
}

// One run of a member over `steps` steps: the form its voices' terms allow. Crossfade: the member
// fades from the previous table (never the latched members).
template <Shaping S, WaveFrames R, class Source>
[[gnu::flatten]] inline void RunWave(const Source& src, float (*out)[4], int32_t steps, bool crossfade) {
    WaveRun r = TakeWaveRun<S, R>(src, crossfade);
    const auto with = [&]<bool TwoReads>() {
        constexpr bool kFades = R != WaveFrames::Latched;
        if (kFades && crossfade)
            r.unsynced ? WaveRunSteps<kFades, S, R, TwoReads, true>(r, out, steps)
                       : WaveRunSteps<kFades, S, R, TwoReads, false>(r, out, steps);
        else
            r.unsynced ? WaveRunSteps<false, S, R, TwoReads, true>(r, out, steps)
                       : WaveRunSteps<false, S, R, TwoReads, false>(r, out, steps);
    };
    if constexpr (S != Shaping::OneRead) {
        if (r.twoReads)
            with.template operator()<true>();
        else
            with.template operator()<false>();
    } else {
        with.template operator()<false>();
    }
    PutWaveRun<S, R>(src, r, crossfade);
}

// The main oscillator's control step up to the table base for lane 0 of up to four voices
// (VoicePack), as OscWaveControl takes it: drift, frequency, increments, the wave position and its
// frame, the table base. Drift: the members with drift (else none); Table: the table members (else
// no position and base); UndetunedLevel: the band limit from the frequency before the detune ratio
// (the sine members). Instantiated for <true, true, false>, <false, true, true> and
// <false, false, false>.
struct PackedWaveTick {
    I4 DriftState;
    F4 Thermal, Drift, Frequency;
    I4 Increment, SyncIncrement;
    F4 Position;
    I4 Frame, TableBase;
};
template <bool Drift, bool Table, bool UndetunedLevel>
PackedWaveTick PackedWaveTickOf(XVoice* const* voices, int n, const XPatch& p);
// Its increments (and drift) back to the voices' first lanes.
void PutPackedWaveTick(XVoice* const* voices, int n, const PackedWaveTick& t, bool drift);
// A new table base to the voices' first lanes, a change starting a crossfade from the table in use
// (NewTableBase); returns the lanes that changed.
M4 PutNewTableBase(XVoice* const* voices, int n, const XPatch& p, I4 tableBase);

// A run body (LanesRun) of one shaping and frame choice; ModeCrossfade: with the crossfade in the
// even modes.
template <Shaping S, WaveFrames R, bool ModeCrossfade = false>
struct WaveBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        RunWave<S, R>(l, out, steps, ModeCrossfade && (LoadRelaxed(l.P.OscMode) & 1) == 0);
    }
};

// A table member's packed control tick up to its table base (the sine members: the band limit
// before the detune ratio, no drift; the others with drift).
template <bool Drift, bool UndetunedLevel>
void TableWaveControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    const PackedWaveTick t = PackedWaveTickOf<Drift, true, UndetunedLevel>(voices, n, *pp);
    PutPackedWaveTick(voices, n, t, Drift);
    VoicePack{voices, n}.PutInt(t.TableBase, [](XVoice& v) { return v.Bind.OscTableBase; });
}

// Modes 3 and 4 (Wave+P/R, XWave+P/R), which share the Wave member's render routine: the run of
// one voice, and the packed run (true: the voices rendered).
void WavePulseRampRun(XVoice& v, XPatch& p, float (*out)[4], int32_t steps);
bool WavePulseRampPackedRun(XVoice* const* voices, int32_t n, XPatch& p, float (*out)[4], int32_t steps);

// The run forms of the other members, each in its file; InstallWaveRuns installs them.
void InstallBracketWaveRuns();
void InstallStarWaveRuns();
void InstallSineWaveRuns();
void InstallTriangleRuns();
void InstallSyncOscRuns();

} // namespace mv::osc
