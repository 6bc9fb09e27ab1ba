// The reverb's and the Timeverb's per-sample routines.
#include <algorithm>
#include <bit>

#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/effects/XReverb.h"

namespace mv {

using namespace fx;

namespace {

I4 XorShift(I4 x) {
    x = x ^ (x << 13);
    x = x ^ ShiftRightLogical(x, 17);
    return x ^ (x << 5);
}
// The float in [1, 2) of an xorshift state.
F4 Unit(I4 s) {
    return AsFloat(ShiftRightLogical(s, 8) | I4(0x3F800000));
}

// A state in the reverb's record (four lanes) or in a local vector: the per-sample steps below take
// either, so that a run of one comb line holds its states in registers.
inline F4 Get(const float (&v)[4]) {
    return Load(v);
}
inline F4 Get(F4 v) {
    return v;
}
inline I4 Get(const int32_t (&v)[4]) {
    return I4::Load(v);
}
inline I4 Get(const uint32_t (&v)[4]) {
    return I4::Load(v);
}
inline I4 Get(I4 v) {
    return v;
}
inline void Put(float (&v)[4], F4 x) {
    x.Store(v);
}
inline void Put(int32_t (&v)[4], I4 x) {
    x.Store(v);
}
inline void Put(uint32_t (&v)[4], I4 x) {
    x.Store(v);
}
template <class T>
inline void Put(T& v, T x) {
    v = x;
}

// A modulator's and a line's states in locals, for a run of one comb line.
struct ModulatorLocals {
    I4 JitterSeed, TargetSeed, Countdown;
    F4 Held, Smoothed;
    int32_t TargetSteps;
    explicit ModulatorLocals(const ReverbModulator& m)
        : JitterSeed(I4::Load(m.JitterSeed)), TargetSeed(I4::Load(m.TargetSeed)),
          Countdown(I4::Load(m.Countdown)), Held(Load(m.Held)), Smoothed(Load(m.Smoothed)),
          TargetSteps(m.TargetSteps) {}
    void Keep(ReverbModulator& m) const {
        JitterSeed.Store(m.JitterSeed);
        TargetSeed.Store(m.TargetSeed);
        Countdown.Store(m.Countdown);
        Held.Store(m.Held);
        Smoothed.Store(m.Smoothed);
        m.TargetSteps = TargetSteps;
    }
};
struct LineLocals {
    F4 LengthScale, DampState, InterpState, DCState;
    float* Buffer[4];
    I4 Length, Write;
    explicit LineLocals(const ReverbLine& l)
        : LengthScale(Load(l.LengthScale)), DampState(Load(l.DampState)), InterpState(Load(l.InterpState)),
          DCState(Load(l.DCState)), Buffer{l.Buffer[0], l.Buffer[1], l.Buffer[2], l.Buffer[3]},
          Length(I4::Load(l.Length)), Write(I4::Load(l.Write)) {}
    void Keep(ReverbLine& l) const {
        DampState.Store(l.DampState);
        InterpState.Store(l.InterpState);
        DCState.Store(l.DCState);
        Write.Store(l.Write);
    }
};

// The first of the two draws of a modulator's last sample: 2 TargetSteps - 1 steps from its target
// seeds (in two parts: the steps count up to 2^30).
template <class M>
inline I4 TargetDraw(const M& m) {
    const int32_t steps = m.TargetSteps;
    return XorShiftAhead(XorShiftAhead(Get(m.TargetSeed), steps), steps - 1);
}

// Advances a modulator: r, the damping jitter, and m, the smoothed random walk of the read position.
// The per-sample routines are inlined into the reverb's loops: a call there spills every vector
// the loop holds (the ABI saves no vector register).
template <class M>
[[gnu::always_inline]] inline void ModulatorStep(M& m, const ReverbState& s, F4 sweep, F4& r, F4& walk) {
    const I4 jitter = XorShift(Get(m.JitterSeed));
    Put(m.JitterSeed, jitter);
    r = Unit(jitter) - F4(1.0f);
    // The target seeds move two steps every sample, but their draws are used only where a hold
    // ends (once in thousands of samples): the steps are counted and taken then.
    ++m.TargetSteps;
    const I4 count = Get(m.Countdown) - I4(1);
    const M4 reload = M4(count < I4(1));
    if (reload.Lanes() != 0) {
        const I4 t1 = TargetDraw(m);
        const I4 t2 = XorShift(t1);
        Put(m.TargetSeed, t2);
        m.TargetSteps = 0;
        const F4 target = (Unit(t1) - F4(1.5f)) * Load(s.Mod);
        const F4 hold = ((Unit(t2) - F4(1.0f)) * Load(s.Random) + Load(s.Rate)) * F4(s.EffectRate);
        Put(m.Countdown, Select(reload, IndexOf(hold, 1, 1 << 30), count));
        Put(m.Held, Select(reload, target, Get(m.Held)));
    } else {
        Put(m.Countdown, count);
    }
    const F4 held = Get(m.Held);
    const F4 smooth = Load(s.Smooth);
    const F4 smoothed = Get(m.Smoothed) * smooth + held;
    Put(m.Smoothed, smoothed);
    walk = smoothed * (F4(1.0f) - smooth) + sweep;
}

// One early or comb line on input x: read position p, size z, damping d, feedback f.
// slot: the matrix variant's mixing slot of the line, null otherwise.
template <class L>
[[gnu::always_inline]] inline F4 LineStep(L& line, const ReverbState& s, F4 x, F4 p, F4 z, F4 d, F4 f,
                                          float* slot, F4 dc, M4& heard) {
    const F4 pos = (Get(line.LengthScale) * p + F4(1.0f)) * z;
    const I4 n = Get(line.Length), w = Get(line.Write);
    const F4 size = Clamp(pos, F4::Zero(), ToFloat(n - I4(1)));
    const I4 i = TruncToInt(size);
    const F4 a = (F4(1.0f) - (size - ToFloat(i))) * Load(s.Interpolate);
    // The samples at i and i + 1 before the write position sit side by side: one 64-bit read a
    // lane, the copy of position 0 after the line's end standing in where the pair wraps.
    F4 s2, s1;
    GatherPairsAt(line.Buffer, WrapBelow(WrapBelow(w - i, n) - I4(1), n), s2, s1);
    const F4 y = s2 + a * (s1 - Get(line.InterpState));
    Put(line.InterpState, y);
    F4 source = y;
    if (slot) {
        // The damping takes what the mixing of the last sample left there.
        source = F4::Load(slot);
        y.Store(slot);
    }
    const F4 damp = source + (Get(line.DampState) - source) * d;
    Put(line.DampState, damp);
    ScatterWithCopy(line.Buffer, w, n, Heard(damp * f + x, heard));
    Put(line.Write, NextWrite(w, n));
    const F4 dcState = Get(line.DCState);
    Put(line.DCState, dcState + (y - dcState) * dc);
    return y - dcState;
}

[[gnu::always_inline]] inline F4 AllPassStep(AllPassLine& line, F4 x, F4 g, F4 dc, M4& heard) {
    const I4 n = I4::Load(line.Length), w = I4::Load(line.Write);
    const float* const* buffers = line.Buffer;
    const F4 sOld = Gather(buffers, w);
    const F4 v = x + g * sOld;
    Scatter(line.Buffer, w, Heard(v, heard));
    NextWrite(w, n).Store(line.Write);
    const F4 y = sOld - g * v;
    const F4 out = y - Load(line.DCState);
    (Load(line.DCState) + (y - Load(line.DCState)) * dc).Store(line.DCState);
    return out;
}

F4 Weights(const float* main, const float* aux, int j) {
    return F4(LoadRelaxed(main[j]), LoadRelaxed(main[j]), LoadRelaxed(aux[j]), LoadRelaxed(aux[j]));
}

// The lines' output weights, taken from the patch once a run rather than once a sample.
struct LineWeights {
    F4 Early[kReverbLines], Comb[kReverbLines], Tap[kReverbLines], Out[kReverbLines];
    LineWeights(const ReverbState& s, const XPatch& p) {
        for (int c = 0; c < s.EarlyCount; ++c)
            Early[c] = Weights(p.ReverbEarlyCombOut, p.AuxReverbEarlyCombOut, c);
        for (int c = 0; c < s.CombCount; ++c) Comb[c] = Weights(p.ReverbCombOut, p.AuxReverbCombOut, c);
        for (int c = 0; c < s.AllPassCount; ++c) {
            Tap[c] = Weights(p.ReverbAllPassTapOut, p.AuxReverbAllPassTapOut, c);
            Out[c] = Weights(p.ReverbAllPassOut, p.AuxReverbAllPassOut, c);
        }
    }
};

// The input side of a sample, up to the comb lines' input (kept in LateInput): the input mix
// (kept in InputMix), the early lines and the late filters. earlyOut: the early lines' output.
inline F4 StepIn(ReverbState& s, XPatch& p, const LineWeights& weights, F4 in, F4 dc, F4& earlyOut,
                 M4& heard) {
    XPartRender& r = p.Render;
    const F4 m = in * Load(s.InputLevel) + HalfSwap(Load(r.ReverbOutput)) * Load(s.Routing);
    m.Store(s.InputMix);
    const F4 x = m * Load(s.InputDirect) + PairSwap(m * Load(s.InputCross));
    const F4 direct = x * Load(s.InputLate);

    F4 e = x, sum = F4::Zero();
    for (int c = 0; c < s.EarlyCount; ++c) {
        e = LineStep(s.Early[c], s, e, Load(s.EarlyDelay), Load(s.EarlySize), Load(s.EarlyDamp),
                     Load(s.EarlyFeedback), nullptr, dc, heard) *
            weights.Early[c];
        sum = sum + e;
    }
    earlyOut = sum * Load(s.EarlyLevel);
    earlyOut.Store(s.EarlyOut);
    const F4 late = (earlyOut * Load(s.EarlyLate) + direct) * Load(s.Gain);
    const F4 low = Load(s.InLowState) + (late - Load(s.InLowState)) * Load(s.InLowCoef);
    low.Store(s.InLowState);
    const F4 lateInput = low - Load(s.InHighState);
    (Load(s.InHighState) + lateInput * Load(s.InHighCoef)).Store(s.InHighState);
    lateInput.Store(s.LateInput);
    return lateInput;
}

// One comb line and its modulator on the late input x; the line's output.
template <class L, class M>
[[gnu::always_inline]] inline F4 CombStep(L& line, M& mod, const ReverbState& s, F4 x, F4 sweep, float* slot,
                                          F4 dc, M4& heard) {
    F4 jitter, walk;
    ModulatorStep(mod, s, sweep, jitter, walk);
    const F4 pos = Clamp((F4(1.0f) + F4(0.012f) * walk) * Load(s.RoomLength), 0.0001f, 0.99999f);
    const F4 damp = F4(0.05f) * jitter + Load(s.DampBase);
    return LineStep(line, s, x, pos, Load(s.CombSize), damp, Load(s.CombFeedback), slot, dc, heard);
}

// From the comb bank's output y on: the Timeverb, the all-pass lines, the quiet count and the
// output stage.
inline F4 StepOut(ReverbState& s, XPatch& p, const LineWeights& weights, F4 y, F4 earlyOut, F4 dc, M4 heard) {
    if (LoadRelaxed(p.TimeverbWet[0]) != 0.0f && s.Tank[0].Delay[0]) y = TimeverbProcess(y, s, p);

    F4 taps = F4::Zero();
    const F4 g = Load(s.AllPassGain);
    for (int c = 0; c < s.AllPassCount; ++c) {
        const F4 a = AllPassStep(s.AllPass[c], y, g, dc, heard);
        taps = taps + a * weights.Tap[c];
        y = a * weights.Out[c];
    }
    CountQuiet(s.QuietRun, heard);
    y = y + taps + earlyOut * Load(s.EarlyThru);
    const F4 lowOut = Load(s.OutLowState) + (y - Load(s.OutLowState)) * Load(s.OutLowCoef);
    lowOut.Store(s.OutLowState);
    y = lowOut - Load(s.OutHighState);
    (Load(s.OutHighState) + y * Load(s.OutHighCoef)).Store(s.OutHighState);
    const F4 o = (y * Load(s.WetDirect) + PairSwap(y * Load(s.WetCross))) * Load(s.PanGain) +
                 Load(s.InputMix) * Load(s.Dry);
    o.Store(p.Render.ReverbOutput);
    return o * Load(s.OutputMix);
}

// One sample; sweep is the chain's LFO sweep on the lanes it modulates (zero elsewhere).
template <bool Matrix>
F4 Step(ReverbState& s, XPatch& p, const LineWeights& weights, F4 in, F4 sweep) {
    const F4 dc = Load(p.Derived.FxDCCoefficient);
    M4 heard = M4::None();
    F4 earlyOut;
    const F4 lateInput = StepIn(s, p, weights, in, dc, earlyOut, heard);
    F4 y = lateInput;
    if (s.CombCount > 0) {
        F4 combSum = F4::Zero();
        for (int c = 0; c < s.CombCount; ++c) {
            const F4 out = CombStep(s.Comb[c], s.Modulators[c], s, lateInput, sweep,
                                    Matrix ? s.MixSlots[c] : nullptr, dc, heard);
            combSum = combSum + out * weights.Comb[c];
        }
        if constexpr (Matrix) {
            const F4 h(0.70710677f);
            // Groups of four from the first comb line, floor((CombCount - MatrixReverb) / 4) of them.
            for (int64_t k = LoadRelaxed(p.MatrixReverb), g = 0; k + 4 <= s.CombCount && g + 4 <= s.CombCount;
                 k += 4, g += 4) {
                const F4 a = Load(s.MixSlots[g]), b = Load(s.MixSlots[g + 1]), c = Load(s.MixSlots[g + 2]),
                         d = Load(s.MixSlots[g + 3]);
                (h * b + h * c).Store(s.MixSlots[g]);
                (-(h * a) - h * d).Store(s.MixSlots[g + 1]);
                (h * a - h * d).Store(s.MixSlots[g + 2]);
                (h * b - h * c).Store(s.MixSlots[g + 3]);
            }
        }
        y = combSum;
    }
    return StepOut(s, p, weights, y, earlyOut, dc, heard);
}

// Frames the comb lines run one line at a time.
constexpr int32_t kLineChunk = 64;

// The samples of a run with the comb lines one at a time, each line's and modulator's states in
// registers: the input side for the chunk, each comb line through the chunk, then the rest. Only
// for a reverb whose comb lines meet nowhere but in their sum and whose output does not come back
// to its input; the same operations in the same order as Step.
void RunByLines(ReverbState& s, XPatch& p, const LineWeights& weights, float (*io)[4], int32_t frames,
                const XFxSweep* sweep, M4 modulated) {
    const F4 dc = Load(p.Derived.FxDCCoefficient);
    F4 late[kLineChunk], sum[kLineChunk], early[kLineChunk], mix[kLineChunk];
    int32_t heardAt[kLineChunk];
    for (int32_t from = 0; from < frames; from += kLineChunk) {
        const int32_t n = std::min(frames - from, kLineChunk);
        for (int32_t f = 0; f < n; ++f) {
            M4 heard = M4::None();
            late[f] = StepIn(s, p, weights, F4::Load(io[from + f]), dc, early[f], heard);
            mix[f] = Load(s.InputMix);
            heardAt[f] = heard.Lanes();
            sum[f] = F4::Zero();
        }
        for (int c = 0; c < s.CombCount; ++c) {
            LineLocals line(s.Comb[c]);
            ModulatorLocals mod(s.Modulators[c]);
            const F4 weight = weights.Comb[c];
            for (int32_t f = 0; f < n; ++f) {
                const F4 swept = sweep ? F4::Load(FxSweepAt(*sweep, from + f)) & modulated : F4::Zero();
                M4 heard = M4::None();
                sum[f] = sum[f] + CombStep(line, mod, s, late[f], swept, nullptr, dc, heard) * weight;
                heardAt[f] |= heard.Lanes();
            }
            line.Keep(s.Comb[c]);
            mod.Keep(s.Modulators[c]);
        }
        for (int32_t f = 0; f < n; ++f) {
            // What the Timeverb and the output stage read of this frame's input side.
            mix[f].Store(s.InputMix);
            late[f].Store(s.LateInput);
            early[f].Store(s.EarlyOut);
            const M4 heard = heardAt[f] ? M4::All() : M4::None();
            StepOut(s, p, weights, sum[f], early[f], dc, heard).Store(io[from + f]);
        }
    }
}

template <bool Matrix>
void Run(ReverbState& s, XPatch& p, float (*io)[4], int32_t frames) {
    s.Advanced = int32_t(std::min<int64_t>(int64_t(s.Advanced) + std::max(frames, 0), kReverbRunCap));
    const XFxSweep* sweep = p.FxSweep;
    const M4 modulated = sweep ? ~(LoadLanesRelaxed(*sweep->ReverbLanes) == I4::Zero()) : M4::None();
    const LineWeights weights(s, p);
    if (!Matrix && frames > 1 && s.CombCount > 0 && !(Load(s.Routing) != F4::Zero()).Any())
        return RunByLines(s, p, weights, io, frames, sweep, modulated);
    for (int32_t k = 0; k < frames; ++k) {
        const F4 swept = sweep ? F4::Load(FxSweepAt(*sweep, k)) & modulated : F4::Zero();
        Step<Matrix>(s, p, weights, F4::Load(io[k]), swept).Store(io[k]);
    }
}

// The four delay lines of a tank: what was written one line length ago.
F4 TankRead(const TimeverbTank& t) {
    const float* const* lines = t.Delay;
    return Gather(lines, I4::Load(t.DelayPos));
}
void TankWrite(TimeverbTank& t, F4 v, M4& heard) {
    const I4 at = I4::Load(t.DelayPos);
    Scatter(t.Delay, at, Heard(v, heard));
    NextWrite(at, I4::Load(t.DelayLength)).Store(t.DelayPos);
}
F4 DiffusorStep(TimeverbTank& t, F4 x, M4& heard) {
    const F4 g = Load(t.DiffusorGain);
    const I4 at = I4::Load(t.DiffusorPos);
    const float* const* lines = t.Diffusor;
    const F4 old = Gather(lines, at);
    const F4 v = x - g * old;
    Scatter(t.Diffusor, at, Heard(v, heard));
    NextWrite(at, I4::Load(t.DiffusorLength)).Store(t.DiffusorPos);
    return g * v + old;
}
F4 BandStep(TimeverbTank& t, F4 x) {
    const F4 low = Load(t.LowState) + (x - Load(t.LowState)) * Load(t.CrossoverCoef);
    low.Store(t.LowState);
    const F4 u = x + low * Load(t.LowBoost);
    const F4 damp = Load(t.DampState) + (u - Load(t.DampState)) * Load(t.DampCoef);
    damp.Store(t.DampState);
    return damp * Load(t.MidGain);
}

} // namespace

F4 TimeverbProcess(F4 x, ReverbState& s, XPatch& p) {
    const F4 i = x * Load(s.TvWetInput) + Load(s.LateInput) * Load(s.TvDryInput);
    const float i1 = i[0], i2 = i[1];
    M4 heard = M4::None();
    const F4 a = DiffusorStep(s.Tank[0], TankRead(s.Tank[0]) + F4(i1, i1, -i1, -i1), heard);
    const F4 b = DiffusorStep(s.Tank[1], TankRead(s.Tank[1]) + F4(i2, i2, -i2, -i2), heard);
    // The eight-point Walsh-Hadamard transform of (a, b), natural order: three butterfly stages.
    const F4 s1 = a + b, d1 = a - b; // stage over bit 2
    auto stage = [](F4 v) {          // bits 1 and 0 within four
        const F4 lo = Shuffle<0, 1, 0, 1>(v), hi = Shuffle<2, 3, 2, 3>(v);
        const F4 t = lo + hi * F4(1.0f, 1.0f, -1.0f, -1.0f);
        const F4 e = Shuffle<0, 0, 2, 2>(t), o = Shuffle<1, 1, 3, 3>(t);
        return e + o * F4(1.0f, -1.0f, 1.0f, -1.0f);
    };
    const F4 h0 = stage(s1), h1 = stage(d1); // H0..H3, H4..H7
    const F4 q(0.35355338f);
    TankWrite(s.Tank[0], BandStep(s.Tank[0], q * h0), heard);
    TankWrite(s.Tank[1], BandStep(s.Tank[1], q * h1), heard);
    CountQuiet(s.TankQuietRun, heard);
    const F4 left = h0 * LoadLanesRelaxed(p.TimeverbOutputL) + h1 * LoadLanesRelaxed(p.TimeverbOutputL + 4);
    const F4 right = h0 * LoadLanesRelaxed(p.TimeverbOutputR) + h1 * LoadLanesRelaxed(p.TimeverbOutputR + 4);
    const float l = SumLanes(left), r = SumLanes(right);
    const F4 o = F4(l, r, l, r) * Load(s.TvWet) + x * Load(s.TvThru);
    (Load(s.InputMix) + o * Load(s.TvOutput)).Store(s.InputMix);
    return o * Load(s.TvPass);
}

void ReverbProcess(void* state, XPatch* p) {
    Run<false>(*static_cast<ReverbState*>(state), *p, reinterpret_cast<float(*)[4]>(p->Render.FxSample), 1);
}

void ReverbProcessMatrix(void* state, XPatch* p) {
    Run<true>(*static_cast<ReverbState*>(state), *p, reinterpret_cast<float(*)[4]>(p->Render.FxSample), 1);
}

void ReverbRun(void* state, XPatch* p, float (*x)[4], int32_t frames) {
    Run<false>(*static_cast<ReverbState*>(state), *p, x, frames);
}

void ReverbRunMatrix(void* state, XPatch* p, float (*x)[4], int32_t frames) {
    Run<true>(*static_cast<ReverbState*>(state), *p, x, frames);
}

XFxQuiet ReverbQuiet(void* state, XPatch* p) {
    ReverbState& s = *static_cast<ReverbState*>(state);
    auto clear = [](int32_t run, const int32_t(&lengths)[4]) {
        for (int32_t n : lengths)
            if (run < n) return false;
        return true;
    };
    for (int c = 0; c < s.EarlyCount; ++c)
        if (!clear(s.QuietRun, s.Early[c].Length)) return XFxQuiet::Loud;
    for (int c = 0; c < s.CombCount; ++c)
        if (!clear(s.QuietRun, s.Comb[c].Length)) return XFxQuiet::Loud;
    for (int c = 0; c < s.AllPassCount; ++c)
        if (!clear(s.QuietRun, s.AllPass[c].Length)) return XFxQuiet::Loud;
    // A tank that holds a tail sounds again when the Timeverb is turned back on.
    for (const TimeverbTank& t : s.Tank)
        if (t.Delay[0] && (!clear(s.TankQuietRun, t.DelayLength) || !clear(s.TankQuietRun, t.DiffusorLength)))
            return XFxQuiet::Loud;
    float* states[8 + 8 * kReverbLines + 4];
    int n = 0;
    for (float* f : {s.InLowState, s.InHighState, s.OutLowState, s.OutHighState, s.EarlyOut, s.LateInput,
                     s.InputMix, p->Render.ReverbOutput})
        states[n++] = f;
    for (int c = 0; c < kReverbLines; ++c) {
        states[n++] = s.MixSlots[c];
        states[n++] = s.AllPass[c].DCState;
        for (ReverbLine* line : {&s.Early[c], &s.Comb[c]}) {
            states[n++] = line->DampState;
            states[n++] = line->InterpState;
            states[n++] = line->DCState;
        }
    }
    for (TimeverbTank& t : s.Tank) {
        states[n++] = t.LowState;
        states[n++] = t.DampState;
    }
    return SettleStates(states, n);
}

} // namespace mv
